#include "platform/temp_folder.h"

#include <cerrno>
#include <cstdlib>

#include "platform/paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace layer::platform {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::string PrivateFolder() {
#if defined(_WIN32)
    char buffer[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof buffer, buffer);
    if (n == 0 || n > MAX_PATH) return {};
    return WithTrailingSeparator(std::string(buffer, n));
#else
    std::string base = Environment("TMPDIR").value_or("/tmp");
    if (!EndsInSeparator(base)) base.push_back('/');
    std::string folder = base + "cfs3layer-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return {};
    return folder + "/";
#endif
}

std::string TempFolder() {
    std::optional<std::string> folder = Environment("TEMP");
    if (!folder) folder = Environment("TMP");
    if (!folder) return PrivateFolder();
#if defined(_WIN32)
    return WithTrailingSeparator(*folder);
#else
    if (!EndsInSeparator(*folder)) folder->push_back('/');
    return *folder;
#endif
}

}  // namespace layer::platform

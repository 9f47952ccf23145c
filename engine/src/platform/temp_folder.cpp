#include "platform/temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/paths.h"

#if defined(_WIN32)
#include <windows.h>
#include <shlobj.h>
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

namespace {

#if defined(_WIN32)
// The user's own local application data folder (the known folder, not an
// environment variable that moves with the environment), created when missing;
// its ACL lets only the user (and the system and administrators) in.
std::string LocalAppDataFolder() {
    PWSTR base = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base)))
        folder = PathText(base);
    CoTaskMemFree(base);
    return folder;
}
#else
// True when `folder` is a real folder of this user that only the user can use.
bool OwnFolder(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    return (st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}
#endif

}  // namespace

std::string PrivateFolder() {
#if defined(_WIN32)
    // %LOCALAPPDATA%\cfs3-layer: the user's private folder, wherever TMP and
    // TEMP point.
    const std::string base = LocalAppDataFolder();
    if (base.empty()) return {};
    const std::filesystem::path folder = std::filesystem::u8path(WithTrailingSeparator(base) + "cfs3-layer");
    std::error_code ec;
    std::filesystem::create_directory(folder, ec);
    if (std::filesystem::symlink_status(folder, ec).type() != std::filesystem::file_type::directory)
        return {};
    return WithTrailingSeparator(PathText(folder));
#else
    std::string base = Environment("TMPDIR").value_or("/tmp");
    if (!EndsInSeparator(base)) base.push_back('/');
    std::string folder = base + "cfs3layer-" + std::to_string(::getuid());
    if ((::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) && OwnFolder(folder))
        return folder + "/";
    // Something else stands at the usual name (another user's folder, a
    // link): this process makes a fresh folder of its own instead, with a
    // name nobody can know beforehand.
    static std::mutex mutex;
    static std::string fresh;
    std::lock_guard<std::mutex> lock(mutex);
    if (!fresh.empty() && fresh.compare(0, base.size(), base) == 0 && OwnFolder(fresh))
        return fresh + "/";
    std::string pattern = base + "cfs3layer-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    fresh = pattern;
    return fresh + "/";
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

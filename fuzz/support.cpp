#include "support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/file.h"

namespace fuzz_support {

const std::string& Folder() {
    // Kept alive to the very end, for the clean-up at exit.
    static const std::string& folder = *new std::string([] {
        std::string f = (std::filesystem::temp_directory_path() /
                         ("layerfuzz-" + std::to_string(::getpid()))).string() + "/";
        std::filesystem::create_directories(f + "tmp");
        setenv("TEMP", (f + "tmp").c_str(), 1);
        layer::platform::SetSyncEnabled(false);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return f;
    }());
    return folder;
}

std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::string path = Folder() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

std::pair<std::string, std::string> Split(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    std::size_t cut = 1 + (size - 1) * data[0] / 255;
    const char* p = reinterpret_cast<const char*>(data);
    return {std::string(p + 1, cut - 1), std::string(p + cut, size - cut)};
}

}  // namespace fuzz_support

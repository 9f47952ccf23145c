/*
 * Turns a fuzz input into files and strings for the targets. The first call to Folder() makes the
 * folder, points TEMP into it and turns syncs off. WriteFile and WriteInput build their paths from
 * Folder(), so writing an input first puts that setup in place before the engine runs.
 */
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
        // A memory file system: the file-level targets write every input.
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        // The process ID keeps targets running at the same time out of each other's files.
        std::string f = (base / ("layerfuzz-" + std::to_string(::getpid()))).string() + "/";
        std::filesystem::create_directories(f + "tmp");
        setenv("TEMP", (f + "tmp").c_str(), 1);
        layer::platform::SetSyncEnabled(false);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return f;
    }());
    return folder;
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = Folder() + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    // Folders are made only after a failed open, which spares repeated writes that cost; if the
    // second open fails too, the path is returned with nothing written.
    if (!out) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        out = std::fopen(path.c_str(), "wb");
        if (!out) return path;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return path;
}

std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size) {
    return WriteFile(name, std::string(reinterpret_cast<const char*>(data), size));
}

std::pair<std::string, std::string> Split(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return {};
    // The first byte sets the cut and lands in neither part: size 11 and byte 128 give 1 + 10 *
    // 128 / 255 = 6, so 5 bytes each. Byte 0 empties the first part, 255 the second.
    std::size_t cut = 1 + (size - 1) * data[0] / 255;
    const char* p = reinterpret_cast<const char*>(data);
    return {std::string(p + 1, cut - 1), std::string(p + cut, size - cut)};
}

std::vector<std::string> Lines(const std::string& text, std::size_t count) {
    std::vector<std::string> values;
    std::size_t pos = 0;
    while (values.size() < count) {
        const std::size_t lf = text.find('\n', pos);
        values.push_back(pos < text.size()
                             ? text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos)
                             : "");
        // After the last line pos rests at the end, so two lines with count 3 give both lines and
        // an empty string.
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    return values;
}

}  // namespace fuzz_support

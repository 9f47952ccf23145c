// A temporary game folder for the checker's tests, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace checker_testing {

namespace fs = std::filesystem;

class GameFolder {
public:
    // With the marker common.dll unless told otherwise.
    explicit GameFolder(bool withMarker = true) {
        std::random_device rd;
        for (;;) {
            root_ = fs::temp_directory_path() /
                    ("checkertest-" + std::to_string(rd()) + std::to_string(rd()));
            std::error_code ec;
            if (fs::create_directory(root_, ec)) break;
        }
        path_ = root_ / "CFS3";
        fs::create_directory(path_);
        if (withMarker) Write("common.dll", "MZ");
    }
    ~GameFolder() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;

    // The game folder itself (inside a private parent that tests may also use).
    const fs::path& path() const { return path_; }
    const fs::path& root() const { return root_; }
    fs::path operator/(const std::string& relative) const { return path_ / relative; }

    fs::path Write(const std::string& relative, const std::string& bytes) const {
        fs::path p = path_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
        return p;
    }

    // The three layer files at their expected places.
    void WriteExpected() const {
        Write("qclocations.xml", "qc");
        Write("global_layer/gsl.lib", "lib");
        Write("global_layer/global_layer.csv", "csv");
    }

private:
    fs::path root_;
    fs::path path_;
};

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace checker_testing

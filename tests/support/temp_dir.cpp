/*
 * Gives a test its own folder and points TEMP at a subfolder of it until the object is destroyed.
 * TEMP belongs to the whole process, so objects that overlap must be destroyed in reverse order of
 * creation for the first value to come back. The file helpers work in binary, so bytes are kept
 * exactly.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include "support/environment.h"

namespace testing_support {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device rd;
    fs::path base = fs::temp_directory_path();
    for (;;) {
        path_ = base / ("layertest-" + std::to_string(rd()) + std::to_string(rd()));
        std::error_code ec;
        // False when the name already exists, so a folder left by another process is not taken
        // over and a new name is drawn.
        if (fs::create_directory(path_, ec)) break;
    }
    fs::create_directory(path_ / "tmp");
    if (const char* t = std::getenv("TEMP")) {
        hadTemp_ = true;
        oldTemp_ = t;
    }
    testing_support::SetEnv("TEMP", (path_ / "tmp").string());
}

TempDir::~TempDir() {
    if (hadTemp_) {
        testing_support::SetEnv("TEMP", oldTemp_.c_str());
    } else {
        testing_support::UnsetEnv("TEMP");
    }
    std::error_code ec;
    // A test may have taken write permission from the folder, which would stop the removal; errors
    // go to ec because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string TempDir::Str(const std::string& relative) const {
    return relative.empty() ? path_.string() + "/" : (path_ / relative).string();
}

fs::path TempDir::Write(const std::string& relative, const std::string& bytes) const {
    fs::path p = path_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testing_support

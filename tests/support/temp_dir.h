// A fresh folder per test, removed afterwards, with TEMP pointing into it so
// that the engine's work files stay inside.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// The separator a folder from the environment or a folder argument is
// completed with: `\` on Windows, `/` elsewhere.
#if defined(_WIN32)
inline constexpr const char* kFolderSeparator = "\\";
#else
inline constexpr const char* kFolderSeparator = "/";
#endif

// Skips the running test on Windows, where programs may not make symbolic links.
#if defined(_WIN32)
#define SKIP_WITHOUT_SYMLINKS() GTEST_SKIP() << "symbolic links need a privilege on Windows"
#else
#define SKIP_WITHOUT_SYMLINKS() (void)0
#endif

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string Str(const std::string& relative = "") const;
    // Writes bytes to a file below the folder (folders are created).
    std::filesystem::path Write(const std::string& relative, const std::string& bytes) const;

private:
    std::filesystem::path path_;
    std::string oldTemp_;
    bool hadTemp_ = false;
};

std::string ReadFile(const std::filesystem::path& path);

}  // namespace testing_support

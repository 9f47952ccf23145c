// Compiled into every test program: before any test runs, the program gives
// the per-user engine lock a private folder of its own (CFS3_LAYER_LOCK_FOLDER),
// so that its tests never wait for, nor make wait, the other test programs
// running in parallel or the user's own tools. Under CTest each test case is
// a process of its own, so each test has its own lock. The processes a test
// starts (a second test process, cfs3-layer) inherit the folder and so share
// the lock with the test, as they must. The folder goes when the program ends.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/engine_lock.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "layertest-locks-";

void SetVariable(const char* name, const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name, value.c_str());
    SetEnvironmentVariableA(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

class PrivateLockFolder {
public:
    PrivateLockFolder() {
        const char* variable = layer::platform::kLockFolderVariable;
        // A test process started by another test process: the parent's folder.
        if (const char* inherited = std::getenv(variable)) {
            const std::string name = fs::path(inherited).filename().string();
            if (name.rfind(kPrefix, 0) == 0) return;
        }
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        if (ec) return;
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path folder = base / (kPrefix + std::to_string(random()) + std::to_string(random()));
            if (fs::create_directory(folder, ec)) {
                made_ = folder;
                SetVariable(variable, folder.string());
                return;
            }
        }
    }
    ~PrivateLockFolder() {
        if (made_.empty()) return;
        std::error_code ec;
        fs::remove_all(made_, ec);
    }
    PrivateLockFolder(const PrivateLockFolder&) = delete;
    PrivateLockFolder& operator=(const PrivateLockFolder&) = delete;

private:
    fs::path made_;
};

const PrivateLockFolder privateLockFolder;

}  // namespace

// The per-user engine lock. Engine operations share work files with fixed
// names and rewrite game files; every exported operation holds this lock for
// its whole run, so two processes (or threads) of one user never overlap.
// Operations that call each other inside one exported call run under the
// lock that call holds: the lock counts its holders per thread.
#pragma once

#include <chrono>
#include <string>

namespace layer::platform {

class EngineLock {
public:
    EngineLock();  // waits up to LockTimeout(); check Held()
    explicit EngineLock(std::chrono::milliseconds wait);  // waits up to `wait`
    ~EngineLock();
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;
    bool Held() const { return held_; }

private:
    bool held_ = false;
    bool outermost_ = false;
};

// The folder of the engine lock's file: CFS3_LAYER_LOCK_FOLDER when set (a
// test program gives itself a private one there, so that it never waits for
// the user's own tools or for other tests), else PrivateFolder(). Ends in a
// separator; empty when no folder can be had.
inline constexpr const char* kLockFolderVariable = "CFS3_LAYER_LOCK_FOLDER";
std::string EngineLockFolder();

std::chrono::milliseconds LockTimeout();
void SetLockTimeout(std::chrono::milliseconds timeout);

}  // namespace layer::platform

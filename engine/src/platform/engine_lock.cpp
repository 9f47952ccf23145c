/*
 * Serializes engine operations through an exclusive lock on a file in a per-user folder, polled
 * until a deadline. The first EngineLock on a thread takes the system lock; nested ones raise the
 * thread's depth and pass at once. Depth and handle are kept per thread, so a lock must be
 * destroyed on the thread that made it, inner ones first.
 */
#include "platform/engine_lock.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "platform/temp_folder.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace layer::platform {
namespace {

std::atomic<long long> g_timeoutMs{30000};
thread_local int t_depth = 0;
#if defined(_WIN32)
thread_local HANDLE t_handle = INVALID_HANDLE_VALUE;
#else
thread_local int t_fd = -1;
#endif

// Tries at least once, even with a wait of zero, then again about every 10 ms. The lock file stays
// in place afterwards; the lock on it is what counts, not its existence.
bool Acquire(std::chrono::milliseconds wait) {
    const std::string folder = EngineLockFolder();
    if (folder.empty()) return false;
    std::string path = folder + "engine.lock";
    auto deadline = std::chrono::steady_clock::now() + wait;
#if defined(_WIN32)
    // Opened shared, so that waiters can open the file too and compete for its first byte.
    HANDLE h = CreateFileW(std::filesystem::u8path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    for (;;) {
        OVERLAPPED ov{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
            t_handle = h;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CloseHandle(h);
    return false;
#else
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    for (;;) {
        // flock belongs to this opening of the file, so two threads of one process shut each other
        // out as two processes do.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            t_fd = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    return false;
#endif
}

void Release() {
#if defined(_WIN32)
    if (t_handle != INVALID_HANDLE_VALUE) {
        OVERLAPPED ov{};
        UnlockFileEx(t_handle, 0, 1, 0, &ov);
        CloseHandle(t_handle);
        t_handle = INVALID_HANDLE_VALUE;
    }
#else
    if (t_fd >= 0) {
        ::flock(t_fd, LOCK_UN);
        ::close(t_fd);
        t_fd = -1;
    }
#endif
}

}  // namespace

std::string EngineLockFolder() {
    if (auto folder = Environment(kLockFolderVariable)) {
        std::error_code ec;
        // A folder that was named but does not exist gives no lock at all; there is no fallback to
        // the private folder.
        if (!std::filesystem::is_directory(std::filesystem::u8path(*folder), ec)) return {};
#if defined(_WIN32)
        const char separator = '\\';
#else
        const char separator = '/';
#endif
        if (!EndsInSeparator(*folder)) folder->push_back(separator);
        return *folder;
    }
    return PrivateFolder();
}

EngineLock::EngineLock() : EngineLock(LockTimeout()) {}

EngineLock::EngineLock(std::chrono::milliseconds wait) {
    if (t_depth > 0) {
        held_ = true;
    } else {
        held_ = Acquire(wait);
        outermost_ = held_;
    }
    if (held_) ++t_depth;
}

EngineLock::~EngineLock() {
    if (!held_) return;
    --t_depth;
    // Only the object that took the system lock gives it back.
    if (outermost_) Release();
}

std::chrono::milliseconds LockTimeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

void SetLockTimeout(std::chrono::milliseconds timeout) { g_timeoutMs.store(timeout.count()); }

}  // namespace layer::platform

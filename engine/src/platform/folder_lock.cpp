#include "platform/folder_lock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <xxhash.h>

#include "platform/engine_lock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace layer::platform {
namespace {

// The folder locks this thread holds: one open lock file each, with a count.
struct HeldLock {
    std::string key;
#if defined(_WIN32)
    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    int fd = -1;
#endif
    int depth = 0;
};
// A pointer rather than an object: a thread-local object with a destructor
// crashes threads at their exit with MinGW-w64 (its emulated TLS frees it
// under winpthreads' cleanup). The list is made by the first lock a thread
// takes and freed with its last.
thread_local std::vector<HeldLock>* t_held = nullptr;

HeldLock* Find(const std::string& key) {
    if (!t_held) return nullptr;
    for (HeldLock& h : *t_held)
        if (h.key == key) return &h;
    return nullptr;
}

}  // namespace

FolderLock::FolderLock(const Path& lockFile) {
    std::error_code ec;
    Path absolute = std::filesystem::absolute(lockFile, ec);
    key_ = (ec ? lockFile : absolute.lexically_normal()).string();
    if (HeldLock* h = Find(key_)) {
        ++h->depth;
        held_ = true;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + LockTimeout();
    HeldLock lock;
    lock.key = key_;
#if defined(_WIN32)
    HANDLE h = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason_ = "the lock file cannot be created";
        return;
    }
    for (;;) {
        OVERLAPPED ov{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
            lock.handle = h;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            CloseHandle(h);
            reason_ = "another program holds it";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
#else
    // Readable and writable by everyone the folder lets in: programs of other
    // users that change the same folder must be able to take the same lock.
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        reason_ = std::string("the lock file cannot be opened: ") + std::strerror(errno);
        return;
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            reason_ = errno == EWOULDBLOCK || errno == EINTR
                          ? "another program holds it"
                          : std::string("it cannot be taken: ") + std::strerror(errno);
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    lock.fd = fd;
#endif
    lock.depth = 1;
    if (!t_held) t_held = new std::vector<HeldLock>;
    t_held->push_back(std::move(lock));
    held_ = true;
    outermost_ = true;
}

FolderLock::~FolderLock() {
    if (!held_) return;
    if (!t_held) return;
    for (auto it = t_held->begin(); it != t_held->end(); ++it) {
        if (it->key != key_) continue;
        if (--it->depth > 0) return;
#if defined(_WIN32)
        OVERLAPPED ov{};
        UnlockFileEx(it->handle, 0, 1, 0, &ov);
        CloseHandle(it->handle);
#else
        ::flock(it->fd, LOCK_UN);
        ::close(it->fd);
#endif
        t_held->erase(it);
        if (t_held->empty()) {
            delete t_held;
            t_held = nullptr;
        }
        return;
    }
}

// ------------------------------------------------------------ fingerprints

HashingSink::HashingSink(ByteSink& target) : target_(target), state_(XXH3_createState()) {
    XXH3_64bits_reset(static_cast<XXH3_state_t*>(state_));
}

HashingSink::~HashingSink() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }

bool HashingSink::Write(const void* data, std::size_t size) {
    XXH3_64bits_update(static_cast<XXH3_state_t*>(state_), data, size);
    size_ += size;
    return target_.Write(data, size);
}

Fingerprint HashingSink::Result() const {
    Fingerprint f;
    f.present = true;
    f.size = size_;
    f.hash = XXH3_64bits_digest(static_cast<XXH3_state_t*>(state_));
    return f;
}

namespace {
class NullSink final : public ByteSink {
public:
    using ByteSink::Write;
    bool Write(const void*, std::size_t) override { return true; }
};
}  // namespace

Fingerprint FingerprintOf(const Path& path) {
    // Read directly: a fingerprint is bookkeeping, not an operation's input.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
#if defined(_WIN32)
    std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (!file) return {};
    NullSink none;
    HashingSink hash(none);
    std::vector<char> buffer(1 << 20);
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) hash.Write(buffer.data(), n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok ? hash.Result() : Fingerprint{};
}

}  // namespace layer::platform

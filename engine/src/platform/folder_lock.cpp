#include "platform/folder_lock.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <xxhash.h>

#include "platform/engine_lock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    bool shared = false;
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

struct Refusal {
    LockFailure failure;
    std::string reason;
};

#if !defined(_WIN32)
// Why a lock file could not be opened, from the open's errno.
Refusal OpenRefusal(int error) {
    switch (error) {
    case EROFS: return {LockFailure::ReadOnly, "the file system is read-only"};
    case EACCES:
    case EPERM: return {LockFailure::Denied, "permission denied"};
    case ELOOP:
#if defined(EMLINK)
    case EMLINK:  // what some systems report for O_NOFOLLOW on a link
#endif
        return {LockFailure::Link, "the lock file is a symbolic link, which is never followed"};
    case EISDIR: return {LockFailure::Folder, "a folder stands at the lock file's name"};
    case ENOENT: return {LockFailure::Missing, "the lock file does not exist"};
    default: return {LockFailure::Other, std::string("the lock file cannot be opened: ") + std::strerror(error)};
    }
}
#endif

}  // namespace

FolderLock::FolderLock(const Path& lockFile, LockMode mode) {
    const bool shared = mode == LockMode::Shared;
    std::error_code ec;
    Path absolute = std::filesystem::absolute(lockFile, ec);
    key_ = (ec ? lockFile : absolute.lexically_normal()).string();
    if (HeldLock* h = Find(key_)) {
        // A reader inside a writer reads what the writer holds; a writer
        // inside a reader would change what an outer reader is reading.
        if (h->shared && !shared) {
            failure_ = LockFailure::HeldShared;
            reason_ = "this program holds it for reading and cannot change the folder at the same time";
            return;
        }
        ++h->depth;
        held_ = true;
        return;
    }
    auto refuse = [this](Refusal r) {
        failure_ = r.failure;
        reason_ = std::move(r.reason);
    };
    const auto deadline = std::chrono::steady_clock::now() + LockTimeout();
    HeldLock lock;
    lock.key = key_;
    lock.shared = shared;
    if (const int injected = InjectedFault(FileStep::OpenLock, lockFile)) {
#if defined(_WIN32)
        refuse({injected == EROFS    ? LockFailure::ReadOnly
                : injected == EACCES ? LockFailure::Denied
                                     : LockFailure::Other,
                injected == EROFS    ? "the file system is read-only"
                : injected == EACCES ? "permission denied"
                                     : std::string("the lock file cannot be opened: ") + std::strerror(injected)});
#else
        refuse(OpenRefusal(injected));
#endif
        return;
    }
#if defined(_WIN32)
    // A reparse point (a link) is opened as itself, never followed.
    HANDLE h = CreateFileW(lockFile.c_str(), shared ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           shared ? OPEN_EXISTING : OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(lockFile.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            refuse({LockFailure::Folder, "a folder stands at the lock file's name"});
        else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            refuse({LockFailure::Missing, "the lock file does not exist"});
        else if (error == ERROR_WRITE_PROTECT)
            refuse({LockFailure::ReadOnly, "the file system is read-only"});
        else if (error == ERROR_ACCESS_DENIED)
            refuse({LockFailure::Denied, "permission denied"});
        else
            refuse({LockFailure::Other, "the lock file cannot be opened (error " + std::to_string(error) + ")"});
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(h);
        refuse((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? Refusal{LockFailure::Folder, "a folder stands at the lock file's name"}
                   : Refusal{LockFailure::Link, "the lock file is a link, which is never followed"});
        return;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        refuse({LockFailure::NotAFile, "the lock file is no regular file"});
        return;
    }
    for (;;) {
        OVERLAPPED ov{};
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK);
        if (LockFileEx(h, flags, 0, 1, 0, &ov)) {
            lock.handle = h;
            break;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            CloseHandle(h);
            refuse({LockFailure::Other, "the lock cannot be taken (error " + std::to_string(error) + ")"});
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            CloseHandle(h);
            refuse({LockFailure::Busy, "another program holds it"});
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
#else
    // Never blocks on a fifo planted at the name (O_NONBLOCK); never follows
    // a link (O_NOFOLLOW). An exclusive lock's file is readable and writable
    // by everyone the folder lets in: programs of other users that change the
    // same folder must be able to take the same lock. A shared lock needs
    // only to read it, and never creates it.
    int fd = -1;
    if (shared) {
        fd = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } else {
        fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EACCES)
            fd = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) {
        refuse(OpenRefusal(errno));
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        refuse(folder ? Refusal{LockFailure::Folder, "a folder stands at the lock file's name"}
                      : Refusal{LockFailure::NotAFile, "the lock file is no regular file (a fifo or a device)"});
        return;
    }
    for (;;) {
        if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) break;
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            ::close(fd);
            refuse({LockFailure::Other, std::string("the lock cannot be taken: ") + std::strerror(error)});
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            refuse({LockFailure::Busy, "another program holds it"});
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
// A thread's buffer for reading files to hash, its pages made present at once.
struct HashBuffer {
    static constexpr std::size_t kSize = 256 << 10;
    std::unique_ptr<char[]> bytes{new char[kSize]};
    HashBuffer() { PopulateMemory(bytes.get(), kSize); }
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
#if defined(_WIN32)
    // Under MinGW-w64 a thread-local object with a destructor crashes its
    // thread at exit: a buffer for this hash.
    const HashBuffer buffer;
#else
    thread_local HashBuffer buffer;  // kept: a hash touches no fresh memory
#endif
    std::size_t n;
    while ((n = std::fread(buffer.bytes.get(), 1, HashBuffer::kSize, file)) > 0) hash.Write(buffer.bytes.get(), n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok ? hash.Result() : Fingerprint{};
}

}  // namespace layer::platform

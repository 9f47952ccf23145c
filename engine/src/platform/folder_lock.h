// The lock on a game folder: a lock file inside the folder itself, so that
// every program that changes the folder's files -- of any user, with any
// temporary folder -- waits for the one holding it. A writer holds it
// exclusively; readers may hold it together (shared), and a writer waits for
// them as they wait for it. A thread that holds the lock of a folder may take
// it again (nested holders share it, a shared request inside an exclusive
// hold too); it is given up when the outermost holder ends.
#pragma once

#include <string>

#include "platform/file.h"

namespace layer::platform {

enum class LockMode { Exclusive, Shared };

// Why a lock is not held. Only Busy means another program holds it; the
// others are causes that waiting does not cure.
enum class LockFailure {
    None,
    Busy,       // another program holds it, and did for the whole wait
    Missing,    // a shared lock: the lock file does not exist (it is never created for one)
    ReadOnly,   // the lock file is on a read-only file system
    Denied,     // permission denied
    Link,       // the lock file is a symbolic link (never followed)
    Folder,     // a folder stands at the lock file's name
    NotAFile,   // something else that is no regular file (a fifo, a device)
    HeldShared, // this thread reads under the shared lock and asked to write
    Other,      // any other error of the system, named in the reason
};

class FolderLock {
public:
    // An exclusive lock creates the lock file when missing; a shared one never
    // creates anything. Both wait up to LockTimeout() while another program
    // holds the lock in a way that excludes them.
    explicit FolderLock(const Path& lockFile, LockMode mode = LockMode::Exclusive);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return held_; }
    // True for the holder that took the lock (not a nested one).
    bool Outermost() const { return outermost_; }
    LockFailure Failure() const { return failure_; }
    // Why the lock is not held ("another program holds it", "the file system
    // is read-only", ...).
    const std::string& Reason() const { return reason_; }

private:
    bool held_ = false;
    bool outermost_ = false;
    LockFailure failure_ = LockFailure::None;
    std::string key_;
    std::string reason_;
};

// The size and a 64-bit hash (XXH3) of a file's bytes; `present` false when
// the file cannot be opened.
struct Fingerprint {
    bool present = false;
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const Fingerprint&) const = default;
};
Fingerprint FingerprintOf(const Path& path);

// A sink that hashes what passes through it on its way to another sink.
class HashingSink final : public ByteSink {
public:
    explicit HashingSink(ByteSink& target);
    ~HashingSink() override;
    HashingSink(const HashingSink&) = delete;
    HashingSink& operator=(const HashingSink&) = delete;
    using ByteSink::Write;
    bool Write(const void* data, std::size_t size) override;
    Fingerprint Result() const;

private:
    ByteSink& target_;
    void* state_;
    std::uint64_t size_ = 0;
};

}  // namespace layer::platform

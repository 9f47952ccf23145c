// The lock on a game folder: a lock file inside the folder itself, so that
// every program that changes the folder's files -- of any user, with any
// temporary folder -- waits for the one holding it. A thread that holds the
// lock of a folder may take it again (nested holders share it); it is given
// up when the outermost holder ends.
#pragma once

#include <string>

#include "platform/file.h"

namespace layer::platform {

class FolderLock {
public:
    // Creates the lock file when missing and waits up to LockTimeout() for it.
    explicit FolderLock(const Path& lockFile);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return held_; }
    // True for the holder that took the lock (not a nested one).
    bool Outermost() const { return outermost_; }
    // Why the lock is not held ("held by another program", "cannot be created: ...").
    const std::string& Reason() const { return reason_; }

private:
    bool held_ = false;
    bool outermost_ = false;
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

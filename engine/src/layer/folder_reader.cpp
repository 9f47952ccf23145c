/*
 * Prepares a game folder for reading, so that no half-finished change is read. The FolderReader
 * constructor takes the shared lock and looks for a journal; if one is there, it trades the shared
 * lock for a GameFolderLock, which finishes or undoes the change. A refusal is left in `status_`
 * and the lock stays with the object. FolderLockRefusal turns a failed lock into an error with the
 * caller's consequence added.
 */
#include "layer/folder_reader.h"

#include <filesystem>

#include "platform/engine_lock.h"
#include "platform/paths.h"

namespace layer {
namespace {

namespace fs = std::filesystem;
using platform::LockFailure;

// Does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const platform::Path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

Status FolderLockRefusal(const platform::FolderLock& lock, const platform::Path& lockFile,
                         const std::string& consequence) {
    switch (lock.Failure()) {
    case LockFailure::Busy: {
        // Whole seconds, rounded down: 2500 ms are reported as 2 s.
        const long long seconds = platform::LockTimeout().count() / 1000;
        return Status::Error(ErrorCode::LockTimeout, lockFile.string(),
                             "the game folder is in use: its lock was not obtained within " +
                                 std::to_string(seconds) + " s (" + lock.Reason() + "); " + consequence);
    }
    case LockFailure::ReadOnly:
    case LockFailure::Denied:
    case LockFailure::Missing:
        return Status::Error(ErrorCode::ReadOnly, lockFile.string(),
                             "the game folder's lock cannot be taken: " + lock.Reason() + "; " + consequence);
    default:
        return Status::Error(ErrorCode::Unreadable, lockFile.string(),
                             "the game folder's lock cannot be taken: " + lock.Reason() + "; " + consequence);
    }
}

FolderReader::FolderReader(std::string_view gameFolder) {
    const std::string game = platform::WithTrailingSeparator(std::string(gameFolder));
    std::error_code ec;
    if (gameFolder.empty() || !fs::is_directory(platform::ResolvePath(game), ec)) {
        status_ = Status::Error(ErrorCode::NotFound, std::string(gameFolder), "no such game folder");
        return;
    }
    const platform::Path txn = platform::ResolvePath(game + "Quarvel\\Transactions");
    // Leaves without any lock and creates nothing, so Locked() is false here though nothing was
    // refused.
    if (!Exists(txn)) return;  // no writer of ours ever ran here
    shared_ = std::make_unique<platform::FolderLock>(txn / "lock", platform::LockMode::Shared);
    // Only a busy lock ends the attempt. After any other failure the journal is still looked for,
    // and without one the folder is read unlocked.
    if (!shared_->Held() && shared_->Failure() == LockFailure::Busy) {
        status_ = FolderLockRefusal(*shared_, txn / "lock", "nothing was read");
        return;
    }
    // Inside a hold this thread took before, whoever took it saw to the journal.
    if (shared_->Held() && !shared_->Outermost()) return;
    // No writer runs now (the shared lock excludes them, or none can take the
    // lock): a journal is what a killed writer left.
    if (!Exists(txn / "journal")) return;
    // The shared lock must go first, since it would keep out the writer's lock requested next.
    shared_.reset();
    writer_ = std::make_unique<GameFolderLock>(gameFolder);
    if (writer_->Held()) return;  // completed or rolled back
    // Copied, because the reset on the next line destroys the lock that holds it.
    const Status why = writer_->status();
    writer_.reset();
    if (why.code() == ErrorCode::LockTimeout) {  // a writer of ours is at work: "in use"
        status_ = why;
        return;
    }
    std::string cause = why.reason();
    const std::string unchanged = "; nothing was changed";
    // The messages below end in "nothing was read", so the lock's own ending is cut: "disk full;
    // nothing was changed" becomes "disk full".
    if (cause.size() > unchanged.size() && cause.ends_with(unchanged)) cause.resize(cause.size() - unchanged.size());
    if (why.code() == ErrorCode::ReadOnly) {
        status_ = Status::Error(ErrorCode::ReadOnly, std::string(gameFolder),
                                "an unfinished change waits to be completed or rolled back, and this folder "
                                "cannot be written here (" + cause + "); run any changing command of ours "
                                "with write access to the folder to finish it; nothing was read");
        return;
    }
    status_ = Status::Error(why.code(), why.file(),
                            "an unfinished change waits to be completed or rolled back and cannot be "
                            "finished now: " + cause + "; nothing was read");
}

FolderReader::~FolderReader() = default;

// At most one of the two locks exists, as the constructor drops `shared_` before it makes
// `writer_`.
bool FolderReader::Locked() const { return (shared_ && shared_->Held()) || (writer_ && writer_->Held()); }

}  // namespace layer

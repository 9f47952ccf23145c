// Reading a game folder without a write lock. Commands and functions that
// only read the three game files and our records take a FolderReader: it
// holds the folder's lock shared where one can be had, so readers run
// together and a writer waits for them (and they for it), and it never
// creates, changes or removes anything on disk.
//
//   - no Quarvel\Transactions folder: no writer of ours ever ran here;
//     nothing to lock, the reader reads on;
//   - the lock file cannot be opened (a read-only file system, a folder that
//     is not ours, no lock file yet, something planted at its name): no
//     writer of ours can hold it either; the reader reads on without it;
//   - another reader holds it: shared, the reader reads on at once;
//   - a writer holds it: the reader waits up to LockTimeout(), then fails
//     ("in use");
//   - a journal waits to be completed or rolled back: the reader takes the
//     writer's lock instead (GameFolderLock), which finishes it, where that
//     can be had; where it cannot (read-only, permission), the reader fails
//     plainly, naming what must be done, and reads nothing half-changed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "layer/status.h"
#include "layer/transaction.h"
#include "platform/folder_lock.h"

namespace layer {

class FolderReader {
public:
    explicit FolderReader(std::string_view gameFolder);
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // Ok when the folder may be read now (with or without a lock).
    const Status& status() const { return status_; }
    bool Ok() const { return status_.ok(); }
    // Whether a lock is held: shared, or the writer's after a recovery.
    bool Locked() const;

private:
    std::unique_ptr<platform::FolderLock> shared_;
    std::unique_ptr<GameFolderLock> writer_;
    Status status_;
};

// The status of a folder lock that was not obtained: "in use" (LockTimeout)
// only when another program held it for the whole wait; otherwise the real
// cause (ReadOnly for a read-only file system or a denied permission,
// Unreadable for anything planted at the lock's name). `consequence` ends
// the reason ("nothing was changed").
Status FolderLockRefusal(const platform::FolderLock& lock, const platform::Path& lockFile,
                         const std::string& consequence);

}  // namespace layer

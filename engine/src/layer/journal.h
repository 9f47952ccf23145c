// The journal of a game folder: the one way our programs replace the three
// game files, and the recovery of a change a killed program left. The
// commit protocol and what recovery relies on are written at the top of
// journal.cpp. Batches (batch.cpp), undo and restore (history.cpp) and the
// path-taking exports (game_file_door.cpp) build on it.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layer/status.h"
#include "layer/transaction.h"
#include "platform/file.h"
#include "platform/folder_lock.h"

namespace layer::journal {

using platform::Fingerprint;
using platform::Path;

enum Role { kLibrary, kIndex, kQuickCombat, kRoles };
extern const char* const kRoleKey[kRoles];   // "library", "index", "quick-combat"
extern const char* const kRoleFile[kRoles];  // game-folder relative, '/' separated
extern const char* const kBackupName[kRoles];

// The game folder's files and our own files in Quarvel\Transactions.
struct Folder {
    std::string game;  // ends in a separator
    Path files[kRoles];
    Path txn;

    Path Lock() const { return txn / "lock"; }
    Path Journal() const { return txn / "journal"; }
    Path State() const { return txn / "state"; }
    Path PendingState() const { return txn / "state.txn-new"; }
    Path Limit() const { return txn / "history-limit"; }
    Path History() const { return txn / "history"; }
    Path HistoryDir(int n) const { return History() / std::to_string(n); }
    Path Before(int n, int role) const;
    // (Appended to the path itself: on Windows a path made from narrow text
    // reads it in the ANSI code page, so the text of a name beyond ASCII
    // would not come back.)
    Path Staging(int role) const {
        Path staging = files[role];
        staging += ".txn-new";
        return staging;
    }
    Path BackupFolder() const;
    Path Backup(int role) const;
    // The list of the files a transaction stages besides the three game
    // files, written before the first of them: without a journal, recovery
    // removes what it names.
    Path StagingList() const { return txn / "staging"; }
};

// Where file `i` of a transaction's record stands: the game file of role i,
// or, from kRoles on, the record's file inside the game folder; its new
// version waiting beside it; and its replaced version kept in history\N.
Path TargetOf(const Folder& f, const HistoryRecord& r, std::size_t i);
Path StagingOf(const Folder& f, const HistoryRecord& r, std::size_t i);
Path KeptOf(const Folder& f, const HistoryRecord& r, std::size_t i);

// What a transaction wrote and named that is not durable yet: the bytes of
// `files` and the names in `folders`, made durable together (by Commit,
// with its own, before the journal).
struct Unsynced {
    std::vector<Path> files, folders;
};

// Stages the files of `files` (game-folder relative) besides the three game
// files: the staging list first, then each new version beside its place
// (NAME.txn-new, synced; missing folders made), each appended to r.files with
// its version before and after. A file whose `write` is empty is removed by
// the transaction. Fails, naming the file, with everything staged removed.
// With `later`, the new versions and the folders' names are not synced here
// but added to it, for Commit to sync with the rest before the journal.
Status StageFiles(const Folder& f, const std::vector<FileChange>& files, HistoryRecord& r,
                  const std::function<void(const std::string&)>& progress = {}, Unsynced* later = nullptr);

Folder Locate(std::string_view gameFolder);

// A record of our own (journal, state, history record, limit) read safely:
// a regular file, not followed through a link, at most a few hundred KiB.
// Missing: nullopt with an empty `problem`.
std::optional<std::string> ReadOwn(const Path& path, std::string& problem);

// Fails, naming the path and what it is, when `path` exists but is not a
// folder (a link to one is refused too).
Status CheckOwnFolder(const Path& path);

// Writes a small file of ours in full, synced, under its name; with
// `syncFolder` false its folder is left for the caller to sync.
bool WriteSmallFile(const Path& path, std::string_view text, bool syncFolder = true);

// How many transactions keep their records and versions (default 5), and
// the removal of older ones.
int ReadLimit(const Folder& f);
void Prune(const Folder& f);

// Records as kept in history/N/record and the journal.
HistoryRecord ParseRecord(const std::string& text, bool& ok);
std::string RecordText(const HistoryRecord& r);
std::string UtcNow();

// The history folders' numbers, oldest first.
std::vector<int> HistoryNumbers(const Folder& f);
int NextNumber(const Folder& f);
// The number of the last transaction the state file names; 0 when unknown.
int LastRecordedNumber(const Folder& f);

// The three files as our last write left them (the state file); nothing
// when no write of ours is recorded.
std::optional<std::array<Fingerprint, kRoles>> StateFingerprints(const Folder& f);
// Records the three files as they are now (`now.files[k].after`) as our own
// last write, with `last` as the last transaction's number.
bool WriteState(const Folder& f, const HistoryRecord& now, int last);

// The fingerprint of a game file, from our state when the file is the one we
// last wrote (same size, time and file number), else read and hashed.
Fingerprint CurrentFingerprint(const Folder& f, int role);
// The fingerprint our state records for a game file that is still the one we
// last wrote; nothing when the file must be read to know it.
std::optional<Fingerprint> RecordedFingerprint(const Folder& f, int role);

// Writes the new version of a game file beside it (NAME.txn-new), synced,
// with the game file's permissions; its fingerprint, or nothing on failure.
// Its name is made durable by Commit, with the other new names, before the
// journal.
std::optional<Fingerprint> Stage(const Folder& f, int role,
                                 const std::function<bool(platform::ByteSink&)>& write);
// The same for a large file, where the system lets a second thread read the
// new version while it is being synced (Linux; elsewhere as Stage): the
// fingerprint is taken from the written file, read back while its sync
// waits on the disk, and so is, with `gameFileNow`, the fingerprint of the
// game file as it stands, which the new version replaces.
constexpr bool kFingerprintsWhileSyncing =
#if defined(_WIN32)
    false;
#else
    true;
#endif
std::optional<Fingerprint> StageLarge(const Folder& f, int role,
                                      const std::function<bool(platform::ByteSink&)>& write,
                                      Fingerprint* gameFileNow = nullptr);
// Removes everything a transaction that has no journal left behind.
void DiscardStaging(const Folder& f);

// Makes a transaction whose new files wait beside the game files (r.files
// filled in, r.number from NextNumber). All or nothing. `staged`: what
// StageFiles left unsynced, made durable with the history folder before the
// journal.
Status Commit(const Folder& f, HistoryRecord& r, const Unsynced& staged = {});

// Completes or rolls back what a journal names; callers hold the lock.
Status RecoverLocked(const Folder& f);

// The one-time backups of the three files in Quarvel\Backup: made where
// missing, each durable before the first change. With `makeFolders` false a
// missing catalogue folder is not created (and nothing is backed up).
Status MakeBackups(const Folder& f, bool makeFolders = true);

}  // namespace layer::journal

// The game folder's lock, the kept transactions, undo and restore: each
// change goes through the journal (journal.cpp).
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "layer/fac_diagnosis.h"
#include "layer/folder_reader.h"
#include "layer/journal.h"
#include "layer/transaction.h"
#include "platform/paths.h"

namespace layer {
namespace {

using namespace journal;
using platform::EntryKind;
using platform::FingerprintOf;
using platform::KindAt;

// The record kept in history\N: damaged when it is missing, not a regular
// file in a real folder, or does not parse as the record of N.
HistoryRecord ReadRecord(const Folder& f, int n) {
    const Path dir = f.HistoryDir(n);
    // A damaged record is returned, not dropped, so that ReadHistory can list it and Undo can stop
    // at it.
    auto damaged = [&](const Path& path, const std::string& problem) {
        HistoryRecord d;
        d.number = n;
        d.damaged = true;
        d.problem = path.string() + ": " + problem;
        return d;
    };
    if (KindAt(dir) != EntryKind::Folder)
        return damaged(dir, "is " + platform::DescribeEntry(dir) + ", not a folder; it is not followed");
    std::string problem;
    auto text = ReadOwn(dir / "record", problem);
    if (!text) return damaged(dir / "record", problem.empty() ? "missing" : problem);
    bool ok = false;
    HistoryRecord r = ParseRecord(*text, ok);
    // The number inside must match the folder's, so a record copied from another transaction's
    // folder is not accepted as this one's.
    if (!ok || r.number != n) return damaged(dir / "record", "does not parse as the record of transaction " + std::to_string(n));
    const Path undone = dir / "undone";
    // Whether a transaction was undone is told by a marker file beside the record and not by the
    // record's own text; what the marker contains is not read.
    r.undone = KindAt(undone) == EntryKind::File;
    return r;
}

std::string FileList(const std::vector<std::string>& files) {
    std::string list;
    for (const std::string& file : files) list += (list.empty() ? "" : ", ") + file;
    return list;
}

// Makes NAME.txn-new a second name of `source` (a kept version the caller
// has checked).
bool StageCopyOf(const Folder& f, int role, const Path& source) {
    // A leftover staged file is removed first, so that the new name can be made in its place.
    platform::RemoveFileQuietly(f.Staging(role));
    return platform::TakeFileStep(f.Staging(role)) && platform::LinkOrCopy(source, f.Staging(role));
}

}  // namespace

// --------------------------------------------------------------- the lock

GameFolderLock::GameFolderLock(std::string_view gameFolder) {
    // The order matters: the game folder must exist, our own folder must not be a link, and it
    // must be made before the lock file in it can be opened. Each failure sets status_ and
    // returns, so recovery runs only with the lock held.
    const Folder f = Locate(gameFolder);
    std::error_code ec;
    if (gameFolder.empty() || !std::filesystem::is_directory(platform::ResolvePath(f.game), ec)) {
        status_ = Status::Error(ErrorCode::NotFound, std::string(gameFolder),
                                "no such game folder; nothing was changed");
        return;
    }
    // Our own folder is never followed through a link (the catalogue folder
    // above it is the user's, and may be one).
    if (Status s = CheckOwnFolder(f.txn); !s.ok()) {
        status_ = s;
        return;
    }
    if (!platform::MakeFolders(f.txn)) {
        status_ = Status::Error(ErrorCode::ReadOnly, f.txn.string(),
                                "the folder of the game folder's lock cannot be made; nothing was changed");
        return;
    }
    lock_ = std::make_unique<platform::FolderLock>(f.Lock());
    if (!lock_->Held()) {
        status_ = FolderLockRefusal(*lock_, f.Lock(), "nothing was changed");
        return;
    }
    // An unfinished transaction is seen to first, by the outermost holder.
    if (lock_->Outermost()) status_ = RecoverLocked(f);
}

Status Recover(std::string_view gameFolder) {
    // A folder we never changed holds nothing to finish, and gets no records.
    if (KindAt(Locate(gameFolder).txn) == EntryKind::Missing) return Status::Ok();
    // Taking the lock is the whole work, since its constructor finishes or rolls back what was
    // left. The constructor also makes our folder, which is why a missing one is tested for before
    // it.
    GameFolderLock lock(gameFolder);
    return lock.status();
}

// For a write made without a transaction: it replaces the recorded fingerprints, so CheckDrift no
// longer takes that write for someone else's. No history entry is made, so Undo cannot take the
// write back.
Status RecordOwnWrite(std::string_view gameFolder) {
    GameFolderLock lock(gameFolder);
    if (!lock.Held()) return lock.status();
    const Folder f = Locate(gameFolder);
    // The state as a transaction would leave it, keeping the last number.
    HistoryRecord now;
    now.files.resize(kRoles);
    // Takes fresh fingerprints with FingerprintOf and not CurrentFingerprint, because the recorded
    // state is just what is being replaced.
    for (int k = 0; k < kRoles; ++k) now.files[k].after = FingerprintOf(f.files[k]);
    // The last number must be carried over: Undo compares it with the newest kept record to notice
    // one that is missing.
    if (!WriteState(f, now, LastRecordedNumber(f)))
        return Status::Error(ErrorCode::WriteFailed, f.State().string(), "cannot be written");
    return Status::Ok();
}

// Under the lock an unfinished transaction is settled first, so a half-changed file does not
// become a backup.
Status MakeBackups(std::string_view gameFolder, bool makeCatalogueFolder) {
    GameFolderLock lock(gameFolder);
    if (!lock.Held()) return lock.status();
    return journal::MakeBackups(Locate(gameFolder), makeCatalogueFolder);
}

// ---------------------------------------------------------------- history

std::vector<HistoryRecord> ReadHistory(std::string_view gameFolder) {
    const Folder f = Locate(gameFolder);
    std::vector<HistoryRecord> records;
    if (KindAt(f.txn) == EntryKind::Missing) return records;
    // Where a lock can be had, it is kept until the function returns, so no writer adds or removes
    // records between listing the numbers and reading them.
    FolderReader lock(gameFolder);
    for (int n : HistoryNumbers(f)) records.push_back(ReadRecord(f, n));
    return records;
}

int HistoryLimit(std::string_view gameFolder) { return ReadLimit(Locate(gameFolder)); }

Status SetHistoryLimit(std::string_view gameFolder, int limit) {
    if (limit < 1 || limit > 1000)
        return Status::Error(ErrorCode::Invalid, "", "the history keeps 1 to 1000 transactions");
    GameFolderLock lock(gameFolder);
    if (!lock.Held()) return lock.status();
    const Folder f = Locate(gameFolder);
    if (!WriteSmallFile(f.Limit(), std::to_string(limit) + "\n"))
        return Status::Error(ErrorCode::WriteFailed, f.Limit().string(), "cannot be written");
    // Prune is given just the folder, so the new limit must be on disk before it runs; the lock is
    // still held here.
    Prune(f);
    return Status::Ok();
}

// An empty changed list has two meanings: with known false there is no recorded state to compare
// with, and with known true the three files are as we left them.
DriftReport CheckDrift(std::string_view gameFolder) {
    const Folder f = Locate(gameFolder);
    DriftReport report;
    if (KindAt(f.txn) == EntryKind::Missing) return report;
    FolderReader lock(gameFolder);
    const auto state = StateFingerprints(f);
    if (!state) return report;
    report.known = true;
    // A file whose size, time and file number are those our last write left
    // is not read again.
    for (int k = 0; k < kRoles; ++k)
        if (!(CurrentFingerprint(f, k) == (*state)[k])) report.changed.push_back(kRoleFile[k]);
    return report;
}

// ------------------------------------------------------------------- undo

UndoResult Undo(std::string_view gameFolder, bool force) {
    // An undo is a new transaction of kind "undo" that puts back the versions its target replaced.
    // It picks the target, checks that nothing changed since, stages the kept versions and commits
    // them through the journal, so an interrupted undo is recovered like any other change. Until
    // Commit, the game files themselves are not touched.
    UndoResult result;
    GameFolderLock lock(gameFolder);
    if (!lock.Held()) {
        result.status = lock.status();
        return result;
    }
    const Folder f = Locate(gameFolder);
    // Unlike the helper in RestoreBackups, this one does not discard staged files; a failure after
    // staging has begun must call DiscardStaging first.
    auto fail = [&](Status s) {
        result.status = std::move(s);
        return result;
    };
    if (Status s = CheckOwnFolder(f.History()); !s.ok()) return fail(s);
    // The last transaction not undone yet, and only it: a damaged or missing
    // record on the way stops undo rather than let it undo an older one.
    const std::vector<int> numbers = HistoryNumbers(f);
    const int last = LastRecordedNumber(f);
    // Relies on the numbers being in ascending order. If the state names 7 as the last transaction
    // and the newest record kept is 6, undo refuses. A last number of 0 skips the test.
    if (last > 0 && (numbers.empty() || numbers.back() < last))
        return fail(Status::Error(ErrorCode::NotFound, f.HistoryDir(last).string(),
                                  "the record of the last transaction (" + std::to_string(last) +
                                      ") is missing; undo would undo an older one instead, so "
                                      "nothing was done"));
    std::optional<HistoryRecord> target;
    for (auto it = numbers.rbegin(); it != numbers.rend() && !target; ++it) {
        HistoryRecord r = ReadRecord(f, *it);
        if (r.damaged)
            return fail(Status::Error(ErrorCode::Malformed, r.problem,
                                      "the record of transaction " + std::to_string(*it) +
                                          " is damaged; undo stops here rather than undo an older "
                                          "transaction, and nothing was done"));
        // Undo records are passed over, so a second undo goes further back instead of redoing the
        // first. If 3 undid 2 and 2 is marked undone, the next target is 1.
        if (r.kind != "undo" && !r.undone) target = std::move(r);
    }
    if (!target)
        return fail(Status::Error(ErrorCode::NotFound, f.History().string(),
                                  "no transaction is kept that is not undone yet; nothing was done"));
    // Two checks that force skips together: the three files against the state of our last write,
    // then the files against what the target itself left.
    if (!force) {
        const DriftReport drift = CheckDrift(gameFolder);
        if (!drift.changed.empty())
            return fail(Status::Error(ErrorCode::Drift, f.game + drift.changed.front(),
                                      FileList(drift.changed) +
                                          " changed outside our tools since our last write; undo "
                                          "would discard that change, so nothing was done (--force "
                                          "undoes anyway)"));
        // The three game files are compared even where the target did not change them, its other
        // files only where it did. If 1 left version A, 2 made it B and an undo brought A back,
        // the file matches 1's after again and undoing 1 can go on. This also catches a write that
        // RecordOwnWrite has made part of the state.
        for (std::size_t k = 0; k < target->files.size(); ++k) {
            if (k >= kRoles && !target->files[k].changed) continue;
            const Fingerprint now = k < kRoles ? CurrentFingerprint(f, static_cast<int>(k))
                                               : FingerprintOf(TargetOf(f, *target, k));
            if (!(now == target->files[k].after))
                return fail(Status::Error(ErrorCode::Drift, TargetOf(f, *target, k).string(),
                                          "is not as transaction " + std::to_string(target->number) +
                                              " left it; undo would discard the change made since, "
                                              "so nothing was done (--force undoes anyway)"));
        }
    }
    HistoryRecord u;
    u.number = NextNumber(f);
    u.kind = "undo";
    u.time = UtcNow();
    u.undoes = target->number;
    // Swapped, because undoing an installation removes it and undoing a removal installs it again.
    u.installed = target->removed;
    u.removed = target->installed;
    u.files.resize(kRoles);
    for (int k = 0; k < kRoles; ++k) {
        FileVersion& v = u.files[k];
        v.file = kRoleFile[k];
        v.before = CurrentFingerprint(f, k);
        v.after = v.before;
        if (!target->files[k].changed) continue;
        const Path kept = f.Before(target->number, k);
        // The kept version must still have the fingerprint recorded before the change, or undo
        // would install something the folder never held. Files staged in earlier rounds of the
        // loop are discarded on failure.
        if (KindAt(kept) != EntryKind::File || !(FingerprintOf(kept) == target->files[k].before)) {
            DiscardStaging(f);
            return fail(Status::Error(ErrorCode::NotFound, kept.string(),
                                      KindAt(kept) == EntryKind::File || KindAt(kept) == EntryKind::Missing
                                          ? "the kept version is missing or changed; nothing was done"
                                          : "is " + platform::DescribeEntry(kept) +
                                                ", not a regular file; it is not followed, and nothing was done"));
        }
        // Compared with the file as it is now, not as the target left it: after a forced undo the
        // file may already be the old version, and then nothing is staged for it.
        v.changed = !(v.before == target->files[k].before);
        v.after = target->files[k].before;
        if (v.changed && !StageCopyOf(f, k, kept)) {
            DiscardStaging(f);
            return fail(Status::Error(ErrorCode::WriteFailed, f.Staging(k).string(), "cannot be made; nothing was done"));
        }
    }
    // The other files of the transaction: each back to its kept version, or
    // gone where the transaction made it.
    std::vector<FileChange> others;
    // The first kRoles entries of a record are the three game files, in role order; the
    // transaction's other files follow them.
    for (std::size_t k = kRoles; k < target->files.size(); ++k) {
        const FileVersion& t = target->files[k];
        if (!t.changed) continue;
        FileChange c;
        c.file = t.file;
        // A file that did not exist before the transaction has no kept version; its change goes on
        // without a write function, which stands for removal.
        if (t.before.present) {
            const Path kept = KeptOf(f, *target, k);
            if (KindAt(kept) != EntryKind::File || !(FingerprintOf(kept) == t.before)) {
                DiscardStaging(f);
                return fail(Status::Error(ErrorCode::NotFound, kept.string(),
                                          "the kept version of " + t.file + " is missing or changed; nothing was done"));
            }
            // Captures the path by value because it runs later, in StageFiles, when this round's
            // variable is gone. The kept file is opened only then, and a failed open is reported
            // as a failed write.
            c.write = [kept](platform::ByteSink& out) {
                platform::InFile in(kept);
                return in.IsOpen() && in.CopyRangeTo(out, 0, in.Size());
            };
        }
        others.push_back(std::move(c));
    }
    // Filled by StageFiles and handed on to Commit, so the two calls belong together.
    Unsynced staged;
    if (Status s = StageFiles(f, others, u, {}, &staged); !s.ok()) {
        DiscardStaging(f);
        return fail(s);
    }
    result.status = Commit(f, u, staged);
    // On failure undone and number keep their defaults, so a caller sees them set only for an undo
    // that was committed.
    if (!result.status.ok()) return result;
    result.undone = target->number;
    result.number = u.number;
    // Runs to the size of u.files and not to kRoles, so changed files beyond the three game files
    // are reported too.
    for (std::size_t k = 0; k < u.files.size(); ++k)
        if (u.files[k].changed) result.changedFiles.push_back(u.files[k].file);
    return result;
}

// ---------------------------------------------------------------- restore

RestoreResult RestoreBackups(std::string_view gameFolder, const std::vector<std::string>& only) {
    // Stages the chosen backups and commits them as one transaction, all or nothing. Its kind is
    // "restore", which Undo does not pass over, so a restore can itself be undone.
    RestoreResult result;
    GameFolderLock lock(gameFolder);
    if (!lock.Held()) {
        result.status = lock.status();
        return result;
    }
    const Folder f = Locate(gameFolder);
    // A failure at any file throws away those staged before it and empties restored, so the result
    // never claims a partial restore.
    auto fail = [&](Status s) {
        DiscardStaging(f);
        result.status = std::move(s);
        result.restored.clear();
        return result;
    };
    HistoryRecord r;
    r.kind = "restore";
    r.files.resize(kRoles);
    bool any = false;
    for (int k = 0; k < kRoles; ++k) {
        FileVersion& v = r.files[k];
        v.file = kRoleFile[k];
        v.before = CurrentFingerprint(f, k);
        v.after = v.before;
        // An empty list selects all three files. Names must match kRoleFile exactly, letter case
        // included.
        if (!only.empty() && std::find(only.begin(), only.end(), std::string(kRoleFile[k])) == only.end()) continue;
        const Path backup = f.Backup(k);
        if (KindAt(backup) != EntryKind::File)
            return fail(Status::Error(ErrorCode::NotFound, backup.string(),
                                      "is " + platform::DescribeEntry(backup) +
                                          ", not a backup file; nothing restored"));
        // Cleared so that the message gives the cause of this open and not an older error; EIO
        // stands in when the open leaves errno at 0.
        errno = 0;
        platform::InFile in(backup);
        if (!in.IsOpen())
            return fail(Status::Error(ErrorCode::Unreadable, backup.string(),
                                      std::string("cannot be read: ") + std::strerror(errno ? errno : EIO) +
                                          "; nothing restored"));
        const auto copy = [&](platform::ByteSink& out) { return in.CopyRangeTo(out, 0, in.Size()); };
        const auto staged = k == kLibrary ? StageLarge(f, k, copy) : Stage(f, k, copy);
        if (!staged) {
            // Saved before the message is built, since the calls that build it may change errno.
            const int error = errno;
            return fail(Status::Error(ErrorCode::WriteFailed, f.files[k].string(),
                                      "cannot be written from " + backup.string() + ": " +
                                          ExplainWriteFailure(f.files[k].string(), error).reason() +
                                          "; nothing restored"));
        }
        any = true;
        // Lists each selected file, also one that already equals its backup; changedFiles below
        // holds just those whose fingerprint differs.
        result.restored.push_back(kRoleFile[k]);
        v.after = *staged;
        v.changed = !(v.after == v.before);
        // A staged copy equal to the current file is removed, so that nothing is left waiting for
        // a file the record calls unchanged.
        if (!v.changed) platform::RemoveFileQuietly(f.Staging(k));
    }
    // Reached with any still false only when the list names none of the three files, since a
    // selected file without a backup has already failed above.
    if (!any)
        return fail(Status::Error(ErrorCode::NotFound, f.BackupFolder().string(), "holds no backup; nothing restored"));
    // When the chosen files already equal their backups, this is a success without a transaction:
    // restored is filled, number keeps its default and the history gains no empty entry.
    if (std::none_of(r.files.begin(), r.files.end(), [](const FileVersion& v) { return v.changed; })) return result;
    r.number = NextNumber(f);
    r.time = UtcNow();
    result.status = Commit(f, r);
    // A commit that fails is reported as nothing restored, and number is set only after it
    // succeeds.
    if (!result.status.ok()) {
        result.restored.clear();
        return result;
    }
    result.number = r.number;
    for (int k = 0; k < kRoles; ++k)
        if (r.files[k].changed) result.changedFiles.push_back(kRoleFile[k]);
    return result;
}

}  // namespace layer

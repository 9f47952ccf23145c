// The journal: how a change to the three game files (global_layer\gsl.lib,
// global_layer\global_layer.csv, qclocations.xml), and to any other files of
// the game folder the same transaction carries (an addon package's files), is
// made so that a kill or a power cut at any instant leaves them all as before
// or all as after it. A file of the game folder may be new (absent before) or
// go (absent after); the protocol treats every file alike.
//
// The commit protocol. Each step relies on what the steps before it made
// durable ("synced": the file's bytes with fsync, a name with an fsync of its
// folder).
//
//   1. The game folder's lock (Quarvel\Transactions\lock) is held from the
//      first read to the last step, and recovery (below) runs first, so at
//      most one change is ever unfinished.
//   2. Each file that changes is written in full beside its game file as
//      NAME.txn-new and synced. Its size and XXH3 hash are taken as it is
//      written (the library's, on Linux, read back from the written file
//      behind the writing). Its name is synced in step 3, with the others'.
//      Before the first file other than the three is staged, the staging
//      list (Quarvel\Transactions\staging) names them all, synced, so that
//      their waiting files can be found without a journal. The files of
//      this step may be written several at once (the library beside the two
//      texts, a folder package's files beside one another): nothing relies
//      on their order before step 4.
//   3. The history folder history\N is made and its name synced. The version
//      each new file replaces is linked there as NAME.before (file-I.before
//      for the I-th file other than the three); the record
//      (record.pending), the pending state (state.txn-new) and, for an undo,
//      the mark of the undone transaction (undone.pending) are written and
//      synced; then history\N and the game files' folders are synced, which
//      makes the names of step 2 and 3 durable. Until step 4 is durable
//      nothing of this counts: recovery removes it. Nothing before step 4
//      relies on what steps 2 and 3 write being durable yet, so where a
//      transaction carries files other than the three, their bytes, the
//      record's, the pending state's and the mark's, and every name of
//      steps 2 and 3 are made durable together at the end of step 3, with
//      one sync of each file system they lie on (on Linux; elsewhere each
//      file is synced as it is written).
//   4. The journal is written and synced, and its folder synced: the sizes
//      and hashes of every game file before and after. From here on the
//      change counts as made.
//   5. Each NAME.txn-new is renamed over its game file (a file that goes is
//      removed), in any order (many files of several folders several
//      folders at once); the game files' folders are synced.
//   6. The pending state, record and mark take their names; their folders
//      are synced (the state's with step 7: it shares the journal's).
//   7. The staging list and the journal are removed and Quarvel\Transactions
//      synced, before the lock
//      is given up: a journal that comes back after a power cut could
//      otherwise meet the next change's files.
//   8. Old history folders beyond the kept number are removed.
//
// Recovery, with the lock held, when a journal is there:
//   - every game file the journal names as changed is compared, by size and
//     hash, with its "before" and "after"; a waiting NAME.txn-new with
//     "after"; a kept NAME.before with "before". Nothing is moved into place
//     that does not match.
//   - a game file that matches neither side (changed by a program that is
//     not ours since) stops recovery: nothing is changed, the journal stays,
//     and the error names the file and both hashes.
//   - when every changed file is in place or waits verified (or is to go),
//     the change is completed (steps 5 to 8); otherwise it is rolled back:
//     each file already replaced gets its verified kept version back (linked
//     to NAME.before.back, then renamed over it), a file that was new goes,
//     the folders are synced, and the change's files and then the journal go.
//   - each step is done only while still due, so a crash during recovery,
//     any number of times, ends where one clean recovery ends.
// Without a journal, what a change left before its step 4 (waiting files,
// those the staging list names too, history folders without a record,
// pending files) is removed.
#include "layer/journal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "layer/fac_diagnosis.h"
#include "layer/facility.h"
#include "platform/numbers.h"
#include "platform/paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace layer::journal {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::FingerprintOf;
using platform::KindAt;

const char* const kRoleKey[kRoles] = {"library", "index", "quick-combat"};
const char* const kRoleFile[kRoles] = {"global_layer/gsl.lib", "global_layer/global_layer.csv",
                                       "qclocations.xml"};
const char* const kBackupName[kRoles] = {"gsl.bak", "global_layer.bak", "qclocations.bak"};

namespace {

constexpr const char* kBeforeName[kRoles] = {"gsl.lib.before", "global_layer.csv.before",
                                             "qclocations.xml.before"};
constexpr const char* kJournalHead = "cfs3-layer transaction 1";
constexpr const char* kStateHead = "cfs3-layer state 1";
constexpr const char* kStagingHead = "cfs3-layer staging 1";
// A journal names up to 100,000 files of a package, each on a line.
constexpr std::size_t kOwnFileLimit = 64u << 20;

bool Exists(const Path& p) { return KindAt(p) != EntryKind::Missing; }

std::string Hex(std::uint64_t v) { return platform::FormatC("%016llx", static_cast<unsigned long long>(v)); }

std::string FingerprintText(const Fingerprint& f) {
    if (!f.present) return "- -";
    return std::to_string(f.size) + " " + Hex(f.hash);
}

// "67108864 bytes, XXH3 0123456789abcdef", for messages.
std::string Describe(const Fingerprint& f) {
    if (!f.present) return "absent";
    return std::to_string(f.size) + " bytes, XXH3 " + Hex(f.hash);
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t space = line.find(' ', pos);
        if (space == std::string::npos) space = line.size();
        words.push_back(line.substr(pos, space - pos));
        pos = space + 1;
    }
    return words;
}

bool Digits(const std::string& s, std::size_t most = 20) {
    return !s.empty() && s.size() <= most && s.find_first_not_of("0123456789") == std::string::npos;
}

std::optional<Fingerprint> ParseFingerprint(const std::string& size, const std::string& hash) {
    Fingerprint f;
    if (size == "-" && hash == "-") return f;
    if (!Digits(size, 19) || hash.size() != 16 || hash.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    f.present = true;
    f.size = std::stoull(size);
    f.hash = std::stoull(hash, nullptr, 16);
    return f;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) lf = text.size();
        lines.push_back(text.substr(pos, lf - pos));
        pos = lf + 1;
    }
    return lines;
}

// When and where a file was last written: its modification time and file
// number. A file whose stamp and size match our record is the file we wrote,
// so its hash need not be read again.
struct Stamp {
    unsigned long long mtime = 0, inode = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const Path& p) {
    Stamp s;
#if defined(_WIN32)
    // The last write time (100 ns steps) and the file index of the volume.
    HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(h, &info)) {
            s.mtime = (static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                       info.ftLastWriteTime.dwLowDateTime) * 100ull;
            s.inode = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        }
        CloseHandle(h);
    }
#else
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
        s.mtime = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                  static_cast<unsigned long long>(st.st_mtim.tv_nsec);
        s.inode = static_cast<unsigned long long>(st.st_ino);
    }
#endif
    return s;
}

// The state file: the three files as our last write left them, and the
// number of the transaction that wrote them.
//   cfs3-layer state 1
//   file library SIZE HASH MTIME_NS INODE     (one line per file, "- -" when absent)
//   last N                                     (absent in states of older versions)
//   end
struct FileState {
    Fingerprint print;
    Stamp stamp;
};
struct State {
    std::array<FileState, kRoles> files;
    int last = 0;
};

std::string StateText(const HistoryRecord& r, const std::array<Stamp, kRoles>& stamps, int last) {
    std::string t = std::string(kStateHead) + "\n";
    for (int k = 0; k < kRoles; ++k)
        t += std::string("file ") + kRoleKey[k] + " " + FingerprintText(r.files[k].after) + " " +
             std::to_string(stamps[k].mtime) + " " + std::to_string(stamps[k].inode) + "\n";
    if (last > 0) t += "last " + std::to_string(last) + "\n";
    return t + "end\n";
}

std::optional<State> ReadState(const Folder& f) {
    std::string problem;
    auto text = ReadOwn(f.State(), problem);
    if (!text) return std::nullopt;
    const std::vector<std::string> lines = Lines(*text);
    if (lines.size() < kRoles + 2 || lines.size() > kRoles + 3 || lines.front() != kStateHead ||
        lines.back() != "end")
        return std::nullopt;
    State state;
    for (int k = 0; k < kRoles; ++k) {
        const std::vector<std::string> w = Words(lines[k + 1]);
        if (w.size() != 6 || w[0] != "file" || w[1] != kRoleKey[k]) return std::nullopt;
        auto fp = ParseFingerprint(w[2], w[3]);
        if (!fp || !Digits(w[4]) || !Digits(w[5])) return std::nullopt;
        state.files[k] = {*fp, {std::stoull(w[4]), std::stoull(w[5])}};
    }
    if (lines.size() == kRoles + 3) {
        const std::vector<std::string> w = Words(lines[kRoles + 1]);
        if (w.size() != 2 || w[0] != "last" || !Digits(w[1], 8)) return std::nullopt;
        state.last = std::stoi(w[1]);
    }
    return state;
}

// The temporary files a killed writer left in `folder`: hidden, named after
// `prefix` (empty: any name), ending in ".tmp".
// True when one was there.
bool RemoveTemporaries(const Path& folder, const std::string& prefix) {
    if (KindAt(folder) != EntryKind::Folder) return false;
    bool removed = false;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > prefix.size() + 5 && name.compare(0, prefix.size() + 1, "." + prefix) == 0 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0 && !it->is_symlink(ec)) {
            platform::RemoveFileQuietly(it->path());
            removed = true;
        }
    }
    return removed;
}

// The folders whose names a transaction of more files than the three changes,
// those that exist.
std::vector<Path> GameFolders(const Folder& f, const HistoryRecord& r) {
    std::set<Path> folders = {f.files[kLibrary].parent_path(), f.files[kQuickCombat].parent_path()};
    for (std::size_t i = kRoles; i < r.files.size(); ++i) folders.insert(TargetOf(f, r, i).parent_path());
    std::vector<Path> existing;
    for (const Path& folder : folders)
        if (KindAt(folder) == EntryKind::Folder) existing.push_back(folder);
    return existing;
}

// The folders whose names a transaction changes, synced.
void SyncGameFolders(const Folder& f, const HistoryRecord* r = nullptr) {
    if (!r || r->files.size() <= kRoles) {
        platform::SyncFolder(f.files[kLibrary].parent_path());
        if (f.files[kQuickCombat].parent_path() != f.files[kLibrary].parent_path())
            platform::SyncFolder(f.files[kQuickCombat].parent_path());
        return;
    }
    // Many folders are synced together.
    platform::SyncTogether({}, GameFolders(f, *r));
}

// The files the staging list names, game-folder relative.
std::vector<std::string> StagingListed(const Folder& f) {
    std::string problem;
    auto text = ReadOwn(f.StagingList(), problem);
    if (!text) return {};
    std::vector<std::string> files = Lines(*text);
    if (files.empty() || files.front() != kStagingHead) return {};
    files.erase(files.begin());
    return files;
}

// Removes a waiting new version of `target` and its writer's temporaries.
void RemoveStaged(const Path& target) {
    const Path staging(target.string() + ".txn-new");
    if (KindAt(staging) == EntryKind::File) platform::RemoveFileQuietly(staging);
    RemoveTemporaries(staging.parent_path(), staging.filename().string() + ".");
}

// What a transaction leaves behind until its journal is gone: new files
// beside the game files, the pending state, record and undone mark. Without
// a record (nothing of a transaction known), the folders are synced only
// where something was removed: a later transaction syncs them before it
// relies on their names.
void RemoveWorkOf(const Folder& f, const HistoryRecord* r) {
    bool removed = false;
    for (int k = 0; k < kRoles; ++k) {
        if (KindAt(f.Staging(k)) == EntryKind::File || KindAt(f.Staging(k)) == EntryKind::Link ||
            KindAt(f.Staging(k)) == EntryKind::Other) {
            platform::RemoveFileQuietly(f.Staging(k));
            removed = true;
        }
        removed = RemoveTemporaries(f.Staging(k).parent_path(), f.Staging(k).filename().string() + ".") || removed;
    }
    std::set<Path> folders;
    for (const std::string& file : StagingListed(f)) {
        const Path target = platform::ResolvePath(f.game + file);
        RemoveStaged(target);
        folders.insert(target.parent_path());
        removed = true;
    }
    if (r)
        for (std::size_t i = kRoles; i < r->files.size(); ++i) RemoveStaged(TargetOf(f, *r, i));
    for (const Path& folder : folders)
        if (KindAt(folder) == EntryKind::Folder) platform::SyncFolder(folder);
    removed = RemoveTemporaries(f.txn, "") || removed;
    if (Exists(f.PendingState())) {
        platform::RemoveFileQuietly(f.PendingState());
        removed = true;
    }
    if (Exists(f.StagingList())) removed = true;
    if (!r && !removed) return;
    if (r) {
        if (KindAt(f.HistoryDir(r->number)) == EntryKind::Folder) {
            platform::RemoveTree(f.HistoryDir(r->number));
        } else {
            platform::RemoveFileQuietly(f.HistoryDir(r->number));
        }
        if (r->undoes > 0 && KindAt(f.HistoryDir(r->undoes)) == EntryKind::Folder)
            platform::RemoveFileQuietly(f.HistoryDir(r->undoes) / "undone.pending");
        platform::SyncFolder(f.History());
    }
    SyncGameFolders(f, r);
    platform::RemoveFileQuietly(f.StagingList());
    platform::SyncFolder(f.txn);
}

void RemoveJournal(const Folder& f) {
    platform::RemoveFileQuietly(f.StagingList());
    platform::RemoveFileQuietly(f.Journal());
    platform::SyncFolder(f.txn);
}

// Steps 6 to 8, each done only while still due. `renamed`: every waiting
// file was just renamed into place, so none is left to look for.
void Finish(const Folder& f, const HistoryRecord& r, bool renamed = false) {
    const Path dir = f.HistoryDir(r.number);
    for (std::size_t i = 0; i < r.files.size() && !renamed; ++i)
        if (KindAt(StagingOf(f, r, i)) == EntryKind::File) platform::RemoveFileQuietly(StagingOf(f, r, i));
    SyncGameFolders(f, &r);
    if (Exists(f.PendingState())) platform::RenameOver(f.PendingState(), f.State(), false);
    if (KindAt(dir) == EntryKind::Folder && Exists(dir / "record.pending"))
        platform::RenameOver(dir / "record.pending", dir / "record", false);
    if (r.undoes > 0 && KindAt(f.HistoryDir(r.undoes)) == EntryKind::Folder) {
        const Path undone = f.HistoryDir(r.undoes) / "undone.pending";
        if (Exists(undone)) platform::RenameOver(undone, f.HistoryDir(r.undoes) / "undone", false);
        platform::SyncFolder(f.HistoryDir(r.undoes));
    }
    if (KindAt(dir) == EntryKind::Folder) platform::SyncFolder(dir);
    // The state's new name and the journal's removal are made durable
    // together: they lie in one folder.
    RemoveJournal(f);
    Prune(f);
}

// Where one game file of an unfinished change stands.
struct FileCheck {
    bool changed = false;
    bool inPlace = false;   // the game file is the new version
    bool atBefore = false;  // the game file is the old version
    bool waiting = false;   // NAME.txn-new is there and is the new version
    Fingerprint now;
};

FileCheck Check(const Folder& f, const HistoryRecord& r, std::size_t k) {
    FileCheck c;
    c.changed = r.files[k].changed;
    if (!c.changed) return c;
    const Path target = TargetOf(f, r, k);
    c.now = FingerprintOf(target);
    if (k >= kRoles && KindAt(target) != EntryKind::File && KindAt(target) != EntryKind::Missing)
        c.now = Fingerprint{true, ~0ull, ~0ull};  // a folder or a link is neither version
    c.inPlace = c.now == r.files[k].after;
    c.atBefore = c.now == r.files[k].before;
    // A file that goes needs nothing staged.
    c.waiting = !r.files[k].after.present ||
                (KindAt(StagingOf(f, r, k)) == EntryKind::File &&
                 FingerprintOf(StagingOf(f, r, k)) == r.files[k].after);
    return c;
}

using Checks = std::vector<FileCheck>;

// Puts back the kept version of each file already replaced and removes the
// rest of the change: the files are as before it.
Status RollBack(const Folder& f, const HistoryRecord& r, const Checks& checks) {
    for (std::size_t k = 0; k < r.files.size(); ++k) {
        if (!checks[k].changed || checks[k].atBefore || !r.files[k].before.present) continue;
        const Path before = KeptOf(f, r, k);
        if (KindAt(f.HistoryDir(r.number)) != EntryKind::Folder || KindAt(before) != EntryKind::File ||
            !(FingerprintOf(before) == r.files[k].before))
            return Status::Error(ErrorCode::Malformed, before.string(),
                                 "the kept version of " + TargetOf(f, r, k).string() +
                                     " is missing or not the one the journal " + f.Journal().string() +
                                     " records (" + Describe(r.files[k].before) +
                                     "); the unfinished change cannot be rolled back and nothing was done");
    }
    for (std::size_t k = 0; k < r.files.size(); ++k) {
        if (!checks[k].changed || checks[k].atBefore) continue;
        const Path target = TargetOf(f, r, k);
        if (!r.files[k].before.present) {  // a new file goes again
            platform::RemoveFileQuietly(target);
            if (KindAt(target) == EntryKind::Missing) continue;
            return Status::Error(ErrorCode::WriteFailed, target.string(),
                                 "an unfinished change cannot be rolled back: this new file "
                                 "cannot be removed; nothing more was done");
        }
        // A second name of the kept version takes the game file's name, so
        // the kept version itself stays until the journal is gone.
        const Path before = KeptOf(f, r, k);
        Path back = before;
        back += ".back";
        platform::RemoveFileQuietly(back);
        if (!platform::MakeFolders(target.parent_path()) || !platform::LinkOrCopy(before, back) ||
            !platform::RenameOver(back, target, false))
            return Status::Error(ErrorCode::WriteFailed, target.string(),
                                 "an unfinished change cannot be rolled back: the kept version "
                                 "cannot take its place; nothing more was done");
    }
    SyncGameFolders(f, &r);
    RemoveWorkOf(f, &r);
    RemoveJournal(f);
    return Status::Ok();
}

// Makes the change a journal names complete or undone (see the top).
Status Settle(const Folder& f, const HistoryRecord& r) {
    Checks checks(r.files.size());
    bool forward = true;
    for (std::size_t k = 0; k < r.files.size(); ++k) {
        checks[k] = Check(f, r, k);
        if (!checks[k].changed) continue;
        if (!checks[k].inPlace && !checks[k].atBefore)
            return Status::Error(ErrorCode::Drift, TargetOf(f, r, k).string(),
                                 "is neither the version before the unfinished change the journal " +
                                     f.Journal().string() + " records (" + Describe(r.files[k].before) +
                                     ") nor the one after it (" + Describe(r.files[k].after) + ") but " +
                                     Describe(checks[k].now) +
                                     ": another program changed it since; nothing was done. Put one of "
                                     "the two versions back (the one before is kept in " +
                                     f.HistoryDir(r.number).string() +
                                     "), or move the journal aside to keep the files as they are");
        forward = forward && (checks[k].inPlace || checks[k].waiting);
    }
    if (!forward) return RollBack(f, r, checks);
    for (std::size_t k = 0; k < r.files.size(); ++k) {
        if (!checks[k].changed || checks[k].inPlace) continue;
        const Path target = TargetOf(f, r, k);
        if (!r.files[k].after.present) {
            platform::RemoveFileQuietly(target);
            if (KindAt(target) == EntryKind::Missing) continue;
        } else if (platform::RenameOver(StagingOf(f, r, k), target, /*sync=*/false)) {
            continue;
        }
        return Status::Error(ErrorCode::WriteFailed, target.string(),
                             "an unfinished change cannot be completed: the new file cannot "
                             "take its place");
    }
    Finish(f, r);
    return Status::Ok();
}

}  // namespace

// ------------------------------------------------------------- the folder

bool WriteSmallFile(const Path& path, std::string_view text, bool syncFolder) {
    platform::AtomicWriter out;
    return out.Open(path) && out.Write(text) && out.Commit(/*replace=*/true, syncFolder);
}

int ReadLimit(const Folder& f) {
    std::string problem;
    auto text = ReadOwn(f.Limit(), problem);
    const int n = text ? platform::ParseInt(text->c_str()) : 0;
    return n >= 1 ? n : 5;
}

// Keeps the last transactions' records and versions; older ones go.
void Prune(const Folder& f) {
    const std::vector<int> numbers = HistoryNumbers(f);
    const std::size_t keep = static_cast<std::size_t>(ReadLimit(f));
    if (numbers.size() <= keep) return;
    for (std::size_t i = 0; i + keep < numbers.size(); ++i) platform::RemoveTree(f.HistoryDir(numbers[i]));
    platform::SyncFolder(f.History());
}

Path Folder::Before(int n, int role) const { return HistoryDir(n) / kBeforeName[role]; }

Path TargetOf(const Folder& f, const HistoryRecord& r, std::size_t i) {
    // The record spells the file as it is on disk, below the game folder
    // (the quick-combat list's folder, resolved once).
    return i < kRoles ? f.files[i] : f.files[kQuickCombat].parent_path() / Path(r.files[i].file);
}

Path StagingOf(const Folder& f, const HistoryRecord& r, std::size_t i) {
    return i < kRoles ? f.Staging(static_cast<int>(i)) : Path(TargetOf(f, r, i).string() + ".txn-new");
}

Path KeptOf(const Folder& f, const HistoryRecord& r, std::size_t i) {
    return i < kRoles ? f.Before(r.number, static_cast<int>(i))
                      : f.HistoryDir(r.number) / ("file-" + std::to_string(i - kRoles) + ".before");
}

Path Folder::BackupFolder() const { return platform::ResolvePath(game + "Quarvel\\Backup"); }

Path Folder::Backup(int role) const { return platform::ResolvePath(game + "Quarvel\\Backup\\" + kBackupName[role]); }

Folder Locate(std::string_view gameFolder) {
    Folder f;
    f.game = platform::WithTrailingSeparator(std::string(gameFolder));
    f.files[kLibrary] = platform::ResolvePath(GameTileLibraryPath(gameFolder));
    f.files[kIndex] = platform::ResolvePath(GameLayerIndexPath(gameFolder));
    f.files[kQuickCombat] = platform::ResolvePath(f.game + "qclocations.xml");
    f.txn = platform::ResolvePath(f.game + "Quarvel\\Transactions");
    return f;
}

std::optional<std::string> ReadOwn(const Path& path, std::string& problem) {
    return platform::ReadSmallRegularFile(path, kOwnFileLimit, problem);
}

Status CheckOwnFolder(const Path& path) {
    const EntryKind kind = KindAt(path);
    if (kind == EntryKind::Missing || kind == EntryKind::Folder) return Status::Ok();
    return Status::Error(ErrorCode::Malformed, path.string(),
                         "is " + platform::DescribeEntry(path) +
                             ", not a folder; it is not followed, and nothing was done");
}

// ---------------------------------------------------- journal and records

// The journal (and, once made, the history record) of one transaction:
//
//   cfs3-layer transaction 1
//   number 7
//   kind install              install, remove, batch, undo, restore or a path-taking operation
//   time 2026-12-15T20:50:12Z
//   undoes 0                  the transaction an undo undid
//   installed QV_WESTMERE     one line per entry
//   removed QV_TARBET
//   file library changed 67108864 0123456789abcdef 67110912 fedcba9876543210
//   file index same ...       before and after: size and XXH3 hash, "- -" when absent
//   file quick-combat changed ...
//   path changed - - 2048 0123456789abcdef Quarvel/Packages/x.package
//                             a file of the game folder besides the three, the
//                             same way, its game-folder relative path last
//   end
HistoryRecord ParseRecord(const std::string& text, bool& ok) {
    HistoryRecord r;
    ok = false;
    const std::vector<std::string> lines = Lines(text);
    if (lines.empty() || lines.front() != kJournalHead || lines.back() != "end") return r;
    bool seen[kRoles] = {};
    r.files.resize(kRoles);
    std::vector<FileVersion> extra;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "number") {
            if (!Digits(value, 8)) return r;
            r.number = std::stoi(value);
        } else if (key == "kind") {
            r.kind = value;
        } else if (key == "time") {
            r.time = value;
        } else if (key == "undoes") {
            if (!Digits(value, 8)) return r;
            r.undoes = std::stoi(value);
        } else if (key == "installed") {
            r.installed.push_back(value);
        } else if (key == "removed") {
            r.removed.push_back(value);
        } else if (key == "file") {
            const std::vector<std::string> w = Words(value);
            if (w.size() != 6) return r;
            int role = -1;
            for (int k = 0; k < kRoles; ++k)
                if (w[0] == kRoleKey[k]) role = k;
            auto before = ParseFingerprint(w[2], w[3]);
            auto after = ParseFingerprint(w[4], w[5]);
            if (role < 0 || seen[role] || !before || !after || (w[1] != "changed" && w[1] != "same")) return r;
            seen[role] = true;
            r.files[role] = {kRoleFile[role], *before, *after, w[1] == "changed"};
        } else if (key == "path") {
            // Five words, then the path, which may hold spaces.
            std::size_t at = 0;
            std::vector<std::string> w;
            while (w.size() < 5) {
                const std::size_t gap = value.find(' ', at);
                if (gap == std::string::npos) return r;
                w.push_back(value.substr(at, gap - at));
                at = gap + 1;
            }
            auto before = ParseFingerprint(w[1], w[2]);
            auto after = ParseFingerprint(w[3], w[4]);
            const std::string file = value.substr(at);
            if (!before || !after || (w[0] != "changed" && w[0] != "same") || file.empty()) return r;
            extra.push_back({file, *before, *after, w[0] == "changed"});
        } else {
            return r;
        }
    }
    ok = r.number > 0 && !r.kind.empty() && seen[kLibrary] && seen[kIndex] && seen[kQuickCombat];
    r.files.insert(r.files.end(), extra.begin(), extra.end());
    return r;
}

std::string RecordText(const HistoryRecord& r) {
    std::string t = std::string(kJournalHead) + "\n";
    t += "number " + std::to_string(r.number) + "\n";
    t += "kind " + r.kind + "\n";
    t += "time " + r.time + "\n";
    t += "undoes " + std::to_string(r.undoes) + "\n";
    for (const std::string& id : r.installed) t += "installed " + id + "\n";
    for (const std::string& id : r.removed) t += "removed " + id + "\n";
    for (int k = 0; k < kRoles; ++k) {
        const FileVersion& v = r.files[k];
        t += std::string("file ") + kRoleKey[k] + (v.changed ? " changed " : " same ") +
             FingerprintText(v.before) + " " + FingerprintText(v.after) + "\n";
    }
    for (std::size_t i = kRoles; i < r.files.size(); ++i) {
        const FileVersion& v = r.files[i];
        t += std::string("path ") + (v.changed ? "changed " : "same ") + FingerprintText(v.before) + " " +
             FingerprintText(v.after) + " " + v.file + "\n";
    }
    return t + "end\n";
}

std::string UtcNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#if defined(_WIN32)
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::vector<int> HistoryNumbers(const Folder& f) {
    std::vector<int> numbers;
    if (KindAt(f.History()) != EntryKind::Folder) return numbers;
    std::error_code ec;
    for (fs::directory_iterator it(f.History(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (Digits(name, 8)) numbers.push_back(std::stoi(name));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

int NextNumber(const Folder& f) {
    const std::vector<int> numbers = HistoryNumbers(f);
    return std::max(numbers.empty() ? 0 : numbers.back(), LastRecordedNumber(f)) + 1;
}

int LastRecordedNumber(const Folder& f) {
    const auto state = ReadState(f);
    return state ? state->last : 0;
}

std::optional<std::array<Fingerprint, kRoles>> StateFingerprints(const Folder& f) {
    const auto state = ReadState(f);
    if (!state) return std::nullopt;
    std::array<Fingerprint, kRoles> prints;
    for (int k = 0; k < kRoles; ++k) prints[k] = state->files[k].print;
    return prints;
}

bool WriteState(const Folder& f, const HistoryRecord& now, int last) {
    std::array<Stamp, kRoles> stamps;
    for (int k = 0; k < kRoles; ++k) stamps[k] = StampOf(f.files[k]);
    return WriteSmallFile(f.State(), StateText(now, stamps, last));
}

std::optional<Fingerprint> RecordedFingerprint(const Folder& f, int role) {
    const auto state = ReadState(f);
    if (state && state->files[role].print.present && state->files[role].stamp.inode != 0) {
        std::error_code ec;
        const auto size = fs::file_size(f.files[role], ec);
        if (!ec && size == state->files[role].print.size && StampOf(f.files[role]) == state->files[role].stamp)
            return state->files[role].print;
    }
    return std::nullopt;
}

Fingerprint CurrentFingerprint(const Folder& f, int role) {
    if (auto recorded = RecordedFingerprint(f, role)) return *recorded;
    return FingerprintOf(f.files[role]);
}

std::optional<Fingerprint> Stage(const Folder& f, int role,
                                 const std::function<bool(platform::ByteSink&)>& write) {
    const Path staging = f.Staging(role);
    if (KindAt(staging) == EntryKind::Folder) return std::nullopt;
    platform::RemoveFileQuietly(staging);
    platform::AtomicWriter out;
    if (!out.Open(staging)) return std::nullopt;
    platform::HashingSink hashed(out);
    if (!write(hashed) || !out.Ok()) return std::nullopt;
    const Fingerprint fp = hashed.Result();
    if (!out.Commit(/*replace=*/true, /*syncFolder=*/false)) return std::nullopt;
#if !defined(_WIN32)
    struct stat st {};
    if (::stat(f.files[role].c_str(), &st) == 0) ::chmod(staging.c_str(), st.st_mode & 07777);
#endif
    return fp;
}

namespace {
// How many threads write at once where files are written several at once.
std::size_t Writers() { return std::max(1u, std::min(4u, std::thread::hardware_concurrency())); }

// Starts `work` on up to `count` threads of their own (fewer where the
// system gives fewer); the futures to wait for.
std::vector<std::future<void>> StartHelpers(std::size_t count, const std::function<void()>& work) {
    std::vector<std::future<void>> helpers;
    for (std::size_t t = 0; t < count; ++t) {
        try {
            helpers.push_back(std::async(std::launch::async, work));
        } catch (const std::system_error&) {
            break;  // fewer threads: the caller takes the rest
        }
    }
    return helpers;
}

// The fingerprint of a file that is being written, read from the file itself
// as far as its writer has handed it to the system, on a thread of its own:
// when the last bytes are written, little is left to read.
class FollowingHash {
public:
    // The writer: the file holds `bytes` from its start.
    void Handed(std::uint64_t bytes) {
        {
            std::lock_guard<std::mutex> hold(m_);
            handed_ = std::max(handed_, bytes);
        }
        changed_.notify_one();
    }
    // The writer is done, the file holding `bytes` in all; without a count,
    // the writing failed and nothing more is read. Only the first call counts.
    void Finished(std::optional<std::uint64_t> bytes) {
        {
            std::lock_guard<std::mutex> hold(m_);
            if (finished_) return;
            finished_ = true;
            failed_ = !bytes;
            if (bytes) handed_ = *bytes;
        }
        changed_.notify_one();
    }
    // Reads and hashes `file` as the writer hands it on, until the writer is
    // done; an absent fingerprint when it failed or the file reads short.
    Fingerprint Run(platform::InFile& file) {
        constexpr std::size_t kBlock = 256 << 10;
        std::unique_ptr<char[]> block(new char[kBlock]);
        platform::PopulateMemory(block.get(), kBlock);
        platform::NullSink none;
        platform::HashingSink hashed(none);
        std::uint64_t at = 0;
        for (bool last = false; !last;) {
            std::uint64_t until;
            {
                std::unique_lock<std::mutex> hold(m_);
                changed_.wait(hold, [&] { return finished_ || handed_ > at; });
                if (failed_) return {};
                last = finished_;
                until = handed_;
            }
            while (at < until) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(until - at, kBlock));
                if (file.ReadAt(at, block.get(), n) != n || !hashed.Write(block.get(), n)) return {};
                at += n;
            }
        }
        return hashed.Result();
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    std::uint64_t handed_ = 0;
    bool finished_ = false, failed_ = false;
};
}  // namespace

std::optional<Fingerprint> StageLarge(const Folder& f, int role,
                                      const std::function<bool(platform::ByteSink&)>& write,
                                      Fingerprint* gameFileNow) {
    if (!kFingerprintsWhileSyncing || platform::CurrentHeldWrites()) {
        const std::optional<Fingerprint> staged = Stage(f, role, write);
        if (staged && gameFileNow) *gameFileNow = platform::FingerprintOf(f.files[role]);
        return staged;
    }
    const Path staging = f.Staging(role);
    if (KindAt(staging) == EntryKind::Folder) return std::nullopt;
    const Path game = f.files[role];
    // The game file as it stands is read on a thread of its own from the
    // start, beside the writing of the new version.
    std::future<Fingerprint> gameNow;
    if (gameFileNow) {
        try {
            gameNow = std::async(std::launch::async, [game] { return platform::FingerprintOf(game); });
        } catch (const std::system_error&) {
            // no second thread: read after the sync below
        }
    }
    platform::RemoveFileQuietly(staging);
    platform::AtomicWriter out;
    if (!out.Open(staging)) return std::nullopt;
    // Opened before the writer renames it: read by this handle, the file is
    // the one written, whatever its name. Its fingerprint is read from it
    // step by step behind the writing, and the rest while its sync waits on
    // the disk.
    auto written = std::make_shared<platform::InFile>(out.TempPath());
    if (!written->IsOpen()) return std::nullopt;
    auto follow = std::make_shared<FollowingHash>();
    std::future<Fingerprint> beside;
    try {
        beside = std::async(std::launch::async, [follow, written] { return follow->Run(*written); });
        out.ReportHandedBytes([follow](std::uint64_t bytes) { follow->Handed(bytes); });
    } catch (const std::system_error&) {
        // no second thread: read after the sync below
    }
    // On every way out the reader is told the writing ended (a failure
    // unless told otherwise below), before its thread is waited for.
    struct EndReading {
        FollowingHash& follow;
        ~EndReading() { follow.Finished(std::nullopt); }
    } endReading{*follow};
    platform::CountingSink counted(out);
    if (!write(counted) || !out.Flush()) return std::nullopt;
    follow->Finished(counted.Count());
    const bool committed = out.Commit(/*replace=*/true, /*syncFolder=*/false);
    const Fingerprint print = beside.valid() ? beside.get() : follow->Run(*written);
    std::error_code ec;
    if (!committed || !print.present || print.size != counted.Count() ||
        fs::file_size(staging, ec) != counted.Count() || ec) {
        if (committed) platform::RemoveFileQuietly(staging);
        return std::nullopt;
    }
#if !defined(_WIN32)
    struct stat st {};
    if (::stat(game.c_str(), &st) == 0) ::chmod(staging.c_str(), st.st_mode & 07777);
#endif
    if (gameFileNow) *gameFileNow = gameNow.valid() ? gameNow.get() : platform::FingerprintOf(game);
    return print;
}

void DiscardStaging(const Folder& f) { RemoveWorkOf(f, nullptr); }

Status StageFiles(const Folder& f, const std::vector<FileChange>& files, HistoryRecord& r,
                  const std::function<void(const std::string&)>& progress, Unsynced* later) {
    if (files.empty()) return Status::Ok();
    r.files.resize(std::max<std::size_t>(r.files.size(), kRoles));
    const Path game = platform::ResolvePath(f.game);
    std::vector<std::string> relative;
    std::string list = std::string(kStagingHead) + "\n";
    // Nothing changes in the game folder while the names are resolved: each
    // folder is listed once.
    platform::PathResolver resolver;
    for (const FileChange& c : files) {
        // The record names the file as it is spelled on disk, so that a
        // recovery finds it whatever case the caller used.
        const std::string rel = resolver.Resolve(f.game + c.file).lexically_relative(game).generic_string();
        if (rel.empty() || rel.find('\n') != std::string::npos || rel.compare(0, 2, "..") == 0)
            return Status::Error(ErrorCode::Invalid, f.game + c.file, "cannot be a file of the game folder");
        relative.push_back(rel);
        list += rel + "\n";
    }
    if (!WriteSmallFile(f.StagingList(), list))
        return Status::Error(ErrorCode::WriteFailed, f.StagingList().string(), "cannot be written; nothing was changed");
    // The new versions' names in each folder: the temporaries a killed
    // writer of one of them left are removed with one listing of the folder.
    std::map<Path, std::set<std::string>> stagedNames;
    for (const std::string& rel : relative) {
        const Path staging((game / Path(rel)).string() + ".txn-new");
        stagedNames[staging.parent_path()].insert(staging.filename().string());
    }
    std::set<Path> cleaned;
    std::vector<Path> staged;
    std::set<Path> folders;
    // The folders staged into so far, lower-cased, each as first spelled.
    std::map<std::string, std::string> spelled;
    // What each file's new version needs, looked at and made in turn (its
    // folders, the stale temporaries beside it); its fingerprint before and
    // its new version are then written by `write`, the files that allow it
    // several at once.
    struct Job {
        Path target, staging;
        bool exists = false, listed = false;
        FileVersion v;
        std::string failure;  // why the file cannot be staged; empty when it was
    };
    std::vector<Job> jobs(files.size());
    std::set<Path> madeHere;
    auto write = [&](std::size_t i) {
        Job& job = jobs[i];
        job.v.before = job.exists ? FingerprintOf(job.target) : Fingerprint{};
        job.v.after = {};
        if (!files[i].write) return;
        platform::AtomicWriter out;
        if (!out.Open(job.staging, /*removeStale=*/!job.listed)) {
            job.failure = "its new version cannot be written beside it";
            return;
        }
        // Every waiting file is synced at once, before the journal.
        out.DeferSync();
        platform::HashingSink hashed(out);
        if (!files[i].write(hashed) || !out.Ok()) {
            job.failure = "its new version cannot be written";
            return;
        }
        job.v.after = hashed.Result();
        if (!out.Commit()) job.failure = "its new version cannot be written";
    };
    // Writes the file, and takes its new version away again where it holds
    // what the file holds already.
    auto writeAndCompare = [&](std::size_t i) {
        Job& job = jobs[i];
        try {
            write(i);
        } catch (...) {  // nothing of a file that failed so may count as written
            job.failure = "its new version cannot be written";
            return;
        }
        job.v.changed = !(job.v.after == job.v.before);
        if (job.failure.empty() && !job.v.changed) platform::RemoveFileQuietly(job.staging);
    };
    // The files written beside one another: those from `first` on, before `end`.
    const bool severalAtOnce = !platform::FileStepsObserved();
    std::size_t first = 0;
    // Each file is told to `progress` as its writing starts, in their order,
    // on this thread: where others write, this one only tells.
    auto writeWaiting = [&](std::size_t end) {
        const std::size_t count = end - first;
        std::atomic<std::size_t> next{first};
        std::mutex m;
        std::condition_variable changed;
        std::size_t started = first, stopped = 0;  // guarded by m
        auto work = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < end;) {
                {
                    std::lock_guard<std::mutex> hold(m);
                    started = std::max(started, i + 1);
                }
                changed.notify_one();
                writeAndCompare(i);
            }
            {
                std::lock_guard<std::mutex> hold(m);
                ++stopped;
            }
            changed.notify_one();
        };
        // This thread only tells: every writer is a helper.
        std::vector<std::future<void>> helpers;
        if (severalAtOnce && count > 1 && Writers() > 1) helpers = StartHelpers(std::min(count, Writers()), work);
        if (helpers.empty()) {
            for (std::size_t i = first; i < end; ++i) {
                if (progress) progress(jobs[i].v.file);
                writeAndCompare(i);
            }
        } else {
            std::unique_lock<std::mutex> hold(m);
            for (std::size_t told = first;;) {
                changed.wait(hold, [&] { return started > told || stopped == helpers.size(); });
                const std::size_t upTo = started;
                const bool last = stopped == helpers.size();
                hold.unlock();
                for (; told < upTo; ++told)
                    if (progress) progress(jobs[told].v.file);
                hold.lock();
                if (last && told >= started) break;
            }
            hold.unlock();
            for (std::future<void>& h : helpers) h.wait();
        }
        first = end;
    };
    auto fail = [&](const Path& target, const std::string& reason) {
        RemoveWorkOf(f, nullptr);
        return Status::Error(ErrorCode::WriteFailed, target.string(), reason + "; nothing was changed");
    };
    // The first of the files written so far, and not looked at yet, that
    // could not be.
    std::size_t looked = 0;
    auto failedBefore = [&](std::size_t end) -> const Job* {
        for (; looked < end; ++looked)
            if (!jobs[looked].failure.empty()) return &jobs[looked];
        return nullptr;
    };
    for (std::size_t i = 0; i <= files.size(); ++i) {
        // A file whose writing may depend on those before it waits for them.
        if (i == files.size() || !files[i].independent || !severalAtOnce) {
            writeWaiting(i);
            if (const Job* failed = failedBefore(i)) return fail(failed->target, failed->failure);
            if (i == files.size()) break;
        }
        Job& job = jobs[i];
        job.v.file = relative[i];
        // The name was resolved above, and nothing has changed on its way
        // since but the folders made for the files before it: only where one
        // of them is spelled otherwise is it resolved again.
        bool again = job.v.file == ".";
#if defined(_WIN32)
        again = true;  // where ResolvePath only converts the text (UTF-8 to UTF-16), as before
#endif
        for (std::size_t slash = job.v.file.find('/'); slash != std::string::npos && !again;
             slash = job.v.file.find('/', slash + 1)) {
            const std::string folder = job.v.file.substr(0, slash);
            std::string lower = folder;  // letter case folded as ResolvePath folds it
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            const auto [it, fresh] = spelled.emplace(std::move(lower), folder);
            again = !fresh && it->second != folder;
        }
        job.target = again ? platform::ResolvePath(f.game + job.v.file) : game / Path(job.v.file);
        job.staging = Path(job.target.string() + ".txn-new");
        auto failHere = [&](const std::string& reason) {
            writeWaiting(i);
            if (const Job* failed = failedBefore(i)) return fail(failed->target, failed->failure);
            return fail(job.target, reason);
        };
        // What stands at its place and beside it is looked at in turn, before
        // the files are written several at once: their folders change then.
        const EntryKind kind = KindAt(job.target);
        if (kind != EntryKind::Missing && kind != EntryKind::File)
            return failHere("is " + platform::DescribeEntry(job.target) + ", not a file; it is not replaced");
        job.exists = kind == EntryKind::File;
        if (files[i].write) {
            const EntryKind waiting = KindAt(job.staging);
            if (waiting == EntryKind::Folder) return failHere("its new version cannot be written beside it");
            if (waiting != EntryKind::Missing) platform::RemoveFileQuietly(job.staging);
            // The names of the folders it makes are synced with the rest; a
            // folder made or found here already is not looked at again.
            const Path where = job.staging.parent_path();
            if (!madeHere.count(where)) {
                std::vector<Path> made;
                const bool folder = platform::MakeFolders(where, made);
                folders.insert(made.begin(), made.end());
                if (!folder) return failHere("its folder cannot be made");
                madeHere.insert(where);
            }
            const auto names = stagedNames.find(where);
            job.listed = names != stagedNames.end() && names->second.count(job.staging.filename().string()) > 0;
            if (job.listed && cleaned.insert(where).second) platform::RemoveStaleTemporaries(where, names->second);
        }
        folders.insert(job.target.parent_path());
        if (!severalAtOnce || !files[i].independent) writeWaiting(i + 1);
    }
    for (Job& job : jobs) {
        if (job.v.changed && job.v.after.present) staged.push_back(job.staging);
        r.files.push_back(std::move(job.v));
    }
    if (later) {
        later->files.insert(later->files.end(), staged.begin(), staged.end());
        later->folders.insert(later->folders.end(), folders.begin(), folders.end());
    } else {
        platform::SyncTogether(staged, std::vector<Path>(folders.begin(), folders.end()));
    }
    return Status::Ok();
}

Status Commit(const Folder& f, HistoryRecord& r, const Unsynced& staged) {
    const Path dir = f.HistoryDir(r.number);
    auto fail = [&](ErrorCode code, const Path& file, const std::string& reason) {
        RemoveWorkOf(f, &r);
        return Status::Error(code, file.string(), reason + "; no game file was changed");
    };
    if (Status s = CheckOwnFolder(f.History()); !s.ok()) return fail(ErrorCode::Malformed, f.History(), s.reason());
    if (Exists(dir))
        return Status::Error(ErrorCode::Malformed, dir.string(),
                             "is there already, though no transaction of that number is recorded; "
                             "nothing was changed (move it aside)");
    // With files besides the three (a package's), what the journal relies on
    // is made durable at once, with one sync of the file system: the waiting
    // files and their folders' names (`staged`), the history folder's name,
    // the kept versions' names, the record, the pending state's bytes and
    // the undone mark. With the three alone, each is synced in turn.
    const bool together = r.files.size() > kRoles || !staged.files.empty() || !staged.folders.empty();
    Unsynced pending = staged;
    auto write = [&](const Path& path, const std::string& text, bool syncFolder) {
        if (!together) return WriteSmallFile(path, text, syncFolder);
        platform::AtomicWriter out;
        out.DeferSync();
        if (!out.Open(path) || !out.Write(text) || !out.Commit(/*replace=*/true, /*syncFolder=*/false)) return false;
        pending.files.push_back(path);
        if (syncFolder) pending.folders.push_back(path.parent_path());
        return true;
    };
    if (!(together ? platform::MakeFolders(dir, pending.folders) : platform::MakeFolders(dir)))
        return fail(ErrorCode::ReadOnly, dir, "the history folder cannot be made");
    for (std::size_t k = 0; k < r.files.size(); ++k) {
        if (!r.files[k].changed || !r.files[k].before.present) continue;
        if (!platform::TakeFileStep(KeptOf(f, r, k)) || !platform::LinkOrCopy(TargetOf(f, r, k), KeptOf(f, r, k)))
            return fail(ErrorCode::WriteFailed, KeptOf(f, r, k), "the replaced version cannot be kept");
    }
    const std::string record = RecordText(r);
    if (!write(dir / "record.pending", record, /*syncFolder=*/false))
        return fail(ErrorCode::WriteFailed, dir / "record.pending", "cannot be written");
    std::array<Stamp, kRoles> stamps;
    for (int k = 0; k < kRoles; ++k)  // a rename keeps a file's time and number
        stamps[k] = StampOf(r.files[k].changed ? f.Staging(k) : f.files[k]);
    // The pending state's name is made durable with the journal's, in the same folder.
    if (!write(f.PendingState(), StateText(r, stamps, r.number), /*syncFolder=*/false))
        return fail(ErrorCode::WriteFailed, f.PendingState(), "cannot be written");
    if (r.undoes > 0 && !write(f.HistoryDir(r.undoes) / "undone.pending", std::to_string(r.number) + "\n", true))
        return fail(ErrorCode::WriteFailed, f.HistoryDir(r.undoes), "cannot be marked undone");
    // The kept versions' names, and the waiting files', are durable before
    // the journal that relies on them.
    if (together) {
        pending.folders.push_back(dir);
        for (Path& folder : GameFolders(f, r)) pending.folders.push_back(std::move(folder));
        std::sort(pending.folders.begin(), pending.folders.end());
        pending.folders.erase(std::unique(pending.folders.begin(), pending.folders.end()), pending.folders.end());
        platform::SyncTogether(pending.files, pending.folders);
    } else {
        platform::SyncFolder(dir);
        SyncGameFolders(f, &r);
    }
    if (!WriteSmallFile(f.Journal(), record))
        return fail(ErrorCode::WriteFailed, f.Journal(), "the journal cannot be written");

    // Each new version takes its name (a file that goes is removed): nothing
    // when it did, else the errno of the step that failed.
    auto move = [&](std::size_t k) -> std::optional<int> {
        errno = 0;
        const Path target = TargetOf(f, r, k);
        if (platform::TakeFileStep(target)) {
            if (r.files[k].after.present) {
                if (platform::RenameOver(StagingOf(f, r, k), target, /*sync=*/false)) return std::nullopt;
            } else {
                platform::RemoveFileQuietly(target);
                if (KindAt(target) == EntryKind::Missing) return std::nullopt;
            }
        }
        return errno;
    };
    std::vector<std::optional<int>> failed(r.files.size());
    // The files of one folder in turn, those of several folders at once
    // where there are many and no test watches the steps; each folder's stop
    // at their first failure, the others' go on (what is rolled back below
    // is every file that moved).
    std::map<Path, std::vector<std::size_t>> byFolder;
    std::size_t moving = 0;
    for (std::size_t k = 0; k < r.files.size(); ++k)
        if (r.files[k].changed) ++moving;
    if (moving >= 32 && !platform::FileStepsObserved())
        for (std::size_t k = 0; k < r.files.size(); ++k)
            if (r.files[k].changed) byFolder[TargetOf(f, r, k).parent_path()].push_back(k);
    if (byFolder.size() > 1) {
        std::vector<const std::vector<std::size_t>*> groups;
        for (const auto& [folder, files] : byFolder) groups.push_back(&files);
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t g; (g = next.fetch_add(1)) < groups.size();)
                for (std::size_t k : *groups[g])
                    if ((failed[k] = move(k))) break;
        };
        // This thread moves files too.
        std::vector<std::future<void>> helpers = StartHelpers(std::min(groups.size(), Writers()) - 1, work);
        work();
        for (std::future<void>& h : helpers) h.wait();
    } else {
        for (std::size_t k = 0; k < r.files.size(); ++k)
            if (r.files[k].changed && (failed[k] = move(k))) break;
    }
    for (std::size_t k = 0; k < r.files.size(); ++k) {
        if (!failed[k]) continue;
        const Path target = TargetOf(f, r, k);
        const std::string cause = ExplainWriteFailure(target.string(), *failed[k]).reason();
        Checks checks(r.files.size());
        for (std::size_t j = 0; j < r.files.size(); ++j) checks[j] = Check(f, r, j);
        if (!RollBack(f, r, checks).ok())
            return Status::Error(ErrorCode::WriteFailed, target.string(),
                                 "the new version cannot replace it (" + cause +
                                     "), and the change cannot be rolled back yet: the next command "
                                     "of ours finishes it");
        return Status::Error(ErrorCode::WriteFailed, target.string(),
                             "the new version cannot replace it: " + cause +
                                 (r.files.size() > kRoles ? "; every file was left as before"
                                                          : "; all three files were left as before"));
    }
    Finish(f, r, /*renamed=*/true);
    return Status::Ok();
}

Status RecoverLocked(const Folder& f) {
    for (const Path& folder : {f.txn, f.History()})
        if (Status s = CheckOwnFolder(folder); !s.ok()) return s;
    const EntryKind journalKind = KindAt(f.Journal());
    if (journalKind == EntryKind::Missing) {
        // A transaction that never reached its journal changed no game file:
        // its new files and its history folder go.
        RemoveWorkOf(f, nullptr);
        for (int n : HistoryNumbers(f)) {
            const Path dir = f.HistoryDir(n);
            if (KindAt(dir) != EntryKind::Folder) continue;  // refused where it is used
            if (!Exists(dir / "record")) {
                platform::RemoveTree(dir);
                platform::SyncFolder(f.History());
                continue;
            }
            platform::RemoveFileQuietly(dir / "undone.pending");
            RemoveTemporaries(dir, "");
        }
        return Status::Ok();
    }
    std::string problem;
    auto text = ReadOwn(f.Journal(), problem);
    bool ok = false;
    HistoryRecord r = text ? ParseRecord(*text, ok) : HistoryRecord{};
    if (!ok)
        return Status::Error(ErrorCode::Malformed, f.Journal().string(),
                             (problem.empty() ? std::string("cannot be read") : problem) +
                                 ": the journal of an unfinished change; nothing was done (move it "
                                 "aside to work on this folder again)");
    if (Status s = CheckOwnFolder(f.HistoryDir(r.number)); !s.ok()) return s;
    return Settle(f, r);
}

Status MakeBackups(const Folder& f, bool makeFolders) {
    const Path folder = f.BackupFolder();
    if (Status s = CheckOwnFolder(folder); !s.ok()) return s;
    if (!makeFolders && KindAt(folder.parent_path()) != EntryKind::Folder) return Status::Ok();
    if (!platform::MakeFolders(folder))
        return Status::Error(ErrorCode::ReadOnly, folder.string(),
                             "the backup folder cannot be made; nothing was changed");
    for (int k = 0; k < kRoles; ++k) {
        const Path backup = f.Backup(k);
        if (Exists(backup) || !Exists(f.files[k])) continue;
        // Copied under a temporary name, synced, and linked into place: an
        // interrupted copy never becomes a backup.
        if (!platform::CopyWithoutReplacing(f.files[k], backup))
            return Status::Error(ErrorCode::WriteFailed, backup.string(),
                                 "the one-time backup cannot be made; nothing was changed");
    }
    return Status::Ok();
}

}  // namespace layer::journal

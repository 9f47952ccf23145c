/*
 * Changes the tile library, the layer index and the quick-combat list as one unit, with a journal
 * by which an interrupted change is completed or rolled back. RunBatch takes the folder lock,
 * works the batch out in memory with Planner, stages the new files beside the old ones and hands
 * them to Commit; Undo stages kept old versions and goes through the same Commit. The journal is
 * the dividing line: without one, recovery discards leftovers, and with one, it goes forward or
 * back. The outermost lock holder runs that recovery first, so RunBatch and Undo start from
 * settled files.
 */
#include "layer/transaction.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "layer/fac_record.h"
#include "layer/facility.h"
#include "layer/facility_record.h"
#include "layer/folder_reader.h"
#include "layer/gob_tile.h"
#include "layer/layer_index.h"
#include "layer/library_maintenance.h"
#include "layer/library_plan.h"
#include "layer/qc_locations.h"
#include "layer/values.h"
#include "platform/engine_lock.h"
#include "platform/numbers.h"
#include "platform/paths.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace layer {
namespace {

namespace fs = std::filesystem;
using platform::Fingerprint;
using platform::FingerprintOf;
using platform::Path;

// ------------------------------------------------------------- the folder

enum Role { kLibrary, kIndex, kQuickCombat, kRoles };
// This table and the three below it are indexed by Role, so their order must follow the enum.
// These keys are also written into journals, records and the state file, so renaming one makes
// existing records unreadable.
constexpr const char* kRoleKey[kRoles] = {"library", "index", "quick-combat"};
constexpr const char* kRoleFile[kRoles] = {"global_layer/gsl.lib", "global_layer/global_layer.csv",
                                           "qclocations.xml"};
constexpr const char* kBeforeName[kRoles] = {"gsl.lib.before", "global_layer.csv.before",
                                             "qclocations.xml.before"};
constexpr const char* kBackupName[kRoles] = {"gsl.bak", "global_layer.bak", "qclocations.bak"};
constexpr int kDefaultHistoryLimit = 5;
// Both heads are compared as whole lines when a record is read back. A journal with any other head
// stops recovery with an error, and a state file with another head counts as no state at all.
constexpr const char* kJournalHead = "cfs3-layer transaction 1";
constexpr const char* kStateHead = "cfs3-layer state 1";

// The game folder's files and our own files in Quarvel\Transactions.
struct Folder {
    // File names are appended to it directly, which is why the separator at the end matters.
    std::string game;  // ends in a separator
    Path files[kRoles];
    Path txn;

    Path Lock() const { return txn / "lock"; }
    Path Journal() const { return txn / "journal"; }
    Path State() const { return txn / "state"; }
    // Written before the journal and renamed to State() by Finish, so the state file describes the
    // new files only once they are in place.
    Path PendingState() const { return txn / "state.txn-new"; }
    Path Limit() const { return txn / "history-limit"; }
    Path History() const { return txn / "history"; }
    // The folder name is the plain decimal number, which HistoryNumbers turns back into an int.
    Path HistoryDir(int n) const { return History() / std::to_string(n); }
    Path Before(int n, int role) const { return HistoryDir(n) / kBeforeName[role]; }
    // The new version waits in the same folder as the file it replaces, for example
    // gsl.lib.txn-new beside gsl.lib, so putting it in place is a rename within one folder.
    Path Staging(int role) const { return Path(files[role].string() + ".txn-new"); }
};

// Only works out paths and creates nothing. The transaction folder may therefore not exist yet,
// and callers that merely read test for it first.
Folder Locate(std::string_view gameFolder) {
    Folder f;
    f.game = platform::WithTrailingSeparator(std::string(gameFolder));
    f.files[kLibrary] = platform::ResolvePath(GameTileLibraryPath(gameFolder));
    f.files[kIndex] = platform::ResolvePath(GameLayerIndexPath(gameFolder));
    f.files[kQuickCombat] = platform::ResolvePath(f.game + "qclocations.xml");
    f.txn = platform::ResolvePath(f.game + "Quarvel\\Transactions");
    return f;
}

// Looks at the name itself rather than at what a link points to, so a dangling link still counts
// as present. A failed query counts as absent.
bool Exists(const Path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// A missing path is no error, and a failed removal goes unreported; recovery comes back to history
// folders that never got a record.
void RemoveTree(const Path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

// A missing file and one that cannot be read both give nothing, so Planner treats the two alike
// and refuses the entries that need the file.
std::optional<std::string> ReadWhole(const Path& path) {
    if (!Exists(path)) return std::nullopt;
    platform::InFile in(path);
    if (!in.IsOpen()) return std::nullopt;
    std::string text(static_cast<std::size_t>(in.Size()), '\0');
    if (!in.ReadExact(text.data(), text.size())) return std::nullopt;
    return text;
}

// One of our own records (journal, state, history record, limit), read
// directly: they are bookkeeping, not the operation's input.
std::optional<std::string> ReadOwn(const Path& path) {
    if (!Exists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Stops at the first step that fails and returns false; the callers then take the file as not
// written.
bool WriteSmallFile(const Path& path, std::string_view text) {
    platform::AtomicWriter out;
    return out.Open(path) && out.Write(text) && out.Commit();
}

// Pads to 16 lower-case digits, the exact length ParseFingerprint insists on: 255 becomes
// 00000000000000ff.
std::string Hex(std::uint64_t v) { return platform::FormatC("%016llx", static_cast<unsigned long long>(v)); }

// Gives two words in either case, so an absent file does not shift the later words of a journal or
// state line.
std::string FingerprintText(const Fingerprint& f) {
    if (!f.present) return "- -";
    return std::to_string(f.size) + " " + Hex(f.hash);
}

// Splits at each single space, so a doubled space yields an empty word: "a  b" gives "a", "" and
// "b". The word counts checked by the callers then reject such a line. A trailing space adds
// nothing.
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

// An absent file is a valid answer here, a fingerprint left at its defaults, while nullopt means
// the text is malformed. Callers have to keep the two apart.
std::optional<Fingerprint> ParseFingerprint(const std::string& size, const std::string& hash) {
    Fingerprint f;
    if (size == "-" && hash == "-") return f;
    // The digits are checked first because std::stoull throws on text it cannot convert and would
    // also accept a sign or leading blanks.
    if (size.empty() || hash.size() != 16 ||
        size.find_first_not_of("0123456789") != std::string::npos ||
        hash.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    f.present = true;
    f.size = std::stoull(size);
    f.hash = std::stoull(hash, nullptr, 16);
    return f;
}

// A line feed at the very end does not produce an extra empty line, so a complete record has "end"
// as its last element.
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

std::string UtcNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#if defined(_WIN32)
    // The two platform calls take their arguments in opposite order. Both fill the local tm
    // instead of the static one that plain gmtime shares between callers.
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// ---------------------------------------------------- journal and records

// The journal (and, once made, the history record) of one transaction:
//
//   cfs3-layer transaction 1
//   number 7
//   kind install              install, remove, batch or undo
//   time 2026-12-15T20:50:12Z
//   undoes 0                  the transaction an undo undid
//   installed QV_WESTMERE     one line per entry
//   removed QV_TARBET
//   file library changed 67108864 0123456789abcdef 67110912 fedcba9876543210
//   file index same ...       before and after: size and XXH3 hash, "- -" when absent
//   file quick-combat changed ...
//   end
HistoryRecord ToRecord(const std::string& text, bool& ok) {
    HistoryRecord r;
    // Stays false until the whole text has been checked. An early return hands back a partly
    // filled record, so callers must look at ok before using any of it.
    ok = false;
    const std::vector<std::string> lines = Lines(text);
    // The closing "end" shows that the record is complete: a text cut off anywhere before it is
    // rejected as a whole.
    if (lines.empty() || lines.front() != kJournalHead || lines.back() != "end") return r;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Only the first space separates key from value, so a value may hold spaces itself. On a
        // line without a space, substr with npos takes the whole line as the key.
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "number") {
            r.number = platform::ParseInt(value.c_str());
        } else if (key == "kind") {
            r.kind = value;
        } else if (key == "time") {
            r.time = value;
        } else if (key == "undoes") {
            r.undoes = platform::ParseInt(value.c_str());
        } else if (key == "installed") {
            r.installed.push_back(value);
        } else if (key == "removed") {
            r.removed.push_back(value);
        } else if (key == "file") {
            const std::vector<std::string> w = Words(value);
            // With the key "file" removed, six words remain: the role, changed or same, then size
            // and hash before and size and hash after.
            if (w.size() != 6) return r;
            int role = -1;
            for (int k = 0; k < kRoles; ++k)
                if (w[0] == kRoleKey[k]) role = k;
            auto before = ParseFingerprint(w[2], w[3]);
            auto after = ParseFingerprint(w[4], w[5]);
            if (role < 0 || !before || !after || (w[1] != "changed" && w[1] != "same")) return r;
            // Files are appended in the order of their lines. RecordText writes them in Role
            // order, and the code that indexes files[k] by role rests on that.
            r.files.push_back({kRoleFile[role], *before, *after, w[1] == "changed"});
        } else {
            // An unknown key invalidates the whole record. A key added to RecordText therefore has
            // to be added here too, or the next recovery cannot read the journal.
            return r;
        }
    }
    // Numbers start at 1, so 0 means that the number line was missing or useless. Exactly one
    // entry for each of the three roles is expected.
    ok = r.number > 0 && r.files.size() == kRoles;
    return r;
}

// The counterpart of ToRecord. It needs r.files to hold kRoles elements already. Whether a
// transaction was undone is not part of the text, because ReadHistory takes that from a mark file
// in the history folder.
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
    return t + "end\n";
}

// When and where a file was last written: its modification time and file
// number. A file whose stamp and size match our record is the file we wrote,
// so its hash need not be read again.
struct Stamp {
    // Two zeros mean that the stamp could not be taken.
    unsigned long long mtime = 0, inode = 0;
    bool operator==(const Stamp&) const = default;
};

// Reports no error: when the file cannot be opened or queried, the stamp keeps its zeros, and
// CurrentFingerprint takes inode 0 as a reason to hash the file.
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
            // The high half is shifted up by 32 bits and joined with the low half, and times 100
            // turns the 100 ns steps into nanoseconds. Windows counts from 1601 and the other
            // branch from 1970, so stamps made by the two do not match.
            s.mtime = (static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                       info.ftLastWriteTime.dwLowDateTime) * 100ull;
            s.inode = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        }
        CloseHandle(h);
    }
#else
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
        // Whole seconds and the nanosecond part are joined into one number, so two writes within
        // the same second can still differ.
        s.mtime = static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull +
                  static_cast<unsigned long long>(st.st_mtim.tv_nsec);
        s.inode = static_cast<unsigned long long>(st.st_ino);
    }
#endif
    return s;
}

// The state file: the three files as our last write left them.
//   cfs3-layer state 1
//   file library SIZE HASH MTIME_NS INODE     (one line per file, "- -" when absent)
//   end
struct FileState {
    Fingerprint print;
    Stamp stamp;
};

// Reads only the "after" side of the record, so Commit can write the state before the renames
// happen, and RecordOwnWrite can pass a record with nothing else filled in.
std::string StateText(const HistoryRecord& r, const std::array<Stamp, kRoles>& stamps) {
    std::string t = std::string(kStateHead) + "\n";
    for (int k = 0; k < kRoles; ++k)
        t += std::string("file ") + kRoleKey[k] + " " + FingerprintText(r.files[k].after) + " " +
             std::to_string(stamps[k].mtime) + " " + std::to_string(stamps[k].inode) + "\n";
    return t + "end\n";
}

// Accepts the exact layout only: five lines, the files in Role order, six words each. For anything
// else the answer is nothing, on which CurrentFingerprint hashes the files and CheckDrift reports
// that no state is known.
std::optional<std::array<FileState, kRoles>> ReadState(const Folder& f) {
    auto text = ReadOwn(f.State());
    if (!text) return std::nullopt;
    const std::vector<std::string> lines = Lines(*text);
    if (lines.size() != kRoles + 2 || lines.front() != kStateHead || lines.back() != "end")
        return std::nullopt;
    std::array<FileState, kRoles> state;
    for (int k = 0; k < kRoles; ++k) {
        const std::vector<std::string> w = Words(lines[k + 1]);
        if (w.size() != 6 || w[0] != "file" || w[1] != kRoleKey[k]) return std::nullopt;
        auto fp = ParseFingerprint(w[2], w[3]);
        if (!fp || w[4].find_first_not_of("0123456789") != std::string::npos || w[4].empty() ||
            w[5].find_first_not_of("0123456789") != std::string::npos || w[5].empty())
            return std::nullopt;
        state[k] = {*fp, {std::stoull(w[4]), std::stoull(w[5])}};
    }
    return state;
}

// The fingerprint of a game file, from our record when the file is the one
// we last wrote (same size, time and file number), else read and hashed.
Fingerprint CurrentFingerprint(const Folder& f, const std::optional<std::array<FileState, kRoles>>& state,
                               int role) {
    // An inode of 0 marks a stamp that could not be taken. Without this test, two failed stamps
    // would compare equal and pass for the same file.
    if (state && (*state)[role].print.present && (*state)[role].stamp.inode != 0) {
        std::error_code ec;
        const auto size = fs::file_size(f.files[role], ec);
        // Size and stamp must both match before the recorded hash is reused. Only RunBatch takes
        // this shortcut; CheckDrift and Undo hash the contents, since they have to notice a change
        // that left size and time alone.
        if (!ec && size == (*state)[role].print.size && StampOf(f.files[role]) == (*state)[role].stamp)
            return (*state)[role].print;
    }
    return FingerprintOf(f.files[role]);
}

// Returned in ascending numeric order, with 10 after 9. Prune, NextNumber and Undo depend on that
// to tell the oldest from the newest. A missing history folder gives an empty list.
std::vector<int> HistoryNumbers(const Folder& f) {
    std::vector<int> numbers;
    std::error_code ec;
    for (fs::directory_iterator it(f.History(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // At most eight digits are accepted, which keeps the value at 99999999 or less and so
        // within std::stoi's range. Other names are not ours and are passed over.
        if (!name.empty() && name.size() < 9 && name.find_first_not_of("0123456789") == std::string::npos)
            numbers.push_back(std::stoi(name));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// A missing or unreadable file, or a value below 1, gives the default of 5. The result is thus at
// least 1, and pruning leaves the newest transaction in place.
int ReadLimit(const Folder& f) {
    auto text = ReadOwn(f.Limit());
    if (!text) return kDefaultHistoryLimit;
    const int n = platform::ParseInt(text->c_str());
    return n >= 1 ? n : kDefaultHistoryLimit;
}

// Keeps the last transactions' records and versions; older ones go.
void Prune(const Folder& f) {
    const std::vector<int> numbers = HistoryNumbers(f);
    const std::size_t keep = static_cast<std::size_t>(ReadLimit(f));
    // Written as i + keep < size because the unsigned size - keep would wrap around when fewer
    // records exist than are kept. With 7 records and a limit of 5, i runs over 0 and 1, and the
    // two oldest go.
    for (std::size_t i = 0; i + keep < numbers.size(); ++i) RemoveTree(f.HistoryDir(numbers[i]));
}

// The temporary files a killed writer left in `folder`: hidden, named after
// `prefix` (empty: any name), ending in ".tmp".
void RemoveTemporaries(const Path& folder, const std::string& prefix) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The leading dot and ".tmp" take five characters, so the name must have at least one more
        // besides the prefix. With the prefix "gsl.lib.txn-new.", a name such as
        // .gsl.lib.txn-new.x.tmp matches. Links are left alone.
        if (name.size() > prefix.size() + 5 && name.compare(0, prefix.size() + 1, "." + prefix) == 0 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0 && !it->is_symlink(ec))
            platform::RemoveFileQuietly(it->path());
    }
}

// What a transaction leaves behind until its journal is gone: new files
// beside the game files, the pending state, record and undone mark.
void RemoveWorkOf(const Folder& f, const HistoryRecord* r) {
    // The record may be null when no numbered history folder has to go, and then only staged
    // files, temporaries and the pending state are removed. The journal is not touched here; where
    // there is one, the caller removes it afterwards.
    for (int k = 0; k < kRoles; ++k) {
        platform::RemoveFileQuietly(f.Staging(k));
        RemoveTemporaries(f.Staging(k).parent_path(), f.Staging(k).filename().string() + ".");
    }
    RemoveTemporaries(f.txn, "");
    platform::RemoveFileQuietly(f.PendingState());
    if (r) {
        RemoveTree(f.HistoryDir(r->number));
        // A value of 0 means that the transaction is not an undo. For an undo, the pending mark
        // lies in the folder of the transaction it was undoing, which itself must stay.
        if (r->undoes > 0) platform::RemoveFileQuietly(f.HistoryDir(r->undoes) / "undone.pending");
    }
}

// The steps after the journal that need no new space: the pending state,
// record and undone mark take their names, the journal goes, old records are
// pruned. Each is done only when still due, so it may run again.
void Finish(const Folder& f, const HistoryRecord& r) {
    const Path dir = f.HistoryDir(r.number);
    // The renames here pass false for syncing, because the folders concerned are synced together
    // further down.
    if (Exists(f.PendingState())) platform::RenameOver(f.PendingState(), f.State(), false);
    if (Exists(dir / "record.pending")) platform::RenameOver(dir / "record.pending", dir / "record", false);
    if (r.undoes > 0) {
        const Path undone = f.HistoryDir(r.undoes) / "undone.pending";
        if (Exists(undone)) platform::RenameOver(undone, f.HistoryDir(r.undoes) / "undone", false);
        platform::SyncFolder(f.HistoryDir(r.undoes));
    }
    // The new names -- the game files' too -- are durable before the journal
    // that would otherwise bring them about again goes.
    for (const Path& folder : {f.files[kLibrary].parent_path(), f.files[kQuickCombat].parent_path(),
                               f.txn, dir})
        platform::SyncFolder(folder);
    // Without the journal, the next recovery deletes every history folder that has no "record".
    // The rename from "record.pending" must therefore be done and durable first, or the versions
    // needed for undo would go.
    platform::RemoveFileQuietly(f.Journal());
    // The transaction just finished has the highest number and the limit is at least 1, so its own
    // record survives.
    Prune(f);
}

// Puts back the versions of the files in `renamed` (already replaced) and
// removes everything else of the transaction: the files are as before it.
bool RollBack(const Folder& f, const HistoryRecord& r, const bool renamed[kRoles]) {
    // Stays true only if every replaced file was put back.
    bool ok = true;
    for (int k = 0; k < kRoles; ++k) {
        if (!renamed[k]) continue;
        // A second name of the old version stays in the history folder until
        // it has taken the game file's name again.
        const Path before = f.Before(r.number, k);
        const Path back = Path(before.string() + ".back");
        // The earlier result stands last in the chain, so a failure on one file does not keep the
        // others from being put back.
        ok = platform::LinkOrCopy(before, back) && platform::RenameOver(back, f.files[k]) && ok;
    }
    // The journal and the kept versions stay, so that the next recovery can try again.
    if (!ok) return false;
    // The journal goes last. If the process dies in between, the next recovery finds the staged
    // files gone and the old versions in place, decides for rollback again and has nothing left to
    // put back.
    RemoveWorkOf(f, &r);
    platform::RemoveFileQuietly(f.Journal());
    return true;
}

// The folder lock must be held already, since this deletes and renames files that a running
// transaction would still be using.
Status RecoverLocked(const Folder& f) {
    if (!Exists(f.Journal())) {
        // A transaction that never reached its journal changed no game file:
        // its new files and its history folder go.
        RemoveWorkOf(f, nullptr);
        for (int n : HistoryNumbers(f)) {
            const Path dir = f.HistoryDir(n);
            // Only Finish gives a record its final name, so a folder without one belongs to a
            // transaction that never completed.
            if (!Exists(dir / "record")) RemoveTree(dir);
            // An undo that stopped before its journal may have left its mark here. With the mark
            // gone, the older transaction still counts as not undone.
            platform::RemoveFileQuietly(dir / "undone.pending");
            RemoveTemporaries(dir, "");
        }
        return Status::Ok();
    }
    auto text = ReadOwn(f.Journal());
    bool ok = false;
    // A journal that cannot be read at all leaves ok false and ends in the same error as a
    // malformed one.
    HistoryRecord r = text ? ToRecord(*text, ok) : HistoryRecord{};
    if (!ok)
        return Status::Error(ErrorCode::Malformed, f.Journal().string(),
                             "the journal of an unfinished change cannot be read; nothing was "
                             "done (move it aside to work on this folder again)");
    // Forward when every changed file is either waiting beside its game file
    // or in place already; otherwise back to the old versions.
    bool forward = true;
    bool renamed[kRoles] = {};
    for (int k = 0; k < kRoles; ++k) {
        // A new file still waiting means that its rename has not happened, so the game file is
        // still the old one and nothing needs to be put back for it.
        if (!r.files[k].changed || Exists(f.Staging(k))) continue;
        // The staged file is gone, so the rename either happened or can no longer happen, and the
        // hash decides. Say library and index changed and the library's staged file is gone: if
        // the library matches its new hash and the index still waits, recovery goes forward. If
        // the index has lost its staged file without matching, the library is put back instead.
        renamed[k] = FingerprintOf(f.files[k]) == r.files[k].after;
        forward = forward && renamed[k];
    }
    if (!forward) {
        if (!RollBack(f, r, renamed))
            return Status::Error(ErrorCode::WriteFailed, f.Journal().string(),
                                 "an unfinished change cannot be rolled back");
        return Status::Ok();
    }
    for (int k = 0; k < kRoles; ++k) {
        if (!r.files[k].changed || !Exists(f.Staging(k))) continue;
        // On a failure the journal and the remaining staged files stay, so a later recovery
        // resumes with just the files still waiting.
        if (!platform::RenameOver(f.Staging(k), f.files[k], /*sync=*/false))
            return Status::Error(ErrorCode::WriteFailed, f.files[k].string(),
                                 "an unfinished change cannot be completed: the new file cannot "
                                 "replace it");
    }
    Finish(f, r);
    return Status::Ok();
}

// Makes a transaction whose new files wait beside the game files: links the
// replaced versions into its history folder, writes its pending record and
// state, then its journal, then renames each new file into place. On a
// failure before the journal nothing changed; after it, the renames already
// made are undone.
Status Commit(const Folder& f, HistoryRecord& r) {
    // Expects the staged files to exist for each role marked changed, and the record to be
    // complete, because its text becomes the journal from which recovery works.
    const Path dir = f.HistoryDir(r.number);
    // For failures up to and including the journal's own write. No game file has been renamed by
    // then, so removing the work, history folder included, is enough.
    auto fail = [&](ErrorCode code, const Path& file, const std::string& reason) {
        RemoveWorkOf(f, &r);
        return Status::Error(code, file.string(), reason + "; no game file was changed");
    };
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(ErrorCode::ReadOnly, dir, "the history folder cannot be made");
    for (int k = 0; k < kRoles; ++k) {
        if (!r.files[k].changed) continue;
        // The game file keeps its own name while its old version gains a second one in the history
        // folder, so the game folder is complete until the rename. When TakeFileStep returns
        // false, the link is not attempted and the step counts as failed.
        if (!platform::TakeFileStep(f.Before(r.number, k)) ||
            !platform::LinkOrCopy(f.files[k], f.Before(r.number, k)))
            return fail(ErrorCode::WriteFailed, f.Before(r.number, k),
                        "the replaced version cannot be kept");
    }
    // The same text serves as history record and as journal, so what recovery reads agrees with
    // what the history will show.
    const std::string record = RecordText(r);
    if (!WriteSmallFile(dir / "record.pending", record))
        return fail(ErrorCode::WriteFailed, dir / "record.pending", "cannot be written");
    std::array<Stamp, kRoles> stamps;
    // The state has to describe the files as they will be after the renames, so for a changed file
    // the stamp comes from the staged version, and for the others from the game file itself.
    for (int k = 0; k < kRoles; ++k)  // a rename keeps a file's time and number
        stamps[k] = StampOf(r.files[k].changed ? f.Staging(k) : f.files[k]);
    if (!WriteSmallFile(f.PendingState(), StateText(r, stamps)))
        return fail(ErrorCode::WriteFailed, f.PendingState(), "cannot be written");
    // The mark goes into the folder of the transaction being undone and takes effect only when
    // Finish renames it, so a failed undo leaves that transaction available for another try.
    if (r.undoes > 0 && !WriteSmallFile(f.HistoryDir(r.undoes) / "undone.pending",
                                        std::to_string(r.number) + "\n"))
        return fail(ErrorCode::WriteFailed, f.HistoryDir(r.undoes), "cannot be marked undone");
    // The turning point of the transaction. If the process stops before this write, the next
    // recovery discards everything; after it, recovery can complete the change. Staged files, kept
    // versions, record, state and mark must therefore all be written by now.
    if (!WriteSmallFile(f.Journal(), record))
        return fail(ErrorCode::WriteFailed, f.Journal(), "the journal cannot be written");

    // Notes which game files were really replaced, since RollBack must put back those and no
    // others.
    bool renamed[kRoles] = {};
    for (int k = 0; k < kRoles; ++k) {
        if (!r.files[k].changed) continue;
        if (platform::TakeFileStep(f.files[k]) &&
            platform::RenameOver(f.Staging(k), f.files[k], /*sync=*/false)) {
            renamed[k] = true;
            continue;
        }
        const Status s = Status::Error(ErrorCode::WriteFailed, f.files[k].string(),
                                       "the new version cannot replace it");
        // RollBack leaves the journal in place when it fails, and through it the next lock holder
        // takes the recovery up again.
        if (!RollBack(f, r, renamed))
            return Status::Error(ErrorCode::WriteFailed, f.files[k].string(),
                                 "the new version cannot replace it, and the change cannot be "
                                 "rolled back yet: the next command of ours finishes it");
        return Status(s).WithContext("all three files were left as before");
    }
    Finish(f, r);
    return Status::Ok();
}

// Writes `bytes` (through `write`) as the new version of a game file, synced,
// beside it, with its permissions.
template <class Write>
std::optional<Fingerprint> Stage(const Folder& f, int role, Write&& write) {
    // Clears away a staged file from an earlier attempt before the new one is written.
    const Path staging = f.Staging(role);
    platform::RemoveFileQuietly(staging);
    platform::AtomicWriter out;
    if (!out.Open(staging)) return std::nullopt;
    // The hash is taken while the bytes pass through to the writer, so the fingerprint for the
    // journal needs no second read of the new file.
    platform::HashingSink hashed(out);
    if (!write(hashed) || !out.Ok()) return std::nullopt;
    const Fingerprint fp = hashed.Result();
    if (!out.Commit()) return std::nullopt;
#if !defined(_WIN32)
    // The rename brings the new file's own mode along, so the old one is copied first. The mask
    // 07777 keeps the permission and special bits and drops the file type that st_mode also
    // carries.
    struct stat st {};
    if (::stat(f.files[role].c_str(), &st) == 0) ::chmod(staging.c_str(), st.st_mode & 07777);
#endif
    return fp;
}

// One above the highest number kept, so gaps are not filled: after 3, 4 and 7 comes 8. Pruning
// spares the newest folder and so does not set the count back.
int NextNumber(const Folder& f) {
    const std::vector<int> numbers = HistoryNumbers(f);
    return numbers.empty() ? 1 : numbers.back() + 1;
}

// The one-time backups: made where missing, before the first change.
Status MakeBackups(const Folder& f) {
    const Path folder = platform::ResolvePath(f.game + "Quarvel\\Backup");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Status::Error(ErrorCode::ReadOnly, folder.string(),
                             "the backup folder cannot be made; nothing was changed");
    for (int k = 0; k < kRoles; ++k) {
        const Path backup = platform::ResolvePath(f.game + "Quarvel\\Backup\\" + kBackupName[k]);
        // An existing backup is left as it is, because by now the game file may hold our own
        // changes. A game file that is missing has nothing to back up and is no error here.
        if (Exists(backup) || !Exists(f.files[k])) continue;
        if (!platform::CopyWithoutReplacing(f.files[k], backup))
            return Status::Error(ErrorCode::WriteFailed, backup.string(),
                                 "the one-time backup cannot be made; nothing was changed");
    }
    return Status::Ok();
}

// ------------------------------------------------------------ the plan

bool BadText(std::string_view v) {
    // The length 3 is given explicitly because a view made from the bare literal would end at the
    // NUL and not search for it. Line breaks have to be kept out since IDs are written into
    // line-based records.
    return v.size() > kMaxFacValue || v.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Returns the first problem of one entry and changes nothing. RunBatch calls it for the whole
// batch, so a user sees one refusal per faulty entry in a single run.
Status Validate(const Folder& f, const LayerChange& e, const BatchOptions& options) {
    auto refuse = [&](const std::string& reason) {
        return Status::Error(ErrorCode::Invalid, "", (e.id.empty() ? std::string("an entry") : e.id) + ": " + reason);
    };
    if (!IsUsableId(e.id)) return refuse("the ID is empty or unusable");
    const std::pair<const char*, const std::string*> texts[] = {
        {"country", &e.country}, {"town", &e.town}, {"name", &e.name},
        {"ID", &e.id},           {"facility", &e.facility}, {"theatre", &e.theatre}};
    for (const auto& [field, value] : texts) {
        if (BadText(*value))
            return refuse(std::string("the ") + field + " \"" + *value +
                          "\" is longer than 30 characters or holds a line break");
        // The theatre is exempt because it is not among the values passed to AddCSV; it goes to
        // the quick-combat list only.
        if (e.globalLayer != 0 && std::string_view(field) != "theatre" && HasComma(*value))
            return refuse(std::string("the ") + field + " \"" + *value +
                          "\" holds a comma, which the layer index row cannot");
    }
    if (e.facility.empty()) return refuse("the facility is empty");
    // Has to come before the range tests: NaN compares false with everything, so neither "less
    // than -90" nor "greater than 90" would catch it.
    if (!AllFinite({e.latitude, e.longitude, e.heading}))
        return refuse("the latitude, longitude and heading must be finite numbers");
    if (e.latitude < -90 || e.latitude > 90)
        return refuse(platform::FormatC("the latitude %g lies outside -90 to 90", e.latitude));
    if (e.longitude < -180 || e.longitude > 180)
        return refuse(platform::FormatC("the longitude %g lies outside -180 to 180", e.longitude));
    // Only an install needs the definition, so an entry can still be removed after its facility
    // has gone. The file is merely opened, and its contents are not examined.
    if (options.checkFacilities && e.kind == LayerChange::Kind::Install) {
        const Path xml = platform::ResolvePath(f.game + "facilities\\" + e.facility + ".xml");
        if (!platform::InFile(xml).IsOpen())
            return Status::Error(ErrorCode::NotFound, xml.string(),
                                 e.id + ": its facility " + e.facility + " is not installed (no definition)");
    }
    return Status::Ok();
}

// Lines of a text whose content (without CR LF) `match` accepts.
template <class Match>
int CountLines(std::string_view text, Match&& match) {
    int n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(pos, lf - pos);
        // Drops the CR of a CR LF ending, so that match sees the same content with either kind of
        // line ending.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        n += match(line) ? 1 : 0;
        pos = lf + 1;
    }
    return n;
}

int CountRows(const std::string& text, const std::string& id) {
    return CountLines(text, [&](std::string_view line) { return RowBelongsTo(line, id); });
}

int CountAirbaseLines(const std::string& text, const std::string& id) {
    // The list holds IDs in their XML-escaped form, so both the quick search and the exact
    // comparison use the escaped ID.
    const std::string escaped = XmlEscape(id);
    // Only a line holding the ID can be one of its Airbase lines.
    return CountLines(text, [&](std::string_view line) {
        return line.find(escaped) != std::string_view::npos && AirbaseId(line) == escaped;
    });
}

std::string Plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The batch worked out in memory on the three files' contents.
class Planner {
public:
    // Keeps references only, so the folder and the library plan must outlive the planner. RunBatch
    // then fills in the texts, calls Scan once and calls Plan for each entry in turn.
    Planner(const Folder& f, LibraryPlan& lib) : f_(f), lib_(lib) {}

    std::optional<std::string> index, qc;  // the texts; nothing when the file is missing
    // The texts as they were read. RunBatch compares them with the final ones, so edits that
    // cancel each other out within a batch count as no change to that file.
    std::string indexBefore, qcBefore;

    // Finds every record of the batch's IDs in the library's facility tiles.
    void Scan(const std::vector<LayerChange>& batch) {
        // Must run before the first Plan call. With where_ left empty, an install would not see a
        // record already in the library and would add a second one.
        for (const LayerChange& e : batch) ids_.insert(e.id);
        std::vector<DirectoryEntry> tiles;
        for (const DirectoryEntry& e : lib_.Directory())
            if (IsFacilityTileName(e.Name())) tiles.push_back(e);
        // Sorts by position in the file, so the library is read from front to back rather than in
        // directory order.
        std::stable_sort(tiles.begin(), tiles.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
            return a.dataOffset < b.dataOffset;
        });
        for (const DirectoryEntry& tile : tiles) {
            ForEachFacilityRecord(lib_.File().File(), tile, [&](const StoredFacility& r) {
                // Adds one element per record, not per tile: two records of an ID in one tile list
                // that tile twice. Install relies on this to notice duplicates.
                if (ids_.count(r.id)) where_[r.id].push_back(std::string(tile.Name()));
                return true;
            });
        }
    }

    // Entries work one after another on the same images and texts, so a later entry sees what an
    // earlier one did. After a refusal the in-memory state may be half changed, and RunBatch then
    // throws the whole plan away.
    Status Plan(const LayerChange& e, ChangeReport& report) {
        report.id = e.id;
        report.kind = e.kind;
        return e.kind == LayerChange::Kind::Install ? Install(e, report) : Remove(e, report);
    }

private:
    Status Refuse(int role, const std::string& id, const std::string& reason) {
        return Status::Error(ErrorCode::Conflict, f_.files[role].string(), id + ": " + reason);
    }

    // Loads a tile's image once and remembers a missing one as well. Since the result is a
    // reference into the cache, assigning to it updates what later entries see; std::map keeps
    // such references valid when other tiles are added.
    std::optional<std::string>& Image(const std::string& tile) {
        auto it = images_.find(tile);
        if (it == images_.end()) it = images_.emplace(tile, lib_.GobImage(tile)).first;
        return it->second;
    }

    // The records of the batch's IDs in `tile`, again after it changed.
    void Rescan(const std::string& tile) {
        // The tile is first dropped from the lists of all IDs and then read anew. Without that
        // step, records that did not move would be listed twice, and records taken out would still
        // be listed.
        for (auto& [id, tiles] : where_) tiles.erase(std::remove(tiles.begin(), tiles.end(), tile), tiles.end());
        if (!Image(tile)) return;
        ForEachRecordInGob(*Image(tile), [&](const StoredFacility& r) {
            if (ids_.count(r.id)) where_[r.id].push_back(tile);
            return true;
        });
    }

    // Takes every record of `id` out of the library: the number taken out.
    std::optional<int> CutAll(const std::string& id, std::set<std::string>& from) {
        // The result 0 means that there was nothing to take out, while nullopt means that a tile
        // could not be read or rewritten.
        int cut = 0;
        // A copy, because Rescan edits where_ while this loop is still running.
        std::vector<std::string> tiles = where_[id];
        std::sort(tiles.begin(), tiles.end());
        // A tile that holds several records of the ID is listed several times, yet the loop below
        // empties it in one visit.
        tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
        for (const std::string& tile : tiles) {
            std::optional<std::string>& image = Image(tile);
            if (!image) return std::nullopt;
            std::string next = *image;
            // Each call takes out at most one counted record and says through "taken" whether it
            // found one. For two records the calls report true, true and false, and cut ends at 2.
            for (bool taken = true; taken;) {
                if (!CutRecordFromGob(next, id, taken)) return std::nullopt;
                cut += taken ? 1 : 0;
            }
            // The library plan and the cached image must stay the same, so the cache is updated
            // only once the plan has accepted the new tile.
            if (!lib_.Replace(tile, next)) return std::nullopt;
            image = std::move(next);
            from.insert(tile);
            Rescan(tile);
        }
        return cut;
    }

    Status Install(const LayerChange& e, ChangeReport& report) {
        const std::string tile = FacilityTileName(e.latitude, e.longitude);
        const std::vector<std::string>& found = where_[e.id];
        // The library is left alone only if the ID has exactly one record and it lies in the tile
        // for these coordinates. The other values of that record are not compared. With two
        // records, or one in a different tile, all are taken out and a single new one is added.
        if (!(found.size() == 1 && found[0] == tile)) {
            std::set<std::string> from;
            auto cut = CutAll(e.id, from);
            if (!cut) return Refuse(kLibrary, e.id, "a tile holding its records cannot be rewritten");
            std::optional<std::string>& image = Image(tile);
            const bool existing = image.has_value();
            std::string next;
            if (existing) {
                next = *image;
            } else {
                // No tile covers this area yet, so an empty one is built in memory first. The
                // record is then inserted in the same way as for an existing tile.
                platform::MemorySink empty;
                WriteGobFile(empty, tile, EmptyFacilityTileData());
                next = std::move(empty.bytes);
            }
            // The record is inserted into the local copy first. The plan then gets either the name
            // of the tile to replace or nullopt, which adds the tile as a new one.
            if (!InsertRecordInGob(next, e.facility, e.id, e.latitude, e.longitude, e.elevationMetres,
                                   e.heading) ||
                !lib_.Replace(existing ? std::optional<std::string_view>(tile) : std::nullopt, next))
                return Refuse(kLibrary, e.id, "its facility tile " + tile + " cannot take the record");
            image = std::move(next);
            Rescan(tile);
            std::string line = std::string(kRoleFile[kLibrary]) + ": facility record added to tile " + tile +
                               (existing ? "" : " (a new tile)");
            if (*cut > 0) line += " after " + Plural(*cut, "stray record", "stray records") + " of the ID were taken out";
            report.changes.push_back(line);
        }
        if (e.quickCombat != 0) {
            if (!qc) return Refuse(kQuickCombat, e.id, "the quick-combat list is missing");
            // A line that is already there stays as it is and is not reported, so installing the
            // same entry again changes nothing here.
            if (CountAirbaseLines(*qc, e.id) == 0) {
                if (Status s = AddQCLocationText(*qc, e.country, e.town, e.id, e.theatre, e.latitude, e.longitude);
                    !s)
                    return Refuse(kQuickCombat, e.id, "the quick-combat list cannot take its line (" + s.reason() + ")");
                report.changes.push_back(std::string(kRoleFile[kQuickCombat]) + ": Airbase line added to the city \"" +
                                         e.town + "\" of \"" + e.country + "\"");
            }
        }
        if (e.globalLayer != 0) {
            if (!index) return Refuse(kIndex, e.id, "the layer index is missing");
            const int rows = CountRows(*index, e.id);
            // Exactly one row is left alone; none or several lead to a new row. With two rows, the
            // report reads "row added in place of its 2 rows".
            if (rows != 1) {
                if (AddCSV(TextTarget::Memory(*index), e.facility, e.country, e.town, e.name, e.id, e.latitude,
                           e.longitude, e.elevationMetres, e.heading) != 1)
                    return Refuse(kIndex, e.id, "its row cannot be written");
                report.changes.push_back(std::string(kRoleFile[kIndex]) + ": row added" +
                                         (rows > 1 ? " in place of its " + std::to_string(rows) + " rows" : ""));
            }
        }
        return Status::Ok();
    }

    Status Remove(const LayerChange& e, ChangeReport& report) {
        // The files the entry's switches name must be there to be searched.
        if (e.quickCombat != 0 && !qc) return Refuse(kQuickCombat, e.id, "the quick-combat list is missing");
        if (e.globalLayer != 0 && !index) return Refuse(kIndex, e.id, "the layer index is missing");
        std::set<std::string> from;
        auto cut = CutAll(e.id, from);
        if (!cut) return Refuse(kLibrary, e.id, "a tile holding its records cannot be rewritten");
        if (*cut > 0) {
            std::string tiles;
            for (const std::string& t : from) tiles += (tiles.empty() ? "" : ", ") + t;
            report.changes.push_back(std::string(kRoleFile[kLibrary]) + ": " +
                                     Plural(*cut, "facility record", "facility records") + " taken out of " + tiles);
        }
        if (qc) {
            const int lines = CountAirbaseLines(*qc, e.id);
            // Counted before the removal, since the report needs the number afterwards. An ID with
            // no lines is no error, so removing an entry that is found nowhere succeeds without
            // reporting a change.
            if (lines > 0) {
                // Each step runs only if the one before it succeeded, and s keeps the reason of
                // the step that failed for the refusal.
                Status s = RemoveQCLocationText(*qc, e.town, e.id);
                if (s) s = RemoveQCAirbaseText(*qc, e.id);
                if (s) s = RemoveQCCountryText(*qc, e.country);
                if (!s) return Refuse(kQuickCombat, e.id, "its lines cannot be taken out (" + s.reason() + ")");
                report.changes.push_back(std::string(kRoleFile[kQuickCombat]) + ": " +
                                         Plural(lines, "Airbase line", "Airbase lines") + " taken out");
            }
        }
        if (index) {
            const int rows = CountRows(*index, e.id);
            if (rows > 0) {
                if (RemoveCSV(TextTarget::Memory(*index), e.id) != 1)
                    return Refuse(kIndex, e.id, "its rows cannot be taken out");
                report.changes.push_back(std::string(kRoleFile[kIndex]) + ": " + Plural(rows, "row", "rows") +
                                         " taken out");
            }
        }
        return Status::Ok();
    }

    const Folder& f_;
    LibraryPlan& lib_;
    // The IDs of the whole batch. Records of other IDs are passed over in both scans, which keeps
    // where_ small.
    std::unordered_set<std::string> ids_;
    std::map<std::string, std::vector<std::string>> where_;  // ID -> tile of each record
    // Tile name to its current image, with earlier entries' changes included. An empty optional
    // means that the tile was asked for and is not there.
    std::map<std::string, std::optional<std::string>> images_;
};

std::string KindOf(const std::vector<LayerChange>& batch) {
    bool installs = false, removals = false;
    // The conditional yields the variable itself, not a copy, so the assignment sets one of the
    // two flags.
    for (const LayerChange& e : batch) (e.kind == LayerChange::Kind::Install ? installs : removals) = true;
    return installs && removals ? "batch" : installs ? "install" : "remove";
}

}  // namespace

LayerChange ChangeFromRecord(const FacRecordValues& v, LayerChange::Kind kind) {
    using platform::FormatC;
    using platform::ParseDouble;
    LayerChange c;
    c.kind = kind;
    c.country = v.country;
    c.town = v.town;
    c.name = v.name;
    c.id = v.id;
    c.facility = v.facility;
    c.theatre = v.theatre.empty() ? std::string(kDefaultTheatre) : v.theatre;
    c.quickCombat = v.quickCombatSwitch;
    c.globalLayer = v.globalLayerSwitch;
    // Going through "%f" rounds to six decimals, so 51.12345678 becomes 51.123457. Longitude and
    // heading are treated the same way.
    c.latitude = ParseDouble(FormatC("%f", v.latitude).c_str());
    c.longitude = ParseDouble(FormatC("%f", v.longitude).c_str());
    // The elevation is brought to whole feet before it is converted, so a fraction of a foot does
    // not reach the metres.
    c.elevationMetres = FeetToMetres(platform::ParseInt(FormatC("%f", v.elevationFeet).c_str()));
    c.heading = ParseDouble(FormatC("%f", v.heading).c_str());
    return c;
}

// --------------------------------------------------------------- the lock

GameFolderLock::GameFolderLock(std::string_view gameFolder) {
    // Status is set at the first obstacle, and the later steps are skipped. Recovery at the end is
    // confined to the outermost holder, because a nested lock taken during a change would
    // otherwise mistake that change's live journal for an abandoned one.
    const Folder f = Locate(gameFolder);
    std::error_code ec;
    // Checked before anything is created; otherwise create_directories would build a whole folder
    // tree for a mistyped path.
    if (gameFolder.empty() || !fs::is_directory(platform::ResolvePath(f.game), ec)) {
        status_ = Status::Error(ErrorCode::NotFound, std::string(gameFolder),
                                "no such game folder; nothing was changed");
        return;
    }
    // The lock file lives inside this folder, so the folder has to exist before the lock can be
    // taken.
    fs::create_directories(f.txn, ec);
    if (ec || !fs::is_directory(f.txn, ec)) {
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
    if (!Exists(Locate(gameFolder).txn)) return Status::Ok();
    // Taking the lock is what does the work: its constructor runs the recovery, and its status is
    // the result.
    GameFolderLock lock(gameFolder);
    return lock.status();
}

Status RecordOwnWrite(std::string_view gameFolder) {
    GameFolderLock lock(gameFolder);
    if (!lock.Held()) return lock.status();
    const Folder f = Locate(gameFolder);
    // Serves only to carry the "after" fingerprints to StateText. No history record is written, so
    // this moves the baseline for drift without creating anything that Undo could take back.
    HistoryRecord r;
    r.files.resize(kRoles);
    std::array<Stamp, kRoles> stamps;
    for (int k = 0; k < kRoles; ++k) {
        r.files[k].after = FingerprintOf(f.files[k]);
        stamps[k] = StampOf(f.files[k]);
    }
    if (!WriteSmallFile(f.State(), StateText(r, stamps)))
        return Status::Error(ErrorCode::WriteFailed, f.State().string(), "cannot be written");
    return Status::Ok();
}

// --------------------------------------------------------------- a batch

BatchResult RunBatch(std::string_view gameFolder, const std::vector<LayerChange>& batch,
                     const BatchOptions& options) {
    BatchResult result;
    GameFolderLock lock(gameFolder);
    if (!lock.Held()) {
        result.status = lock.status();
        return result;
    }
    const Folder f = Locate(gameFolder);
    // The whole batch is checked even after a refusal, so that all faulty entries are reported
    // together.
    for (const LayerChange& e : batch) {
        Status v = Validate(f, e, options);
        if (!v.ok()) result.refusals.push_back(v);
    }
    LibraryPlan lib;
    if (!lib.Open(f.files[kLibrary])) {
        result.status = Status::Error(Exists(f.files[kLibrary]) ? ErrorCode::Malformed : ErrorCode::NotFound,
                                      f.files[kLibrary].string(),
                                      Exists(f.files[kLibrary]) ? "the tile library is malformed; nothing was changed"
                                                                : "the tile library is missing; nothing was changed");
        return result;
    }
    Planner plan(f, lib);
    plan.index = ReadWhole(f.files[kIndex]);
    plan.qc = ReadWhole(f.files[kQuickCombat]);
    if (plan.index) plan.indexBefore = *plan.index;
    if (plan.qc) plan.qcBefore = *plan.qc;
    // Planning starts only if every entry passed its checks. It goes on after a refusal to gather
    // further ones, which does no harm as nothing but memory is changed.
    if (result.refusals.empty()) {
        plan.Scan(batch);
        const int entries = static_cast<int>(batch.size());
        for (const LayerChange& e : batch) {
            // Counts from 1 and reports before the entry is worked on: with two of five done, it
            // says 3 of 5.
            if (options.progress)
                options.progress({static_cast<int>(result.entries.size()) + 1, entries, {}});
            ChangeReport report;
            Status s = plan.Plan(e, report);
            if (!s.ok()) result.refusals.push_back(s);
            result.entries.push_back(std::move(report));
        }
    }
    // One refused entry refuses the batch. The reports are cleared because they describe changes
    // that will not be made.
    if (!result.refusals.empty()) {
        result.entries.clear();
        result.status = Status::Error(ErrorCode::Invalid, "",
                                      Plural(static_cast<int>(result.refusals.size()), "entry", "entries") +
                                          " refused; nothing was changed");
        return result;
    }
    // The order must follow Role, because the array is indexed with it below. A text file that is
    // missing counts as unchanged.
    const bool changed[kRoles] = {lib.Changed(), plan.index && *plan.index != plan.indexBefore,
                                  plan.qc && *plan.qc != plan.qcBefore};
    // A dry run ends here with the full reports and no number. A batch that changes nothing ends
    // here too, so it makes neither backups nor a history record.
    if (options.dryRun || !(changed[0] || changed[1] || changed[2])) return result;

    if (options.makeBackups) {
        result.status = MakeBackups(f);
        if (!result.status.ok()) return result;
    }
    HistoryRecord r;
    r.number = NextNumber(f);
    r.kind = KindOf(batch);
    r.time = UtcNow();
    for (const LayerChange& e : batch)
        (e.kind == LayerChange::Kind::Install ? r.installed : r.removed).push_back(e.id);
    r.files.resize(kRoles);
    const auto state = ReadState(f);
    for (int k = 0; k < kRoles; ++k) {
        FileVersion& v = r.files[k];
        v.file = kRoleFile[k];
        v.changed = changed[k];
        // Taken before staging. For a file that does not change, the same fingerprint also serves
        // as its "after", so the new state covers all three files.
        v.before = CurrentFingerprint(f, state, k);
        v.after = v.before;
        if (!changed[k]) continue;
        if (options.progress)
            options.progress({static_cast<int>(batch.size()), static_cast<int>(batch.size()), kRoleFile[k]});
        std::optional<Fingerprint> staged;
        if (k == kLibrary) {
            // The old library must still be open at this point; it is closed only after all the
            // files have been staged.
            staged = Stage(f, k, [&](platform::ByteSink& out) { return lib.WriteTo(out); });
        } else {
            const std::string& text = k == kIndex ? *plan.index : *plan.qc;
            staged = Stage(f, k, [&](platform::ByteSink& out) { return out.Write(text); });
        }
        if (!staged) {
            // No history folder exists yet, so null is enough. This also removes the files staged
            // earlier in this loop.
            RemoveWorkOf(f, nullptr);
            result.status = Status::Error(ErrorCode::WriteFailed, f.Staging(k).string(),
                                          "the new version cannot be written; no game file was changed");
            return result;
        }
        v.after = *staged;
    }
    // The old library is read no more: closed, so that Windows lets the new one
    // take its name.
    lib.File().File().Close();
    result.status = Commit(f, r);
    if (!result.status.ok()) return result;
    result.number = r.number;
    for (int k = 0; k < kRoles; ++k)
        if (changed[k]) result.changedFiles.push_back(kRoleFile[k]);
    return result;
}

// ---------------------------------------------------------------- history

std::vector<HistoryRecord> ReadHistory(std::string_view gameFolder) {
    const Folder f = Locate(gameFolder);
    std::vector<HistoryRecord> records;
    // Returns early, so that merely asking for the history does nothing to a folder we never
    // changed.
    if (!Exists(f.txn)) return records;
    FolderReader lock(gameFolder);
    for (int n : HistoryNumbers(f)) {
        auto text = ReadOwn(f.HistoryDir(n) / "record");
        bool ok = false;
        if (!text) continue;
        HistoryRecord r = ToRecord(*text, ok);
        // A record that cannot be parsed is left out rather than failing the whole list. Undo then
        // does not see that transaction.
        if (!ok) continue;
        r.undone = Exists(f.HistoryDir(n) / "undone");
        records.push_back(std::move(r));
    }
    return records;
}

int HistoryLimit(std::string_view gameFolder) { return ReadLimit(Locate(gameFolder)); }

Status SetHistoryLimit(std::string_view gameFolder, int limit) {
    // The lower bound of 1 makes sure that the latest transaction is kept.
    if (limit < 1 || limit > 1000)
        return Status::Error(ErrorCode::Invalid, "", "the history keeps 1 to 1000 transactions");
    GameFolderLock lock(gameFolder);
    if (!lock.Held()) return lock.status();
    const Folder f = Locate(gameFolder);
    if (!WriteSmallFile(f.Limit(), std::to_string(limit) + "\n"))
        return Status::Error(ErrorCode::WriteFailed, f.Limit().string(), "cannot be written");
    // A lower limit takes effect at once: going from 5 to 2 with five records kept removes the
    // three oldest.
    Prune(f);
    return Status::Ok();
}

DriftReport CheckDrift(std::string_view gameFolder) {
    const Folder f = Locate(gameFolder);
    DriftReport report;
    if (!Exists(f.txn)) return report;
    FolderReader lock(gameFolder);
    auto state = ReadState(f);
    // Leaves known at false with an empty list of changes. An empty list alone therefore does not
    // show that the files are unchanged.
    if (!state) return report;
    report.known = true;
    // Hashes each file in full instead of trusting size and time.
    for (int k = 0; k < kRoles; ++k)
        if (!(FingerprintOf(f.files[k]) == (*state)[k].print)) report.changed.push_back(kRoleFile[k]);
    return report;
}

UndoResult Undo(std::string_view gameFolder, bool force) {
    UndoResult result;
    GameFolderLock lock(gameFolder);
    if (!lock.Held()) {
        result.status = lock.status();
        return result;
    }
    const Folder f = Locate(gameFolder);
    // Checked while the lock is held. If no state is known, the list of changes is empty and the
    // undo goes ahead.
    const DriftReport drift = CheckDrift(gameFolder);
    if (!force && !drift.changed.empty()) {
        std::string files;
        for (const std::string& file : drift.changed) files += (files.empty() ? "" : ", ") + file;
        result.status = Status::Error(ErrorCode::Drift, f.game + drift.changed.front(),
                                      files + " changed outside our tools since our last write; undo "
                                              "would discard that change, so nothing was done (--force "
                                              "undoes anyway)");
        return result;
    }
    const std::vector<HistoryRecord> records = ReadHistory(gameFolder);
    const HistoryRecord* last = nullptr;
    // Records come in ascending order, so the last match is the newest. Undos are skipped, so
    // repeated calls walk backwards: with 1, 2 and 3 kept, the first call undoes 3 as number 4,
    // and the next one undoes 2. The pointer refers into records, which must not change after
    // this.
    for (const HistoryRecord& r : records)
        if (r.kind != "undo" && !r.undone) last = &r;
    if (!last) {
        result.status = Status::Error(ErrorCode::NotFound, f.History().string(),
                                      "no transaction is kept that is not undone yet; nothing was done");
        return result;
    }
    HistoryRecord u;
    u.number = NextNumber(f);
    u.kind = "undo";
    u.time = UtcNow();
    u.undoes = last->number;
    // Swapped, because undoing an install takes the entry out and undoing a removal brings it
    // back.
    u.installed = last->removed;
    u.removed = last->installed;
    u.files.resize(kRoles);
    for (int k = 0; k < kRoles; ++k) {
        FileVersion& v = u.files[k];
        v.file = kRoleFile[k];
        v.before = FingerprintOf(f.files[k]);
        v.after = v.before;
        // A file that the transaction did not touch keeps its present contents, even when the undo
        // is forced.
        if (!last->files[k].changed) continue;
        const Path kept = f.Before(last->number, k);
        // The kept version must still have the hash recorded for it, so a damaged or missing one
        // is not put into the game folder.
        if (!(FingerprintOf(kept) == last->files[k].before)) {
            RemoveWorkOf(f, nullptr);
            result.status = Status::Error(ErrorCode::NotFound, kept.string(),
                                          "the kept version is missing or changed; nothing was done");
            return result;
        }
        platform::RemoveFileQuietly(f.Staging(k));
        // The version is linked or copied rather than moved, so it stays in the history folder if
        // the undo fails.
        if (!platform::TakeFileStep(f.Staging(k)) || !platform::LinkOrCopy(kept, f.Staging(k))) {
            RemoveWorkOf(f, nullptr);
            result.status = Status::Error(ErrorCode::WriteFailed, f.Staging(k).string(),
                                          "cannot be made; nothing was done");
            return result;
        }
        // If the game file already equals the old version, there is nothing to replace: it is
        // recorded as unchanged, and its staged file is removed because Commit renames changed
        // files only.
        v.changed = !(v.before == last->files[k].before);
        v.after = last->files[k].before;
        if (!v.changed) platform::RemoveFileQuietly(f.Staging(k));
    }
    // The same path as a batch takes, so an undo also keeps the versions it replaces and can be
    // recovered. It marks the older transaction as undone even if no file needed replacing.
    result.status = Commit(f, u);
    if (!result.status.ok()) return result;
    result.undone = last->number;
    result.number = u.number;
    for (int k = 0; k < kRoles; ++k)
        if (u.files[k].changed) result.changedFiles.push_back(kRoleFile[k]);
    return result;
}

}  // namespace layer

// Changes to a game folder as transactions. Everything that changes the three
// game files (global_layer\gsl.lib, global_layer\global_layer.csv,
// qclocations.xml) goes through the journal (layer/journal.h, whose unit
// states the commit protocol): installs and removals (RunBatch), undo,
// restore, and the path-taking exports whose file lies in a game folder.
// After a kill or a power cut at any moment, the next call of any of our
// programs leaves the three files all as before a change or all as after it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "layer/fac_record.h"
#include "layer/status.h"
#include "platform/file.h"
#include "platform/folder_lock.h"

namespace layer {

// One install or removal of a batch: the values of a FAC record.
struct LayerChange : Airbase {
    enum class Kind { Install, Remove };
    Kind kind = Kind::Install;
    std::int32_t elevationMetres = 0;  // as the tile and the layer index take it
};

// The change of an entry from the values its FAC record is written from, as
// the engine reads them back from the record's text (numbers as written with
// six decimals, the elevation's whole feet in metres, an empty theatre as
// CFS3Europe).
LayerChange ChangeFromRecord(const Airbase& values, LayerChange::Kind kind);

// What a batch did, or would do, to one entry: one line per file it changes
// ("global_layer/gsl.lib: facility record added to tile 2a6f3.gob").
struct ChangeReport {
    std::string id;
    LayerChange::Kind kind = LayerChange::Kind::Install;
    std::vector<std::string> changes;  // empty: nothing to do (installed or removed already)
};

// Where a batch stands, for a progress display: entry `entry` (from 1) of
// `entries` is being planned, or, once every entry is planned, the game file
// `file` (game-folder relative) is being written.
struct BatchProgress {
    int entry = 0;
    int entries = 0;
    std::string file;  // empty while entries are planned
};

// A file inside the game folder that a transaction changes besides the three
// game files: written from `write`, or removed when `write` is empty. Its
// version before is kept in the transaction's history; undo puts it back.
struct FileChange {
    std::string file;  // game-folder relative, '/' separated
    std::function<bool(platform::ByteSink&)> write;
    // Its writing reads nothing that the writing of another file of the
    // transaction changes or shares (it may run on another thread beside
    // theirs); the writing of a file without it waits for those before it.
    bool independent = false;
};

struct BatchOptions {
    bool makeBackups = false;        // the one-time backups in Quarvel\Backup, first
    bool checkFacilities = false;    // facilities\<facility>.xml must exist for an install
    bool dryRun = false;             // plan and report only, holding the folder's lock shared
    std::string kind;                // the history record's kind; empty: install, remove or batch
    // Called as the batch goes on, on the thread that runs it.
    std::function<void(const BatchProgress&)> progress;
    // Files the same transaction writes or removes, after the game files, in
    // this order.
    std::vector<FileChange> files;
};

struct BatchResult {
    Status status;                       // the whole batch; an error means nothing was written
    std::vector<Status> refusals;        // the entries refused, each with its reason
    std::vector<ChangeReport> entries;   // in batch order (when the batch is valid)
    std::vector<std::string> changedFiles;  // game-folder relative, in the order written
    int number = 0;                      // the transaction's history number; 0 when none
};

BatchResult RunBatch(std::string_view gameFolder, const std::vector<LayerChange>& batch,
                     const BatchOptions& options = {});

// The game folder's lock (see RunBatch), for callers that read or change the
// folder's files around a transaction or without one; it recovers an
// unfinished transaction once it holds the lock. Nested uses share it.
class GameFolderLock {
public:
    explicit GameFolderLock(std::string_view gameFolder);
    const Status& status() const { return status_; }
    bool Held() const { return status_.ok(); }

private:
    std::unique_ptr<platform::FolderLock> lock_;
    Status status_;
};

// Completes or rolls back a transaction a killed program left; removes the
// work files of one that never reached its journal. Callers hold the lock.
Status Recover(std::string_view gameFolder);

// Records the three files as our own last write (after an operation of ours
// that changes them outside a transaction, such as a facility rename).
Status RecordOwnWrite(std::string_view gameFolder);

// --------------------------------------------------------------- history

struct FileVersion {
    std::string file;  // game-folder relative ("global_layer/gsl.lib")
    platform::Fingerprint before, after;
    bool changed = false;
};

struct HistoryRecord {
    int number = 0;
    std::string time;  // UTC, 2026-12-15T20:50:12Z
    std::string kind;  // "install", "remove", "batch", "undo", "restore", or the operation's name
    int undoes = 0;    // for an undo: the transaction it undid
    bool undone = false;
    bool damaged = false;  // the record cannot be read: `problem` says why
    std::string problem;
    std::vector<std::string> installed, removed;
    std::vector<FileVersion> files;
};

// The kept transactions, oldest first; a damaged record is listed as such.
std::vector<HistoryRecord> ReadHistory(std::string_view gameFolder);

// How many transactions keep their replaced versions (default 5).
int HistoryLimit(std::string_view gameFolder);
Status SetHistoryLimit(std::string_view gameFolder, int limit);

// The game files changed outside our tools since our last write.
struct DriftReport {
    bool known = false;                 // false: no write of ours is recorded
    std::vector<std::string> changed;   // game-folder relative
};
DriftReport CheckDrift(std::string_view gameFolder);

// Brings the three files back to their state before the last transaction not
// undone yet, byte for byte, as a transaction of its own. Refuses when a game
// file changed outside our tools since our last write, or is not as that
// transaction left it, unless `force`. A damaged or missing record of a later
// transaction stops it: it never undoes an older one instead.
struct UndoResult {
    Status status;
    int undone = 0;   // the transaction undone
    int number = 0;   // the undo's own number
    std::vector<std::string> changedFiles;
};
UndoResult Undo(std::string_view gameFolder, bool force);

// Puts the one-time backups (Quarvel\Backup) back over the game files, as one
// transaction that undo can take back. `only` names game-folder relative
// files ("global_layer/gsl.lib"); empty: every file.
struct RestoreResult {
    Status status;
    int number = 0;                         // 0 when nothing needed to change
    std::vector<std::string> restored;      // the files put back (changed or equal already)
    std::vector<std::string> changedFiles;  // those that changed
};
RestoreResult RestoreBackups(std::string_view gameFolder, const std::vector<std::string>& only = {});

// The one-time backups of the three files in Quarvel\Backup, made where
// missing and each durable before the first change. With
// `makeCatalogueFolder` false, a folder without Quarvel gets none.
Status MakeBackups(std::string_view gameFolder, bool makeCatalogueFolder = true);

}  // namespace layer

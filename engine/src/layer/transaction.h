// Changes to a game folder as transactions. Everything that changes the three
// game files (global_layer\gsl.lib, global_layer\global_layer.csv,
// qclocations.xml) for installs and removals goes through RunBatch:
//
//   1. the game folder's own lock is taken (Quarvel\Transactions\lock) and
//      held from the first read to the last rename;
//   2. a transaction another program left unfinished is completed or rolled
//      back (Recover);
//   3. the three files are read and every entry of the batch is checked and
//      planned in memory, its state decided from all three files; nothing is
//      written unless every entry is valid;
//   4. each file that changes is written once, completely, beside itself
//      (NAME.txn-new) and synced; the replaced version is linked into the
//      history folder; then the journal names the transaction -- from that
//      moment it counts as made;
//   5. each new file is renamed over its game file, the journal removed.
//
// After a kill at any moment and the next call of any of our programs, the
// three files are all as before the batch or all as after it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "layer/fac_record.h"
#include "layer/status.h"
#include "platform/folder_lock.h"

namespace layer {

// One install or removal of a batch: the values of a FAC record.
struct LayerChange {
    enum class Kind { Install, Remove };
    Kind kind = Kind::Install;
    std::string country, town, name, id, facility, theatre;
    int quickCombat = 0;
    int globalLayer = 0;
    double latitude = 0;
    double longitude = 0;
    std::int32_t elevationMetres = 0;
    double heading = 0;
};

// The change of an entry from the values its FAC record is written from, as
// the engine reads them back from the record's text (numbers as written with
// six decimals, the elevation's whole feet in metres, an empty theatre as
// CFS3Europe).
LayerChange ChangeFromRecord(const FacRecordValues& values, LayerChange::Kind kind);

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

struct BatchOptions {
    bool makeBackups = false;        // the one-time backups in Quarvel\Backup, first
    bool checkFacilities = false;    // facilities\<facility>.xml must exist for an install
    bool dryRun = false;             // plan and report only
    // Called as the batch goes on, on the thread that runs it.
    std::function<void(const BatchProgress&)> progress;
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
    std::string kind;  // "install", "remove", "batch", "undo"
    int undoes = 0;    // for an undo: the transaction it undid
    bool undone = false;
    std::vector<std::string> installed, removed;
    std::vector<FileVersion> files;
};

// The kept transactions, oldest first.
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
// file changed outside our tools since our last write, unless `force`.
struct UndoResult {
    Status status;
    int undone = 0;   // the transaction undone
    int number = 0;   // the undo's own number
    std::vector<std::string> changedFiles;
};
UndoResult Undo(std::string_view gameFolder, bool force);

}  // namespace layer

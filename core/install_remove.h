// Install and remove of one entry: the checks, the FAC record and the engine
// call, with the outcome the window acts on. The window walks the selected
// items and moves an item only when the outcome is Moved.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/entry_record.h"
#include "core/game_paths.h"
#include "core/layer_index_rows.h"
#include "layer/status.h"
#include "layer/transaction.h"

namespace quarvel {

// The engine calls the commands make; by default the engine's exported
// functions, in this process, as calls that return the reason they met.
struct EngineCalls {
    int (*addFac)(const char* gameFolder, const char* recordPath);
    int (*removeFac)(const char* gameFolder, const char* recordPath);
    // Why the engine did fewer steps than asked (the file and the cause),
    // looked for after a call of addFac or removeFac; none: the message gives
    // the step count only.
    layer::Status (*explain)(std::string_view gameFolder, std::string_view recordPath) = nullptr;
    // The same two calls with the reason they met (layer/exported.h); when
    // given, used in place of addFac, removeFac and explain, so the reason
    // shown is the call's own and not a later look at files that may have
    // changed in between.
    layer::Counted (*addFacWithReason)(const char* gameFolder, const char* recordPath) = nullptr;
    layer::Counted (*removeFacWithReason)(const char* gameFolder, const char* recordPath) = nullptr;
};
EngineCalls DefaultEngineCalls();

enum class Outcome {
    Moved,            // the engine did every step it was asked to do
    Refused,          // a value does not fit the record or the layer files
    RecordFailed,     // the record file could not be written; engine not called
    MissingFacility,  // install only: facilities\<facility>.xml is missing
    Incomplete,       // the engine did fewer steps than asked
};

struct CommandResult {
    Outcome outcome = Outcome::Moved;
    int steps = 0;     // steps the engine reported
    int expected = 0;  // steps it was asked to do
    std::string message;  // for the message box when not Moved
    layer::Status why;    // Incomplete: the file and the cause, when the engine found one
};

// Steps the engine does for an entry: install 1 (+1 quick-combat, +1 layer
// index); removal 1 (+2 quick-combat, +1 layer index).
int ExpectedInstallSteps(const SceneryEntry& e);
int ExpectedRemoveSteps(const SceneryEntry& e);

CommandResult InstallEntry(const GamePaths& paths, const std::string& recordPath,
                           const SceneryEntry& entry,
                           const EngineCalls& engine = DefaultEngineCalls());
CommandResult RemoveEntry(const GamePaths& paths, const std::string& recordPath,
                          const SceneryEntry& entry,
                          const EngineCalls& engine = DefaultEngineCalls());

// The values of an entry as the engine's transaction takes them: exactly
// what the engine reads from the entry's FAC record (the elevation's whole
// feet, in metres; an empty theatre is CFS3Europe).
layer::LayerChange ToLayerChange(const SceneryEntry& entry, bool install);

// Installs or removes a selection of entries as one transaction of the
// engine: all of them or, when one is refused or a file cannot be written,
// none. The one-time backups are made first; facility definitions are
// checked for installs.
layer::BatchResult ApplySelection(
    const GamePaths& paths, const std::vector<SceneryEntry>& entries, bool install, bool dryRun = false,
    const std::function<void(const layer::BatchProgress&)>& progress = {});

// The positions of the layer index's rows by their ID, read in one pass: a
// selection asks it for each of its entries instead of reading the index again.
class LayerIndexPositions {
public:
    explicit LayerIndexPositions(const GamePaths& paths);
    // Over the rows of an index read already (shared with the other checks).
    explicit LayerIndexPositions(std::shared_ptr<const LayerIndexRows> rows);
    // As IndexRowElsewhere, from the rows read.
    std::optional<std::string> RowElsewhere(const SceneryEntry& entry) const;
    // True when a row carries `id` as its ID.
    bool HasRow(const std::string& id) const { return rows_->HasOwnedRow(id); }

private:
    std::shared_ptr<const LayerIndexRows> rows_;
};

// Why an entry of a selection is refused before the engine is called: the
// one set of checks, in their order, that the window and the command line
// both make; each front end words the refusal in its own way.
struct EntryRefusal {
    enum class Kind {
        Value,            // a value the FAC record cannot carry (`problem`)
        RowElsewhere,     // the layer index holds a row of the ID at another place (`place`)
        MissingFacility,  // install only: facilities\<facility>.xml is missing
    };
    Kind kind = Kind::Value;
    RecordProblem problem;
    std::string place;  // "LAT, LON" of the other row
};
// `facilityOpens`, when given, keeps whether each facility's definition opens,
// so that a selection asks once per facility.
std::optional<EntryRefusal> CheckEntry(const GamePaths& paths, const SceneryEntry& entry, bool install,
                                       const LayerIndexPositions* index = nullptr,
                                       std::unordered_map<std::string, bool>* facilityOpens = nullptr);

// The window's message for a refused entry, or nothing when it may be handed on. `index`, when
// given, is the layer index read once for the whole selection.
std::optional<std::string> RefusalMessage(const GamePaths& paths, const SceneryEntry& entry,
                                          bool install, const LayerIndexPositions* index = nullptr);

// A row of the entry's ID in the layer index at another position than the
// entry's (as "LAT, LON" of that row): the ID belongs to another airbase, such
// as one of the game's own, and neither install nor removal may touch it.
// Only for entries that have a row (GlobalLayer not 0).
std::optional<std::string> IndexRowElsewhere(const GamePaths& paths, const SceneryEntry& entry);
// The window's message for such an entry; nothing when there is no clash.
std::optional<std::string> IndexClashMessage(const GamePaths& paths, const SceneryEntry& entry,
                                             bool install);

// Where an install or removal of a selection stands, for the status line
// ("Installing: entry 3 of 30", "Installing: writing global_layer/gsl.lib")
// and for the busy sign (its second and later lines: "entry 3 of 30",
// "writing\nglobal_layer.csv").
std::string ProgressStatus(bool install, const layer::BatchProgress& progress);
std::string ProgressSign(const layer::BatchProgress& progress);

// The message shown when a selection's transaction failed: the titles, the
// reason, and that no game file was changed.
std::string SelectionFailureMessage(const std::vector<SceneryEntry>& entries,
                                    const layer::BatchResult& result, bool install);

// The message shown at the start when a game file changed outside our tools
// since our last change; nothing otherwise.
std::optional<std::string> DriftMessage(const GamePaths& paths);

// What "Undo last change" would undo: the last transaction not undone yet,
// or why nothing can be undone (none kept, or a game file changed outside our
// tools since our last write, which an undo would discard).
struct UndoOffer {
    bool possible = false;
    std::string why;             // when not possible
    layer::HistoryRecord last;   // when possible
};
UndoOffer LastUndoable(const GamePaths& paths);

// What a change of the history was, for the Undo button's tool tip: "the
// last install or removal", "the saving of the set NAME", "the adding of the
// package NAME", ...
std::string ChangeDescription(const layer::HistoryRecord& change);

// The message after an undo of `undone`: which entries it brought back to
// installed and which to not installed, by title where the table has them.
std::string UndoneMessage(const layer::HistoryRecord& undone, const EntryTable& table);

// The message shown when an entry's facility definition is missing.
std::string MissingFacilityMessage(const std::string& title, const std::string& facility);

}  // namespace quarvel

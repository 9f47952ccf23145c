// Install and remove of one entry: the checks, the FAC record and the engine
// call, with the outcome the window acts on. The window walks the selected
// items and moves an item only when the outcome is Moved.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "game_paths.h"
#include "status.h"
#include "transaction.h"

namespace quarvel {

// The engine calls the commands make; by default the engine's exported
// functions, in this process, and the engine's explanation of a shortfall.
struct EngineCalls {
    int (*addFac)(const char* gameFolder, const char* recordPath);
    int (*removeFac)(const char* gameFolder, const char* recordPath);
    // Why the engine did fewer steps than asked (the file and the cause);
    // none: the message gives the step count only.
    layer::Status (*explain)(std::string_view gameFolder, std::string_view recordPath) = nullptr;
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
layer::BatchResult ApplySelection(const GamePaths& paths, const std::vector<SceneryEntry>& entries,
                                  bool install, bool dryRun = false);

// Why an entry of a selection is refused before the engine is called (the
// window's message), or nothing when it may be handed on.
std::optional<std::string> RefusalMessage(const GamePaths& paths, const SceneryEntry& entry,
                                          bool install);

// The message shown when a selection's transaction failed: the titles, the
// reason, and that no game file was changed.
std::string SelectionFailureMessage(const std::vector<SceneryEntry>& entries,
                                    const layer::BatchResult& result, bool install);

// The message shown at the start when a game file changed outside our tools
// since our last change; nothing otherwise.
std::optional<std::string> DriftMessage(const GamePaths& paths);

// The message shown when an entry's facility definition is missing.
std::string MissingFacilityMessage(const std::string& title, const std::string& facility);

}  // namespace quarvel

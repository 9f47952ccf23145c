/*
 * Carries out installs and removals along two paths. InstallEntry and RemoveEntry handle one entry
 * through Run, which checks it, writes its record file, calls the engine and compares the steps
 * done with the steps expected. ApplySelection hands a whole list of entries to the engine as one
 * batch and needs no record file; RefusalMessage makes the same checks for that path beforehand.
 * The remaining functions build the texts shown to the user.
 */
#include "install_remove.h"

#include "entry_record.h"
#include "fac_diagnosis.h"
#include "layerengine/exports.h"
#include "platform/numbers.h"

namespace quarvel {

using layer::platform::FormatC;

EngineCalls DefaultEngineCalls() {
    return {&GSL_Add_FAC, &GSL_Remove_FAC, &layer::ExplainFacFailure};
}

// One step is the base, and each switch that is not zero adds its own. With both switches set an
// install expects 1 + 1 + 1 = 3 steps, while the removal of the same entry expects 1 + 2 + 1 = 4.
// Run compares these sums with the engine's return value, so they must follow any change in what
// the engine counts.
int ExpectedInstallSteps(const SceneryEntry& e) {
    return 1 + (e.quickCombat != 0 ? 1 : 0) + (e.globalLayer != 0 ? 1 : 0);
}

int ExpectedRemoveSteps(const SceneryEntry& e) {
    return 1 + (e.quickCombat != 0 ? 2 : 0) + (e.globalLayer != 0 ? 1 : 0);
}

std::string MissingFacilityMessage(const std::string& title, const std::string& facility) {
    return title + "\n\nThe facility used by this airbase (" + facility +
           ") is not installed in CFS3\n\nYou will need to install the required facility XML "
           "file and any accompanying\nfiles or edit it to use an existing facility before "
           "installing this airbase\n\nSee the provider of the scenery for installation "
           "details\n";
}

namespace {

enum class Kind { Install, Remove };

// The verb is the past participle ("installed" or "removed"), as it has to fit after "was not".
std::string ProblemMessage(const SceneryEntry& entry, const RecordProblem& problem,
                           const char* verb) {
    return entry.title + "\n\nThe value of " + problem.field + " (\"" + problem.value + "\") " +
           problem.reason + ".\n\nThe entry was not " + verb + "; no file was changed.\n";
}

// The order matters: the value checks and the facility test come before the record is written, and
// the engine is called last, so the three early returns leave the game files untouched and their
// messages can say so.
CommandResult Run(Kind kind, const GamePaths& paths, const std::string& recordPath,
                  const SceneryEntry& entry, const EngineCalls& engine) {
    CommandResult r;
    const char* verb = kind == Kind::Install ? "installed" : "removed";
    if (auto problem = CheckFacRecord(entry)) {
        r.outcome = Outcome::Refused;
        r.message = ProblemMessage(entry, *problem, verb);
        return r;
    }
    // A removal skips this test, so an entry can still be taken out after its facility file has
    // gone.
    if (kind == Kind::Install && !FileOpens(paths.FacilityDefinition(entry.facility))) {
        r.outcome = Outcome::MissingFacility;
        r.message = MissingFacilityMessage(entry.title, entry.facility);
        return r;
    }
    if (!WriteFacRecord(entry, recordPath)) {
        r.outcome = Outcome::RecordFailed;
        r.message = entry.title + "\n\nThe record file " + recordPath +
                    " could not be written.\n\nThe entry was not " + verb +
                    "; no game file was changed.\n";
        return r;
    }
    r.expected = kind == Kind::Install ? ExpectedInstallSteps(entry) : ExpectedRemoveSteps(entry);
    // Both engine functions have the same signature, so one call serves both directions.
    auto call = kind == Kind::Install ? engine.addFac : engine.removeFac;
    r.steps = call(paths.gameFolder.c_str(), recordPath.c_str());
    // Any difference counts as incomplete, more steps as well as fewer. The work already done is
    // not rolled back here, which is why the message speaks of a partly changed entry.
    if (r.steps != r.expected) {
        r.outcome = Outcome::Incomplete;
        // The explanation is optional: with a null pointer r.why keeps its default value.
        if (engine.explain) r.why = engine.explain(paths.gameFolder, recordPath);
        const std::string reason = r.why.ok() ? std::string() : "\n\n" + r.why.Message() + ".";
        r.message = entry.title + reason +
                    FormatC("\n\nOnly %d of the %d steps succeeded, so the entry may be "
                            "partly %s.\n\nIt stays in its list; press Refresh to see the state "
                            "of the CFS3 Global Layer.\n",
                            r.steps, r.expected, verb);
        return r;
    }
    r.outcome = Outcome::Moved;
    return r;
}

}  // namespace

CommandResult InstallEntry(const GamePaths& paths, const std::string& recordPath,
                           const SceneryEntry& entry, const EngineCalls& engine) {
    return Run(Kind::Install, paths, recordPath, entry, engine);
}

CommandResult RemoveEntry(const GamePaths& paths, const std::string& recordPath,
                          const SceneryEntry& entry, const EngineCalls& engine) {
    return Run(Kind::Remove, paths, recordPath, entry, engine);
}

// Copies the values as they are; turning them into what the engine's transaction takes is left to
// ChangeFromRecord.
layer::LayerChange ToLayerChange(const SceneryEntry& e, bool install) {
    layer::FacRecordValues v;
    v.country = e.country;
    v.town = e.town;
    v.name = e.name;
    v.id = e.id;
    v.facility = e.facility;
    v.theatre = e.theatre;
    v.quickCombatSwitch = e.quickCombat;
    v.globalLayerSwitch = e.globalLayer;
    v.latitude = e.latitude;
    v.longitude = e.longitude;
    v.elevationFeet = e.elevation;
    v.heading = e.heading;
    return layer::ChangeFromRecord(
        v, install ? layer::LayerChange::Kind::Install : layer::LayerChange::Kind::Remove);
}

// Makes the two checks of Run in the same order and with the same texts, but writes nothing and
// calls no engine function.
std::optional<std::string> RefusalMessage(const GamePaths& paths, const SceneryEntry& entry,
                                          bool install) {
    if (auto problem = CheckFacRecord(entry))
        return ProblemMessage(entry, *problem, install ? "installed" : "removed");
    if (install && !FileOpens(paths.FacilityDefinition(entry.facility)))
        return MissingFacilityMessage(entry.title, entry.facility);
    return std::nullopt;
}

// The titles come first, one per line, then the common reason, then one line for each refusal. The
// closing sentence holds because the batch is applied as a whole or not at all.
std::string SelectionFailureMessage(const std::vector<SceneryEntry>& entries,
                                    const layer::BatchResult& result, bool install) {
    std::string text;
    for (const SceneryEntry& e : entries) text += e.title + "\n";
    text += std::string("\nNone of these was ") + (install ? "installed" : "removed") + ": " +
            result.status.Message() + ".\n";
    for (const layer::Status& refusal : result.refusals) text += "\n" + refusal.Message();
    return text + "\n\nThe game files are as they were.\n";
}

// An empty list of changed files gives no message, so the caller can show whatever it gets.
std::optional<std::string> DriftMessage(const GamePaths& paths) {
    const layer::DriftReport drift = layer::CheckDrift(paths.gameFolder);
    if (drift.changed.empty()) return std::nullopt;
    std::string text = "These game files changed outside Quarvel and cfs3-layer since their last "
                       "change:\n\n";
    for (const std::string& file : drift.changed) text += "    " + file + "\n";
    return text + "\nAnother installer or a hand edit may have changed them. Installs and removals "
                  "still work on the files as they are now; 'cfs3-layer undo' will not undo over "
                  "this change without --force.\n";
}

// The batch keeps the order of the entries. With dryRun set the same options go to RunBatch apart
// from that flag.
layer::BatchResult ApplySelection(const GamePaths& paths, const std::vector<SceneryEntry>& entries,
                                  bool install, bool dryRun) {
    std::vector<layer::LayerChange> batch;
    for (const SceneryEntry& e : entries) batch.push_back(ToLayerChange(e, install));
    layer::BatchOptions options;
    options.makeBackups = true;
    options.checkFacilities = true;
    options.dryRun = dryRun;
    return layer::RunBatch(paths.gameFolder, batch, options);
}

}  // namespace quarvel

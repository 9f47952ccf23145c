/*
 * Installs and removes entries, singly through the engine's calls or as one batch through
 * RunBatch, and words the results for the user. A single entry passes the checks of its values, of
 * the layer index and, for an install, of its facility before its record is written and the engine
 * called; the number of steps the engine reports then decides the outcome. CheckEntry and
 * RefusalMessage make the same checks in the same order without calling the engine. The last part
 * reports progress, outside changes to the game files and what an undo would take back.
 */
#include "core/install_remove.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "core/default_harvest.h"
#include "core/entry_record.h"
#include "layer/exported.h"
#include "layer/journal.h"
#include "layer/layer_index.h"
#include "layerengine/exports.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace quarvel {

using layer::platform::FormatC;

EngineCalls DefaultEngineCalls() {
    // Both the plain calls and those that return a reason are handed over; Run takes the latter
    // whenever they are set.
    return {&GSL_Add_FAC, &GSL_Remove_FAC, nullptr, &layer::exported::AddFac, &layer::exported::RemoveFac};
}

// Run compares this with the engine's count, so both have to count alike. One step is due for any
// entry and one more for each of the two flags: an entry with both gives 3.
int ExpectedInstallSteps(const SceneryEntry& e) {
    return 1 + (e.quickCombat != 0 ? 1 : 0) + (e.globalLayer != 0 ? 1 : 0);
}

// Quick combat counts two steps here but one in an install, so an entry with both flags gives 1 +
// 2 + 1 = 4.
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

// Run calls this ahead of its definition. The declaration has to stay outside the unnamed
// namespace, or it would declare a different function from the one defined below.
std::optional<std::string> IndexClashMessage(const GamePaths& paths, const SceneryEntry& entry,
                                             bool install);

namespace {

enum class Kind { Install, Remove };


// `verb` follows "was not", so it has to be a form such as "installed".
std::string ProblemMessage(const SceneryEntry& entry, const RecordProblem& problem,
                           const char* verb) {
    return entry.title + "\n\nThe value of " + problem.field + " (\"" + problem.value + "\") " +
           problem.reason + ".\n\nThe entry was not " + verb + "; no file was changed.\n";
}

// Refusals and a failed record return before the engine is called. Moved is the outcome only when
// the engine's count equals the expected one.
CommandResult Run(Kind kind, const GamePaths& paths, const std::string& recordPath,
                  const SceneryEntry& entry, const EngineCalls& engine) {
    CommandResult r;
    const char* verb = kind == Kind::Install ? "installed" : "removed";
    // Runs before the checks, so even a refused entry clears what killed runs left behind.
    RemoveStaleTemporaries(paths);
    if (auto problem = CheckFacRecord(entry)) {
        r.outcome = Outcome::Refused;
        r.message = ProblemMessage(entry, *problem, verb);
        return r;
    }
    if (auto clash = IndexClashMessage(paths, entry, kind == Kind::Install)) {
        r.outcome = Outcome::Refused;
        r.message = *clash;
        return r;
    }
    // The facility's name becomes part of a path here, which relies on CheckFacRecord having
    // refused separators and "..". A removal goes ahead without the facility's file.
    if (kind == Kind::Install && !FileOpens(paths.FacilityDefinition(entry.facility))) {
        r.outcome = Outcome::MissingFacility;
        r.message = MissingFacilityMessage(entry.title, entry.facility);
        return r;
    }
    // Written only after the checks, since the engine reads the entry from this file and not from
    // `entry`.
    if (!WriteFacRecord(entry, recordPath)) {
        r.outcome = Outcome::RecordFailed;
        r.message = entry.title + "\n\nThe record file " + recordPath +
                    " could not be written.\n\nThe entry was not " + verb +
                    "; no game file was changed.\n";
        return r;
    }
    r.expected = kind == Kind::Install ? ExpectedInstallSteps(entry) : ExpectedRemoveSteps(entry);
    // The calls with a reason return the count and the status together. When the one needed is not
    // set, the plain call gives the count alone, and explain, if set, is asked for the reason
    // afterwards.
    auto withReason = kind == Kind::Install ? engine.addFacWithReason : engine.removeFacWithReason;
    if (withReason) {
        layer::Counted done = withReason(paths.gameFolder.c_str(), recordPath.c_str());
        r.steps = done.value;
        r.why = std::move(done.status);
    } else {
        auto call = kind == Kind::Install ? engine.addFac : engine.removeFac;
        r.steps = call(paths.gameFolder.c_str(), recordPath.c_str());
    }
    // Any other count is incomplete, a higher one as well as a lower one.
    if (r.steps != r.expected) {
        r.outcome = Outcome::Incomplete;
        if (!withReason && engine.explain) r.why = engine.explain(paths.gameFolder, recordPath);
        // An ok status has no reason to show, so the message goes straight on to the count of
        // steps.
        const std::string reason = r.why.ok() ? std::string() : "\n\n" + r.why.Message() + ".";
        // The text says that the entry stays in its list, so a caller may move it only on
        // Outcome::Moved.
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

layer::LayerChange ToLayerChange(const SceneryEntry& e, bool install) {
    return layer::ChangeFromRecord(
        e, install ? layer::LayerChange::Kind::Install : layer::LayerChange::Kind::Remove);
}

// The rows are taken once, at construction, so one object can answer for many entries.
LayerIndexPositions::LayerIndexPositions(const GamePaths& paths) : rows_(LayerIndexRows::Read(paths)) {}

// Shares rows that the caller already has and keeps them alive as long as this object lives.
LayerIndexPositions::LayerIndexPositions(std::shared_ptr<const LayerIndexRows> rows) : rows_(std::move(rows)) {}

// A row within a thousandth of a degree of the entry is the entry's own.
std::optional<std::string> LayerIndexPositions::RowElsewhere(const SceneryEntry& entry) const {
    // An entry that does not go into the layer index has no row there to clash with.
    if (entry.globalLayer == 0) return std::nullopt;
    // An ID can stand in several rows; they are followed one after another until kNone, and the
    // first one elsewhere is returned.
    for (std::uint32_t r = rows_->FirstOf(entry.id); r != LayerIndexRows::kNone; r = rows_->NextOfId(r)) {
        if (!rows_->Owned(r)) continue;
        const std::string_view line = rows_->Line(r);
        // The two fields are parsed for the comparison, but returned as they stand in the row, so
        // the user can find them in the file.
        const std::string_view lat = layer::RowField(line, 3), lon = layer::RowField(line, 4);
        const double a = ParseDmsCoordinate(lat), b = ParseDmsCoordinate(lon);
        // Both coordinates have to agree. For an entry at latitude 50.0000, a row at 50.0005 is
        // near enough while one at 50.0020 is elsewhere, even with the same longitude. A NaN makes
        // the comparison false, so a row with such a coordinate counts as elsewhere.
        if (std::fabs(a - entry.latitude) <= 1e-3 && std::fabs(b - entry.longitude) <= 1e-3) continue;
        return std::string(lat) + ", " + std::string(lon);
    }
    return std::nullopt;
}

std::optional<std::string> IndexRowElsewhere(const GamePaths& paths, const SceneryEntry& entry) {
    // Tested here as well, so that an entry outside the layer index does not cause the rows to be
    // read.
    if (entry.globalLayer == 0) return std::nullopt;
    return LayerIndexPositions(paths).RowElsewhere(entry);
}

namespace {

std::string ClashMessage(const SceneryEntry& entry, const std::string& clash, bool install) {
    return entry.title + "\n\nThe layer index holds a row of the ID " + entry.id + " at another place (" +
           clash + "): it belongs to another airbase, such as one of the game's own.\n\nThe entry was not " +
           (install ? "installed" : "removed") + "; no file was changed.\n";
}

}  // namespace

std::optional<std::string> IndexClashMessage(const GamePaths& paths, const SceneryEntry& entry,
                                             bool install) {
    auto clash = IndexRowElsewhere(paths, entry);
    if (!clash) return std::nullopt;
    return ClashMessage(entry, *clash, install);
}

// Returns the first refusal, in the order value, row elsewhere, missing facility. `index` and
// `facilityOpens` may be null and only save work: without the first the index rows are read for
// this call, without the second the facility's file is tried each time. Pass both when checking a
// whole list.
std::optional<EntryRefusal> CheckEntry(const GamePaths& paths, const SceneryEntry& entry, bool install,
                                       const LayerIndexPositions* index,
                                       std::unordered_map<std::string, bool>* facilityOpens) {
    if (auto problem = CheckFacRecord(entry)) return EntryRefusal{EntryRefusal::Kind::Value, *problem, {}};
    auto clash = index ? index->RowElsewhere(entry) : IndexRowElsewhere(paths, entry);
    if (clash) return EntryRefusal{EntryRefusal::Kind::RowElsewhere, {}, *clash};
    auto opens = [&] {
        if (!facilityOpens) return FileOpens(paths.FacilityDefinition(entry.facility));
        // try_emplace adds a false only for a name not seen yet, and `added` tells that the file
        // still has to be tried. The result is then stored in the map, so ten entries with one
        // facility open its file once.
        const auto [known, added] = facilityOpens->try_emplace(entry.facility, false);
        if (added) known->second = FileOpens(paths.FacilityDefinition(entry.facility));
        return known->second;
    };
    // The file is tried for an install only, and only after the other checks have passed.
    if (install && !opens()) return EntryRefusal{EntryRefusal::Kind::MissingFacility, {}, {}};
    return std::nullopt;
}

std::optional<std::string> RefusalMessage(const GamePaths& paths, const SceneryEntry& entry,
                                          bool install, const LayerIndexPositions* index) {
    const auto refusal = CheckEntry(paths, entry, install, index);
    if (!refusal) return std::nullopt;
    switch (refusal->kind) {
    case EntryRefusal::Kind::Value:
        return ProblemMessage(entry, refusal->problem, install ? "installed" : "removed");
    case EntryRefusal::Kind::RowElsewhere:
        return ClashMessage(entry, refusal->place, install);
    // Goes on to the return after the switch; the two kinds above have returned by then.
    case EntryRefusal::Kind::MissingFacility:
        break;
    }
    return MissingFacilityMessage(entry.title, entry.facility);
}

namespace {

std::string EntryOf(const layer::BatchProgress& p) {
    return "entry " + std::to_string(p.entry) + " of " + std::to_string(p.entries);
}

}  // namespace

std::string ProgressStatus(bool install, const layer::BatchProgress& p) {
    // An empty file name means that entries are still being worked through; a name means that this
    // file is being written.
    return std::string(install ? "Installing: " : "Removing: ") +
           (p.file.empty() ? EntryOf(p) : "writing " + p.file);
}

std::string ProgressSign(const layer::BatchProgress& p) {
    if (p.file.empty()) return EntryOf(p);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // shown. "global_layer/gsl.lib" becomes "gsl.lib", and "qclocations.xml" stays as it is.
    return "writing\n" + p.file.substr(p.file.find_last_of('/') + 1);
}

// The text says that none of the entries went through and that the game files are unchanged, so it
// fits only a batch that ended without a change.
std::string SelectionFailureMessage(const std::vector<SceneryEntry>& entries,
                                    const layer::BatchResult& result, bool install) {
    std::string text;
    for (const SceneryEntry& e : entries) text += e.title + "\n";
    text += std::string("\nNone of these was ") + (install ? "installed" : "removed") + ": " +
            result.status.Message() + ".\n";
    for (const layer::Status& refusal : result.refusals) text += "\n" + refusal.Message();
    return text + "\n\nThe game files are as they were.\n";
}

std::optional<std::string> DriftMessage(const GamePaths& paths) {
    const layer::DriftReport drift = layer::CheckDrift(paths.gameFolder);
    // No changed file means nothing to tell. The message only informs; nothing here stops an
    // install or a removal.
    if (drift.changed.empty()) return std::nullopt;
    std::string text = "These game files changed outside Quarvel and cfs3-layer since their last "
                       "change:\n\n";
    for (const std::string& file : drift.changed) text += "    " + file + "\n";
    return text + "\nAnother installer or a hand edit may have changed them. Installs and removals "
                  "still work on the files as they are now; 'cfs3-layer undo' will not undo over "
                  "this change without --force.\n";
}

// On return either `last` holds the change to undo or `why` tells the reason there is none.
// Outside changes are looked at first, because they rule out an undo whatever the history holds.
UndoOffer LastUndoable(const GamePaths& paths) {
    UndoOffer offer;
    const layer::DriftReport drift = layer::CheckDrift(paths.gameFolder);
    if (!drift.changed.empty()) {
        offer.why = "Nothing can be undone: ";
        for (std::size_t i = 0; i < drift.changed.size(); ++i)
            offer.why += (i ? ", " : "") + drift.changed[i];
        offer.why += " changed outside Quarvel and cfs3-layer since their last change, and an undo "
                     "would discard that change.";
        return offer;
    }
    // As undo walks the history: from the newest record back to the last
    // transaction not undone yet; a damaged record on the way stops it.
    const std::vector<layer::HistoryRecord> history = layer::ReadHistory(paths.gameFolder);
    for (auto r = history.rbegin(); r != history.rend(); ++r) {
        if (r->damaged) {
            offer.why = "Nothing can be undone: the record of change " + std::to_string(r->number) +
                        " is damaged (" + r->problem + ").";
            return offer;
        }
        // Undo records and changes already undone are passed over. With changes 1 and 2, and 3 as
        // the undo of 2, the walk skips 3 and 2 and offers 1.
        if (r->kind != "undo" && !r->undone) {
            offer.last = *r;
            break;
        }
    }
    // The number is still 0 when the walk found no change, so 0 stands for "none" here.
    offer.possible = offer.last.number != 0;
    if (!offer.possible) offer.why = "Nothing to undo: no change of ours is kept.";
    return offer;
}

std::string ChangeDescription(const layer::HistoryRecord& change) {
    // The set's or package's name, from the file of it that the change wrote or removed.
    auto named = [&change](std::string_view folder, std::string_view extension) {
        // The file has to lie directly in the folder and have a name before its extension:
        // "Quarvel/Sets/Alps.set" gives "Alps", while "Quarvel/Sets/old/Alps.set" and
        // "Quarvel/Sets/.set" give nothing. The size is tested first so that the subtractions
        // after it cannot wrap.
        for (const layer::FileVersion& v : change.files) {
            const std::string_view file = v.file;
            if (file.size() > folder.size() + extension.size() && file.substr(0, folder.size()) == folder &&
                file.substr(file.size() - extension.size()) == extension &&
                file.find('/', folder.size()) == std::string_view::npos)
                return std::string(file.substr(folder.size(), file.size() - folder.size() - extension.size()));
        }
        return std::string();
    };
    const std::pair<const char*, const char*> kinds[] = {
        {"set-save", "the saving of the set"},        {"set-delete", "the deleting of the set"},
        {"package-add", "the adding of the package"}, {"package-remove", "the removing of the package"},
    };
    // A kind that is not in the table gets one of the two general phrases at the end.
    for (const auto& [kind, text] : kinds) {
        if (change.kind != kind) continue;
        // rfind from position 0 can match only at the very start, so this is a test for the
        // prefix.
        const bool set = change.kind.rfind("set-", 0) == 0;
        const std::string name = set ? named("Quarvel/Sets/", ".set") : named("Quarvel/Packages/", ".package");
        // Without a matching file among the change's files the phrase stands alone, with no empty
        // quotes after it.
        return name.empty() ? std::string(text) : std::string(text) + " \"" + name + "\"";
    }
    if (change.kind == "set-apply") return "the applying of a set";
    return "the last install or removal";
}

std::string UndoneMessage(const layer::HistoryRecord& undone, const EntryTable& table) {
    auto titles = [&table](const std::vector<std::string>& ids) {
        std::string text;
        for (const std::string& id : ids) {
            // An ID that is not in the table is shown itself. The loop runs through all rows, so
            // if several share the ID the last one's title is shown.
            std::string shown = id;
            for (const SceneryEntry& e : table.Rows())
                if (e.id == id) shown = e.title;
            text += "    " + shown + "\n";
        }
        return text;
    };
    std::string text = "The last change is undone; the game files are as before it.\n";
    // The undo takes out what the change installed and puts back what it removed.
    if (!undone.removed.empty()) text += "\nInstalled again:\n" + titles(undone.removed);
    if (!undone.installed.empty()) text += "\nNo longer installed:\n" + titles(undone.installed);
    // Files besides the three game files (sets, packages' files) it put back.
    std::string others;
    // The game files come first in `files`, one for each role, so the others start at kRoles. A
    // change with no further files skips the loop.
    for (std::size_t k = layer::journal::kRoles; k < undone.files.size(); ++k)
        if (undone.files[k].changed) others += "    " + undone.files[k].file + "\n";
    if (!others.empty()) text += "\nFiles put back as they were:\n" + others;
    return text;
}

// The selection goes to RunBatch as one batch, in the order given, where InstallEntry and
// RemoveEntry make one engine call for one entry. `install` holds for the whole selection, so
// installs and removals cannot be mixed in one call.
layer::BatchResult ApplySelection(const GamePaths& paths, const std::vector<SceneryEntry>& entries,
                                  bool install, bool dryRun,
                                  const std::function<void(const layer::BatchProgress&)>& progress) {
    std::vector<layer::LayerChange> batch;
    for (const SceneryEntry& e : entries) batch.push_back(ToLayerChange(e, install));
    layer::BatchOptions options;
    options.makeBackups = true;
    options.checkFacilities = true;
    options.dryRun = dryRun;
    options.progress = progress;
    return layer::RunBatch(paths.gameFolder, batch, options);
}

}  // namespace quarvel

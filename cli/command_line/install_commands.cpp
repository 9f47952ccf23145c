// install and remove: entries of the catalogue handed to the engine as one
// transaction, or previewed.
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command_line/game_commands.h"
#include "command_line/site_commands.h"
#include "core/install_remove.h"
#include "core/refresh.h"
#include "core/sites.h"
#include "layer/transaction.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace cli {

using layer::platform::FormatC;
using layer::platform::ResolvePath;

namespace {

// One run of install or remove over the IDs of the command line: each entry
// is found, checked, then previewed (--dry-run) or handed to the engine.
class InstallOrRemoveRun {
public:
    InstallOrRemoveRun(Invocation& inv, const quarvel::GamePaths& paths, bool install)
        : inv_(inv), paths_(paths), install_(install), dryRun_(inv.Has("dry-run")) {
        {
            Ticker ticker(inv.console, "Reading the catalogue");
            quarvel::ReadCatalogue(paths_, {true, false}, table_);
        }
        // The layer index is read once, for every check of every ID.
        const auto layerIndex = quarvel::LayerIndexRows::Read(paths_);
        indexPositions_.emplace(layerIndex);
        if (install_)
            conflicts_.emplace(inv_, paths_, table_,
                               ConflictRadius(inv_).value_or(quarvel::kDefaultConflictRadiusKm), layerIndex);
    }

    int Run() {
        std::set<std::string> seen;
        for (const std::string& id : inv_.args) {
            if (!seen.insert(id).second) continue;  // each entry once
            const std::optional<std::size_t> row = FindEntry(id);
            if (!row || Refused(*row)) {
                ++failed_;
                continue;
            }
            selection_.push_back(table_.Row(*row));
        }
        if (failed_ > 0) {
            // One command is one transaction: a refused entry stops the others.
            if (!selection_.empty())
                inv_.Error(ShowPath(paths_.gameFolder) +
                           FormatC(": %d entr%s refused, so none of the others was %s either; no "
                                   "file changed",
                                   failed_, failed_ == 1 ? "y was" : "ies were",
                                   install_ ? "installed" : "removed"));
        } else if (!selection_.empty()) {
            Apply();
        }
        if (dryRun_) inv_.console.out << "Dry run: no file was changed.\n";
        return failed_ > 0 ? kFailure : kSuccess;
    }

private:
    const char* Done() const { return install_ ? "Installed" : "Removed"; }
    const char* NotDone() const { return install_ ? "not installed" : "not removed"; }

    // The row of the catalogue entry with `id` (the last one that carries it);
    // reports why there is none.
    std::optional<std::size_t> FindEntry(const std::string& id) {
        if (rowOfId_.empty())
            for (std::size_t r = 0; r < table_.Count(); ++r) rowOfId_[table_.Row(r).id] = r;
        if (const auto found = rowOfId_.find(id); found != rowOfId_.end()) return found->second;
        if (indexPositions_->HasRow(id))
            inv_.Error(ShowPath(paths_.catalogueFolder) + ": " + id +
                       " is none of its entries but a facility of the layer index (a default "
                       "airbase or target); " + (install_ ? "install" : "remove") +
                       " works on catalogue entries only");
        else
            inv_.Error(ShowPath(paths_.catalogueFolder) + ": no catalogue entry has the ID " + id);
        return std::nullopt;
    }

    // True (and the reason reported) when the entry is refused before any
    // file is touched: the core's checks (a value the record cannot carry, a
    // row of the ID elsewhere, a missing facility definition), a game file
    // that cannot be opened, a conflict with a site of the layer.
    bool Refused(std::size_t row) {
        const quarvel::SceneryEntry& e = table_.Row(row);
        if (const auto refusal = quarvel::CheckEntry(paths_, e, install_, &*indexPositions_, &facilityOpens_)) {
            using Kind = quarvel::EntryRefusal::Kind;
            switch (refusal->kind) {
            case Kind::Value:
                inv_.Error(ShowPath(paths_.catalogueFolder + "\\" + e.fileName) + ": " + Title(e) +
                           ": the value of " + refusal->problem.field + " (\"" + refusal->problem.value +
                           "\") " + refusal->problem.reason + "; " + NotDone() + ", no file changed");
                break;
            case Kind::RowElsewhere:
                inv_.Error(ShowPath(paths_.layerIndex) + ": holds a row of the ID " + e.id +
                           " at another place (" + refusal->place +
                           "): it belongs to another airbase, such as one of the game's own; " +
                           Title(e) + " " + NotDone() + ", no file changed");
                break;
            case Kind::MissingFacility:
                inv_.Error(ShowPath(paths_.FacilityDefinition(e.facility)) + ": missing, so " +
                           Title(e) + " cannot be installed: its facility " + e.facility +
                           " is not installed in CFS3");
                break;
            }
            return true;
        }
        // The files ChangedFiles names for the entry, each shown and asked once.
        std::string missing;
        auto check = [&](const std::string& gamePath) {
            auto [known, added] = gameFiles_.try_emplace(gamePath);
            if (added) {
                known->second.shown = Shown(gamePath);
                known->second.opens = layer::platform::InFile(ResolvePath(known->second.shown)).IsOpen();
            }
            if (!known->second.opens) missing = known->second.shown;
        };
        check(paths_.tileLibrary);
        if (e.quickCombat != 0) check(paths_.qcLocations);
        if (e.globalLayer != 0) check(paths_.layerIndex);
        if (!missing.empty()) {
            inv_.Error(missing + ": cannot be opened; " + Title(e) + " " + NotDone() +
                       ", no file changed");
            return true;
        }
        return conflicts_ && conflicts_->Refuses(e);
    }

    // The game file an engine report line names ("global_layer/gsl.lib: ...").
    std::string ReportedFile(const std::string& change) {
        const std::string file = change.substr(0, change.find(':'));
        if (file == "global_layer/gsl.lib") return Shown(paths_.tileLibrary);
        if (file == "global_layer/global_layer.csv") return Shown(paths_.layerIndex);
        return Shown(paths_.qcLocations);
    }

    // ShowPath of a game file, found once.
    const std::string& Shown(const std::string& gamePath) {
        auto [known, added] = shown_.try_emplace(gamePath);
        if (added) known->second = ShowPath(gamePath);
        return known->second;
    }

    // The whole selection as one transaction, and what it changed entry by
    // entry; a dry run is the engine's plan of that transaction, not written.
    void Apply() {
        // The checks are done: the layer index read for them goes, and the
        // engine's own reading of it takes its memory.
        conflicts_.reset();
        indexPositions_.reset();
        layer::BatchResult result;
        {
            Ticker ticker(inv_.console, dryRun_ ? "Planning" : install_ ? "Installing" : "Removing");
            result = quarvel::ApplySelection(paths_, selection_, install_, dryRun_);
        }
        for (const layer::Status& refusal : result.refusals) inv_.Error(refusal.Message());
        if (!result.status.ok()) {
            inv_.Error(result.status.Message());
            ++failed_;
            return;
        }
        std::ostream& out = inv_.console.out;
        for (std::size_t i = 0; i < result.entries.size() && i < selection_.size(); ++i) {
            const layer::ChangeReport& report = result.entries[i];
            const quarvel::SceneryEntry& e = selection_[i];
            if (report.changes.empty()) {
                inv_.Error(ShowPath(paths_.gameFolder) + ": " + Title(e) + " is " +
                           (install_ ? "installed already" : "not installed") +
                           " (all three files checked); nothing done");
                ++failed_;
                continue;
            }
            std::vector<std::string> files;
            for (const std::string& change : report.changes) {
                const std::string file = ReportedFile(change);
                if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
            }
            out << (dryRun_ ? install_ ? "Would install" : "Would remove" : Done()) << ' ' << Title(e)
                << (dryRun_ ? ": would change " : ": changed ") << Join(files, ", ") << '\n';
            for (const std::string& change : report.changes) out << "  " << change << '\n';
        }
        if (result.number > 0 && !dryRun_) {
            quarvel::ClearReadOnly(paths_);
            out << FormatC("Transaction %d: ", result.number) << Join(result.changedFiles, ", ")
                << " replaced together; '" << kProgram << " undo' takes it back.\n";
        }
    }

    Invocation& inv_;
    const quarvel::GamePaths& paths_;
    const bool install_, dryRun_;
    std::optional<InstallConflictCheck> conflicts_;
    quarvel::EntryTable table_;
    std::optional<quarvel::LayerIndexPositions> indexPositions_;  // read once for all the IDs
    struct GameFile {
        std::string shown;  // as messages name it
        bool opens = false;
    };
    std::map<std::string, GameFile> gameFiles_;  // by game path, asked once each
    std::unordered_map<std::string, bool> facilityOpens_;  // asked once per facility
    std::map<std::string, std::string> shown_;  // game path -> ShowPath
    std::unordered_map<std::string_view, std::size_t> rowOfId_;  // the last row of each ID
    std::vector<quarvel::SceneryEntry> selection_;
    int failed_ = 0;
};

}  // namespace

int RunInstallOrRemove(Invocation& inv, bool install) {
    if (install && !ConflictRadius(inv)) return kUsage;
    if (inv.Has("dry-run")) {  // reads only
        auto folder = GameFolderToRead(inv);
        if (!folder) return kFailure;
        return InstallOrRemoveRun(inv, folder->paths, install).Run();
    }
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    return InstallOrRemoveRun(inv, *paths, install).Run();
}

}  // namespace cli

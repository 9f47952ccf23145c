// The commands on a game folder: status, list, install, remove, verify,
// backup and restore. They do what the window does, with the same core.
#include <algorithm>
#include <map>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <system_error>
#include <unordered_set>

#include "command_line/catalogue_view.h"
#include "command_line/commands.h"
#include "command_line/output.h"
#include "command_line/site_commands.h"
#include "command_line/verify.h"
#include "core/entry_filter.h"
#include "core/entry_record.h"
#include "core/game_finder.h"
#include "core/game_paths.h"
#include "core/install_remove.h"
#include "core/installed.h"
#include "core/refresh.h"
#include "layer/fac_diagnosis.h"
#include "layer/facility_record.h"
#include "layer/gob_tile.h"
#include "layer/layer_index.h"
#include "layer/qc_locations.h"
#include "layer/text_fields.h"
#include "layer/tile_library.h"
#include "layer/transaction.h"
#include "platform/engine_lock.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace cli {

namespace fs = std::filesystem;
using layer::platform::FormatC;
using layer::platform::ResolvePath;
using layer::platform::EqualsNoCase;

namespace {

// The folder of --game-folder, else the current folder; reported, and nothing
// returned, when it is no folder.
std::optional<std::string> GivenFolder(const Invocation& inv) {
    // An absent option and one given with an empty value both come out as an empty string here, so
    // either way the current folder is used.
    std::string folder = inv.Value("game-folder").value_or("");
    if (folder.empty()) {
        std::error_code ec;
        // The overload with an error code reports a failure through ec instead of throwing, which
        // is why ec is looked at before folder is used for anything.
        folder = fs::current_path(ec).string();
        if (ec) {
            inv.Error("the current folder cannot be read: " + ec.message());
            return std::nullopt;
        }
    }
    std::error_code ec;
    // With the error code given, a path that cannot be examined also yields false, so an
    // unreachable folder gets the same message as one that does not exist.
    if (!fs::is_directory(ResolvePath(folder), ec)) {
        inv.Error(folder + ": no such folder (give the game folder with --game-folder)");
        return std::nullopt;
    }
    // The folder goes back as the user typed it. The resolved form serves only the test above, and
    // the callers hand the typed one to GamePaths::From.
    return folder;
}

}  // namespace

// The way in for commands that may write: install, remove, backup, restore, undo and history with
// --keep. Recovery has to come before the command's own work, because that work would otherwise
// start from files an interrupted change had left half replaced. The reading commands use
// GameFolderToRead instead, which does not recover.
std::optional<quarvel::GamePaths> GameFolder(const Invocation& inv) {
    const auto folder = GivenFolder(inv);
    if (!folder) return std::nullopt;
    quarvel::GamePaths paths = quarvel::GamePaths::From("", *folder);
    // A change another program of ours left unfinished is completed or rolled
    // back before anything else. A folder where our records cannot be made
    // holds none to finish.
    const layer::Status recovered = layer::Recover(paths.gameFolder);
    // Any failure other than ReadOnly stops the command here, before the clean-up and before the
    // caller gets paths to work on.
    if (!recovered.ok() && recovered.code() != layer::ErrorCode::ReadOnly) {
        inv.Error(recovered.Message());
        return std::nullopt;
    }
    // What a killed writer of ours left beside the game files goes too.
    quarvel::RemoveStaleTemporaries(paths);
    return paths;
}

// The way in for commands that only read: status, list, verify, history without --keep, and dry
// runs. It does not call Recover; it opens a FolderReader and returns it with the paths, so the
// caller must keep the whole result alive for as long as it reads.
std::optional<FolderToRead> GameFolderToRead(const Invocation& inv) {
    const auto folder = GivenFolder(inv);
    if (!folder) return std::nullopt;
    // The paths are filled in first and the reader left null, because the reader is built from the
    // gameFolder held in this same object.
    FolderToRead read{quarvel::GamePaths::From("", *folder), nullptr};
    read.reader = std::make_unique<layer::FolderReader>(read.paths.gameFolder);
    // A reader that could not be set up ends the command with its own status message, so a
    // returned FolderToRead has a reader that was Ok.
    if (!read.reader->Ok()) {
        inv.Error(read.reader->status().Message());
        return std::nullopt;
    }
    // What a killed writer of ours left beside the game files goes, where the
    // folder lets it (a reader creates nothing; a failed removal is no error).
    quarvel::RemoveStaleTemporaries(read.paths);
    return read;
}

namespace {

// ------------------------------------------------------------ shared pieces

// One line on the game files since our last write.
std::string DriftLine(const layer::DriftReport& d) {
    // This test must come first: with no recorded change there is nothing to compare with, and an
    // empty list of changed files would then be worded as if all were unchanged.
    if (!d.known) return "no change of ours is recorded for this folder yet";
    if (d.changed.empty()) return "as our last change left them";
    std::string files;
    // The separator goes in only once something is there, so two names give "a, b" and one name
    // gives just "a".
    for (const std::string& f : d.changed) files += (files.empty() ? "" : ", ") + f;
    return files + " changed outside our tools since our last change";
}


// A title of Lympne with the ID 1234 reads "Lympne" (1234), quotes included; the messages of
// install and remove name entries this way.
std::string Title(const quarvel::SceneryEntry& e) { return "\"" + e.title + "\" (" + e.id + ")"; }

// The same word goes into the JSON field "check" and into the summary lines of list and status, so
// a change here changes what scripts read.
const char* CheckName(bool full) { return full ? "full" : "quick"; }

// The files the engine changes for an entry, as messages name them.
std::vector<std::string> ChangedFiles(const quarvel::GamePaths& paths,
                                      const quarvel::SceneryEntry& e) {
    // The tile library is in the list for any entry; the other two files depend on the entry's own
    // fields. An entry with quickCombat 1 and globalLayer 0 gives the tile library and the
    // quick-combat list, and Refused then does not ask whether the layer index opens.
    std::vector<std::string> files{ShowPath(paths.tileLibrary)};
    if (e.quickCombat != 0) files.push_back(ShowPath(paths.qcLocations));
    if (e.globalLayer != 0) files.push_back(ShowPath(paths.layerIndex));
    return files;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string s;
    // Whether a separator is due is judged by the text so far, not by position, so empty parts at
    // the front leave no separator behind: "", "a" and "b" joined with ", " give "a, b".
    for (const std::string& p : parts) s += (s.empty() ? "" : separator) + p;
    return s;
}

const std::vector<OptionSpec>& ViewOptionSpecs() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A command that wants further options has to add them to a copy, as list does with
    // --ids.
    static const std::vector<OptionSpec> options = {
        GameFolderOption(),
        {"full", "", "decide installed entries from the tile library (the window's full check) "
                     "instead of the layer index (its quick check)"},
        {"no-large-collections", "",
         "leave out catalogue files of more than ten bases (\"Include large collections\" off)"},
        {"default-airbases", "", "also list the game's own airbases (\"Include default airbases\")"},
        {"default-targets", "", "also list the game's own targets (\"Include default targets\")"},
        {"installed", "", "list only installed entries"},
        {"not-installed", "", "list only entries that are not installed"},
        JsonOption()};
    return options;
}

ViewOptions ViewFrom(const Invocation& inv) {
    ViewOptions v;
    // The only switch that is turned round: the option names what to leave out, while the field
    // says what to include. Without any option, large collections are in and the game's own
    // airbases and targets are out.
    v.largeCollections = !inv.Has("no-large-collections");
    v.defaultAirbases = inv.Has("default-airbases");
    v.defaultTargets = inv.Has("default-targets");
    v.full = inv.Has("full");
    return v;
}

// The entries that pass the filters, in the order of the window's lists.
std::vector<ViewEntry> Filtered(const Invocation& inv, const quarvel::GamePaths& paths) {
    std::vector<ViewEntry> all;
    {
        // The inner block ends the ticker's life as soon as the entries are read, before the
        // caller prints its result.
        Ticker ticker(inv.console, inv.Has("full") ? "Checking the tile library"
                                                   : "Reading the catalogue");
        all = ReadEntries(paths, ViewFrom(inv));
    }
    // Only the first argument is used as the filter text; without one the filter is built from an
    // empty string.
    const quarvel::EntryFilter filter(inv.args.empty() ? std::string() : inv.args[0]);
    std::vector<ViewEntry> shown;
    // An entry must pass all three tests to be shown. The ones kept are moved out of the list,
    // which is not used again after this loop.
    for (ViewEntry& v : all) {
        if (inv.Has("installed") && !v.installed) continue;
        if (inv.Has("not-installed") && v.installed) continue;
        if (!filter.Keeps(v.entry)) continue;
        shown.push_back(std::move(v));
    }
    // The stable sort leaves entries that TitleBefore does not tell apart in the order they were
    // read, so the same folder lists the same way on each run.
    std::stable_sort(shown.begin(), shown.end(), [](const ViewEntry& a, const ViewEntry& b) {
        return quarvel::TitleBefore(a.entry, b.entry);
    });
    return shown;
}

// Writes one complete object into whatever the caller has open; RunList calls it between
// BeginArray and EndArray. The field names are what scripts see, and some differ from the members
// they come from, such as "elevation" for elevationFeet and "file" for fileName.
void EntryJson(Json& j, const ViewEntry& v) {
    const quarvel::SceneryEntry& e = v.entry;
    j.BeginObject()
        .Field("id", e.id)
        .Field("title", e.title)
        .Field("installed", v.installed)
        .Field("default", v.isDefault)
        .Field("country", e.country)
        .Field("town", e.town)
        .Field("name", e.name)
        .Field("facility", e.facility)
        .Field("latitude", e.latitude)
        .Field("longitude", e.longitude)
        .Field("elevation", e.elevationFeet)
        .Field("heading", e.heading)
        .Field("quickCombat", e.quickCombat)
        .Field("globalLayer", e.globalLayer)
        .Field("theatre", e.theatre)
        .Field("file", e.fileName)
        .EndObject();
}

// -------------------------------------------------------------- status, list

// The game paths and the filtered entries that status and list show; nothing
// (with `status` set to the exit status) when the command line or the game
// folder is wrong.
struct Shown {
    FolderToRead folder;  // held for reading while the command runs
    std::vector<ViewEntry> entries;
};
// Shared first half of list and status: checks the options, opens the folder for reading, then
// reads and filters. The status is written only when nothing is returned, so the callers start it
// at kSuccess and hand it back only in that case.
std::optional<Shown> ShownEntries(Invocation& inv, int& status) {
    // Together the two options would filter out each entry and show an empty list that looks like
    // a real answer, so the pair is refused before the folder is touched.
    if (inv.Has("installed") && inv.Has("not-installed")) {
        status = inv.UsageError("--installed and --not-installed exclude each other");
        return std::nullopt;
    }
    auto folder = GameFolderToRead(inv);
    if (!folder) {
        status = kFailure;
        return std::nullopt;
    }
    auto shown = Filtered(inv, folder->paths);
    // The filtering above had to be done first, since it reads the paths inside the folder object
    // that is moved away here. Moving the reader along keeps it open until the command has
    // finished printing.
    return Shown{std::move(*folder), std::move(shown)};
}

// Three forms of output from one filtered list: bare IDs, JSON, or an aligned table. The --ids
// test stands first, so it wins when --json is given as well.
int RunList(Invocation& inv) {
    int status = kSuccess;
    auto listed = ShownEntries(inv, status);
    if (!listed) return status;
    // Both references point into listed, so listed has to stay in scope until the last line is
    // written.
    const quarvel::GamePaths& paths = listed->folder.paths;
    const std::vector<ViewEntry>& shown = listed->entries;
    // Counts within the filtered list, so with a filter text or --not-installed the figure is
    // about the entries shown and not about the whole catalogue.
    const std::size_t installed =
        std::count_if(shown.begin(), shown.end(), [](const ViewEntry& v) { return v.installed; });
    std::ostream& out = inv.console.out;
    if (inv.Has("ids")) {
        for (const ViewEntry& v : shown) out << v.entry.id << '\n';
        return kSuccess;
    }
    if (inv.Has("json")) {
        Json j;
        j.BeginObject()
            .Field("gameFolder", paths.gameFolder)
            .Field("check", CheckName(inv.Has("full")))
            .Field("entryCount", shown.size())
            .Field("installedCount", installed)
            .Key("entries")
            .BeginArray();
        for (const ViewEntry& v : shown) EntryJson(j, v);
        j.EndArray().EndObject();
        out << j.Text() << '\n';
        return kSuccess;
    }
    // The widest ID sets the column, starting from 2. Each ID is then padded by the difference
    // plus two blanks: with a widest ID of 8 characters, one of 5 gets 8 - 5 + 2 = 5 blanks. As
    // the width is at least as large as any shown ID, the unsigned subtraction cannot wrap round.
    std::size_t idWidth = 2;
    for (const ViewEntry& v : shown) idWidth = std::max(idWidth, v.entry.id.size());
    for (const ViewEntry& v : shown) {
        // Both texts are 13 characters long, which keeps the ID column straight.
        const char* state = v.installed ? "installed    " : "not installed";
        out << state << "  " << v.entry.id << std::string(idWidth - v.entry.id.size() + 2, ' ')
            << v.entry.title << "  [" << v.entry.fileName << (v.isDefault ? ", default" : "")
            << "]\n";
    }
    out << FormatC("%zu entries, %zu installed (%s check)\n", shown.size(), installed,
                   CheckName(inv.Has("full")));
    return kSuccess;
}

// Collects everything first, the two lists, the files, the backups and the drift, and then prints
// it as JSON or as text, so both forms tell the same state.
int RunStatus(Invocation& inv) {
    int status = kSuccess;
    auto listed = ShownEntries(inv, status);
    if (!listed) return status;
    const quarvel::GamePaths& paths = listed->folder.paths;
    const std::vector<ViewEntry>& shown = listed->entries;
    std::vector<const ViewEntry*> left, right;
    // The conditional picks one of the two vectors itself, not a copy of it. The pointers stay
    // good because shown is not altered afterwards, and each list keeps the sorted order.
    for (const ViewEntry& v : shown) (v.installed ? left : right).push_back(&v);

    struct FileState {
        const char* role;
        std::string path;
        bool present;
    };
    // Present means that the file can be opened, so a file that exists but cannot be opened for
    // reading is shown as missing too.
    auto present = [](const std::string& p) { return layer::platform::InFile(ResolvePath(p)).IsOpen(); };
    // The first text of each row is printed as the label in the text form and as "role" in the
    // JSON.
    std::vector<FileState> files = {
        {"tile library", ShowPath(paths.tileLibrary), present(paths.tileLibrary)},
        {"layer index", ShowPath(paths.layerIndex), present(paths.layerIndex)},
        {"quick-combat list", ShowPath(paths.qcLocations), present(paths.qcLocations)}};
    std::vector<FileState> backups;
    for (const std::string* p :
         {&paths.tileLibraryBackup, &paths.layerIndexBackup, &paths.qcLocationsBackup})
        backups.push_back({"backup", ShowPath(*p), present(*p)});

    // Asked once, ahead of the choice of output: the text form turns it into a sentence with
    // DriftLine, while the JSON gives the known flag and the changed names separately.
    const layer::DriftReport drift = layer::CheckDrift(paths.gameFolder);
    std::ostream& out = inv.console.out;
    if (inv.Has("json")) {
        Json j;
        j.BeginObject()
            .Field("gameFolder", paths.gameFolder)
            .Field("check", CheckName(inv.Has("full")))
            .Key("files")
            .BeginArray();
        for (const FileState& f : files)
            j.BeginObject().Field("role", f.role).Field("path", f.path).Field("present", f.present).EndObject();
        // The backups go out without a role, unlike the files before them, since the role is the
        // same word for all three.
        j.EndArray().Key("backups").BeginArray();
        for (const FileState& f : backups)
            j.BeginObject().Field("path", f.path).Field("present", f.present).EndObject();
        j.EndArray().Key("drift").BeginObject().Field("known", drift.known).Key("changed").BeginArray();
        for (const std::string& f : drift.changed) j.String(f);
        j.EndArray().EndObject()
            .Field("entryCount", shown.size())
            .Field("installedCount", left.size())
            .Key("installed")
            .BeginArray();
        for (const ViewEntry* v : left) j.BeginObject().Field("id", v->entry.id).Field("title", v->entry.title).EndObject();
        j.EndArray().Key("notInstalled").BeginArray();
        for (const ViewEntry* v : right) j.BeginObject().Field("id", v->entry.id).Field("title", v->entry.title).EndObject();
        j.EndArray().EndObject();
        out << j.Text() << '\n';
        return kSuccess;
    }
    out << "Game folder " << ShowPath(paths.gameFolder) << '\n';
    for (const FileState& f : files)
        out << "  " << f.role << ": " << f.path << (f.present ? "" : " (missing)") << '\n';
    // Counts the backups that can be opened; the 3 in the text below stands for the three paths
    // put into backups above, and the two must change together.
    int made = 0;
    for (const FileState& f : backups) made += f.present ? 1 : 0;
    out << FormatC("  backups: %d of 3 in ", made) << ShowPath(paths.catalogueFolder + "\\Backup")
        << '\n';
    out << "  game files: " << DriftLine(drift) << '\n';
    out << "\nCurrently installed - " << left.size() << '\n';
    for (const ViewEntry* v : left) out << "  " << v->entry.title << '\n';
    out << "\nCurrently not installed - " << right.size() << '\n';
    for (const ViewEntry* v : right) out << "  " << v->entry.title << '\n';
    // Each shown entry went into exactly one of the two lists, so the second number is the sum of
    // both headings above.
    out << "\nCurrently installed - " << left.size() << " of " << shown.size() << " ("
        << CheckName(inv.Has("full")) << " check)\n";
    return kSuccess;
}

// --------------------------------------------------------- install, remove

// One run of install or remove over the IDs of the command line: each entry
// is found, checked, then previewed (--dry-run) or handed to the engine.
class InstallOrRemoveRun {
public:
    // The catalogue is read first, as the conflict check is built on the filled table. Only an
    // install gets a conflict check; for a removal conflicts_ stays empty and Refused skips that
    // question. RunInstallOrRemove has already turned away a bad radius, so the default after
    // value_or is only a fallback.
    InstallOrRemoveRun(Invocation& inv, const quarvel::GamePaths& paths, bool install)
        : inv_(inv), paths_(paths), install_(install), dryRun_(inv.Has("dry-run")) {
        {
            Ticker ticker(inv.console, "Reading the catalogue");
            quarvel::ReadCatalogue(paths_, {true, false}, table_);
        }
        indexPositions_.emplace(paths_);
        if (install_)
            conflicts_.emplace(inv_, paths_, table_,
                               ConflictRadius(inv_).value_or(quarvel::kDefaultConflictRadiusKm));
    }

    // Works in two passes. The first looks up and checks all the IDs without changing a file,
    // going on after a refusal so that one run reports every bad ID. The second, Apply, is reached
    // only when nothing was refused. Both add to failed_, which decides the exit status.
    int Run() {
        std::set<std::string> seen;
        for (const std::string& id : inv_.args) {
            if (!seen.insert(id).second) continue;  // each entry once
            const std::optional<std::size_t> row = FindEntry(id);
            // Refused needs a valid row, so the order of the two tests matters. Each of them has
            // reported its reason by the time it makes this condition true, hence only the count
            // is raised here.
            if (!row || Refused(*row)) {
                ++failed_;
                continue;
            }
            // The selection keeps its own entries in the order the IDs were given, with repeats
            // dropped; Apply relies on that order to match results to entries.
            selection_.push_back(table_.Row(*row));
        }
        // With three IDs of which one is refused, the message says that 1 entry was refused and
        // none of the others was installed. When all are refused there are no others to speak of,
        // and the single reports are enough.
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
        // Printed after refusals as well, since a dry run has changed nothing however it ended.
        if (dryRun_) inv_.console.out << "Dry run: no file was changed.\n";
        return failed_ > 0 ? kFailure : kSuccess;
    }

private:
    // Done and NotDone word the messages for both directions, so the checks and reports below need
    // only one version each.
    const char* Done() const { return install_ ? "Installed" : "Removed"; }
    const char* NotDone() const { return install_ ? "not installed" : "not removed"; }

    // The row of the catalogue entry with `id` (the last one that carries it);
    // reports why there is none.
    std::optional<std::size_t> FindEntry(const std::string& id) {
        // The row count serves as the mark for not found, as no row has that number. The loop goes
        // on to the end without a break, which is what makes the last of several equal IDs win.
        std::size_t row = table_.Count();
        for (std::size_t r = 0; r < table_.Count(); ++r)
            if (table_.Row(r).id == id) row = r;
        if (row != table_.Count()) return row;
        // The layer index is read only when an ID is missing from the catalogue, and then once for
        // the whole run. The separate flag is needed because an index without IDs leaves the set
        // empty, which would otherwise look like not read yet.
        if (!layerIdsRead_) {
            layerIds_ = quarvel::ReadLayerIndexIds(ResolvePath(paths_.layerIndex));
            layerIdsRead_ = true;
        }
        // The ID does exist in the game but has no catalogue entry to work from, so the user is
        // told that rather than that the ID is unknown.
        if (layerIds_.count(id))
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
        // The checks run from the entry itself outwards and stop at the first that fails, so one
        // refused entry gives one reason. A refusal leaves the entry out of the selection and
        // thereby stops Apply for the whole command.
        const quarvel::SceneryEntry& e = table_.Row(row);
        if (const auto refusal = quarvel::CheckEntry(paths_, e, install_, &*indexPositions_)) {
            using Kind = quarvel::EntryRefusal::Kind;
            // The switch only chooses the wording; the return after it refuses the entry whichever
            // kind it is.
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
        std::string missing;
        // Only the files this entry would change are asked about, so a missing quick-combat list
        // does not stop an entry whose quickCombat is 0.
        for (const std::string& file : ChangedFiles(paths_, e)) {
            auto [known, added] = gameFileOpens_.emplace(file, false);
            // The map entry is made with a provisional false, and only a newly added one is filled
            // by trying to open the file. For ten IDs the tile library is therefore opened here
            // once, and the other nine take the remembered answer.
            if (added) known->second = layer::platform::InFile(ResolvePath(file)).IsOpen();
            // Later files overwrite earlier ones, so with two files that cannot be opened the
            // message names the last of them.
            if (!known->second) missing = file;
        }
        if (!missing.empty()) {
            inv_.Error(missing + ": cannot be opened; " + Title(e) + " " + NotDone() +
                       ", no file changed");
            return true;
        }
        // For a removal conflicts_ is empty and the answer is false. For an install this comes
        // last, so the conflict check sees only entries that passed everything above.
        return conflicts_ && conflicts_->Refuses(e);
    }

    // The game file an engine report line names ("global_layer/gsl.lib: ...").
    std::string ReportedFile(const std::string& change) const {
        // Takes the text before the first colon: "global_layer/gsl.lib: ..." gives
        // "global_layer/gsl.lib". Without a colon the whole line is taken. A name that matches
        // neither comparison below is shown as the quick-combat list.
        const std::string file = change.substr(0, change.find(':'));
        if (file == "global_layer/gsl.lib") return ShowPath(paths_.tileLibrary);
        if (file == "global_layer/global_layer.csv") return ShowPath(paths_.layerIndex);
        return ShowPath(paths_.qcLocations);
    }

    // The whole selection as one transaction, and what it changed entry by
    // entry; a dry run is the engine's plan of that transaction, not written.
    void Apply() {
        // Run calls this only with a selection that is not empty and has no refusals. The engine
        // gets the whole selection in one call; what follows only reports, apart from the
        // ClearReadOnly at the end.
        layer::BatchResult result;
        {
            Ticker ticker(inv_.console, dryRun_ ? "Planning" : install_ ? "Installing" : "Removing");
            result = quarvel::ApplySelection(paths_, selection_, install_, dryRun_);
        }
        // The refusals of single entries are printed before the overall status, so the reasons
        // stand above the message that the whole failed.
        for (const layer::Status& refusal : result.refusals) inv_.Error(refusal.Message());
        if (!result.status.ok()) {
            inv_.Error(result.status.Message());
            // The transaction failed as a whole, so it counts as one failure however many entries
            // it held; Run only asks whether the count is above zero.
            ++failed_;
            return;
        }
        std::ostream& out = inv_.console.out;
        // Result i belongs to selection_[i]. The loop stops at the shorter of the two lists, so a
        // result with fewer entries than were asked for is not read past its end.
        for (std::size_t i = 0; i < result.entries.size() && i < selection_.size(); ++i) {
            const layer::ChangeReport& report = result.entries[i];
            const quarvel::SceneryEntry& e = selection_[i];
            // An entry without changes counts as failed although the transaction went through.
            // With two IDs, one of them installed already, the other one is installed and
            // reported, and the command still ends with kFailure.
            if (report.changes.empty()) {
                inv_.Error(ShowPath(paths_.gameFolder) + ": " + Title(e) + " is " +
                           (install_ ? "installed already" : "not installed") +
                           " (all three files checked); nothing done");
                ++failed_;
                continue;
            }
            // Several report lines may name the same file, so each file is listed once, in the
            // order it first appears.
            std::vector<std::string> files;
            for (const std::string& change : report.changes) {
                const std::string file = ReportedFile(change);
                if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
            }
            out << (dryRun_ ? install_ ? "Would install" : "Would remove" : Done()) << ' ' << Title(e)
                << (dryRun_ ? ": would change " : ": changed ") << Join(files, ", ") << '\n';
            for (const std::string& change : report.changes) out << "  " << change << '\n';
        }
        // The transaction line appears only when the engine gave a number and the run was real,
        // since it tells the user that undo can take the change back.
        if (result.number > 0 && !dryRun_) {
            quarvel::ClearReadOnly(paths_);
            out << FormatC("Transaction %d: ", result.number) << Join(result.changedFiles, ", ")
                << " replaced together; '" << kProgram << " undo' takes it back.\n";
        }
    }

    // Both are references, so the run must not outlive the invocation or the paths.
    // RunInstallOrRemove keeps to this by holding the folder in a local while a temporary run does
    // its work.
    Invocation& inv_;
    const quarvel::GamePaths& paths_;
    const bool install_, dryRun_;
    std::optional<InstallConflictCheck> conflicts_;
    // Filled in the constructor and not changed afterwards; FindEntry returns row numbers into it
    // that Refused and Run then use.
    quarvel::EntryTable table_;
    std::optional<quarvel::LayerIndexPositions> indexPositions_;  // read once for all the IDs
    std::unordered_set<std::string> layerIds_;  // for the message on default facilities
    std::map<std::string, bool> gameFileOpens_;  // asked once each
    bool layerIdsRead_ = false;
    // Entries that were found and not refused, in command line order.
    std::vector<quarvel::SceneryEntry> selection_;
    // Refused or unknown IDs, then entries that needed no change, or one for a transaction that
    // failed.
    int failed_ = 0;
};

// The conflict radius is checked before the folder is opened, so a mistyped number ends as a usage
// error without recovery or clean-up having run. Removal has no radius to check.
int RunInstallOrRemove(Invocation& inv, bool install) {
    if (install && !ConflictRadius(inv)) return kUsage;
    // A dry run takes the reading way in, so it does not complete or roll back an unfinished
    // change as the real run does.
    if (inv.Has("dry-run")) {  // reads only
        auto folder = GameFolderToRead(inv);
        if (!folder) return kFailure;
        return InstallOrRemoveRun(inv, folder->paths, install).Run();
    }
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    return InstallOrRemoveRun(inv, *paths, install).Run();
}

// ------------------------------------------------------------------ verify

int RunVerify(Invocation& inv) {
    // Read once here and handed to Verify below; as with install, a bad radius ends the command
    // before the folder is opened.
    const auto radius = ConflictRadius(inv);
    if (!radius) return kUsage;
    auto folder = GameFolderToRead(inv);
    if (!folder) return kFailure;
    const quarvel::GamePaths* paths = &folder->paths;
    VerifyReport report;
    {
        Ticker ticker(inv.console, "Checking the game folder");
        // Verify calls the function it is given with the name of the check it is at, and the label
        // of the ticker follows. The ticker therefore has to outlive the call, and the block ends
        // it before the report is printed.
        report = Verify(
            *paths,
            [&](const std::string& check) { ticker.SetLabel("Checking the game folder: " + check); },
            *radius);
    }
    const layer::DriftReport drift = layer::CheckDrift(paths->gameFolder);
    // Outside changes are worth mentioning but do not make the folder faulty, so this finding is
    // Ok or Note and not Problem. A folder without any recorded change has an empty list and is Ok
    // too.
    report.findings.push_back({drift.changed.empty() ? Finding::Kind::Ok : Finding::Kind::Note,
                               "changes outside our tools", ShowPath(paths->gameFolder),
                               DriftLine(drift)});
    std::ostream& out = inv.console.out;
    // Taken once, after the drift finding has been added, and used for the JSON, the closing line,
    // the error message and the exit status alike.
    const int problems = report.Problems();
    if (inv.Has("json")) {
        Json j;
        j.BeginObject()
            .Field("gameFolder", paths->gameFolder)
            .Field("problems", problems)
            .Key("findings")
            .BeginArray();
        for (const Finding& f : report.findings) {
            const char* kind = f.kind == Finding::Kind::Ok ? "ok"
                               : f.kind == Finding::Kind::Note ? "note"
                                                               : "problem";
            j.BeginObject().Field("kind", kind).Field("check", f.check).Field("file", f.file)
                .Field("text", f.text).EndObject();
        }
        j.EndArray().EndObject();
        out << j.Text() << '\n';
    } else {
        for (const Finding& f : report.findings) {
            // The three words are padded to seven characters so that the check names line up.
            const char* kind = f.kind == Finding::Kind::Ok ? "ok     "
                               : f.kind == Finding::Kind::Note ? "note   "
                                                               : "PROBLEM";
            out << kind << "  " << f.check << ": " << f.file << ": " << f.text << '\n';
        }
        out << (problems == 0 ? std::string("No problem found.")
                              : FormatC("%d problem%s found.", problems, problems == 1 ? "" : "s"))
            << '\n';
    }
    // Reported in both forms of output, so a caller who reads only the JSON or only the errors
    // still learns the result.
    if (problems > 0)
        inv.Error(ShowPath(paths->gameFolder) +
                  FormatC(": verify found %d problem%s", problems, problems == 1 ? "" : "s"));
    return problems > 0 ? kFailure : kSuccess;
}

// ---------------------------------------------------------- backup, restore

bool Exists(const std::string& gamePath) {
    // The error code overload turns a path that cannot be examined into false instead of an
    // exception. Unlike the presence test in status, this asks for a regular file and does not
    // open it.
    std::error_code ec;
    return fs::is_regular_file(ResolvePath(gamePath), ec);
}

// MakeBackups returns nothing that is used here, so the outcome of each file is worked out by
// comparing which backups existed before the call and which exist after it.
int RunBackup(Invocation& inv) {
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    std::error_code ec;
    // Tested ahead of MakeBackups, so that a folder without a catalogue gets one clear message
    // instead of a failure for each of the files.
    if (!fs::is_directory(ResolvePath(paths->catalogueFolder), ec)) {
        inv.Error(ShowPath(paths->catalogueFolder) +
                  ": no catalogue folder, and the backups are kept in its Backup folder; nothing "
                  "backed up");
        return kFailure;
    }
    const std::vector<BackupFile> files = BackupFiles(*paths);
    std::vector<bool> before;
    // Has to be noted before MakeBackups runs; afterwards an old backup and a new one look the
    // same.
    for (const BackupFile& f : files) before.push_back(Exists(f.backup));
    quarvel::MakeBackups(*paths);
    int failed = 0;
    std::ostream& out = inv.console.out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const BackupFile& f = files[i];
        // The order of the tests carries the meaning: there before is kept, there only now is
        // made, and still absent is harmless when the game file is absent as well. What remains, a
        // game file present with no backup, is the one case that counts as a failure.
        if (before[i]) {
            out << "kept  " << ShowPath(f.backup) << " (made before; a backup is never replaced)\n";
        } else if (Exists(f.backup)) {
            out << "made  " << ShowPath(f.backup) << " from " << ShowPath(f.game) << '\n';
        } else if (!Exists(f.game)) {
            out << "none  " << ShowPath(f.backup) << " (" << ShowPath(f.game) << " is missing)\n";
        } else {
            inv.Error(ShowPath(f.backup) + ": the backup of " + ShowPath(f.game) +
                      " cannot be made");
            ++failed;
        }
    }
    return failed > 0 ? kFailure : kSuccess;
}

// The file name a backup is asked for by with --only: the game file's name or
// the backup's (letter case aside).
bool NamedBy(const BackupFile& f, const std::string& name) {
    // Cuts after the last slash or backslash, so "global_layer\gsl.lib" gives "gsl.lib". Without a
    // separator find_last_of returns npos, and adding 1 wraps to 0, so the whole text is kept.
    auto last = [](const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); };
    // The whole name has to match; a part of it, or a name with its folder in front, does not.
    return EqualsNoCase(name, last(f.game)) || EqualsNoCase(name, last(f.backup));
}

// The game folders of the usual Wine prefixes, one a line; 1 when there are none.
int RunFindGames(Invocation& inv) {
    // This command has no game folder to start from, so it asks neither GameFolder nor
    // GameFolderToRead; where to look comes from the environment.
    const std::vector<fs::path> found =
        quarvel::FindGameFolders(quarvel::WineSearch::FromEnvironment());
    if (inv.Has("json")) {
        inv.console.out << "[";
        // The separator is written before each element but the first, so no comma trails and an
        // empty result is a valid "[]".
        for (std::size_t i = 0; i < found.size(); ++i)
            inv.console.out << (i ? ", " : "") << JsonString(found[i].string());
        inv.console.out << "]\n";
    } else {
        for (const fs::path& p : found) inv.console.out << p.string() << '\n';
    }
    // Standard output still gets its empty list or no lines at all; the message and the exit
    // status tell a script that nothing was found.
    if (found.empty()) inv.Error("no game folder found in the Wine prefixes");
    return found.empty() ? kFailure : kSuccess;
}

// The game file a backup puts back, as the journal names it.
std::string RelativeGameFile(GameFileKind kind) {
    // These names are handed to RestoreBackups, and the first two are spelled as ReportedFile
    // expects them in the engine's reports, so they must stay relative and with forward slashes
    // whatever the platform. The quick-combat list leaves the switch and gets the name after it.
    switch (kind) {
    case GameFileKind::TileLibrary: return "global_layer/gsl.lib";
    case GameFileKind::LayerIndex: return "global_layer/global_layer.csv";
    case GameFileKind::QuickCombatList: break;
    }
    return "qclocations.xml";
}

// Goes from choosing to checking to asking to writing: picks the backups, checks every one picked,
// stops for want of --yes, and only then takes the engine lock and replaces files. A failure at
// any earlier step returns with no game file replaced.
int RunRestore(Invocation& inv) {
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    const std::vector<BackupFile> files = BackupFiles(*paths);
    const std::optional<std::string> only = inv.Value("only");
    // A name that matches none of the files is a usage error. Without this test the loop below
    // would skip everything and blame a lack of backups instead.
    if (only && std::none_of(files.begin(), files.end(),
                             [&](const BackupFile& f) { return NamedBy(f, *only); }))
        return inv.UsageError("--only takes gsl.lib, global_layer.csv or qclocations.xml (or "
                              "their backups' names), not \"" + *only + "\"");
    std::vector<const BackupFile*> restore;
    // For each wanted file there are three cases. With a backup it is put on the list, even if the
    // game file is gone. With a game file but no backup the command stops, since only part could
    // be put back. With neither, it is passed over in silence.
    for (const BackupFile& f : files) {
        if (only && !NamedBy(f, *only)) continue;
        if (Exists(f.backup)) {
            restore.push_back(&f);
        } else if (Exists(f.game)) {
            inv.Error(ShowPath(f.backup) + ": missing, so " + ShowPath(f.game) +
                      " cannot be put back; nothing restored");
            return kFailure;
        }
    }
    // Reached when each wanted file is missing both as a backup and as a game file.
    if (restore.empty()) {
        inv.Error(ShowPath(paths->catalogueFolder + "\\Backup") + ": holds no backup; nothing restored");
        return kFailure;
    }
    // Each backup is checked as verify checks the game file it would replace;
    // a damaged one is named, and no file is put back.
    std::ostream& out = inv.console.out;
    // Grows in step with restore, one text for each backup, so checked[i] describes restore[i] in
    // the listing below.
    std::vector<std::string> checked;
    for (const BackupFile* f : restore) {
        VerifyReport report;
        CheckGameFile(f->kind, f->backup, "backup", report);
        // Notes do not count as damage; the first finding of kind Problem is enough to stop, and
        // its text becomes the reason shown.
        const auto problem = std::find_if(report.findings.begin(), report.findings.end(), [](const Finding& x) {
            return x.kind == Finding::Kind::Problem;
        });
        if (problem != report.findings.end()) {
            inv.Error(ShowPath(f->backup) + ": damaged (" + problem->text + "); nothing restored" +
                      (only ? "" : " (--only FILE puts back the others)"));
            return kFailure;
        }
        // Only the first finding is quoted, which is enough for a backup that passed.
        checked.push_back(report.findings.empty() ? "checked" : "checked: " + report.findings.front().text);
    }
    // Stands after the checks so that the preview can say how each backup did. Leaving out --yes
    // ends as a usage error, so a script cannot take the preview for a restore.
    if (!inv.Has("yes")) {
        for (std::size_t i = 0; i < restore.size(); ++i)
            out << "would put " << ShowPath(restore[i]->backup) << " back over "
                << ShowPath(restore[i]->game) << " (" << checked[i] << ")\n";
        return inv.UsageError("nothing restored: add --yes to replace the game files by their backups");
    }
    // One transaction of the journal: all the files or none, kept in the
    // history so that undo can take it back.
    std::vector<std::string> gameFiles;
    // The journal takes names relative to the game folder, so only the kinds are passed on and the
    // paths in files serve the messages.
    for (const BackupFile* f : restore) gameFiles.push_back(RelativeGameFile(f->kind));
    layer::platform::EngineLock lock;
    // Taken only now, after the checks and the question of --yes, so a preview does not need the
    // lock. The lock object lives to the end of the function and so spans the call to
    // RestoreBackups.
    if (!lock.Held()) {
        inv.Error(ShowPath(paths->gameFolder) +
                  ": another program is using the layer engine; nothing restored");
        return kFailure;
    }
    const layer::RestoreResult result = layer::RestoreBackups(paths->gameFolder, gameFiles);
    if (!result.status.ok()) {
        // The engine's reason sometimes says already that nothing was restored; the words are
        // added only when they are not in it, so the message does not say it twice.
        inv.Error(ShowPath(result.status.file()) + ": " + result.status.reason() +
                  (result.status.reason().find("nothing restored") != std::string::npos ? "" : "; nothing restored"));
        return kFailure;
    }
    for (const BackupFile* f : restore)
        out << "restored " << ShowPath(f->game) << " from " << ShowPath(f->backup) << '\n';
    // The undo hint is left out when the result carries no transaction number.
    if (result.number > 0)
        out << FormatC("(transaction %d: undo takes it back)\n", result.number);
    return kSuccess;
}

// --------------------------------------------------------- history, undo

// The number of --keep N: a whole number of at least 1 written in digits
// alone; reported as a usage error, and nothing returned, otherwise.
std::optional<int> KeepCount(const Invocation& inv, const std::string& text) {
    // Testing the characters first keeps out signs, blanks and letters, so "+5", " 5" and "5x" are
    // all refused.
    const bool digits = !text.empty() &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Leading zeros are skipped so that only digits that matter are counted: "0000000012" has ten
    // characters but first is 8, which leaves two digits and the number 12. For zeros alone
    // find_first_not_of gives npos, and the min brings that back to the end of the text. Up to
    // nine digits fit, as 999999999 is below the largest 32-bit int.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
    // More digits than an int holds: a count the history refuses as too large.
    const int n = !digits ? 0
                  : text.size() - first > 9 ? std::numeric_limits<int>::max()
                                             : layer::platform::ParseInt(text.c_str() + first);
    // Text that is not all digits was given the number 0 above, so it and a plain zero are refused
    // by the same message.
    if (n < 1) {
        inv.UsageError("--keep wants a whole number of transactions of at least 1, not \"" + text + "\"");
        return std::nullopt;
    }
    return n;
}

// One command with two ways in. With --keep it writes the new limit and so needs the recovery of
// GameFolder; without it, it takes the reading way. The listing that follows is the same for both.
int RunHistory(Invocation& inv) {
    const auto keepText = inv.Value("keep");
    std::optional<int> keep;
    // The assignment inside the condition is meant: keep takes the parsed number, and the branch
    // is taken only when a text was given but refused. KeepCount has reported that already.
    if (keepText && !(keep = KeepCount(inv, *keepText))) return kUsage;
    // Without --keep, history only reads.
    std::optional<FolderToRead> read;
    // Exactly one of these two optionals is filled. Both are declared out here because the pointer
    // taken below refers into one of them until the function ends.
    std::optional<quarvel::GamePaths> changed;
    if (keep) {
        changed = GameFolder(inv);
        if (!changed) return kFailure;
    } else {
        read = GameFolderToRead(inv);
        if (!read) return kFailure;
    }
    const quarvel::GamePaths* paths = keep ? &*changed : &read->paths;
    if (keep) {
        // Set before the history is read, so the records and the "keep" value shown are those
        // after the change.
        const layer::Status set = layer::SetHistoryLimit(paths->gameFolder, *keep);
        if (!set.ok()) {
            inv.Error(set.Message());
            return kFailure;
        }
    }
    const std::vector<layer::HistoryRecord> records = layer::ReadHistory(paths->gameFolder);
    std::ostream& out = inv.console.out;
    if (inv.Has("json")) {
        Json j;
        j.BeginObject().Field("gameFolder", paths->gameFolder)
            .Field("keep", layer::HistoryLimit(paths->gameFolder)).Key("transactions").BeginArray();
        for (const layer::HistoryRecord& r : records) {
            // Of a damaged record only the number and the problem are given, and the rest of its
            // fields are left alone. The reading goes on with the next record, so one bad record
            // does not hide the others.
            if (r.damaged) {
                j.BeginObject().Field("number", r.number).Field("damaged", true)
                    .Field("problem", r.problem).EndObject();
                continue;
            }
            j.BeginObject().Field("number", r.number).Field("time", r.time).Field("kind", r.kind)
                .Field("undoes", r.undoes).Field("undone", r.undone).Key("installed").BeginArray();
            for (const std::string& id : r.installed) j.String(id);
            j.EndArray().Key("removed").BeginArray();
            for (const std::string& id : r.removed) j.String(id);
            j.EndArray().Key("files").BeginArray();
            // Files the transaction left as they were are listed here too, marked by "changed";
            // the text form below skips them.
            for (const layer::FileVersion& v : r.files) {
                // The hashes go out as text of 16 hexadecimal digits, so 255 becomes
                // "00000000000000ff". As a JSON number a 64-bit hash could lose its last digits,
                // since many readers hold numbers as doubles with 53 bits of precision. The sizes
                // are given as doubles, which are exact up to that limit.
                j.BeginObject().Field("file", v.file).Field("changed", v.changed)
                    .Field("sizeBefore", static_cast<double>(v.before.size))
                    .Field("hashBefore", FormatC("%016llx", static_cast<unsigned long long>(v.before.hash)))
                    .Field("sizeAfter", static_cast<double>(v.after.size))
                    .Field("hashAfter", FormatC("%016llx", static_cast<unsigned long long>(v.after.hash)))
                    .EndObject();
            }
            j.EndArray().EndObject();
        }
        j.EndArray().EndObject();
        out << j.Text() << '\n';
        return kSuccess;
    }
    if (records.empty()) out << "No transaction is kept for " << ShowPath(paths->gameFolder) << ".\n";
    for (const layer::HistoryRecord& r : records) {
        if (r.damaged) {
            out << FormatC("%d  DAMAGED: ", r.number) << r.problem << '\n';
            continue;
        }
        out << FormatC("%d  ", r.number) << r.time << "  " << r.kind;
        // Only a record that took another one back has a number here; for one that undid
        // transaction 4 the line goes on with " of 4".
        if (r.undoes > 0) out << FormatC(" of %d", r.undoes);
        if (r.undone) out << " (undone)";
        out << '\n';
        if (!r.installed.empty()) out << "    installed: " << Join(r.installed, ", ") << '\n';
        if (!r.removed.empty()) out << "    removed: " << Join(r.removed, ", ") << '\n';
        for (const layer::FileVersion& v : r.files) {
            // A record may hold versions of files that stayed the same, and printing those would
            // bury the ones that matter.
            if (!v.changed) continue;
            // A file a transaction made or removed is absent on one side.
            auto version = [](const layer::platform::Fingerprint& p) {
                return p.present ? FormatC("%llu bytes (%016llx)", static_cast<unsigned long long>(p.size),
                                           static_cast<unsigned long long>(p.hash))
                                 : std::string("absent");
            };
            out << "    " << v.file << ": " << version(v.before) << " -> " << version(v.after) << '\n';
        }
    }
    return kSuccess;
}

// Enters through GameFolder, so an unfinished change is settled first and Undo then works on whole
// transactions.
int RunUndo(Invocation& inv) {
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    // The only use of --force: it is passed on, and the decision whether an outside change stops
    // the undo lies with the engine.
    const layer::UndoResult r = layer::Undo(paths->gameFolder, inv.Has("force"));
    if (!r.status.ok()) {
        inv.Error(r.status.Message());
        return kFailure;
    }
    // Two numbers appear because the undo is a transaction itself: the first is the one taken
    // back, the second its own. The rest of the line depends on the changed files: none means
    // there was nothing to put back, one gives "is" and several give "are".
    inv.console.out << FormatC("Undid transaction %d (as transaction %d): ", r.undone, r.number)
                    << (r.changedFiles.empty() ? std::string("the game files were as before it already")
                                               : Join(r.changedFiles, ", ") + (r.changedFiles.size() == 1 ? " is" : " are") + " as before it")
                    << ".\n";
    return kSuccess;
}

}  // namespace

// Ties each command name to its arguments, options, help text and handler. Nothing runs here; a
// handler is called later with the parsed invocation. An option read by a handler through Has or
// Value has to be listed with its command here under the same name.
std::vector<CommandSpec> GameFolderCommands() {
    const std::string group = "Commands on a game folder";
    const ArgumentSpec filter{"TEXT", "show only entries whose title, ID, country, town, name or "
                                      "facility holds this text (letter case aside)",
                              true};
    std::vector<CommandSpec> c;
    c.push_back({"status", group,
                 "Show the game files, the backups and the installed and not installed entries.",
                 {filter}, ViewOptionSpecs(),
                 "The two lists are the window's \"Currently installed\" and \"Currently not "
                 "installed\".\nNothing is changed.\n",
                 RunStatus});
    // A copy of the shared list, so that --ids belongs to list alone and status does not offer an
    // option it would ignore.
    std::vector<OptionSpec> listOptions = ViewOptionSpecs();
    listOptions.push_back({"ids", "", "print only the IDs, one a line (for scripts and shell completion)"});
    c.push_back({"list", group, "List the catalogue entries with their IDs and installed state.",
                 {filter}, listOptions,
                 "Entries come from the catalogue files (*.cfg) in the Quarvel folder of the game\n"
                 "folder. The default airbases and targets are read from the layer index without\n"
                 "writing the autogenerated catalogue. Nothing is changed.\n",
                 RunList});
    // The options install and remove have in common. Of these, --full is accepted but not read by
    // RunInstallOrRemove, so old command lines keep working.
    const std::vector<OptionSpec> commandOptions = {
        GameFolderOption(),
        {"dry-run", "", "print what would change in which file, and change nothing"},
        {"full", "", "accepted as before; whether an entry is installed is decided from all three game files"}};
    // Only install gets the conflict options, in line with InstallOrRemoveRun, which builds its
    // conflict check for an install and not for a removal.
    std::vector<OptionSpec> installOptions = commandOptions;
    installOptions.push_back(AllowConflictsOption());
    installOptions.push_back(ConflictRadiusOption());
    // Install and remove share one handler; the small functions without captures only fix the flag
    // that tells them apart.
    c.push_back({"install", group, "Install catalogue entries into the game's global layer.",
                 {{"ID", "the ID of a catalogue entry", false, true}}, installOptions,
                 "Each entry is checked as the window checks it (values that fit the engine, the\n"
                 "facility definition facilities/<facility>.xml), then all of them go to the\n"
                 "engine as one transaction: global_layer/gsl.lib, qclocations.xml and\n"
                 "global_layer/global_layer.csv are each written once, and all three change or\n"
                 "none. What is installed is decided from all three files: an entry with only\n"
                 "some of its parts is completed, one that is fully there is left alone, stray\n"
                 "duplicate records of its ID are taken out. A refused entry stops the whole\n"
                 "command. The first change makes the one-time backups (see backup); undo takes\n"
                 "the transaction back. An entry within the conflict radius of another facility\n"
                 "of the layer or of another entry given, or at its position, is refused unless\n"
                 "--allow-conflicts is given. Exit status 1 when any entry was not installed.\n",
                 [](Invocation& inv) { return RunInstallOrRemove(inv, true); }});
    c.push_back({"remove", group, "Remove catalogue entries from the game's global layer.",
                 {{"ID", "the ID of a catalogue entry", false, true}}, commandOptions,
                 "All entries go to the engine as one transaction, which takes out every trace of\n"
                 "each ID it finds: all its facility records, its quick-combat lines and its\n"
                 "layer index rows, and reports what it changed. An entry with no trace is left\n"
                 "alone. Exit status 1 when any entry was not removed.\n",
                 [](Invocation& inv) { return RunInstallOrRemove(inv, false); }});
    c.push_back({"verify", group, "Check a game folder before installing; exit status 1 on a problem.",
                 {}, {GameFolderOption(), JsonOption(), ConflictRadiusOption()},
                 "Checks: the tile library's directory is sorted and its offsets and sizes lie in\n"
                 "the file; facility records parse; layer index rows have 21 fields and an ID;\n"
                 "the quick-combat list's country and city blocks are balanced; the game files\n"
                 "and their folders can be written; the layer index and the tile library agree\n"
                 "on every catalogue entry; no stray copy of qclocations.xml, gsl.lib or\n"
                 "global_layer.csv lies elsewhere in the folder tree; no addon lies within the\n"
                 "conflict radius of another facility of the layer, and no two IDs share a\n"
                 "position (a conflict of an entry that is not installed is a note). Nothing is\n"
                 "changed.\n",
                 RunVerify});
    // The option --keep is what turns this from a reading command into a writing one, as
    // RunHistory chooses its way in by it.
    c.push_back({"history", group, "List the last transactions kept for undo.", {},
                 {GameFolderOption(), JsonOption(),
                  {"keep", "N", "keep the last N transactions from now on (default 5)"}},
                 "Each install or removal command is one transaction: its time, what it installed\n"
                 "and removed, and the size and hash of each game file before and after. The\n"
                 "replaced files are kept in Quarvel/Transactions/history for undo.\n",
                 RunHistory});
    c.push_back({"undo", group, "Bring the game files back to their state before the last transaction.",
                 {}, {GameFolderOption(), {"force", "", "undo even over a change made outside our tools"}},
                 "The kept files of the last transaction not undone yet are put back, byte for\n"
                 "byte, all three or none, as a transaction of its own; undo again to go further\n"
                 "back. Refuses when a game file changed outside our tools since our last change\n"
                 "(that change would be lost), unless --force.\n",
                 RunUndo});
    c.push_back({"backup", group, "Make the one-time backups of the three game files.", {},
                 {GameFolderOption()},
                 "Copies global_layer/gsl.lib, global_layer/global_layer.csv and qclocations.xml\n"
                 "to Quarvel/Backup/gsl.bak, global_layer.bak and qclocations.bak where those do\n"
                 "not exist yet. A backup that exists is never replaced.\n",
                 RunBackup});
    // The names accepted by --only are matched by NamedBy, which also takes the names of the
    // backups.
    c.push_back({"restore", group, "Put the backups back over the three game files (needs --yes).",
                 {}, {GameFolderOption(), {"yes", "", "really replace the game files"},
                      {"only", "FILE", "put back only this file (gsl.lib, global_layer.csv or "
                                       "qclocations.xml)"}},
                 "Without --yes only shows what would be put back and how each backup checked.\n"
                 "Each backup is first checked as verify checks the game file it replaces; a\n"
                 "damaged backup is named and nothing is restored (--only FILE restores one\n"
                 "file alone). Each game file is replaced in one step (a new file written in\n"
                 "full beside it, then renamed over it); all are written before the first is\n"
                 "renamed. Refuses when a game file has no backup.\n",
                 RunRestore});
    // Has no --game-folder option, since it is the command for finding one and its handler does
    // not read it.
    c.push_back({"find-games", group, "List the CFS3 game folders found in the usual Wine prefixes.",
                 {}, {JsonOption()},
                 "Looks in WINEPREFIX, ~/.wine and the prefixes of Bottles, PlayOnLinux, Lutris\n"
                 "(~/Games) and Steam (XDG_DATA_HOME or ~/.local/share) for folders up to five\n"
                 "deep in drive_c that hold common.dll and global_layer/gsl.lib (letter case\n"
                 "aside). Quarvel and Trellick offer the same folders when started outside a\n"
                 "game folder. Exit status 1 when none is found.\n",
                 RunFindGames});
    return c;
}

}  // namespace cli

// status and list: the entries of the catalogue with their installed state.
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "command_line/game_commands.h"
#include "layer/transaction.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace cli {

using layer::platform::FormatC;
using layer::platform::ResolvePath;

namespace {

// The game paths and the filtered entries that status and list show; nothing
// (with `status` set to the exit status) when the command line or the game
// folder is wrong.
struct Shown {
    FolderToRead folder;  // held for reading while the command runs
    std::vector<ViewEntry> entries;
};
// Checks the command line before it touches the game folder, so a contradictory call ends as a
// usage error even when the folder cannot be read. `status` is written only on the two failing
// paths: callers start it at kSuccess and read it only when nothing comes back.
std::optional<Shown> ShownEntries(Invocation& inv, int& status) {
    if (inv.Has("installed") && inv.Has("not-installed")) {
        status = inv.UsageError("--installed and --not-installed exclude each other");
        return std::nullopt;
    }
    auto folder = GameFolderToRead(inv);
    if (!folder) {
        status = kFailure;
        return std::nullopt;
    }
    // The filter reads folder->paths, so it has to run before the next line moves the folder out.
    auto shown = Filtered(inv, folder->paths);
    return Shown{std::move(*folder), std::move(shown)};
}

}  // namespace

// Tries the output forms in turn, --ids, then --json, then the table, so --ids wins when both
// options are given. `listed` owns the paths and entries that the references below point into, and
// must live until the function returns.
int RunList(Invocation& inv) {
    int status = kSuccess;
    auto listed = ShownEntries(inv, status);
    if (!listed) return status;
    const quarvel::GamePaths& paths = listed->folder.paths;
    const std::vector<ViewEntry>& shown = listed->entries;
    // Counted among the entries left after filtering, not over the whole catalogue, so it never
    // exceeds shown.size().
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
    // The widest ID sets the column, so the unsigned subtraction below cannot wrap. With IDs of 5
    // and 9 characters idWidth becomes 9 and they are followed by 6 and 2 spaces: both titles
    // start 11 characters after the ID does.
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

// Gathers everything first, the split entries, the state of the files and the drift, then writes
// it either as one JSON object or as text. The JSON branch returns early, so a value that both
// forms need must be computed above it.
int RunStatus(Invocation& inv) {
    int status = kSuccess;
    auto listed = ShownEntries(inv, status);
    if (!listed) return status;
    const quarvel::GamePaths& paths = listed->folder.paths;
    const std::vector<ViewEntry>& shown = listed->entries;
    // The pointers lead into `listed`, so its entries must not be added to, removed or moved while
    // these lists are in use. Each list keeps the order of `shown`.
    std::vector<const ViewEntry*> left, right;
    for (const ViewEntry& v : shown) (v.installed ? left : right).push_back(&v);

    struct FileState {
        const char* role;
        std::string path;
        bool present;
    };
    // Present means that the file can be opened: one that exists but refuses to open is shown as
    // missing too.
    auto present = [](const std::string& p) { return layer::platform::InFile(ResolvePath(p)).IsOpen(); };
    std::vector<FileState> files = {
        {"tile library", ShowPath(paths.tileLibrary), present(paths.tileLibrary)},
        {"layer index", ShowPath(paths.layerIndex), present(paths.layerIndex)},
        {"quick-combat list", ShowPath(paths.qcLocations), present(paths.qcLocations)}};
    std::vector<FileState> backups;
    for (const std::string* p :
         {&paths.tileLibraryBackup, &paths.layerIndexBackup, &paths.qcLocationsBackup})
        backups.push_back({"backup", ShowPath(*p), present(*p)});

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
        // The two arrays split `shown` between them, so their lengths add up to entryCount, and
        // this one has installedCount elements.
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
    // Ranges from 0 to 3, since `backups` is built from a list of three paths; the "of 3" in the
    // text below has to follow if that list changes.
    int made = 0;
    for (const FileState& f : backups) made += f.present ? 1 : 0;
    out << FormatC("  backups: %d of 3 in ", made) << ShowPath(paths.catalogueFolder + "\\Backup")
        << '\n';
    out << "  game files: " << DriftLine(drift) << '\n';
    out << "\nCurrently installed - " << left.size() << '\n';
    for (const ViewEntry* v : left) out << "  " << v->entry.title << '\n';
    out << "\nCurrently not installed - " << right.size() << '\n';
    for (const ViewEntry* v : right) out << "  " << v->entry.title << '\n';
    out << "\nCurrently installed - " << left.size() << " of " << shown.size() << " ("
        << CheckName(inv.Has("full")) << " check)\n";
    return kSuccess;
}

}  // namespace cli

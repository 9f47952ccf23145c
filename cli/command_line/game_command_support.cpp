// The pieces the game-folder commands share: the game folder a command works
// on, and the entries, filters and lines several commands show.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "command_line/game_commands.h"
#include "core/entry_filter.h"
#include "core/game_paths.h"
#include "layer/folder_reader.h"
#include "layer/transaction.h"
#include "platform/paths.h"

namespace cli {

namespace fs = std::filesystem;
using layer::platform::ResolvePath;

namespace {

// The folder of --game-folder, else the current folder; reported, and nothing
// returned, when it is no folder.
std::optional<std::string> GivenFolder(const Invocation& inv) {
    std::string folder = inv.Value("game-folder").value_or("");
    if (folder.empty()) {
        std::error_code ec;
        folder = fs::current_path(ec).string();
        if (ec) {
            inv.Error("the current folder cannot be read: " + ec.message());
            return std::nullopt;
        }
    }
    std::error_code ec;
    if (!fs::is_directory(ResolvePath(folder), ec)) {
        inv.Error(folder + ": no such folder (give the game folder with --game-folder)");
        return std::nullopt;
    }
    return folder;
}

}  // namespace

std::optional<quarvel::GamePaths> GameFolder(const Invocation& inv) {
    const auto folder = GivenFolder(inv);
    if (!folder) return std::nullopt;
    quarvel::GamePaths paths = quarvel::GamePaths::From("", *folder);
    // A change another program of ours left unfinished is completed or rolled
    // back before anything else. A folder where our records cannot be made
    // holds none to finish.
    const layer::Status recovered = layer::Recover(paths.gameFolder);
    if (!recovered.ok() && recovered.code() != layer::ErrorCode::ReadOnly) {
        inv.Error(recovered.Message());
        return std::nullopt;
    }
    // What a killed writer of ours left beside the game files goes too.
    quarvel::RemoveStaleTemporaries(paths);
    return paths;
}

std::optional<FolderToRead> GameFolderToRead(const Invocation& inv) {
    const auto folder = GivenFolder(inv);
    if (!folder) return std::nullopt;
    FolderToRead read{quarvel::GamePaths::From("", *folder), nullptr};
    read.reader = std::make_unique<layer::FolderReader>(read.paths.gameFolder);
    if (!read.reader->Ok()) {
        inv.Error(read.reader->status().Message());
        return std::nullopt;
    }
    // What a killed writer of ours left beside the game files goes, where the
    // folder lets it (a reader creates nothing; a failed removal is no error).
    quarvel::RemoveStaleTemporaries(read.paths);
    return read;
}

// One line on the game files since our last write.
std::string DriftLine(const layer::DriftReport& d) {
    if (!d.known) return "no change of ours is recorded for this folder yet";
    if (d.changed.empty()) return "as our last change left them";
    std::string files;
    for (const std::string& f : d.changed) files += (files.empty() ? "" : ", ") + f;
    return files + " changed outside our tools since our last change";
}


std::string Title(const quarvel::SceneryEntry& e) { return "\"" + e.title + "\" (" + e.id + ")"; }

const char* CheckName(bool full) { return full ? "full" : "quick"; }

// The files the engine changes for an entry, as messages name them.
std::vector<std::string> ChangedFiles(const quarvel::GamePaths& paths,
                                      const quarvel::SceneryEntry& e) {
    std::vector<std::string> files{ShowPath(paths.tileLibrary)};
    if (e.quickCombat != 0) files.push_back(ShowPath(paths.qcLocations));
    if (e.globalLayer != 0) files.push_back(ShowPath(paths.layerIndex));
    return files;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : separator) + p;
    return s;
}

const std::vector<OptionSpec>& ViewOptionSpecs() {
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
        Ticker ticker(inv.console, inv.Has("full") ? "Checking the tile library"
                                                   : "Reading the catalogue");
        all = ReadEntries(paths, ViewFrom(inv));
    }
    const quarvel::EntryFilter filter(inv.args.empty() ? std::string() : inv.args[0]);
    std::vector<ViewEntry> shown;
    for (ViewEntry& v : all) {
        if (inv.Has("installed") && !v.installed) continue;
        if (inv.Has("not-installed") && v.installed) continue;
        if (!filter.Keeps(v.entry)) continue;
        shown.push_back(std::move(v));
    }
    std::stable_sort(shown.begin(), shown.end(), [](const ViewEntry& a, const ViewEntry& b) {
        return quarvel::TitleBefore(a.entry, b.entry);
    });
    return shown;
}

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

}  // namespace cli

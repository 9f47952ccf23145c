/*
 * Checks how close addons stand to other facilities, and writes the sites of a game folder as
 * GeoJSON. The two conflict options are defined here for the commands that share them, and
 * ConflictRadius turns the text of one into the distance the checks use. InstallConflictCheck
 * judges entries one after another, remembering those it let through. The export refuses outputs
 * among the game's files, drops sites without a usable position, finds conflicts among the rest
 * and passes both lists to SitesGeoJson, which relies on the conflicts indexing that same list.
 */
#include "command_line/site_commands.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "command_line/output.h"
#include "core/refresh.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace cli {

using layer::platform::FormatC;

// The 2 in the help is plain text, while ConflictRadius falls back on
// quarvel::kDefaultConflictRadiusKm; a change to the constant needs one here too.
OptionSpec ConflictRadiusOption() {
    return {"conflict-radius", "KM",
            "an addon closer than this to another facility of the layer is a conflict (default 2)"};
}

OptionSpec AllowConflictsOption() {
    return {"allow-conflicts", "", "install an entry even when it would be a conflict"};
}

std::optional<double> ConflictRadius(const Invocation& inv) {
    const auto text = inv.Value("conflict-radius");
    if (!text) return quarvel::kDefaultConflictRadiusKm;
    const double km = layer::platform::ParseDouble(text->c_str());
    // ParseDouble reads a leading number; the whole text must be one.
    bool number = text->find_first_of("0123456789") != std::string::npos;
    // Anything but digits and dots is refused, so "-1", "1e3" and "2km" fail although a number
    // could be read from part of them. The cast matters because isdigit is undefined for negative
    // char values.
    for (char c : *text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.')) number = false;
    // 0 is accepted. A text of dots alone holds no digit and is refused.
    if (!number || !std::isfinite(km) || km < 0) {
        inv.UsageError("--conflict-radius wants a distance in kilometres, not \"" + *text + "\"");
        return std::nullopt;
    }
    return km;
}

// Call it once per entry, in install order, since the answer depends on the entries accepted
// earlier: if two new entries conflict with each other alone, the first passes and the second is
// refused.
bool InstallConflictCheck::Refuses(const quarvel::SceneryEntry& entry) {
    // The layer does not change before the command's one transaction.
    if (!layer_) {
        if (!layerIndex_) layerIndex_ = quarvel::LayerIndexRows::Read(paths_);
        layer_.emplace(layerIndex_, table_);
    }
    const auto lines = quarvel::InstallConflictLines(*layer_, entry, radiusKm_, accepted_);
    const bool allowed = inv_.Has("allow-conflicts");
    for (const std::string& line : lines) inv_.Error(std::string(allowed ? "warning: " : "") + line);
    if (lines.empty() || allowed) {
        // Entries let through by --allow-conflicts are remembered too, so later ones are measured
        // against them. A refused entry is not added and cannot block a later one.
        accepted_.push_back(entry);
        return false;
    }
    inv_.Error("\"" + entry.title + "\" (" + entry.id +
               ") would be a conflict; not installed, no file changed (--allow-conflicts "
               "installs it all the same)");
    return true;
}

std::string SitesGeoJson(const std::vector<quarvel::Site>& sites,
                         const std::vector<quarvel::Conflict>& conflicts) {
    // with[i] holds the indexes of the sites in conflict with site i. A conflict names its two
    // sites by index, so `conflicts` must have been found on this same vector in this order. It is
    // entered on both sides: addon 0 and other 2 give with[0] = {2} and with[2] = {0}.
    std::vector<std::vector<std::size_t>> with(sites.size());
    for (const quarvel::Conflict& c : conflicts) {
        with[c.addon].push_back(c.other);
        with[c.other].push_back(c.addon);
    }
    Json j;
    j.BeginObject().Field("type", "FeatureCollection").Key("features").BeginArray();
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const quarvel::Site& s = sites[i];
        const char* state = s.kind == quarvel::SiteKind::InstalledAddon   ? "installed"
                            : s.kind == quarvel::SiteKind::CatalogueEntry ? "not installed"
                                                                         : "default";
        j.BeginObject().Field("type", "Feature").Key("geometry").BeginObject()
            .Field("type", "Point").Key("coordinates").BeginArray();
        // Longitude first; six decimals are about 0.1 m.
        j.Number(s.longitude, 6).Number(s.latitude, 6);
        j.EndArray().EndObject().Key("properties").BeginObject()
            .Field("id", s.id).Field("title", s.title).Field("kind", quarvel::SiteKindName(s.kind))
            .Field("state", state).Field("facility", s.facility).Field("country", s.country)
            .Field("town", s.town).Field("catalogueFile", s.catalogueFile)
            .Field("conflict", !with[i].empty()).Key("conflictsWith").BeginArray();
        for (std::size_t k : with[i]) j.String(sites[k].id);
        j.EndArray().EndObject().EndObject();
    }
    j.EndArray().EndObject();
    return j.Text() + "\n";
}

namespace {

namespace fs = std::filesystem;

// A path made absolute with every link resolved as far as the path exists.
fs::path Resolved(const fs::path& p) {
    // The error_code overloads keep a bad path from throwing. If a step fails, the result of the
    // step before it is used, so a path always comes back for comparison.
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    if (ec) absolute = p;
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute : canonical).lexically_normal();
}

// True when `path` is `folder` or lies below it, letter case aside.
bool Within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // the empty last part of a folder ending in a separator
        // Whole path parts are compared, not text: "Game/Quarvel2/a" is not within "Game/Quarvel",
        // though the strings share a beginning. A path that ends before the folder does is outside
        // it.
        if (p == path.end() || !layer::platform::EqualsNoCase(p->string(), f->string())) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> RefusedOutput(const quarvel::GamePaths& paths, const std::string& output) {
    using layer::platform::ResolvePath;
    const fs::path target = Resolved(ResolvePath(output));
    // The three files are compared one by one as well as by folder below, because the layer folder
    // is derived from the tile library alone and the others need not lie in it.
    for (const std::string* file : {&paths.tileLibrary, &paths.layerIndex, &paths.qcLocations}) {
        if (layer::platform::EqualsNoCase(target.string(), Resolved(ResolvePath(*file)).string()))
            return ShowPath(*file) + " is a game file";
    }
    const fs::path layerFolder = Resolved(ResolvePath(paths.tileLibrary).parent_path());
    if (Within(target, layerFolder)) return "it lies in the game's layer folder " + layerFolder.string();
    const fs::path catalogue = Resolved(ResolvePath(paths.catalogueFolder));
    if (Within(target, catalogue)) return "it lies in the catalogue folder " + catalogue.string();
    return std::nullopt;
}

namespace {

// A position the GeoJSON can carry: finite, latitude within -90...90 and
// longitude within -180...180.
bool UsablePosition(const quarvel::Site& s) {
    return std::isfinite(s.latitude) && std::isfinite(s.longitude) && std::fabs(s.latitude) <= 90 &&
           std::fabs(s.longitude) <= 180;
}

int RunExportGeoJson(Invocation& inv) {
    const auto radius = ConflictRadius(inv);
    if (!radius) return kUsage;
    const auto folder = GameFolderToRead(inv);
    if (!folder) return kFailure;
    const quarvel::GamePaths& paths = folder->paths;
    const bool toFile = !inv.args.empty() && inv.args[0] != "-";
    if (toFile) {
        // Tested before the catalogue is read and before the output is opened, so a refused file
        // is left untouched.
        if (auto why = RefusedOutput(paths, inv.args[0])) {
            inv.Error(inv.args[0] + ": not written: " + *why +
                      ", and export-geojson never writes into the game's files; give a file elsewhere");
            return kFailure;
        }
    }
    quarvel::EntryTable table;
    quarvel::ReadCatalogue(paths, {true, false}, table);
    std::vector<quarvel::Site> sites;
    std::size_t leftOut = 0;
    // Unusable positions are dropped before the conflicts are sought. Dropping them afterwards
    // would shift the indexes the conflicts hold.
    for (quarvel::Site& s : quarvel::CollectSites(paths, table)) {
        if (UsablePosition(s))
            sites.push_back(std::move(s));
        else
            ++leftOut;
    }
    if (leftOut > 0)
        inv.Error(FormatC("%zu entr%s left out: no usable position (not a finite latitude within "
                          "-90...90 and longitude within -180...180)",
                          leftOut, leftOut == 1 ? "y" : "ies"));
    const std::string text = SitesGeoJson(sites, quarvel::FindConflicts(sites, *radius));
    // The standard output gets the GeoJSON and nothing else, so it can be piped; the count of
    // left-out entries went to the error stream.
    if (!toFile) {
        inv.console.out << text;
        return kSuccess;
    }
    layer::platform::AtomicWriter out;
    // Open, Write and Commit run in this order and stop at the first failure; success is reported
    // after Commit has succeeded.
    if (!out.Open(layer::platform::ResolvePath(inv.args[0])) || !out.Write(text) || !out.Commit()) {
        inv.Error(inv.args[0] + ": cannot be written");
        return kFailure;
    }
    inv.console.out << FormatC("%zu sites written to ", sites.size()) << inv.args[0] << '\n';
    return kSuccess;
}

}  // namespace

// FILE is optional, which is why RunExportGeoJson tests for an empty argument list before reading
// it.
std::vector<CommandSpec> SiteCommands() {
    return {{"export-geojson", "Commands on a game folder",
             "Write every facility and catalogue entry as GeoJSON points.",
             {{"FILE", "the file to write; the standard output when not given or \"-\"", true}},
             {GameFolderOption(), ConflictRadiusOption()},
             "Every row of the layer index (default airbases and targets, installed addons) and\n"
             "every catalogue entry that is not installed becomes a Point feature at its\n"
             "longitude and latitude, with its ID, title, kind, state (default, installed, not\n"
             "installed), facility, country, town, catalogue file, and the IDs it is a conflict\n"
             "with. Any map tool that reads GeoJSON shows it. Nothing in the game folder changes:\n"
             "FILE may not be a game file, nor lie in global_layer/ or the catalogue folder\n"
             "Quarvel/. An entry without a usable position (not finite, or beyond -90...90 and\n"
             "-180...180) is left out and counted on the error stream.\n",
             RunExportGeoJson}};
}

}  // namespace cli

#include "command_line/site_commands.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include "command_line/output.h"
#include "core/refresh.h"
#include "platform/file.h"
#include "platform/numbers.h"

namespace cli {

using layer::platform::FormatC;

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
    for (char c : *text)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.')) number = false;
    if (!number || !std::isfinite(km) || km < 0) {
        inv.UsageError("--conflict-radius wants a distance in kilometres, not \"" + *text + "\"");
        return std::nullopt;
    }
    return km;
}

bool InstallConflictCheck::Refuses(const quarvel::SceneryEntry& entry) {
    // The layer does not change before the command's one transaction.
    if (!sites_) sites_ = quarvel::CollectSites(paths_, table_);
    const auto lines = quarvel::InstallConflictLines(*sites_, entry, radiusKm_, accepted_);
    const bool allowed = inv_.Has("allow-conflicts");
    for (const std::string& line : lines) inv_.Error(std::string(allowed ? "warning: " : "") + line);
    if (lines.empty() || allowed) {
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

int RunExportGeoJson(Invocation& inv) {
    const auto radius = ConflictRadius(inv);
    if (!radius) return kUsage;
    const auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    quarvel::EntryTable table;
    quarvel::ReadCatalogue(*paths, {true, false}, table);
    const auto sites = quarvel::CollectSites(*paths, table);
    const std::string text = SitesGeoJson(sites, quarvel::FindConflicts(sites, *radius));
    if (inv.args.empty() || inv.args[0] == "-") {
        inv.console.out << text;
        return kSuccess;
    }
    layer::platform::AtomicWriter out;
    if (!out.Open(inv.args[0]) || !out.Write(text) || !out.Commit()) {
        inv.Error(inv.args[0] + ": cannot be written");
        return kFailure;
    }
    inv.console.out << FormatC("%zu sites written to ", sites.size()) << inv.args[0] << '\n';
    return kSuccess;
}

}  // namespace

std::vector<CommandSpec> SiteCommands() {
    return {{"export-geojson", "Commands on a game folder",
             "Write every facility and catalogue entry as GeoJSON points.",
             {{"FILE", "the file to write; the standard output when not given or \"-\"", true}},
             {GameFolderOption(), ConflictRadiusOption()},
             "Every row of the layer index (default airbases and targets, installed addons) and\n"
             "every catalogue entry that is not installed becomes a Point feature at its\n"
             "longitude and latitude, with its ID, title, kind, state (default, installed, not\n"
             "installed), facility, country, town, catalogue file, and the IDs it is a conflict\n"
             "with. Any map tool that reads GeoJSON shows it. Nothing in the game folder changes.\n",
             RunExportGeoJson}};
}

}  // namespace cli

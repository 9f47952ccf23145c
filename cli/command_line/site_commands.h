// The sites of the layer on the command line: the conflict check before an
// install, the conflict radius option and export-geojson.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line/commands.h"
#include "core/catalogue.h"
#include "core/game_paths.h"
#include "core/sites.h"

namespace cli {

OptionSpec ConflictRadiusOption();
OptionSpec AllowConflictsOption();

// The radius of --conflict-radius KM (2 km when not given); a usage error is
// reported, and nothing returned, for a value that is not a number of at least 0.
std::optional<double> ConflictRadius(const Invocation& inv);

// The check before entries are installed in one step: each entry meets the
// facilities of the layer and the entries accepted before it. Without --allow-conflicts an entry that would collide with a
// facility of the layer is refused, each collision named on the error stream;
// with it, each is named as a warning and the entry goes ahead.
class InstallConflictCheck {
public:
    // `layerIndex`: the layer index read already, when the caller has it;
    // else it is read at the first entry.
    InstallConflictCheck(const Invocation& inv, const quarvel::GamePaths& paths,
                         const quarvel::EntryTable& table, double radiusKm,
                         std::shared_ptr<const quarvel::LayerIndexRows> layerIndex = nullptr)
        : inv_(inv), paths_(paths), table_(table), radiusKm_(radiusKm), layerIndex_(std::move(layerIndex)) {}
    // True when the entry is refused.
    bool Refuses(const quarvel::SceneryEntry& entry);

private:
    const Invocation& inv_;
    const quarvel::GamePaths& paths_;
    const quarvel::EntryTable& table_;
    double radiusKm_;
    std::shared_ptr<const quarvel::LayerIndexRows> layerIndex_;
    std::optional<quarvel::LayerConflictCheck> layer_;  // over layerIndex_
    std::vector<quarvel::SceneryEntry> accepted_;
};

// Why export-geojson refuses to write `output`: a game file, a file in the
// layer folder (global_layer) or in the catalogue folder (Quarvel), compared
// after the path is made absolute and its links resolved as far as it
// exists, letter case aside; nothing when it may be written.
std::optional<std::string> RefusedOutput(const quarvel::GamePaths& paths, const std::string& output);

// The site commands (export-geojson).
std::vector<CommandSpec> SiteCommands();

// The GeoJSON text (a FeatureCollection of points) of the sites, each with
// its properties, state and the IDs it collides with.
std::string SitesGeoJson(const std::vector<quarvel::Site>& sites,
                         const std::vector<quarvel::Conflict>& conflicts);

}  // namespace cli

// The demo game folder: a small synthetic game folder, written with the
// engine, on which Quarvel can be seen at work without the game. Nothing in
// it comes from the game: every name, place and file is made up.
#pragma once

#include <filesystem>
#include <string>

namespace quarvel::demo {

// Title and facility of the demo entry whose facility definition is missing.
inline constexpr const char* kMissingFacilityTitle = "Skerra Seaplane Base";
inline constexpr const char* kMissingFacility = "airbase_seaplane_9";
// Title of the addon entry that the demo folder has installed already.
inline constexpr const char* kPreinstalledTitle = "Havenby Fighter Station";
// Catalogue file with more than ten bases.
inline constexpr const char* kLargeCollectionFile = "Baltic Survey Collection.cfg";
// A stray copy of the quick-combat list, left behind by an old addon
// installer, for the layer checker to find.
inline constexpr const char* kStrayLayerFile = "addons/qclocations.xml";
// The help document that "Help" opens.
inline constexpr const char* kHelpDocument = "CFS3Quarvel.pdf";

// Writes the demo game folder into `folder` (created when missing): the tile
// library with object and facility tiles, the layer index with its header row
// and some default airbases and targets (which "Include default airbases" and
// "Include default targets" harvest), qclocations.xml and a stray old copy of
// it, facility definitions, the common.dll marker, the help document and the
// Quarvel catalogue folder. False, with a reason in `error`, when something
// cannot be written.
bool WriteDemoGame(const std::filesystem::path& folder, std::string* error = nullptr);

// The bytes of the demo's help document: a one-page PDF of a few lines.
std::string HelpDocument();

}  // namespace quarvel::demo

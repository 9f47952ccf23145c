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

// Writes the demo game folder into `folder` (created when missing): the tile
// library with object and facility tiles, the layer index with its header row
// and some default airbases and targets, qclocations.xml, facility
// definitions, the common.dll marker and the Quarvel catalogue folder. False,
// with a reason in `error`, when something cannot be written.
bool WriteDemoGame(const std::filesystem::path& folder, std::string* error = nullptr);

}  // namespace quarvel::demo

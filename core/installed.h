// The two installed tests. Both read their game file once per refresh and
// then answer for every entry from memory.
//
// Quick: an entry is installed when a row of the layer index carries its ID as
// the row's ID field (field 8 from 0, fields separated by commas).
//
// Full: an entry is installed when the tile library holds a facility record
// with its ID, with exactly the answers of the engine's facility-name lookup:
// the library's directory is checked as the engine checks it, the records of
// every facility tile (five hexadecimal digits and ".gob") are walked in the
// order of their data, and the first record whose ID field equals the ID
// decides: installed when its facility name (from its last zero byte on) is
// not empty. IDs the engine refuses (empty, over 61 bytes) are not installed.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace quarvel {

// The ID fields of every row of a layer index; empty when it cannot be read.
std::unordered_set<std::string> ReadLayerIndexIds(const std::filesystem::path& layerIndex);

// The IDs among `ids` that the tile library holds with a facility name.
// Empty when the library cannot be read. Empty IDs are never found.
std::unordered_set<std::string> FindInstalledFacilities(const std::filesystem::path& library,
                                                        const std::vector<std::string>& ids);

}  // namespace quarvel

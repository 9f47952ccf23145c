// The two installed tests. Both read their game file once per refresh and
// then answer for every entry from memory.
//
// Quick: an entry is installed when a row of the layer index carries its ID as
// the row's ID field (field 8 from 0, fields separated by commas).
//
// Full: an entry is installed when the tile library holds a facility record
// with its ID, with exactly the answers the engine's facility-name lookup
// gives: the first occurrence, at or after offset 64, of the ID's bytes
// followed by a zero byte, whose stored facility name (ending three bytes
// before the ID) is not empty.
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

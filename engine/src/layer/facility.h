// Facility placement: puts an airbase's facility record into the facility
// tile of its position, takes it out again, and finds or renames the
// facility stored with an ID. Every change of the tile library replaces one
// tile in a single rewrite of the library: afterwards the library holds the
// new tile, or is byte for byte as before.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "layer/facility_record.h"

namespace layer {

// The tile library and the layer index of a game folder (with or without a
// trailing separator).
std::string GameTileLibraryPath(std::string_view gameFolder);
std::string GameLayerIndexPath(std::string_view gameFolder);

// Writes gob file `out`: gob file `in` with the record appended as its last
// record, before the closing zero. 0 when `in` is no facility-tile gob file
// (one entry at 64, data ending in the closing zero), a value does not fit,
// or a file cannot be read or written: the Status says which.
Status InsertFacilityRecord(std::string_view in, std::string_view out, std::string_view facility,
                         std::string_view id, double lat, double lon, std::int32_t elevation,
                         double heading);

// Writes gob file `out`: gob file `in` without the first record whose ID
// field is `id`, cut by its stored lengths (the facility name is not used).
// Without such a record `out` is a copy of `in`. Refused when `in` cannot be read
// or `out` written. `cut` tells whether a record was taken out.
Status CutFacilityRecord(std::string_view in, std::string_view out, std::string_view facility,
                      std::string_view id, bool* cut = nullptr);

// The same two edits on a gob file held in memory (its bytes as a gob file):
// false when it is no facility-tile gob or a value does not fit; then `gob`
// is unchanged. Without a record of the ID, a cut changes nothing.
bool InsertRecordInGob(std::string& gob, std::string_view facility, std::string_view id,
                       double lat, double lon, std::int32_t elevation, double heading);
bool CutRecordFromGob(std::string& gob, std::string_view id, bool& cut);

// ForEachRecordInGob (facility_record.h) walks the records of a gob file
// held in memory with the same parser as a library's.

// Adds the record to the facility tile of its position, creating the tile
// when the library has none. Ok when the library holds the new tile.
Status AddFacility(std::string_view library, std::string_view facility, std::string_view id,
                double lat, double lon, std::int32_t elevation, double heading);

// Takes the record of `id` out of the tile of the position. Ok when the tile
// is in the library and now lacks the record (also when it never held it).
Status RemoveFacility(std::string_view library, std::string_view facility, std::string_view id,
                   double lat, double lon);

// The facility name stored with `id` in the game's tile library (the last 64
// bytes of a longer name); nothing when the ID or the library is missing.
std::optional<std::string> FacilityNameOf(std::string_view gameFolder, std::string_view id);

// Renames the facility stored with `id`, in the tile library (first record of
// the ID) and in every index row of the ID. See ModifyFacilityName's result
// rules in facility.cpp.
Status ModifyFacilityName(std::string_view gameFolder, std::string_view id, std::string_view name);

}  // namespace layer

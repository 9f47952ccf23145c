// Work on whole tile libraries: merge one into another, take out the gobs
// another library or a list names, gather listed gobs into a new library,
// and write the empty facility tile that starts every new tile.
//
// A gob list is a text file with one gob name per line; a line counts only
// when, cut at its line end, it is exactly 10 characters long (an object tile
// name such as 2a6000.gob).
//
// The empty facility tile (a gob file of 114 bytes) holds one record, the
// facility "bridge" without ID at elevation -9999, and the closing zero:
//   data: 02 00 | 26 zero bytes | 06 00 "bridge" | 00 00 | 6 zeros | F1 D8 FF FF | 00 00
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "layer/status.h"

namespace layer {

inline constexpr std::uint32_t kEmptyTileDataSize = 50;

// The 50 data bytes of the empty facility tile.
std::string EmptyFacilityTileData();

// The gob name a line of a gob list gives, or nothing when the line does not count.
std::optional<std::string> ListedGobName(std::string line);

// Writes the empty facility tile `name` as a gob file; refused when the name
// does not fit a directory entry or the file cannot be written.
Status WriteEmptyGob(std::string_view name, std::string_view gobPath);
Status CreateEmptyGob(std::string_view name, std::string_view gobPath);

// Puts every gob of `source` into `target`, each replacing a gob of its name,
// in one rewrite of the target (all or nothing for the whole merge). The
// source's entry count; 0 when the source cannot be read, a gob of it cannot
// be merged, or the target cannot be read or replaced (the target is then
// unchanged, and the status says why). An empty source gives 0 with Ok.
Counted Merge(std::string_view source, std::string_view target);
// Removes from `target` every gob whose name `source` holds, in one rewrite
// of the target. The source's entry count; 0 when the source cannot be read,
// or the target cannot be read or replaced (the target is then unchanged).
Counted Split(std::string_view source, std::string_view target);
// Removes from `target` every gob the list names. Always 0; the status tells
// whether the list could be read and each listed gob the target holds taken
// out.
Counted SplitList(std::string_view list, std::string_view target);
// Makes `target` a library of the listed gobs of `source`. 1 when every
// listed gob was gathered; 0 at the first failure or without a counted line.
Counted ExtractList(std::string_view list, std::string_view source, std::string_view target);

}  // namespace layer

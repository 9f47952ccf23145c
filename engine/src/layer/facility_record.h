// Facility records: the airbases and targets placed in a facility tile.
//
// The data area of a facility tile is a sequence of records and a closing
// 16-bit zero. One FacilityRecord, 42 + n + m bytes, little-endian:
//
//   0  +------------+----------+----------+-----------+----------+---------+
//      | kind u16=2 | res u16  | lat i32  | lon u32   | res u16  | hdg u32 |
//   18 +------------+----------+----------+-----------+----------+---------+
//      | res u32    | res u32  | res u16  | nameLen n | name (n bytes)     |
//      +------------+----------+----------+-----------+--------------------+
//      | idLen m u16 | id (m bytes) | 6 reserved zero bytes | elevation i32 |
//      +-------------+--------------+-----------------------+---------------+
//
// lat: degrees x 10001750 x 128 / 90 (1/128 m), truncated toward zero.
// lon and hdg: degrees x 2^32 / 360, truncated toward zero, low 32 bits.
//
// Records are found by walking this chain from the start of a tile's data:
// an ID matches only as the ID field of a record, never as bytes elsewhere
// (a directory name, the tail of a name or of a longer ID, a number).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "layer/status.h"
#include "layer/tile_library.h"
#include "platform/byte_reader.h"
#include "platform/file.h"

namespace layer {

inline constexpr std::uint32_t kFacilityRecordFixedSize = 42;
inline constexpr std::size_t kMaxRecordText = 255;  // name and ID lengths stay below 256

std::uint32_t FacilityLatitude(double lat);
std::uint32_t FacilityAngle(double degrees);

// Bytes a record of this facility name and ID takes.
inline std::uint32_t FacilityRecordSize(std::size_t nameLength, std::size_t idLength) {
    return kFacilityRecordFixedSize + static_cast<std::uint32_t>(nameLength + idLength);
}

// Writes one record; false when the name or the ID is longer than 255 bytes
// or the write fails.
bool WriteFacilityRecord(platform::ByteSink& out, std::string_view facility, std::string_view id,
                         double lat, double lon, std::int32_t elevation, double heading);

// A record as stored in a file.
struct StoredFacility {
    std::uint64_t offset = 0;  // file offset of the record's first byte
    std::uint32_t size = 0;    // 42 + n + m
    std::string name;
    std::string id;
    DirectoryEntry tile;       // the entry of the tile that holds it
    std::uint64_t NameOffset() const { return offset + 30; }
    std::uint64_t IdOffset() const { return offset + 32 + name.size(); }
};

// Calls f for each record of the data area [begin, end) of a facility tile,
// in order, until the closing zero, a record that does not fit the area, or
// f returning false. Ok when the walk ended on the closing zero (or f stopped
// it) and every record walked keeps the format; otherwise the first fault, as
// "facility tile NAME: the record at data byte N ...". A record of another kind
// than 2, or with a text longer than 255 bytes, is still handed to f.
// This is the one parser of facility records: a library on disk, a gob file
// and a tile held in memory are all walked by it. A read that comes up short
// is Unreadable, naming what was read and at which offset.
Status WalkFacilityRecords(platform::ByteReader& in, const DirectoryEntry& tile,
                          const std::function<bool(const StoredFacility&)>& f);
Status WalkFacilityRecords(platform::InFile& in, const DirectoryEntry& tile,
                          const std::function<bool(const StoredFacility&)>& f);
// The same walk where only the records matter.
void ForEachFacilityRecord(platform::InFile& in, const DirectoryEntry& tile,
                           const std::function<bool(const StoredFacility&)>& f);
// The same walk on the library's bytes held in memory: `window` holds the
// file's bytes from `windowOffset` on, all of the tile's data that the file
// holds (up to its end).
void ForEachFacilityRecord(std::string_view window, std::uint64_t windowOffset, const DirectoryEntry& tile,
                           const std::function<bool(const StoredFacility&)>& f);
// The same walk over the one entry of a gob file held in memory (its bytes
// as a gob file); nothing when it is shorter than a gob file's head.
void ForEachRecordInGob(std::string_view gob, const std::function<bool(const StoredFacility&)>& f);

// Five hexadecimal digits and ".gob": the name of a facility tile.
bool IsFacilityTileName(std::string_view name);

enum class TileScope {
    FirstEntry,     // the one gob of a gob file, whatever its name
    FacilityTiles,  // every facility tile of a library
};

// For each of `ids`, the first record (lowest file offset) whose ID field
// equals it, from one pass over the library's facility tiles. Empty IDs are
// never found.
std::unordered_map<std::string, StoredFacility> FindFacilityIds(
    LibraryFile& file, const std::unordered_set<std::string>& ids, TileScope scope);

// The facility name as a lookup reports it: from the last zero byte of the
// stored name on, at most its last 64 bytes.
std::string ReportedFacilityName(const StoredFacility& record);

// The first record (lowest file offset) whose ID field equals `id`. An empty
// ID is never found.
std::optional<StoredFacility> FindFacilityId(LibraryFile& file, std::string_view id,
                                             TileScope scope);

}  // namespace layer

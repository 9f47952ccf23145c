// Gob tiles: the records of an object tile, the fixed-point encodings of
// positions and angles, and the names of the two tile grids.
//
// ObjectRecord (n + 38 bytes, n = name length 1..63):
//   +-----+------+-------+----------+-------+-----------+-------+----------+
//   | u16 | name | CD CD | latitude | CD CD | longitude | CD CD | altitude |
//   |  n  |  n   |       | Fixed48  |       | Fixed48   |       | Fixed48=0|
//   +-----+------+-------+----------+-------+-----------+-------+----------+
//   | pitch u32 = 0 | bank u32 = 0 | heading BinaryAngle u32 |
//   +---------------+--------------+-------------------------+
// Fixed48: u16 fraction (1/65536) then a 32-bit integer part.
// BinaryAngle: 2^32 units per full turn.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_reader.h"
#include "platform/file.h"

namespace layer {

inline constexpr double kMetersPerDegLat = 40007000.0 / 360.0;
inline constexpr double kDegLatPerMeter = 360.0 / 40007000.0;
double MetersPerDegLon(double lat);
double DegLonPerMeter(double lat);

inline constexpr std::size_t kMaxObjectName = 63;

// Truncates toward zero to a 64-bit integer and keeps its low 32 bits.
std::uint32_t TruncateLow32(double value);

std::uint32_t LatitudeInt(double lat);
std::uint16_t LatitudeFrac(double lat);
std::uint32_t AngleInt(double degrees);
std::uint16_t AngleFrac(double degrees);
double DegreesFromAngle(std::int32_t angle);

// The six-digit object tile and five-digit facility tile holding a position.
std::string ObjectTileName(double lat, double lon);
std::string FacilityTileName(double lat, double lon);

// The fields of an object record, written and read (a short read fails,
// naming `what` and the offset in the reader).
bool WriteU16(platform::ByteSink& out, int value);
bool WriteI32(platform::ByteSink& out, std::int64_t value);
bool ReadLatitude(platform::ByteReader& in, double& degrees, std::string_view what);
bool ReadLongitude(platform::ByteReader& in, double& degrees, std::string_view what);
bool ReadAngle(platform::ByteReader& in, double& degrees, std::string_view what);

// One placed object of an object tile, in degrees.
struct ObjectRecord {
    std::string name;
    double lat = 0;
    double lon = 0;
    double heading = 0;
};

// Bytes one record takes on disk.
inline std::uint64_t ObjectRecordSize(const ObjectRecord& r) { return r.name.size() + 38; }

// Writes one record; false when the name is empty or longer than 63 bytes, or
// the write fails.
bool WriteObjectRecord(platform::ByteSink& out, const ObjectRecord& r);

// Reads the object records of a gob file's first entry one at a time, so that
// a tile of any size converts without holding its records. Rewind() starts
// again at the first record.
class ObjectRecordReader {
public:
    // False when the file cannot be opened or its entry does not fit the file.
    bool Open(std::string_view gobPath);
    // The same on a gob file's bytes in memory, which must outlive the reader.
    bool OpenBytes(std::string_view bytes);
    bool Rewind();
    // The next record; false at the end of the data (a name length of 0, the
    // end of the data area, or a record cut off by the end of the file) and on
    // a name longer than 63 characters, which sets Failed().
    bool Next(ObjectRecord& r);
    bool Failed() const { return failed_; }

private:
    bool ReadHead();
    platform::InFile in_;
    std::uint64_t begin_ = 0;
    std::uint64_t end_ = 0;
    bool failed_ = false;
};

// Reads the object records of a gob file's first entry, at most `maxRecords`.
// A name length of 0 or the end of the file ends the data; a name longer than
// 63 characters, or a file that cannot be opened or whose entry does not fit
// the file, gives nothing.
std::optional<std::vector<ObjectRecord>> ReadObjectRecords(std::string_view gobPath,
                                                           std::size_t maxRecords);

}  // namespace layer

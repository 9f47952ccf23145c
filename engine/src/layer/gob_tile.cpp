/*
 * Converts between degrees and the fixed-point numbers of gob tiles, names the tile that holds a
 * position, and writes and reads object records. The encoders scale degrees to a double and cut it
 * into a 32-bit integer part and a 16-bit fraction; the Read functions put the two together again.
 * ObjectRecordReader takes the data range from the gob head when opened, then Next walks it record
 * by record until the data ends or a name is too long. ReadObjectRecords wraps that reader for
 * callers that want a list.
 */
#include "layer/gob_tile.h"

#include <cmath>
#include <limits>

#include "layer/tile_library.h"
#include "platform/byte_reader.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace layer {
namespace {

constexpr double kLatUnitsPerDegree = 3600 * 30.869598;  // metres per degree of Fixed48
// This is 2^32 / 360, the inverse of kAngleDegreesPerUnit, just as kLatDegreesPerUnit is the
// inverse of kLatUnitsPerDegree.
constexpr double kAngleUnitsPerDegree = 46603.37777777778 * 256;
constexpr double kLatDegreesPerUnit = 8.99842549869868e-06;
constexpr double kAngleDegreesPerUnit = 360.0 / 4294967296.0;
constexpr double kPi = 3.1415926535;

// Converting a double outside the integer's range is undefined in C++, so large values are clamped
// first, just inside 2^63. NaN and both infinities give 0.
std::int64_t TruncateToInt64(double value) {
    if (!std::isfinite(value)) return 0;
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

double EncodedLatitude(double lat) { return lat * kLatUnitsPerDegree; }

// Negative degrees move up one turn and the half unit rounds the integer part: -90 becomes 270,
// stored as 0xC0000000, which DegreesFromAngle reads as a negative int and turns back into -90.
double EncodedAngle(double degrees) {
    if (degrees < 0) degrees += 360;
    return degrees * kAngleUnitsPerDegree + 0.5;
}

// Scales what truncation cut off to 1/65536 steps: 2.75 gives 0.75 * 65536 = 49152.
std::uint16_t FractionOf(double a) {
    double frac = (a - static_cast<double>(TruncateToInt64(a))) * 65536;
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(TruncateToInt64(frac)) & 0xFFFF);
}

double DecodeFixed48(std::uint16_t fraction, std::int32_t integer, double k) {
    double c = integer * k;
    double d = fraction * k / 65536;
    return c >= 0 ? c + d : c - d;
}

// The latitude in two-metre units and the longitude as a BinaryAngle.
std::uint32_t TileLatitude(double lat) { return TruncateLow32(lat * 1800 * 30.869598); }

// Truncates without the half unit that EncodedAngle adds, so the two can differ by one in the last
// place.
std::uint32_t TileLongitude(double lon) {
    if (lon < 0) lon += 360;
    return TruncateLow32(lon * 4294967296.0 * (1.0 / 360));
}

}  // namespace

// The length shrinks with the cosine of the latitude: about 111319 metres at the equator, half of
// that at 60 degrees. DegLonPerMeter is the reciprocal and grows very large near the poles.
double MetersPerDegLon(double lat) { return std::cos(lat * kPi * (1.0 / 180)) * 40075000 / 360; }

double DegLonPerMeter(double lat) { return 360 / (std::cos(lat * kPi * (1.0 / 180)) * 40075000); }

std::uint32_t TruncateLow32(double value) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(TruncateToInt64(value)) &
                                      0xFFFFFFFFu);
}

// LatitudeInt and LatitudeFrac split the same encoded value and belong together: 1 degree is
// 111130.5528 units, giving 111130 and 36228.
std::uint32_t LatitudeInt(double lat) { return TruncateLow32(EncodedLatitude(lat)); }
std::uint16_t LatitudeFrac(double lat) { return FractionOf(EncodedLatitude(lat)); }
std::uint32_t AngleInt(double degrees) { return TruncateLow32(EncodedAngle(degrees)); }
std::uint16_t AngleFrac(double degrees) { return FractionOf(EncodedAngle(degrees)); }

double DegreesFromAngle(std::int32_t angle) { return angle * kAngleDegreesPerUnit; }

// Latitude keeps bits 13 to 23, rows of 8192 two-metre units; longitude gives one of 2048 columns
// in bits 1 to 11, so the parts never overlap. Latitude 1, longitude 91 gives 0xC000 | 0x40A,
// "00c40a.gob".
std::string ObjectTileName(double lat, double lon) {
    std::uint32_t a = TileLatitude(lat) & 0xFFE000;
    std::uint32_t b = ((TileLongitude(lon) >> 21) & 0x7FF) << 1;
    return platform::FormatC("%6.6x.gob", a | b);
}

// A coarser grid, with rows of 32768 units and 512 columns. The low four bits are always 0 and are
// shifted out: latitude 1, longitude 91 gives 0x9020, "00902.gob".
std::string FacilityTileName(double lat, double lon) {
    std::uint32_t a = TileLatitude(lat) & 0xFF8000;
    std::uint32_t b = ((TileLongitude(lon) >> 23) & 0x1FF) << 5;
    return platform::FormatC("%5.5x.gob", (a | b) >> 4);
}

bool WriteU16(platform::ByteSink& out, int value) {
    return out.WriteU16(static_cast<std::uint16_t>(value & 0xFFFF));
}

bool WriteI32(platform::ByteSink& out, std::int64_t value) {
    return out.WriteU32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu));
}

// The fraction comes before the integer part on disk. A short read leaves degrees untouched.
bool ReadLatitude(platform::ByteReader& in, double& degrees, std::string_view what) {
    std::uint16_t f = 0;
    std::int32_t i = 0;
    if (!in.U16(f, what) || !in.I32(i, what)) return false;
    degrees = DecodeFixed48(f, i, kLatDegreesPerUnit);
    return true;
}

bool ReadLongitude(platform::ByteReader& in, double& degrees, std::string_view what) {
    std::uint16_t f = 0;
    std::int32_t i = 0;
    if (!in.U16(f, what) || !in.I32(i, what)) return false;
    degrees = DecodeFixed48(f, i, kAngleDegreesPerUnit);
    return true;
}

bool ReadAngle(platform::ByteReader& in, double& degrees, std::string_view what) {
    std::int32_t i = 0;
    if (!in.I32(i, what)) return false;
    degrees = DegreesFromAngle(i);
    return true;
}

// The name is checked before the first byte goes out. A write that fails later stops the chain and
// leaves a partial record in the sink.
bool WriteObjectRecord(platform::ByteSink& out, const ObjectRecord& r) {
    const std::size_t n = r.name.size();
    if (n == 0 || n > kMaxObjectName) return false;
    static const unsigned char marker[2] = {0xCD, 0xCD};
    return WriteU16(out, static_cast<int>(n)) && out.Write(r.name) && out.Write(marker, 2) &&
           WriteU16(out, LatitudeFrac(r.lat)) && WriteI32(out, LatitudeInt(r.lat)) &&
           out.Write(marker, 2) && WriteU16(out, AngleFrac(r.lon)) &&
           WriteI32(out, AngleInt(r.lon)) && out.Write(marker, 2) && WriteU16(out, 0) &&
           WriteI32(out, 0) && WriteI32(out, 0) && WriteI32(out, 0) &&
           WriteI32(out, AngleInt(r.heading));
}

bool ObjectRecordReader::Open(std::string_view gobPath) {
    failed_ = false;
    return in_.Open(platform::ResolvePath(gobPath)) && ReadHead();
}

bool ObjectRecordReader::OpenBytes(std::string_view bytes) {
    failed_ = false;
    return in_.OpenBytes(bytes) && ReadHead();
}

bool ObjectRecordReader::ReadHead() {
    platform::ByteReader reader(in_);
    GobHead head;
    if (!ReadGobHead(reader, head)) return false;
    const DirectoryEntry& e = head.entry;
    begin_ = e.dataOffset;
    // Added in 64 bits so that a large offset and size cannot wrap round and pass the size check
    // below.
    end_ = std::uint64_t{e.dataOffset} + e.dataSize;
    return end_ <= in_.Size() && Rewind();
}

bool ObjectRecordReader::Rewind() {
    failed_ = false;
    return in_.Seek(begin_);
}

bool ObjectRecordReader::Next(ObjectRecord& r) {
    if (failed_ || !in_.IsOpen() || in_.Tell() >= end_) return false;
    platform::ByteReader in(in_);
    std::uint16_t n = 0;
    if (!in.U16(n, "the name length of an object record")) return false;
    if (n == 0) return false;
    if (n > kMaxObjectName) {
        // Stays set until Rewind or a new open, so further calls keep returning false and the
        // caller can tell a bad name from the end of the data.
        failed_ = true;
        return false;
    }
    // A record cut off by the end of the file ends the data.
    ObjectRecord read;
    // Read into a local record, so r keeps its old value when the data is cut off. The last skip
    // passes 16 bytes: marker, altitude, pitch and bank.
    if (!in.Text(read.name, n, "the name of an object record") || !in.Skip(2, "an object record's marker") ||
        !ReadLatitude(in, read.lat, "the latitude of an object record") ||
        !in.Skip(2, "an object record's marker") ||
        !ReadLongitude(in, read.lon, "the longitude of an object record") ||
        !in.Skip(2 + 6 + 4 + 4, "an object record's altitude") ||
        !ReadAngle(in, read.heading, "the heading of an object record"))
        return false;
    r = std::move(read);
    return true;
}

std::optional<std::vector<ObjectRecord>> ReadObjectRecords(std::string_view gobPath,
                                                           std::size_t maxRecords) {
    ObjectRecordReader reader;
    if (!reader.Open(gobPath)) return std::nullopt;
    std::vector<ObjectRecord> records;
    ObjectRecord r;
    while (records.size() < maxRecords && reader.Next(r)) records.push_back(r);
    // A name that is too long discards the records already read, unless maxRecords was reached
    // before it.
    if (reader.Failed()) return std::nullopt;
    return records;
}

}  // namespace layer

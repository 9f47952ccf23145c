/*
 * Checks how positions become tile names and how object records are written to and read from gob
 * files. The tile name and angle tests call pure functions on fixed numbers. The record tests
 * collect output in a MemorySink, compare it with hand-written bytes or wrap it in a gob file, and
 * read it back with ReadObjectRecords. Some of those files are cut or patched by byte offset, so
 * these tests depend on the 45-byte record of "hangar1" and on the header layout that GobFile
 * builds. A change to the record format has to be carried into those offsets as well.
 */
#include "layer/gob_tile.h"

#include <gtest/gtest.h>

#include <vector>

#include "layer/tile_library.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"

namespace layer {
namespace {

using testing_support::TempDir;

// Spells bytes as spaced hex pairs, so a failed comparison shows which byte differs. The loop
// variable must be unsigned: a byte such as 0xCD in a signed char would shift to a negative index
// into the digits.
std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        if (!s.empty()) s += ' ';
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

TEST(GobTile, TileNamesFollowBothGrids) {
    struct Case {
        double lat, lon;
        const char* object;
        const char* facility;
    };
    // In the object names the first three hex digits come from latitude and the last three from
    // longitude. Longitude -1 counts as 359: 359 / 0.17578125 is 2042.3, and cell 2042 doubled is
    // 0xff4. Southern rows wrap in twelve bits: -10 degrees falls in row -68, doubled -136, which
    // is f78.
    const std::vector<Case> cases = {
        {50.0, 0.0, "2a6000.gob", "2a000.gob"},   {50.0, -1.0, "2a6ff4.gob", "2a3fc.gob"},
        {50.0, 359.0, "2a6ff4.gob", "2a3fc.gob"}, {48.8566, 2.3522, "29601a.gob", "29006.gob"},
        {52.0, 13.0, "2c0092.gob", "2c024.gob"},  {36.0, -6.0, "1e8fba.gob", "1ebee.gob"},
        {0.0, 0.0, "000000.gob", "00000.gob"},    {-10.0, 20.0, "f780e2.gob", "f7838.gob"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ObjectTileName(c.lat, c.lon), c.object) << c.lat << "," << c.lon;
        EXPECT_EQ(FacilityTileName(c.lat, c.lon), c.facility) << c.lat << "," << c.lon;
    }
}

TEST(GobTile, APointOnACellBorderBelongsToTheNorthernAndEasternCell) {
    // 0.17578125 degrees of longitude is exactly one fine cell.
    EXPECT_EQ(ObjectTileName(0.0, 0.17578125), "000002.gob");
    // Just short of the border the point still falls in cell 0, so the cell number is cut down and
    // not rounded.
    EXPECT_EQ(ObjectTileName(0.0, 0.17578124), "000000.gob");
    // 8192 two-metre units of latitude is one fine cell.
    const double border = 8192.0 / (1800 * 30.869598);
    // The border is about 0.14743 degrees. The tiny addition keeps rounding in the division from
    // putting the point just south of it.
    EXPECT_EQ(ObjectTileName(border + 1e-12, 0.0), "002000.gob");
}

// Pins the stored form: a two-byte name length, the name without a terminator, then 36 bytes of
// position, filler and heading. Numbers are little-endian, so 5556527 (0x0054C92F) appears as 2F
// C9 54 00. Readers of existing files depend on each of these bytes, the CD filler and the zeros
// included.
TEST(GobTile, ObjectRecordMatchesTheWorkedExampleByteForByte) {
    platform::MemorySink sink;
    ASSERT_TRUE(WriteObjectRecord(sink, {"hangar1", 50.0, -1.0, 90.0}));
    // Pieces holding zero bytes are given an explicit length, because a string built from a plain
    // literal would end at the first zero.
    std::string expected = std::string("\x07\x00", 2) + "hangar1" +
                           std::string("\xCD\xCD\xD7\xA3\x2F\xC9\x54\x00", 8) +
                           "\xCD\xCD\xF4\xC9\x9F\xF4\x49\xFF" + "\xCD\xCD" +
                           std::string(14, '\0') + std::string("\x00\x00\x00\x40", 4);
    EXPECT_EQ(Hex(sink.bytes), Hex(expected));
    EXPECT_EQ(sink.bytes.size(), 45u);
    EXPECT_EQ(LatitudeInt(50.0), 5556527u);
    // 50 degrees is 5556527.64 metres on this scale. The whole part goes into the integer, and
    // 0.64 * 65536, cut to 41943, is 0xA3D7.
    EXPECT_EQ(LatitudeFrac(50.0), 0xA3D7);
}

TEST(GobTile, AngleEncodingEdges) {
    // A full turn is 2^32 units, so -45 degrees, or 315, gives 7/8 of that, and 360 wraps to 0.
    EXPECT_EQ(AngleInt(-45.0), 0xE0000000u);
    EXPECT_EQ(AngleInt(360.0), 0u);
    EXPECT_EQ(AngleInt(180.0), 0x80000000u);
    // Half a turn divides evenly, yet its fraction is expected to be 0x8000 and not 0.
    EXPECT_EQ(AngleFrac(180.0), 0x8000);
    EXPECT_EQ(AngleInt(-1.0), AngleInt(359.0));
    EXPECT_EQ(AngleFrac(-1.0), AngleFrac(359.0));
    // Decoding takes the angle as signed, so the upper half of the circle comes back as negative
    // degrees.
    EXPECT_DOUBLE_EQ(DegreesFromAngle(static_cast<std::int32_t>(0xE0000000u)), -45.0);
    EXPECT_DOUBLE_EQ(DegreesFromAngle(0), 0.0);
}

TEST(GobTile, RecordsReadBackThroughAGobFile) {
    TempDir dir;
    platform::MemorySink data;
    const std::vector<ObjectRecord> written = {
        {"hangar1", 50.0, -1.0, 90.0}, {"tower", 50.01, 180.0, -45.0}, {"fuel", 49.99, 0.5, 360.0}};
    for (const ObjectRecord& r : written) ASSERT_TRUE(WriteObjectRecord(data, r));
    std::string path = dir.Str("a.gob");
    ASSERT_TRUE(WriteGobFile(path, "2a6ff4.gob", data.bytes));

    auto read = ReadObjectRecords(path, 500);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 3u);
    EXPECT_EQ((*read)[0].name, "hangar1");
    EXPECT_NEAR((*read)[0].lat, 50.0, 1e-6);
    EXPECT_NEAR((*read)[0].lon, -1.0, 1e-6);
    EXPECT_NEAR((*read)[0].heading, 90.0, 1e-9);
    // Written as 180, read as -180: the stored 0x80000000 is the lowest signed value. The headings
    // below are normalised likewise, 360 coming back as 0.
    EXPECT_NEAR((*read)[1].lon, -180.0, 1e-7);
    EXPECT_NEAR((*read)[1].heading, -45.0, 1e-9);
    EXPECT_NEAR((*read)[2].heading, 0.0, 1e-9);

    // The second argument caps the number of records. Reaching it is no failure: the first two of
    // three come back.
    auto capped = ReadObjectRecords(path, 2);
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(capped->size(), 2u);
}

TEST(GobTile, ReadingStopsAtTheEndOfTheFileOrAZeroLength) {
    TempDir dir;
    platform::MemorySink data;
    ASSERT_TRUE(WriteObjectRecord(data, {"hangar1", 50.0, -1.0, 90.0}));
    ASSERT_TRUE(WriteObjectRecord(data, {"tower", 50.0, -1.0, 0.0}));
    // The data area and the file end inside the second record.
    std::string full = testing_support::GobFile("2a6ff4.gob", data.bytes);
    // The records take 45 and 43 bytes, so the cut leaves 33 bytes of the second. The two size
    // fields are then patched to match the shorter file, leaving the incomplete record as the only
    // irregularity.
    std::string cut = full.substr(0, full.size() - 10);
    cut.replace(16, 4, testing_support::U32(static_cast<std::uint32_t>(cut.size())));
    cut.replace(28, 4, testing_support::U32(static_cast<std::uint32_t>(cut.size() - 64)));
    dir.Write("cut.gob", cut);
    auto read = ReadObjectRecords(dir.Str("cut.gob"), 500);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 1u);

    // Two zero bytes after the first 45-byte record read as a name length of 0. The complete
    // "tower" record behind them must not be returned.
    std::string zeroEnded = data.bytes.substr(0, 45) + std::string(2, '\0') + data.bytes.substr(45);
    dir.Write("zero.gob", testing_support::GobFile("2a6ff4.gob", zeroEnded));
    read = ReadObjectRecords(dir.Str("zero.gob"), 500);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), 1u);
}

TEST(GobTile, OverlongNamesAreRefused) {
    TempDir dir;
    platform::MemorySink sink;
    // A name must have 1 to 63 characters; 64 is the first length refused.
    EXPECT_FALSE(WriteObjectRecord(sink, {std::string(64, 'x'), 0, 0, 0}));
    EXPECT_FALSE(WriteObjectRecord(sink, {"", 0, 0, 0}));
    EXPECT_TRUE(WriteObjectRecord(sink, {std::string(63, 'x'), 0, 0, 0}));

    // The record is built by hand because the writer refuses such a name. Its length 0x40 is 64,
    // and 36 zero bytes fill the rest. Unlike a record cut short, an overlong name makes the whole
    // read fail, without returning earlier records.
    std::string record = std::string("\x40\x00", 2) + std::string(64, 'x') + std::string(36, '\0');
    dir.Write("long.gob", testing_support::GobFile("000000.gob", record));
    EXPECT_FALSE(ReadObjectRecords(dir.Str("long.gob"), 500).has_value());
    EXPECT_FALSE(ReadObjectRecords(dir.Str("missing.gob"), 500).has_value());
}

TEST(GobTile, GeodesicConstants) {
    EXPECT_DOUBLE_EQ(kMetersPerDegLat, 111130.55555555556);
    EXPECT_NEAR(kDegLatPerMeter, 8.998425275576774e-06, 1e-20);
    EXPECT_NEAR(MetersPerDegLon(0.0), 40075000.0 / 360, 1e-6);
    // The two longitude factors must stay reciprocal at the same latitude, or offsets would drift
    // when converted back and forth.
    EXPECT_NEAR(MetersPerDegLon(60.0) * DegLonPerMeter(60.0), 1.0, 1e-12);
}

}  // namespace
}  // namespace layer

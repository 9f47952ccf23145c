/*
 * Checks conversion between layout text and gob files, merging of either kind, and moving layouts
 * into and out of a tile library. A layout has a header with a reference point, then one line per
 * object with its offset east and north in metres and its heading; a gob stores absolute
 * positions, so each conversion goes through the reference point. The helpers build inputs and
 * read results, and most tests compare exact text or positions within a small tolerance. Failure
 * tests also require that existing outputs stay as they were and that the temporary folder ends
 * empty. Calls go through the C++ functions or the exported ones, with 1 for success and 0 for
 * failure.
 */
#include "layer/layout.h"

#include <gtest/gtest.h>

#include <optional>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exports_test.h"
#include "layer/gob_tile.h"
#include "layer/tile_library.h"
#include "layerengine/exports.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "support/comma_locale.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace layer {

using testing_support::ResultOf;
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// Returns the bare records without the gob header, for use as a library entry or inside GobFile. A
// refused record fails the test here, so names that the writer does not accept must be built by
// hand.
std::string ObjectData(const std::vector<ObjectRecord>& records) {
    platform::MemorySink sink;
    for (const ObjectRecord& r : records) EXPECT_TRUE(WriteObjectRecord(sink, r));
    return sink.bytes;
}

// The name is stored as given and not derived from the records, so a test can pair it with
// positions from elsewhere.
std::string ObjectGob(const std::string& name, const std::vector<ObjectRecord>& records) {
    return testing_support::GobFile(name, ObjectData(records));
}

// The cap is far above the object counts used here, so a short result points at the conversion and
// not at the reader. An unreadable file is reported and then gives an empty list, which lets the
// caller's size check stop the test.
std::vector<ObjectRecord> Records(const std::string& path) {
    auto records = ReadObjectRecords(path, 1'000'000);
    EXPECT_TRUE(records.has_value()) << path;
    return records.value_or(std::vector<ObjectRecord>{});
}

// Splits at CR LF only, so a lone LF stays inside its line and shows up in comparisons. A final CR
// LF adds no empty line, while text after the last one still counts as a line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// A layout at `header` with `count` objects spread around its reference point.
std::string ManyObjectLayout(const std::string& header, int count, const std::string& prefix) {
    // The objects form a grid 40 wide, 25 m apart from west to east and 30 m between rows. Object
    // 41, for example, lies at -475.0,-370.0. The heading cycles through seven values from -135 to
    // 135, and the number in each name shows the order later.
    std::string text = header + "\r\n";
    for (int i = 0; i < count; ++i) {
        text += platform::FormatC("%s%d,%0.1f,%0.1f,%0.1f\r\n", prefix.c_str(), i,
                                  (i % 40) * 25.0 - 500.0, (i / 40) * 30.0 - 400.0,
                                  (i % 7) * 45.0 - 135.0);
    }
    return text;
}

// The tmp folder has to exist: is_empty throws when the path is missing, so a missing folder is
// not taken for an empty one.
bool TempFolderIsEmpty(const TempDir& dir) {
    return fs::is_empty(dir.path() / "tmp");
}

TEST(Layout, WorkedExampleConvertsToItsThreeLinesAndBack) {
    TempDir dir;
    testing_support::LoadedEngine engine;
    auto gob2lay = engine.Bind<int(const char*, const char*)>("GSL_Gob2Lay");
    auto lay2gob = engine.Bind<int(const char*, const char*)>("GSL_Lay2Gob");
    // The middle of the two objects, 50.0005 and -0.9995, becomes the reference point, hence N50
    // 0.0300 and W0 59.9700. Each object is 0.0005 degrees away: 55.6 m in latitude, but only 35.8
    // m in longitude at 50 degrees north.
    const std::vector<ObjectRecord> objects = {{"hangar1", 50.0, -1.0, 90.0},
                                               {"tower", 50.001, -0.999, -45.0}};
    dir.Write("in.gob", ObjectGob("2a6ff4.gob", objects));

    ASSERT_EQ(gob2lay(dir.Str("in.gob").c_str(), dir.Str("tile.lay").c_str()), 1);
    EXPECT_EQ(ReadFile(dir.path() / "tile.lay"),
              "V1.0,N50 0.0300,W0 59.9700\r\n"
              "hangar1,-35.8,-55.6,90.0\r\n"
              "tower,35.8,55.6,-45.0\r\n");

    ASSERT_EQ(lay2gob(dir.Str("tile.lay").c_str(), dir.Str("out.gob").c_str()), 1);
    EXPECT_EQ(ReadEntryName(0, dir.Str("out.gob")), "2a6ff4.gob");
    std::vector<ObjectRecord> back = Records(dir.Str("out.gob"));
    ASSERT_EQ(back.size(), 2u);
    // Offsets are written to 0.1 m, so rounding alone moves an object by up to 0.05 m along each
    // axis. The differences are therefore compared in metres, with 0.1 allowed.
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].name, objects[i].name);
        EXPECT_NEAR((back[i].lat - objects[i].lat) * kMetersPerDegLat, 0.0, 0.1);
        EXPECT_NEAR((back[i].lon - objects[i].lon) * MetersPerDegLon(50.0), 0.0, 0.1);
        EXPECT_NEAR(back[i].heading, objects[i].heading, 1e-6);
    }
}

TEST(Layout, TileNamesHoldThroughLay2Gob) {
    TempDir dir;
    struct Case {
        const char* header;
        const char* gob;
    };
    // The headers give the reference points in degrees and minutes: N48 51.3960 is 48.8566. In the
    // last case lower-case w makes the longitude +1, and 1 / 0.17578125 falls in cell 5, doubled
    // 00a, where W1 would give ff4.
    const std::vector<Case> cases = {
        {"V1.0,N50 0.0000,E0 0.0000", "2a6000.gob"},
        {"V1.0,N50 0.0000,W1 0.0000", "2a6ff4.gob"},
        {"V1.0,N48 51.3960,E2 21.1320", "29601a.gob"},
        {"V1.0,N52 0.0000,E13 0.0000", "2c0092.gob"},
        {"V1.0,N36 0.0000,W6 0.0000", "1e8fba.gob"},
        {"V1.0,N0 0.0000,E0 0.0000", "000000.gob"},
        {"V1.0,S10 0.0000,E20 0.0000", "f780e2.gob"},
        // Lower-case s and w count as north and east.
        {"V1.0,s50 0.0000,w1 0.0000", "2a600a.gob"},
    };
    for (const Case& c : cases) {
        // The single object has zero offsets, so the tile of the first object and that of the
        // reference point are the same.
        dir.Write("t.lay", std::string(c.header) + "\r\nhangar1,0.0,0.0,0.0\r\n");
        ASSERT_EQ(ResultOf(Lay2Gob(dir.Str("t.lay"), dir.Str("t.gob"))), 1) << c.header;
        EXPECT_EQ(ReadEntryName(0, dir.Str("t.gob")), c.gob) << c.header;
    }
}

TEST(Layout, GobIsNamedAfterItsFirstObjectOrElseTheReferencePoint) {
    TempDir dir;
    // The first object lies 20 km north of the reference point, in another tile.
    dir.Write("far.lay", "V1.0,N50 0.0000,E0 0.0000\r\nmast,0.0,20000.0,0.0\r\n");
    // 20000 m is about 0.18 degrees, more than the 0.147 degrees of one row, so the name moves
    // from 2a6 to 2a8.
    ASSERT_EQ(ResultOf(Lay2Gob(dir.Str("far.lay"), dir.Str("far.gob"))), 1);
    EXPECT_EQ(ReadEntryName(0, dir.Str("far.gob")), "2a8000.gob");

    // A header followed by an empty line: no objects, even with lines after it.
    dir.Write("empty.lay", "V1.0,N50 0.0000,W1 0.0000\r\n\r\nhangar1,1.0,2.0,3.0\r\n");
    // With no object to go by, the name comes from the reference point, and the gob is written
    // with an empty data area. The well-formed line after the blank one must not be picked up.
    ASSERT_EQ(ResultOf(Lay2Gob(dir.Str("empty.lay"), dir.Str("empty.gob"))), 1);
    EXPECT_BYTES_EQ(ReadFile(dir.path() / "empty.gob"), testing_support::GobFile("2a6ff4.gob", ""));
}

TEST(Layout, ObjectListEndsAtTheFirstLineShorterThanEightCharacters) {
    TempDir dir;
    struct Case {
        std::string objects;
        std::size_t count;
    };
    // Where a short line comes first, a full-length line follows it, so the count shows that the
    // list really ends there and that the short line is not just skipped.
    const std::vector<Case> cases = {
        {"a,1,2,3\r\nb,1,2,3\r\n", 2},           // seven characters and the line end: eight
        {"a,1,2,3\r\nb,1,2,3", 1},               // a last line of seven without line end ends it
        {"a,1,2,3\nbb,1,2,3", 2},                // eight without line end are taken; LF alone works
        {"a,1,2,3\r\nb,1,2\r\nc,1,2,3\r\n", 1},  // a short line ends the list
        {"", 0},
    };
    for (const Case& c : cases) {
        dir.Write("t.lay", "V1.0,N50 0.0000,E0 0.0000\r\n" + c.objects);
        ASSERT_EQ(ResultOf(Lay2Gob(dir.Str("t.lay"), dir.Str("t.gob"))), 1);
        EXPECT_EQ(Records(dir.Str("t.gob")).size(), c.count) << c.objects;
    }
}

TEST(Layout, HeaderLettersSetTheHemispheres) {
    TempDir dir;
    // The minutes must add to the size of the angle before the sign is applied: S33 52 is
    // -33.8667, not -32.1333.
    dir.Write("t.lay", "V1.0,S33 52.0000,W151 12.0000\r\nhangar1,0.0,0.0,0.0\r\n");
    ASSERT_EQ(ResultOf(Lay2Gob(dir.Str("t.lay"), dir.Str("t.gob"))), 1);
    std::vector<ObjectRecord> r = Records(dir.Str("t.gob"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].lat, -(33 + 52.0 / 60), 1e-4);
    EXPECT_NEAR(r[0].lon, -(151 + 12.0 / 60), 1e-6);
    // And back: the header carries the letters S and W.
    ASSERT_EQ(ResultOf(Gob2Lay(dir.Str("t.gob"), dir.Str("back.lay"))), 1);
    // Only the start of the minutes is compared, so a latitude that comes back a shade under 52
    // minutes, as 51.9999, passes as well as 52.0000. The longitude below is held to all four
    // decimals.
    EXPECT_EQ(Lines(ReadFile(dir.path() / "back.lay"))[0].substr(0, 10), "V1.0,S33 5");
    EXPECT_NE(Lines(ReadFile(dir.path() / "back.lay"))[0].find(",W151 12.0000"), std::string::npos);
}

TEST(Layout, GobToLayoutAndBackKeepsNamesOrderHeadingsAndPositions) {
    TempDir dir;
    std::vector<ObjectRecord> objects;
    // Headings run from -170 to 168.1, inside the half-open turn that reading back yields, so they
    // can be compared without wrapping. The positions are spread unevenly, which makes swapped
    // axes or reordered objects visible.
    for (int i = 0; i < 50; ++i) {
        objects.push_back({"obj" + std::to_string(i), 50.0 + i * 0.00037, -1.0 + (i % 9) * 0.00041,
                           -170.0 + i * 6.9});
    }
    dir.Write("in.gob", ObjectGob("2a6ff4.gob", objects));
    ASSERT_EQ(ResultOf(Gob2Lay(dir.Str("in.gob"), dir.Str("t.lay"))), 1);
    ASSERT_EQ(ResultOf(Lay2Gob(dir.Str("t.lay"), dir.Str("out.gob"))), 1);
    std::vector<ObjectRecord> back = Records(dir.Str("out.gob"));
    ASSERT_EQ(back.size(), objects.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].name, objects[i].name);
        EXPECT_NEAR((back[i].lat - objects[i].lat) * kMetersPerDegLat, 0.0, 0.2) << i;
        EXPECT_NEAR((back[i].lon - objects[i].lon) * MetersPerDegLon(objects[i].lat), 0.0, 0.2)
            << i;
        // Headings are written with one decimal, so half a tenth is the largest rounding error;
        // the small extra covers the binary angle.
        EXPECT_NEAR(back[i].heading, objects[i].heading, 0.05 + 1e-6) << i;
    }
}

TEST(Conversions, EveryObjectIsConvertedWithoutACap) {
    TempDir dir;
    // 600 objects make a single conversion large, and 900 come together in the merges below, so a
    // limit applied per file or to the total would show in the counts.
    dir.Write("600.lay", ManyObjectLayout("V1.0,N50 0.0000,W1 0.0000", 600, "a"));
    ASSERT_EQ(ResultOf(Lay2Gob(dir.Str("600.lay"), dir.Str("600.gob"))), 1);
    EXPECT_EQ(Records(dir.Str("600.gob")).size(), 600u);
    ASSERT_EQ(ResultOf(Gob2Lay(dir.Str("600.gob"), dir.Str("back.lay"))), 1);
    std::vector<std::string> lines = Lines(ReadFile(dir.path() / "back.lay"));
    // One header line and 600 objects; the last name also confirms that the order was kept to the
    // end.
    ASSERT_EQ(lines.size(), 601u);
    EXPECT_EQ(lines[600].substr(0, 5), "a599,");

    // The second layout has its own reference point, so its offsets must be resolved against its
    // own header when the two are combined.
    dir.Write("b.lay", ManyObjectLayout("V1.0,N50 0.0100,W1 0.0000", 300, "b"));
    ASSERT_EQ(ResultOf(Lays2Gob(dir.Str("600.lay"), dir.Str("b.lay"), dir.Str("both.gob"))), 1);
    std::vector<ObjectRecord> both = Records(dir.Str("both.gob"));
    ASSERT_EQ(both.size(), 900u);
    // The first input's objects come first, so index 600 is where the second input begins.
    EXPECT_EQ(both[600].name, "b0");

    // Bound by its mangled C++ name, unlike the plain exports, so the parameter types are part of
    // the name: altering the signature would alter the export. The output path comes first here,
    // whereas the layout functions take it last.
    testing_support::LoadedEngine engine;
    auto mergeGobs =
        engine.Bind<int(const char*, const char*, const char*)>("_Z14GSL_Merge_GobsPKcS0_S0_");
    ASSERT_EQ(ResultOf(Lay2Gob(dir.Str("b.lay"), dir.Str("b.gob"))), 1);
    ASSERT_EQ(mergeGobs(dir.Str("merged.gob").c_str(), dir.Str("600.gob").c_str(),
                        dir.Str("b.gob").c_str()),
              1);
    EXPECT_EQ(Records(dir.Str("merged.gob")).size(), 900u);

    ASSERT_EQ(ResultOf(MergeLayouts(dir.Str("600.lay"), dir.Str("b.lay"), dir.Str("merged.lay"))), 1);
    // A merged layout has one header for all 900 objects, not one per input.
    EXPECT_EQ(Lines(ReadFile(dir.path() / "merged.lay")).size(), 901u);
    EXPECT_TRUE(TempFolderIsEmpty(dir));
}

TEST(Conversions, MergedGobIsNamedAfterTheFirstGobsCentre) {
    TempDir dir;
    dir.Write("a.gob",
              ObjectGob("2a6ff4.gob", {{"a", 50.0, -1.0, 0.0}, {"b", 50.002, -0.998, 0.0}}));
    // Object c lies 14 degrees further east, far outside the tile the merged gob is named after.
    // It must neither influence the name nor lose its own position.
    dir.Write("b.gob", ObjectGob("2c0092.gob", {{"c", 52.0, 13.0, 0.0}}));
    ASSERT_EQ(ResultOf(MergeGobs(dir.Str("m.gob"), dir.Str("a.gob"), dir.Str("b.gob"))), 1);
    EXPECT_EQ(ReadEntryName(0, dir.Str("m.gob")), "2a6ff4.gob");
    std::vector<ObjectRecord> merged = Records(dir.Str("m.gob"));
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_NEAR(merged[2].lat, 52.0, 1e-5);
    EXPECT_NEAR(merged[2].lon, 13.0, 1e-5);
}

TEST(Conversions, UnconvertibleInputFailsWithNothingWritten) {
    TempDir dir;
    // One character more than a gob record can hold.
    const std::string longName(64, 'n');
    dir.Write("long.lay",
              "V1.0,N50 0.0000,E0 0.0000\r\nok,1.0,1.0,0.0\r\n" + longName + ",1.0,1.0,0.0\r\n");
    dir.Write("unnamed.lay", "V1.0,N50 0.0000,E0 0.0000\r\n,1.0,1.0,0.0\r\n");
    dir.Write("none.lay", "");
    dir.Write("good.lay", "V1.0,N50 0.0000,E0 0.0000\r\nok,1.0,1.0,0.0\r\n");
    // Made by hand, since ObjectGob cannot write a name of 64 characters: a length of 0x40, the
    // name, and 36 bytes for the remaining fields.
    std::string longRecord = std::string("\x40\x00", 2) + longName + std::string(36, '\0');
    dir.Write("long.gob", testing_support::GobFile("2a6000.gob", longRecord));
    // The record writer accepts blanks and commas in names; it is the conversion to a layout that
    // must refuse them. A comma would shift the fields of the object's line. The good object comes
    // first, so the refusal arrives after one object has already been read.
    dir.Write("blank.gob", ObjectGob("2a6000.gob", {{"ok", 50, 0, 0}, {"two words", 50, 0, 0}}));
    dir.Write("comma.gob", ObjectGob("2a6000.gob", {{"a,b", 50, 0, 0}}));
    dir.Write("good.gob", ObjectGob("2a6000.gob", {{"ok", 50, 0, 0}}));

    // Each case takes only the output path, so the loop can run it once against a path where
    // nothing stands and once against an existing file.
    struct Case {
        const char* what;
        std::function<int(const std::string& out)> run;
    };
    auto p = [&](const char* name) { return dir.Str(name); };
    // Several cases put the input that fails second, behind one that converts, to show that
    // results from the first input do not reach the output.
    const std::vector<Case> cases = {
        {"Lay2Gob of a 64-character name", [&](auto& o) { return ResultOf(Lay2Gob(p("long.lay"), o)); }},
        {"Lay2Gob of an empty name", [&](auto& o) { return ResultOf(Lay2Gob(p("unnamed.lay"), o)); }},
        {"Lay2Gob without a first line", [&](auto& o) { return ResultOf(Lay2Gob(p("none.lay"), o)); }},
        {"Lays2Gob, long name second",
         [&](auto& o) { return ResultOf(Lays2Gob(p("good.lay"), p("long.lay"), o)); }},
        {"Lays2Gob, no first line",
         [&](auto& o) { return ResultOf(Lays2Gob(p("none.lay"), p("good.lay"), o)); }},
        {"Lays2Gob, missing second",
         [&](auto& o) { return ResultOf(Lays2Gob(p("good.lay"), p("missing.lay"), o)); }},
        {"Gob2Lay of a 64-character name", [&](auto& o) { return ResultOf(Gob2Lay(p("long.gob"), o)); }},
        {"Gob2Lay of a name with a blank", [&](auto& o) { return ResultOf(Gob2Lay(p("blank.gob"), o)); }},
        {"Gob2Lay of a name with a comma", [&](auto& o) { return ResultOf(Gob2Lay(p("comma.gob"), o)); }},
        {"MergeGobs, long name second",
         [&](auto& o) { return ResultOf(MergeGobs(o, p("good.gob"), p("long.gob"))); }},
        {"MergeLayouts, no first line",
         [&](auto& o) { return ResultOf(MergeLayouts(p("good.lay"), p("none.lay"), o)); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(dir.Str("absent.out")), 0) << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / "absent.out")) << c.what;
        // An existing output must survive the failure, so it may not be truncated or replaced
        // before all input has been converted.
        dir.Write("kept.out", "old");
        EXPECT_EQ(c.run(dir.Str("kept.out")), 0) << c.what;
        EXPECT_EQ(ReadFile(dir.path() / "kept.out"), "old") << c.what;
    }
    EXPECT_TRUE(TempFolderIsEmpty(dir));
}

TEST(Conversions, GobWithoutObjectsGivesAHeaderOnlyLayout) {
    TempDir dir;
    dir.Write("empty.gob", testing_support::GobFile("2a6000.gob", ""));
    ASSERT_EQ(ResultOf(Gob2Lay(dir.Str("empty.gob"), dir.Str("t.lay"))), 1);
    // The header falls back to 0,0 instead of taking a position from the entry name, which would
    // lie near N50.
    EXPECT_EQ(ReadFile(dir.path() / "t.lay"), "V1.0,N0 0.0000,E0 0.0000\r\n");
    // A zero name length ends the data the same way.
    dir.Write("zero.gob", testing_support::GobFile("2a6000.gob", std::string(2, '\0')));
    ASSERT_EQ(ResultOf(Gob2Lay(dir.Str("zero.gob"), dir.Str("z.lay"))), 1);
    EXPECT_EQ(ReadFile(dir.path() / "z.lay"), "V1.0,N0 0.0000,E0 0.0000\r\n");
}

TEST(LibraryLayouts, InsertAddsANewTileOrReplacesTheOldOneAndExtractReadsItBack) {
    TempDir dir;
    const std::string other = ObjectData({{"keep", 52.0, 13.0, 0.0}});
    // The second entry is a bystander: replacing the first may move it within the library, but its
    // data must come out unchanged.
    dir.Write("gsl.lib",
              testing_support::Library(
                  {{"2a6ff4.gob", ObjectData({{"old", 50.0, -1.0, 0.0}})}, {"2c0092.gob", other}}));
    dir.Write(
        "t.lay",
        "V1.0,N50 0.0300,W0 59.9700\r\nhangar1,-35.8,-55.6,90.0\r\ntower,35.8,55.6,-45.0\r\n");

    // The first object of t.lay lies at about 50, -1, which is tile 2a6ff4. That tile exists, so
    // its old object is replaced as a whole and the entry count stays at 2.
    ASSERT_EQ(ResultOf(InsertLayout(dir.Str("gsl.lib"), dir.Str("t.lay"))), 1);
    EXPECT_EQ(ReadEntryCount(dir.Str("gsl.lib")), 2u);
    ASSERT_EQ(ResultOf(GetGob("2a6ff4.gob", dir.Str("gsl.lib"), dir.Str("got.gob"))), 1);
    std::vector<ObjectRecord> got = Records(dir.Str("got.gob"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].name, "hangar1");
    ASSERT_EQ(ResultOf(GetGob("2c0092.gob", dir.Str("gsl.lib"), dir.Str("other.gob"))), 1);
    EXPECT_BYTES_EQ(ReadFile(dir.path() / "other.gob"),
                    testing_support::GobFile("2c0092.gob", other));

    // A layout whose first object lies in a tile the library lacks adds a gob.
    dir.Write("new.lay", "V1.0,N36 0.0000,W6 0.0000\r\nmast,0.0,0.0,0.0\r\n");
    ASSERT_EQ(ResultOf(InsertLayout(dir.Str("gsl.lib"), dir.Str("new.lay"))), 1);
    EXPECT_EQ(ReadEntryCount(dir.Str("gsl.lib")), 3u);
    // Entries are kept in name order, so the new tile, with the lowest name, goes to the front and
    // not to the end.
    EXPECT_EQ(ReadEntryName(0, dir.Str("gsl.lib")), "1e8fba.gob");

    testing_support::LoadedEngine engine;
    auto extract = engine.Bind<int(const char*, const char*, const char*)>("GSL_Extract_Layout");
    ASSERT_EQ(extract("2a6ff4.gob", dir.Str("gsl.lib").c_str(), dir.Str("x.lay").c_str()), 1);
    // Equal byte for byte, because t.lay already has its reference point in the middle of its
    // objects and its values rounded as the writer rounds them. A layout with another reference
    // point could come back with a different header.
    EXPECT_EQ(ReadFile(dir.path() / "x.lay"), ReadFile(dir.path() / "t.lay"));
    // A tile the library lacks gives 0 and must not leave an empty layout behind.
    EXPECT_EQ(extract("2a6000.gob", dir.Str("gsl.lib").c_str(), dir.Str("y.lay").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "y.lay"));
    EXPECT_TRUE(TempFolderIsEmpty(dir));
}

TEST(LibraryLayouts, FailedInsertLeavesTheLibraryAsItWas) {
    TempDir dir;
    const std::string library =
        testing_support::Library({{"2a6ff4.gob", ObjectData({{"old", 50.0, -1.0, 0.0}})}});
    dir.Write("gsl.lib", library);
    dir.Write("t.lay", "V1.0,N50 0.0000,W1 0.0000\r\nhangar1,0.0,0.0,0.0\r\n");
    // A write that fails at any step of the insert leaves the library whole.
    int steps = 0;
    // Lets one more write step succeed on each pass until the insert gets through, so every point
    // of failure is visited without knowing the number of steps beforehand.
    for (;; ++steps) {
        // Keeps the loop from running for ever if the insert never succeeds. It stands before the
        // fault is set, so leaving the test here leaves no fault switched on.
        ASSERT_LT(steps, 2000);
        platform::FailWritesAfter(steps);
        const int result = ResultOf(InsertLayout(dir.Str("gsl.lib"), dir.Str("t.lay")));
        // Switched off before the result is looked at, so that neither the later steps nor another
        // test meets the fault.
        platform::FailWritesAfter(-1);
        if (result == 1) break;
        EXPECT_BYTES_EQ(ReadFile(dir.path() / "gsl.lib"), library);
    }
    // Shows that the loop met failures at all; an insert that ignored the planted faults would
    // succeed at step 0 and prove nothing.
    EXPECT_GT(steps, 10);
    ASSERT_EQ(ResultOf(GetGob("2a6ff4.gob", dir.Str("gsl.lib"), dir.Str("got.gob"))), 1);
    EXPECT_EQ(Records(dir.Str("got.gob")).at(0).name, "hangar1");
    // The comparison starts from the library as it stands after the successful insert, because the
    // overlong name below must be refused without undoing or altering that.
    const std::string replaced = ReadFile(dir.path() / "gsl.lib");
    dir.Write("long.lay", "V1.0,N50 0.0000,W1 0.0000\r\n" + std::string(70, 'x') + ",0,0,0\r\n");
    EXPECT_EQ(ResultOf(InsertLayout(dir.Str("gsl.lib"), dir.Str("long.lay"))), 0);
    EXPECT_BYTES_EQ(ReadFile(dir.path() / "gsl.lib"), replaced);
    EXPECT_TRUE(TempFolderIsEmpty(dir));
}

TEST(Layout, ConversionsIgnoreACommaLocale) {
    TempDir dir;
    // Held in an optional so that the locale object can be destroyed in the middle of the test,
    // before the checks.
    std::optional<testing_support::CommaLocale> comma(std::in_place);
    ASSERT_TRUE(comma->Active()) << "no comma locale could be made (package locales)";
    dir.Write("in.gob", ObjectGob("2a6ff4.gob", {{"hangar1", 50.0, -1.0, 90.0},
                                                 {"tower", 50.001, -0.999, -45.0}}));
    const int toLayout = ResultOf(Gob2Lay(dir.Str("in.gob"), dir.Str("t.lay")));
    // The fractions make a wrong decimal point visible: parsing that stopped at the dot would give
    // heading 45 and 20 m. The missing half metre is about 4.5e-6 degrees, more than the 1e-6
    // allowed below.
    dir.Write("in.lay", "V1.0,N50 30.0000,E0 0.0000\r\nmast,10.5,20.5,45.5\r\n");
    const int toGob = ResultOf(Lay2Gob(dir.Str("in.lay"), dir.Str("t.gob")));
    // Both results are already stored, so the checks and the reading of the files take place after
    // the comma locale object is gone.
    comma.reset();
    ASSERT_EQ(toLayout, 1);
    EXPECT_EQ(
        ReadFile(dir.path() / "t.lay"),
        "V1.0,N50 0.0300,W0 59.9700\r\nhangar1,-35.8,-55.6,90.0\r\ntower,35.8,55.6,-45.0\r\n");
    ASSERT_EQ(toGob, 1);
    std::vector<ObjectRecord> r = Records(dir.Str("t.gob"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].lat, 50.5 + 20.5 * kDegLatPerMeter, 1e-6);
    EXPECT_NEAR(r[0].heading, 45.5, 1e-6);
}

}  // namespace
}  // namespace layer

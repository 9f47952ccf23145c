/*
 * Tests a facility record file, thirteen lines of text that describe one airbase, from parsing
 * through installing it in a game folder to removing it again. A test writes a record into a
 * temporary folder, runs the add or remove call on it and compares the tile library, the quick
 * combat list and the layer index with expected bytes or with a snapshot taken beforehand.
 * Installing returns the number of those three files it updated, so the record's two switches and
 * injected write failures both show up in the result. The remaining tests cover the reader and the
 * formatter directly, including the input they refuse.
 */
#include "layer/fac_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "exports_test.h"
#include "layer/tile_library.h"
#include "platform/file.h"
#include "support/game_folder.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace layer {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

using FacFn = int(const char*, const char*);
using GetNameFn = int(const char*, const char*, char*);

// The airbase of the worked examples: its tile 29806.gob is not yet in the library.
const std::string kRecord = FacilityRecordBytes("airbase_single_1", "AB12", 0x298DA598, 0x01CFD015,
                                                0x40000000, 100);
// The facility name is split at its underscores into the first three columns, so airbase_single_1
// becomes airbase,single,1. Positions are in degrees, minutes and seconds: 49 + 0/60 + 34.92/3600
// is 49.0097, and 2 + 32/60 + 52.08/3600 is 2.5478.
const std::string kRow =
    "airbase,single,1,N49*0'34.9200,E2*32'52.0800,90.000000,100.000000,Example Field,AB12,,,"
    "France,Paris,,,,,,,,no";
const std::string kAirbase =
    "\t\t\t<Airbase ID=\"AB12\" Lat=\"N49*0'34.9200\" Lon=\"E2*32'52.0800\" Terrain=\"CFS3Europe\" "
    "GlobalLayer=\"CFS3Europe1943\"/>";

class FacRecordTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the engine must come before the
    // functions bound from it, and the temporary folder before the game folder and record path
    // built inside it.
    LoadedEngine engine;
    FacFn* addFac = engine.Bind<FacFn>("GSL_Add_FAC");
    FacFn* removeFac = engine.Bind<FacFn>("GSL_Remove_FAC");
    GetNameFn* getName = engine.Bind<GetNameFn>("GSL_Get_Facility_Name");
    TempDir dir;
    GameFolder game{dir.path() / "game"};
    std::string record = dir.Str("record.fac");

    // The record file gives elevation in feet, while the tile and the index hold whole metres: 330
    // ft is 100.58 m, which is cut to the 100 seen in the expected record and row.
    FacLines Example() {
        FacLines l;
        l.elevation = "330.000000";  // 100 m
        return l;
    }
    void WriteRecord(const std::string& text) { dir.Write("record.fac", text); }
    // Extracts one tile to a file and returns that file's bytes, header included, which is why
    // callers compare it with a whole gob file. The word "missing" stands in for a failed
    // extraction, so a lost tile fails the comparison instead of passing as empty data.
    std::string Tile(const std::string& name) {
        if (ResultOf(GetGob(name, game.Library().string(), dir.Str("tile.gob"))) != 1) return "missing";
        return ReadFile(dir.path() / "tile.gob");
    }
    // The typical folder's list and index with the example airbase added.
    std::string InstalledQcList() {
        auto lines = QcListLines({{"England", {{"London", {"D1"}}}}});
        // The new country goes in front of the last line, which closes the list, so it follows
        // England as a sibling.
        lines.insert(lines.end() - 1, {"\t<Country Name=\"France\">", "\t\t<City Name=\"Paris\">",
                                       kAirbase, "\t\t</City>", "\t</Country>"});
        return CrLf(lines);
    }
    std::string InstalledIndex() {
        return CrLf({kLayerIndexHeader, IndexRow("airbase,single,2", "Heathrow", "D1"),
                     IndexRow("target,bridge,1", "Kew Bridge", "T7"), kRow});
    }
};

// The worked example: install gives 3, the removal that follows 4, and the
// list and the index come back byte for byte.
TEST_F(FacRecordTest, InstallThenRemoveGivesThreeThenFour) {
    game.WriteTypical();
    const GameFolder::Snapshot before = game.Read();
    WriteRecord(Example().Text());
    EXPECT_EQ(addFac(game.Folder().c_str(), record.c_str()), 3);
    // The first 48 bytes of an empty tile are its bridge record; the two zero bytes after them
    // close the tile. The substr drops that closing zero so that the airbase record can follow the
    // bridge.
    EXPECT_BYTES_EQ(Tile("29806.gob"), GobFile("29806.gob", FacilityTileData({EmptyTileData().substr(0, 48), kRecord})));
    EXPECT_EQ(ReadFile(game.QcList()), InstalledQcList());
    EXPECT_EQ(ReadFile(game.Index()), InstalledIndex());
    char name[65] = "";
    EXPECT_EQ(getName(game.Folder().c_str(), "AB12", name), 16);
    EXPECT_STREQ(name, "airbase_single_1");

    // With both switches off the same removal returns 1, so the other 3 come from the list and the
    // index.
    EXPECT_EQ(removeFac(game.Folder().c_str(), record.c_str()), 4);
    EXPECT_EQ(ReadFile(game.QcList()), before.qcList);
    EXPECT_EQ(ReadFile(game.Index()), before.index);
    // The new tile stays, holding its bridge record; the other tiles are untouched.
    EXPECT_BYTES_EQ(Tile("29806.gob"), GobFile("29806.gob", EmptyTileData()));
    EXPECT_EQ(ReadEntryCount(game.Library().string()), 3u);
    EXPECT_EQ(getName(game.Folder().c_str(), "AB12", name), 0);
    EXPECT_EQ(ReadFile(record), Example().Text());  // the record is left as it was
}

// Installing with both switches at 0 gives 1, for the library alone; turning only the quick combat
// switch back on gives 2.
TEST_F(FacRecordTest, SwitchesOffChangeOnlyTheLibraryAndTheTheatreDefaults) {
    game.WriteTypical();
    const GameFolder::Snapshot before = game.Read();
    FacLines l = Example();
    l.qc = "0";
    l.layer = "0";
    WriteRecord(l.Text());
    EXPECT_EQ(addFac(game.Folder().c_str(), record.c_str()), 1);
    GameFolder::Snapshot after = game.Read();
    EXPECT_FALSE(after.library == before.library);
    EXPECT_EQ(after.qcList, before.qcList);
    EXPECT_EQ(after.index, before.index);
    EXPECT_EQ(removeFac(game.Folder().c_str(), record.c_str()), 1);

    // An empty theatre line, and a record of twelve lines, give CFS3Europe.
    l = Example();
    l.layer = "0";
    l.theatre = "";
    // The restore is needed because removal leaves the newly created tile in the library, and each
    // install has to start from the same files.
    game.Restore(before);
    WriteRecord(l.Text());
    EXPECT_EQ(addFac(game.Folder().c_str(), record.c_str()), 2);
    EXPECT_EQ(ReadFile(game.QcList()), InstalledQcList());
    std::string twelve = l.Text();
    twelve.pop_back();  // the empty thirteenth line
    game.Restore(before);
    WriteRecord(twelve);
    EXPECT_EQ(addFac(game.Folder().c_str(), record.c_str()), 2);
    EXPECT_EQ(ReadFile(game.QcList()), InstalledQcList());
}

TEST_F(FacRecordTest, ReadsEveryValueAndBuildsTheGamePaths) {
    FacLines l;
    // Thirty characters is the longest text a line may hold; the refusal test below uses 31. Each
    // field gets its own letter, so two swapped fields would show in the joined comparison further
    // down.
    l.country = std::string(30, 'c');
    l.town = std::string(30, 't');
    l.name = std::string(30, 'n');
    l.id = std::string(30, 'i');
    l.gob = std::string(30, 'g');
    l.facility = std::string(30, 'f');
    // Leading blanks and a sign are accepted in a number, as are leading zeros and an exponent in
    // the values below. Text after the number is not.
    l.qc = "  -7";
    l.layer = std::string(29, '0') + "2";
    l.lat = "-33.946100";
    l.lon = "151.177200";
    l.heading = "1e2";
    l.theatre = std::string(30, 'h');
    std::string text = l.Text();
    // CR LF line ends read the same.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& t : {text, crlf}) {
        WriteRecord(t);
        // The folder may come with or without its trailing backslash, and the paths built from it
        // must be the same.
        for (const std::string& folder : {std::string("G:\\Games\\CFS3"), std::string("G:\\Games\\CFS3\\")}) {
            FacRecord r;
            ASSERT_EQ(ResultOf(ReadFacRecord(r, record, folder)), 1);
            EXPECT_EQ(r.country + r.town + r.name + r.id + r.gobName + r.facility + r.theatre,
                      l.country + l.town + l.name + l.id + l.gob + l.facility + l.theatre);
            EXPECT_EQ(r.quickCombat, -7);
            EXPECT_EQ(r.globalLayer, 2);
            EXPECT_DOUBLE_EQ(r.latitude, -33.9461);
            EXPECT_DOUBLE_EQ(r.longitude, 151.1772);
            EXPECT_DOUBLE_EQ(r.heading, 100.0);
            EXPECT_EQ(r.tileLibraryPath, "G:\\Games\\CFS3\\global_layer\\gsl.lib");
            EXPECT_EQ(r.quickCombatListPath, "G:\\Games\\CFS3\\qclocations.xml");
            EXPECT_EQ(r.layerIndexPath, "G:\\Games\\CFS3\\global_layer\\global_layer.csv");
        }
    }
    // The fraction is dropped twice, first from the feet and then from the metres: 1000.9 becomes
    // 1000 ft, which is 304.8 m and is stored as 304. Converting 1000.9 directly would give 305.
    // Cutting goes toward zero, so -50 ft, or -15.24 m, gives -15.
    for (auto [line, metres] : std::vector<std::pair<std::string, int>>{
             {"100.000000", 30}, {"1000.900000", 304}, {"-50.000000", -15}, {"0", 0}}) {
        l.elevation = line;
        WriteRecord(l.Text());
        FacRecord r;
        ASSERT_EQ(ResultOf(ReadFacRecord(r, record, "G:\\")), 1);
        EXPECT_EQ(r.elevationMetres, metres) << line;
    }
}

// Ruling: a record that would be misread is refused before any game file is touched.
TEST_F(FacRecordTest, RefusedRecordsTouchNoGameFile) {
    game.WriteTypical();
    const GameFolder::Snapshot before = game.Read();
    std::vector<std::pair<std::string, std::string>> cases;
    // Each case starts from the valid example and changes a single field, so a refusal can only be
    // due to that field.
    auto with = [&](const char* what, auto change) {
        FacLines l = Example();
        change(l);
        cases.push_back({what, l.Text()});
    };
    with("a name of 31 characters", [](FacLines& l) { l.name = std::string(31, 'n'); });
    with("a theatre of 31 characters", [](FacLines& l) { l.theatre = std::string(31, 'h'); });
    with("a latitude that is no number", [](FacLines& l) { l.lat = "north"; });
    with("an infinite longitude", [](FacLines& l) { l.lon = "inf"; });
    with("a heading that is not a number", [](FacLines& l) { l.heading = "nan"; });
    with("an elevation beyond double", [](FacLines& l) { l.elevation = "1e999"; });
    with("a switch with text behind", [](FacLines& l) { l.qc = "1 yes"; });
    with("a hexadecimal number", [](FacLines& l) { l.lat = "0x10"; });
    with("an empty number", [](FacLines& l) { l.layer = ""; });
    with("a latitude of 1e20", [](FacLines& l) { l.lat = "1e20"; });
    with("a latitude of 91", [](FacLines& l) { l.lat = "91"; });
    with("a longitude of -180.5", [](FacLines& l) { l.lon = "-180.5"; });
    with("an elevation beyond an int of feet", [](FacLines& l) { l.elevation = "1e20"; });
    with("a facility up the folder tree", [](FacLines& l) { l.facility = "../../x"; });
    with("a facility in a subfolder", [](FacLines& l) { l.facility = "sub\\airbase"; });
    std::string eleven = Example().Text();
    // Each pass finds the line break before the last line and erases everything after it. Two
    // passes take thirteen lines down to eleven, one fewer than the shortest record accepted.
    for (int i = 0; i < 2; ++i) eleven.erase(eleven.rfind('\n', eleven.size() - 2) + 1);
    cases.push_back({"eleven lines", eleven});
    for (auto& [what, text] : cases) {
        WriteRecord(text);
        EXPECT_EQ(addFac(game.Folder().c_str(), record.c_str()), 0) << what;
        // Removal reads the same record, so it has to refuse it too, and the snapshot check covers
        // both calls.
        EXPECT_EQ(removeFac(game.Folder().c_str(), record.c_str()), 0) << what;
        EXPECT_TRUE(game.Read() == before) << what;
    }
    EXPECT_EQ(addFac(game.Folder().c_str(), dir.Str("missing.fac").c_str()), 0);
    EXPECT_TRUE(game.Read() == before);
}

TEST_F(FacRecordTest, FormattedRecordsReadBackAsWritten) {
    Airbase v{"France", "Paris", "Example Field", "AB12", "airbase_single_1", "", 1, 0,
              49.0097, 2.5478, 1000.9, -90.0};
    auto text = FormatFacRecord(v);
    ASSERT_TRUE(text.has_value());
    // Numbers are written with six decimals. The airbase names no tile, so the formatter supplies
    // 12345.gob itself, and the empty theatre becomes a blank thirteenth line that reads back as
    // CFS3Europe.
    EXPECT_EQ(*text, "France\nParis\nExample Field\nAB12\n12345.gob\nairbase_single_1\n1\n0\n"
                     "49.009700\n2.547800\n1000.900000\n-90.000000\n\n");
    WriteRecord(*text);
    FacRecord r;
    ASSERT_EQ(ResultOf(ReadFacRecord(r, record, "G:")), 1);
    EXPECT_EQ(r.facility, "airbase_single_1");
    EXPECT_EQ(r.elevationMetres, 304);
    EXPECT_EQ(r.theatre, "CFS3Europe");
    v.name = std::string(31, 'n');
    EXPECT_FALSE(FormatFacRecord(v).has_value());
    v.name = "ok";
    v.latitude = 1e30;  // "%f" of it is longer than 30 characters
    EXPECT_FALSE(FormatFacRecord(v).has_value());
    v.latitude = 0;
    // A line break inside a value would push every later value down one line, so the formatter
    // returns nothing.
    v.town = "Pa\nris";
    EXPECT_FALSE(FormatFacRecord(v).has_value());
}

// Each step replaces its own file whole or not at all; the result counts the
// steps that succeeded.
TEST_F(FacRecordTest, AFailedWriteCountsOnlyTheStepsThatSucceeded) {
    game.WriteTypical();
    const GameFolder::Snapshot before = game.Read();
    WriteRecord(Example().Text());
    // The step counter keeps running, so the difference around one complete install gives the
    // number of write steps that can be made to fail.
    long long start = platform::WriteStepsTaken();
    ASSERT_EQ(ResultOf(AddFac(game.Folder(), record)), 3);
    const long long steps = platform::WriteStepsTaken() - start;
    const GameFolder::Snapshot installed = game.Read();
    for (long long n = 0; n < steps; ++n) {
        game.Restore(before);
        platform::FailWritesAfter(n);
        const int result = ResultOf(AddFac(game.Folder(), record));
        // The injected failure is switched off before the next pass restores the game folder, so
        // that it affects the install alone.
        platform::FailWritesAfter(-1);
        const GameFolder::Snapshot now = game.Read();
        int changed = 0;
        for (auto [was, is, done] : {std::tuple{&before.library, &now.library, &installed.library},
                                     std::tuple{&before.qcList, &now.qcList, &installed.qcList},
                                     std::tuple{&before.index, &now.index, &installed.index}}) {
            // Each file must equal either its old or its fully installed content, since a mixture
            // would mean a partial write. A file counts as changed only when it matches the
            // installed one, and the result must equal that count. It stays below 3 because n is
            // less than the steps a full install needs.
            EXPECT_TRUE(*is == *was || *is == *done) << n;
            changed += *is == *done ? 1 : 0;
        }
        EXPECT_EQ(result, changed) << n;
        EXPECT_LT(result, 3) << n;
    }
}

}  // namespace
}  // namespace layer

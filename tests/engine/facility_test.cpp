#include "layer/facility.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "exports_test.h"
#include "layer/facility_record.h"
#include "layer/gob_tile.h"
#include "platform/file.h"
#include "support/game_folder.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace layer {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

using AddToGobFn = int(const char*, const char*, const char*, const char*, double, double, int,
                       double);
using CreateEmptyFn = int(const char*, const char*);
using AddFacilityFn = int(const char*, const char*, const char*, double, double, int, double);
using RemoveFacilityFn = int(const char*, const char*, const char*, double, double);
using GetNameFn = int(const char*, const char*, char*);
using ModifyNameFn = int(const char*, const char*, const char*);

// The worked example: airbase_single_1, ID AB12, at 50.0 / -1.0, heading 90,
// elevation 100 m. Its tile is 2a3fc.gob.
const std::string kAB12Record = std::string(
    "\x02\x00\x00\x00\xE3\x97\x64\x2A\xA0\xF4\x49\xFF\x00\x00\x00\x00\x00\x40"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x00", 30) + "airbase_single_1" +
    std::string("\x04\x00", 2) + "AB12" + std::string(6, '\0') + std::string("\x64\x00\x00\x00", 4);
const std::string kBridge = EmptyTileData().substr(0, 48);
constexpr double kLat = 50.0, kLon = -1.0;
const std::string kTile = "2a3fc.gob";

std::string Record(const std::string& name, const std::string& id, std::int32_t elevation = 100) {
    return FacilityRecordBytes(name, id, 0x2A6497E3, 0xFF49F4A0, 0x40000000, elevation);
}

class Facility : public ::testing::Test {
protected:
    LoadedEngine engine;
    AddToGobFn* addToGob = engine.Bind<AddToGobFn>("GSL_Add_Facility_To_Gob");
    CreateEmptyFn* createEmpty = engine.Bind<CreateEmptyFn>("GSL_Create_Empty_Gob");
    AddFacilityFn* addFacility = engine.Bind<AddFacilityFn>("GSL_Add_Facility");
    RemoveFacilityFn* removeFacility = engine.Bind<RemoveFacilityFn>("GSL_Remove_Facility");
    GetNameFn* getName = engine.Bind<GetNameFn>("GSL_Get_Facility_Name");
    ModifyNameFn* modifyName = engine.Bind<ModifyNameFn>("GSL_Modify_Facility_Name");
    TempDir dir;
    GameFolder game{dir.path() / "game"};
    std::string lib = game.Library().string();

    // A library holding an object tile and the facility tile 2a3fc.gob with these records.
    std::string LibraryWith(const std::vector<std::string>& records) {
        std::string bytes = Library({{"2a6000.gob", Pattern(200, 1)},
                                     {kTile, FacilityTileData(records)},
                                     {"2c024.gob", FacilityTileData({kBridge})}});
        game.WriteLibrary(bytes);
        return bytes;
    }
    std::string Tile() {
        EXPECT_EQ(ResultOf(GetGob(kTile, lib, dir.Str("tile.gob"))), 1);
        return ReadFile(dir.path() / "tile.gob");
    }
    std::string NameOf(const std::string& folder, const std::string& id, int* length = nullptr) {
        char out[65] = "unchanged";
        int n = getName(folder.c_str(), id.c_str(), out);
        if (length) *length = n;
        return out;
    }
};

TEST_F(Facility, EmptyTileAndWorkedExampleRecordByteForByte) {
    const std::string empty = dir.Str("empty.gob"), out = dir.Str("out.gob");
    ASSERT_EQ(createEmpty(kTile.c_str(), empty.c_str()), 1);
    EXPECT_BYTES_EQ(ReadFile(empty), Header(1, 114) + Entry(64, 50, kTile) + std::string(8, '\0') +
                                         EmptyTileData());
    ASSERT_EQ(addToGob(empty.c_str(), out.c_str(), "airbase_single_1", "AB12", kLat, kLon, 100, 90.0), 1);
    ASSERT_EQ(kAB12Record.size(), 62u);
    EXPECT_BYTES_EQ(ReadFile(out), Header(1, 176) + Entry(64, 112, kTile) + std::string(8, '\0') +
                                       kBridge + kAB12Record + std::string(2, '\0'));
    // A gob whose data do not end in the closing zero, or the output on the input, is refused.
    const std::string open = dir.Write("open.gob", GobFile(kTile, kBridge)).string();
    EXPECT_EQ(addToGob(open.c_str(), out.c_str(), "f", "X", kLat, kLon, 0, 0), 0);
    EXPECT_EQ(addToGob(empty.c_str(), empty.c_str(), "f", "X", kLat, kLon, 0, 0), 0);
    EXPECT_EQ(createEmpty("a-name-of-twenty-chr", dir.Str("long.gob").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "long.gob"));
}

TEST_F(Facility, EncodesSouthernAndWesternPositionsAsNegativeValues) {
    platform::MemorySink sink;
    ASSERT_TRUE(WriteFacilityRecord(sink, "f", "S", -10.0, -20.0, -5, -90.0));
    const std::string& r = sink.bytes;
    EXPECT_EQ(r.substr(4, 4), U32(static_cast<std::uint32_t>(-142247111)));  // -10 * 10001750*128/90
    EXPECT_EQ(r.substr(8, 4), U32(static_cast<std::uint32_t>(-238609294)));
    EXPECT_EQ(r.substr(14, 4), U32(0xC0000000));
    EXPECT_EQ(r.substr(r.size() - 4), U32(static_cast<std::uint32_t>(-5)));
}

TEST_F(Facility, AddCreatesTheTileThenAppendsAndRemovalUndoesIt) {
    game.WriteLibrary(Library({{"2a6000.gob", Pattern(200, 1)}}));

    // A new tile: the bridge record, then the new record.
    ASSERT_EQ(addFacility(lib.c_str(), "airbase_single_1", "AB12", kLat, kLon, 100, 90.0), 1);
    EXPECT_BYTES_EQ(Tile(), GobFile(kTile, FacilityTileData({kBridge, kAB12Record})));

    // The same airbase twice: two records; one removal takes out the first.
    ASSERT_EQ(addFacility(lib.c_str(), "airbase_single_1", "AB12", kLat, kLon, 100, 90.0), 1);
    EXPECT_BYTES_EQ(Tile(), GobFile(kTile, FacilityTileData({kBridge, kAB12Record, kAB12Record})));
    ASSERT_EQ(removeFacility(lib.c_str(), "airbase_single_1", "AB12", kLat, kLon), 1);
    EXPECT_BYTES_EQ(Tile(), GobFile(kTile, FacilityTileData({kBridge, kAB12Record})));
    ASSERT_EQ(removeFacility(lib.c_str(), "airbase_single_1", "AB12", kLat, kLon), 1);
    EXPECT_BYTES_EQ(Tile(), GobFile(kTile, FacilityTileData({kBridge})));

    // Removing what is not there changes nothing and reports the tile found.
    const std::string now = ReadFile(lib);
    EXPECT_EQ(removeFacility(lib.c_str(), "airbase_single_1", "AB12", kLat, kLon), 1);
    EXPECT_BYTES_EQ(ReadFile(lib), now);
    // A position whose tile is not in the library.
    EXPECT_EQ(removeFacility(lib.c_str(), "airbase_single_1", "AB12", 10.0, 10.0), 0);
    EXPECT_BYTES_EQ(ReadFile(lib), now);
}

// Ruling: an ID matches only as the ID field of a facility record. Each case
// names bytes that a plain search for "ID and a zero" finds elsewhere.
TEST_F(Facility, IdsMatchOnlyTheIdFieldOfARecord) {
    const std::string original = LibraryWith({kBridge, kAB12Record, Record("target_tower_1", "T5", 0x64)});
    struct Case {
        const char* id;
        const char* where;
    };
    for (const Case& c : std::vector<Case>{{"dge", "tail of the bridge name (a record without ID)"},
                                           {"e", "last letter of the bridge name"},
                                           {"gob", "a directory name"},
                                           {"B12", "tail of a longer ID"},
                                           {"AB1", "head of a longer ID"},
                                           {"d", "an elevation of 100 (0x64)"}}) {
        int length = -1;
        EXPECT_EQ(NameOf(game.Folder(), c.id, &length), "unchanged") << c.where;
        EXPECT_EQ(length, 0) << c.where;
        EXPECT_EQ(removeFacility(lib.c_str(), "airbase_single_1", c.id, kLat, kLon), 1) << c.where;
        EXPECT_BYTES_EQ(ReadFile(lib), original) << c.where;
        EXPECT_EQ(modifyName(game.Folder().c_str(), c.id, "abc"), 1) << c.where;
        EXPECT_BYTES_EQ(ReadFile(lib), original) << c.where;
    }
    // A real ID that a false match would precede is found in its record.
    LibraryWith({kBridge, Record("airbase_single_7", "dge")});
    EXPECT_EQ(NameOf(game.Folder(), "dge"), "airbase_single_7");
    ASSERT_EQ(removeFacility(lib.c_str(), "x", "dge", kLat, kLon), 1);
    EXPECT_BYTES_EQ(Tile(), GobFile(kTile, FacilityTileData({kBridge})));
}

// A walk of a tile's records ends on the closing zero, or names the first
// record that breaks the format by its place in the tile's data.
TEST(FacilityRecordWalk, NamesTheFirstFaultOfATile) {
    const std::string ab12 = kAB12Record;  // 62 bytes
    std::string otherKind = ab12;
    otherKind[0] = '\x03';
    std::string longId = ab12;  // the ID length 0x0400 runs past the tile
    longId[47] = '\x04';
    struct Case {
        const char* fault;
        std::string data;
        int records;       // handed to the caller
        const char* reason;  // empty: the walk is clean
    } cases[] = {
        {"two records and the closing zero", FacilityTileData({kBridge, ab12}), 2, ""},
        {"no closing zero", kBridge + ab12, 2,
         "facility tile 2a3fc.gob: its records run to the end of its data without the closing zero"},
        {"one byte of the closing zero", kBridge + ab12 + std::string(1, '\0'), 2,
         "facility tile 2a3fc.gob: its data end inside the two bytes at 110"},
        {"a record of kind 3", FacilityTileData({kBridge, otherKind}), 2,
         "facility tile 2a3fc.gob: the record at data byte 48 has kind 3, not 2"},
        {"an ID longer than the tile", FacilityTileData({kBridge, longId}), 1,
         "facility tile 2a3fc.gob: the record at data byte 48 has an ID of 1028 bytes that does "
         "not fit"},
        {"a header cut short", kBridge + ab12.substr(0, 20), 1,
         "facility tile 2a3fc.gob: the record at data byte 48 runs past the end of the tile"},
    };
    for (const Case& c : cases) {
        LibraryFile file;
        const std::string bytes = Library({{"2a3fc.gob", c.data}});
        ASSERT_TRUE(file.OpenBytes(bytes)) << c.fault;
        std::optional<DirectoryEntry> tile;
        file.ForEachEntry([&](std::uint32_t, const DirectoryEntry& e) {
            tile = e;
            return false;
        });
        ASSERT_TRUE(tile) << c.fault;
        int records = 0;
        std::vector<std::pair<std::uint64_t, std::string>> walkedRecords;
        const Status walked = WalkFacilityRecords(file.File(), *tile, [&](const StoredFacility& r) {
            ++records;
            walkedRecords.emplace_back(r.offset, r.id);
            return true;
        });
        EXPECT_EQ(records, c.records) << c.fault;
        // The walks on the tile's data read at once, and on a window of the
        // library that starts before the tile, give the same records at the
        // same file offsets.
        for (const std::uint64_t before : {std::uint64_t{0}, std::uint64_t{7}}) {
            std::vector<std::pair<std::uint64_t, std::string>> found;
            auto collect = [&](const StoredFacility& r) {
                EXPECT_EQ(r.tile.Name(), tile->Name()) << c.fault;
                found.emplace_back(r.offset, r.id);
                return true;
            };
            if (before == 0)
                ForEachFacilityRecord(file.File(), *tile, collect);
            else
                ForEachFacilityRecord(std::string_view(bytes).substr(tile->dataOffset - before),
                                      tile->dataOffset - before, *tile, collect);
            EXPECT_EQ(found, walkedRecords) << c.fault << ", window from " << before << " bytes before";
        }
        EXPECT_EQ(walked.ok(), *c.reason == '\0') << c.fault;
        EXPECT_EQ(walked.reason(), c.reason) << c.fault;
        // The tile as a gob file in memory is walked by the same parser, to the same records.
        int inGob = 0;
        ForEachRecordInGob(GobFile("2a3fc.gob", c.data), [&](const StoredFacility&) {
            ++inGob;
            return true;
        });
        EXPECT_EQ(inGob, c.records) << c.fault;
    }
}

// Ruling: a record is cut by its stored lengths, whatever name the caller passes.
TEST_F(Facility, RemovalCutsByTheStoredLengths) {
    const std::string x9 = Record("airbase_single_3", "X9");
    LibraryWith({kBridge, kAB12Record, x9});
    ASSERT_EQ(removeFacility(lib.c_str(), "a_much_longer_facility_name", "AB12", kLat, kLon), 1);
    EXPECT_BYTES_EQ(Tile(), GobFile(kTile, FacilityTileData({kBridge, x9})));
    ASSERT_EQ(removeFacility(lib.c_str(), "", "X9", kLat, kLon), 1);
    EXPECT_BYTES_EQ(Tile(), GobFile(kTile, FacilityTileData({kBridge})));
}

TEST_F(Facility, GetFacilityNameFindsTheStoredName) {
    LibraryWith({kBridge, kAB12Record});
    const std::string withSlash = game.Folder();
    const std::string without = withSlash.substr(0, withSlash.size() - 1);
    for (const std::string& folder : {withSlash, without}) {
        int length = 0;
        EXPECT_EQ(NameOf(folder, "AB12", &length), "airbase_single_1");
        EXPECT_EQ(length, 16);
        EXPECT_EQ(NameOf(folder, "ZZ", &length), "unchanged");
        EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(NameOf(dir.Str("nowhere/"), "AB12"), "unchanged");
    EXPECT_EQ(NameOf(game.Folder(), ""), "unchanged");  // an empty ID is refused
    EXPECT_EQ(getName(game.Folder().c_str(), "AB12", nullptr), 0);
}

TEST_F(Facility, ModifyOverwritesASameLengthNameInPlace) {
    const std::string original = LibraryWith({kBridge, kAB12Record});
    const std::string row = "airbase,single,1,N50*0'0.0000,W1*0'0.0000,90.000000,100.000000,Field,AB12,,,France,Paris,,,,,,,,no";
    const std::string other = "airbase,single,1,N50*0'0.0000,W1*0'0.0000,90.000000,100.000000,AB12,AB123,,,France,Paris,,,,,,,,no";
    game.WriteIndex(CrLf({kLayerIndexHeader, row, other}));
    ASSERT_EQ(modifyName(game.Folder().c_str(), "AB12", "airbase_double_2"), 1);
    std::string expected = original;
    expected.replace(expected.find("airbase_single_1"), 16, "airbase_double_2");
    EXPECT_BYTES_EQ(ReadFile(lib), expected);
    EXPECT_EQ(ReadFile(game.Index()),
              CrLf({kLayerIndexHeader, "airbase,double,2" + row.substr(16), other}));
}

// Ruling: a name of another length rewrites the record and the row with the
// new lengths; nothing is overwritten beyond the old name.
TEST_F(Facility, ModifyWithAnotherLengthRewritesRecordAndRow) {
    const std::string x9 = Record("airbase_single_3", "X9");
    LibraryWith({kBridge, kAB12Record, x9});
    const std::string tail = ",N50*0'0.0000,W1*0'0.0000,90.000000,100.000000,Field,AB12,,,France,Paris,,,,,,,,no";
    game.WriteIndex(CrLf({kLayerIndexHeader, "airbase,single,1" + tail}));
    for (auto [name, fields] : std::vector<std::pair<std::string, std::string>>{
             {"hangar", "hangar,,"}, {"airbase_single_large_12", "airbase,single,large_12"}}) {
        ASSERT_EQ(modifyName(game.Folder().c_str(), "AB12", name.c_str()), 1) << name;
        std::string record = kAB12Record;
        record.replace(28, 18, std::string(1, static_cast<char>(name.size())) + '\0' + name);
        EXPECT_BYTES_EQ(Tile(), GobFile(kTile, FacilityTileData({kBridge, record, x9}))) << name;
        EXPECT_EQ(NameOf(game.Folder(), "AB12"), name);
        EXPECT_EQ(ReadFile(game.Index()), CrLf({kLayerIndexHeader, fields + tail}));
        // Every other tile reads back as before.
        EXPECT_EQ(ResultOf(GetGob("2a6000.gob", lib, dir.Str("o.gob"))), 1);
        EXPECT_BYTES_EQ(ReadFile(dir.path() / "o.gob"), GobFile("2a6000.gob", Pattern(200, 1)));
    }
}

TEST_F(Facility, ModifyRefusalsAndResults) {
    const std::string original = LibraryWith({kBridge, kAB12Record});
    const std::string index = CrLf({kLayerIndexHeader});
    game.WriteIndex(index);
    for (const char* name : {"", "with,comma", "line\nbreak",
                             "a_name_of_sixty_two_characters_is_one_too_long_for_the_fields_"}) {
        EXPECT_EQ(modifyName(game.Folder().c_str(), "AB12", name), 0) << name;
    }
    EXPECT_EQ(modifyName(game.Folder().c_str(), "", "x"), 0);
    EXPECT_BYTES_EQ(ReadFile(lib), original);
    // Failures are reported: no library.
    EXPECT_EQ(modifyName(dir.Str("nowhere/").c_str(), "AB12", "x"), 0);
    // The library changes even when the index holds no row of the ID; the result says 0.
    EXPECT_EQ(modifyName(game.Folder().c_str(), "AB12", "airbase_double_2"), 0);
    EXPECT_EQ(NameOf(game.Folder(), "AB12"), "airbase_double_2");
    EXPECT_BYTES_EQ(ReadFile(game.Index()), index);
}

// Ruling: failures are reported, and no tile is ever lost. Every write step
// of each operation is made to fail in turn; the library stays byte for byte.
TEST_F(Facility, AFailedWriteAtAnyStepLeavesTheLibraryWhole) {
    const std::string original = LibraryWith({kBridge, kAB12Record});
    game.WriteIndex(CrLf({kLayerIndexHeader}));
    const std::string g = game.Folder();
    std::vector<std::pair<const char*, std::function<int()>>> ops = {
        {"add to an existing tile", [&] { return ResultOf(AddFacility(lib, "f_a_b", "N1", kLat, kLon, 1, 0)); }},
        {"add a new tile", [&] { return ResultOf(AddFacility(lib, "f_a_b", "N1", 10.0, 10.0, 1, 0)); }},
        {"remove", [&] { return ResultOf(RemoveFacility(lib, "", "AB12", kLat, kLon)); }},
        {"rename in place", [&] { return ResultOf(ModifyFacilityName(g, "AB12", "airbase_double_2")); }},
        {"rename to another length", [&] { return ResultOf(ModifyFacilityName(g, "AB12", "hangar")); }},
    };
    for (auto& [what, op] : ops) {
        long long before = platform::WriteStepsTaken();
        op();  // the rename results are 0: the index holds no row of the ID
        const long long steps = platform::WriteStepsTaken() - before;
        const std::string after = ReadFile(lib);
        EXPECT_FALSE(after == original) << what;
        EXPECT_GE(steps, 3) << what;
        for (long long n = 0; n < steps; ++n) {
            game.WriteLibrary(original);
            platform::FailWritesAfter(n);
            EXPECT_EQ(op(), 0) << what << " " << n;
            platform::FailWritesAfter(-1);
            // A rename fails in the index only after the library was renamed.
            const std::string now = ReadFile(lib);
            EXPECT_TRUE(now == original || (now == after && std::string(what).rfind("rename", 0) == 0))
                << what << " " << n;
        }
        game.WriteLibrary(original);
    }
    // A library that cannot be read is a failure, not a success.
    EXPECT_EQ(addFacility(dir.Str("nowhere/gsl.lib").c_str(), "f", "N1", kLat, kLon, 1, 0), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

}  // namespace
}  // namespace layer

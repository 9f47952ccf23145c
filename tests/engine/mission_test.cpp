/*
 * Turns layouts and library gobs into mission text and checks the result, as a whole file where
 * the exact format matters and otherwise by searching for lines. A layout is a line with a
 * reference point followed by object lines; the objects become units and unit types numbered from
 * 1, because number 0 of both belongs to the player. A layout or gob that cannot be used gives 0
 * and leaves the destination as it was, absent or with its old content. Extraction from a library
 * uses work files under tmp, which have to be gone afterwards.
 */
#include "layer/mission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "exports_test.h"
#include "layer/gob_tile.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace layer {

using testing_support::ResultOf;
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

using Lay2MisFn = int(const char*, const char*, const char*);
// The mangled C++ name encodes three const char* parameters, so a changed signature changes the
// symbol.
constexpr const char* kLay2Mis = "_Z11GSL_Lay2MisPKcS0_S0_";

// Makes objects with distinct names at growing offsets, so that each gets a unit type of its own;
// number 3 becomes "obj3,6.0,9.0,0.0".
std::string Layout(const std::string& header, int objects) {
    std::string text = header + "\r\n";
    for (int i = 0; i < objects; ++i) {
        text += platform::FormatC("obj%d,%0.1f,%0.1f,0.0\r\n", i, i * 2.0, i * 3.0);
    }
    return text;
}

// Splits at CR LF and takes a last line without one up to the end of the text. The prefix has to
// stand at the start of the line, so "id=" does not pick up "type_id=" or "waypoint_path_id=".
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
        at = end + 2;
    }
    return found;
}

// A format string whose single %s takes the player's unit name. The ids tie the blocks together:
// the formation lists unit 9156 and names path 5000. It stops inside the path block, so the
// expected waypoint lines have to follow directly.
const char* const kPlayerBlocks =
    "[unit.0]\r\nid=9156\r\ntype_id=3888\r\nname=%s\r\nis_player_aircraft=1\r\n"
    "allegiance=3\r\nskill=1\r\n\r\n"
    "[formation.0]\r\nid=6000\r\ntype=air\r\nwaypoint_path_id=5000\r\ndirective=8\r\n"
    "players_formation=1\r\npoints=2\r\nunit_id_position.0=9156,0,0.0,0.0,0.0\r\n\r\n"
    "[waypoint_path.0]\r\nid=5000\r\n";

TEST(Mission, FullMissionReadsAsTheGameExpectsIt) {
    TempDir dir;
    testing_support::LoadedEngine engine;
    auto lay2mis = engine.Bind<Lay2MisFn>(kLay2Mis);
    dir.Write("t.lay", "V1.0,N51 30.0000,W0 7.5000\r\nmast,0.0,100.0,45.0\r\n");
    ASSERT_EQ(lay2mis(dir.Str("t.lay").c_str(), dir.Str("t.mis").c_str(), "Test tile"), 1);
    // The waypoints lie 6 minutes north and south of the reference latitude, at 36 and 24 around
    // 30. The mast's offset of 100 moves only its latitude, from 30 to 30.053991 minutes, and its
    // 45 becomes the last value of position_pbh.
    const std::string expected =
        "[mission]\r\nversion=2.0\r\ntitle=Test tile\r\nsummary=\r\nobjective=\r\n"
        "intelligence=\r\nmission_type=8\r\nallegiance=3\r\ntotal_goals=1\r\n"
        "player_aircraft=3888\r\nplayer_aircraft_name=A6M2 Zero\r\ndate=1/6/1943\r\n"
        "time=12:00\r\n\r\n" +
        platform::FormatC(kPlayerBlocks, "Agate") +
        "waypoint.0=1,0,N51* 36.000000',W0* 7.500000',+864,,,,263,,0,0,1\r\n"
        "waypoint.1=4096,0,N51* 24.000000',W0* 7.500000',+864,,,,263,,0,0,1\r\n\r\n"
        "[unit.1]\r\nid=9050\r\ntype_id=4500\r\nposition_lat=N51 30.053991\r\n"
        "position_lon=W0 7.500000\r\nposition_alt=+0\r\nposition_pbh=0.0,0.0,45.000000\r\n\r\n"
        "[unit_type.0]\r\ntype_id=3888\r\nunit_family=1\r\nname=A6M2_ZERO\r\n"
        "[unit_type.1]\r\ntype_id=4500\r\nunit_family=4\r\nname=mast\r\n\r\n";
    EXPECT_EQ(ReadFile(dir.path() / "t.mis"), expected);
}

TEST(Mission, HeadOfALibraryGobCarriesStringsAndTheSceneryLayer) {
    TempDir dir;
    testing_support::LoadedEngine engine;
    auto head = engine.Bind<int(const char*, const char*, const char*, const char*, const char*)>(
        "GSL_Extract_Mission_Head");
    platform::MemorySink data;
    // These degrees are the reference point of the full mission test: 51.5 is N51 30, and -0.125
    // is W0 7.5 because 0.125 * 60 = 7.5.
    ASSERT_TRUE(WriteObjectRecord(data, {"mast", 51.5, -0.125, 0.0}));
    dir.Write("gsl.lib", testing_support::Library({{"2bcfff.gob", data.bytes}}));
    const std::string lib = dir.Str("gsl.lib"), mis = dir.Str("h.mis");

    ASSERT_EQ(head("2bcfff.gob", lib.c_str(), mis.c_str(), "Tile 2bcfff", "my_layer"), 1);
    // In a head, the title and names are %key% placeholders whose texts stand in the closing
    // [strings] section. The mast in the gob yields neither a unit nor a unit type here. The
    // placeholder passed to FormatC is an argument, not part of the format, so its percent signs
    // stay.
    const std::string expected =
        "[mission]\r\nversion=2.0\r\ntitle=%title_string%\r\nsummary=\r\nobjective=\r\n"
        "intelligence=\r\nmission_type=1\r\nallegiance=3\r\ntotal_goals=1\r\n"
        "player_aircraft=3888\r\nplayer_aircraft_name=%player_aircraft_name_string%\r\n"
        "scenery_layer=my_layer\r\ndate=1/6/1943\r\ntime=12:00\r\n\r\n" +
        platform::FormatC(kPlayerBlocks, "%name_string.0%") +
        "waypoint.0=1,0,N51* 36.000000',W0* 7.500000',+864,,,,263,,0,0,1\r\n"
        "waypoint.1=4096,0,N51* 29.400000',W0* 7.500000',+864,,,,263,,0,0,1\r\n\r\n"
        "[unit_type.0]\r\ntype_id=3888\r\nunit_family=1\r\nname=f6f3_hellcat\r\n\r\n"
        "[strings]\r\n\"title_string\"=Tile 2bcfff\r\n"
        "\"player_aircraft_name_string\"=F6F-3 Hellcat\r\n\"name_string.0\"=Agate\r\n";
    EXPECT_EQ(ReadFile(mis), expected);

    // A null layer and an empty one both leave the scenery_layer line out rather than writing it
    // without a value.
    for (const char* layer : {static_cast<const char*>(nullptr), ""}) {
        ASSERT_EQ(head("2bcfff.gob", lib.c_str(), mis.c_str(), "T", layer), 1);
        EXPECT_TRUE(LinesStartingWith(ReadFile(mis), "scenery_layer").empty());
    }
    // The work folder has to exist as well as be empty, since is_empty throws for a missing path.
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
}

TEST(Mission, UnitIdsSkipThePlayersIdAndStopAt500Units) {
    TempDir dir;
    dir.Write("t.lay", Layout("V1.0,N50 0.0000,E0 0.0000", 600));
    ASSERT_EQ(ResultOf(Lay2Mis(dir.Str("t.lay"), dir.Str("t.mis"), "t")), 1);
    const std::string text = ReadFile(dir.path() / "t.mis");
    std::vector<std::string> ids = LinesStartingWith(text, "id=");
    // The player's unit, the formation, the path and 500 object units.
    ASSERT_EQ(ids.size(), 503u);
    // Only the player's unit may carry 9156; a second one would make the formation's reference to
    // it ambiguous.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "id=9156"), 1);
    std::set<std::string> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size());
    // The first three ids are the player's, so object i stands at 3 + i. Object 105 gets 9050 +
    // 105 = 9155; object 106 would get 9156, the player's id, and so it and all later ones move up
    // by one.
    EXPECT_EQ(ids[3 + 105], "id=9155");
    EXPECT_EQ(ids[3 + 106], "id=9157");
    EXPECT_EQ(ids.back(), "id=9550");
    EXPECT_EQ(MissionUnitId(0), 9050);
    // The last object that fits: 9050 + 499, plus one for the skipped id, is 9550.
    EXPECT_EQ(MissionUnitId(499), 9550);

    // Unit 0 is the player's, so 500 objects end at unit 500, and the other 100 of the layout are
    // dropped without failing the call.
    EXPECT_NE(text.find("[unit.500]\r\n"), std::string::npos);
    EXPECT_EQ(text.find("[unit.501]"), std::string::npos);
    // Type ids have no gap like that of the unit ids: object 499 gets 4500 + 499 = 4999.
    EXPECT_NE(text.find("[unit_type.500]\r\ntype_id=4999\r\nunit_family=4\r\nname=obj499\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("[unit_type.501]"), std::string::npos);
}

TEST(Mission, ObjectListAndHemispheres) {
    TempDir dir;
    // A short line ends the list; the reference point lies south and west.
    dir.Write("t.lay",
              "V1.0,S0 30.0000,W2 15.0000\r\nmast,0.0,0.0,-90.0\r\n\r\nlost,1.0,1.0,0.0\r\n");
    ASSERT_EQ(ResultOf(Lay2Mis(dir.Str("t.lay"), dir.Str("t.mis"), "")), 1);
    const std::string text = ReadFile(dir.path() / "t.mis");
    // South of the equator, going north lowers the minutes: 6 minutes north of S0 30 is S0 24, and
    // the second waypoint is at S0 36.
    EXPECT_NE(text.find("waypoint.0=1,0,S0* 24.000000',W2* 15.000000',"), std::string::npos);
    EXPECT_NE(text.find("waypoint.1=4096,0,S0* 36.000000',W2* 15.000000',"), std::string::npos);
    EXPECT_NE(text.find("position_lat=S0 30.000000\r\nposition_lon=W2 15.000000\r\n"),
              std::string::npos);
    // A negative angle is written as given, not turned into 270.
    EXPECT_NE(text.find("position_pbh=0.0,0.0,-90.000000\r\n"), std::string::npos);
    EXPECT_EQ(text.find("[unit.2]"), std::string::npos);
    EXPECT_EQ(text.find("lost"), std::string::npos);

    // A layout of only its first line: the head and unit type 0, no units.
    dir.Write("h.lay", "V1.0,N50 0.0000,E0 0.0000\r\n");
    ASSERT_EQ(ResultOf(Lay2Mis(dir.Str("h.lay"), dir.Str("h.mis"), "")), 1);
    const std::string head = ReadFile(dir.path() / "h.mis");
    EXPECT_EQ(head.find("[unit.1]"), std::string::npos);
    // ends_with also pins the end of the file: nothing, not even an empty line, follows the
    // player's unit type.
    EXPECT_TRUE(
        head.ends_with("[unit_type.0]\r\ntype_id=3888\r\nunit_family=1\r\nname=A6M2_ZERO\r\n"));
}

TEST(Mission, UnreadableLayoutsWriteNoMission) {
    TempDir dir;
    dir.Write("long.lay",
              "V1.0,N50 0.0000,E0 0.0000\r\n" + std::string(64, 'n') + ",0.0,0.0,0.0\r\n");
    dir.Write("none.lay", "");
    struct Case {
        const char* what;
        std::string layout;
    };
    // Each layout is tried on a destination that does not exist and on one that does, to show that
    // a failure neither creates a mission nor damages an old one.
    for (const Case& c : {Case{"name of 64 characters", dir.Str("long.lay")},
                          Case{"no first line", dir.Str("none.lay")},
                          Case{"missing layout", dir.Str("missing.lay")}}) {
        EXPECT_EQ(ResultOf(Lay2Mis(c.layout, dir.Str("new.mis"), "t")), 0) << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / "new.mis")) << c.what;
        // Written anew for each case, so that damage done in one case cannot carry over into the
        // next.
        dir.Write("old.mis", "old");
        EXPECT_EQ(ResultOf(Lay2Mis(c.layout, dir.Str("old.mis"), "t")), 0) << c.what;
        EXPECT_EQ(ReadFile(dir.path() / "old.mis"), "old") << c.what;
    }

    // The head writer keeps to the same rule when the layout is empty or missing.
    EXPECT_EQ(ResultOf(WriteMissionHead(dir.Str("none.lay"), dir.Str("old.mis"), "t", "")), 0);
    EXPECT_EQ(ResultOf(WriteMissionHead(dir.Str("missing.lay"), dir.Str("old.mis"), "t", "")), 0);
    EXPECT_EQ(ReadFile(dir.path() / "old.mis"), "old");

    // A gob that is not in the library: no mission, and the work files are gone.
    platform::MemorySink data;
    ASSERT_TRUE(WriteObjectRecord(data, {"mast", 50.0, 0.0, 0.0}));
    dir.Write("gsl.lib", testing_support::Library({{"2a6000.gob", data.bytes}}));
    EXPECT_EQ(ResultOf(ExtractMission("2a6002.gob", dir.Str("gsl.lib"), dir.Str("x.mis"), "t")), 0);
    EXPECT_EQ(ResultOf(ExtractMissionHead("2a6002.gob", dir.Str("gsl.lib"), dir.Str("x.mis"), "t", "")), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "x.mis"));
    // The same library and destination work once the gob's name is one the library holds, so the
    // zeros above come from the name alone.
    ASSERT_EQ(ResultOf(ExtractMission("2a6000.gob", dir.Str("gsl.lib"), dir.Str("x.mis"), "t")), 1);
    EXPECT_NE(ReadFile(dir.path() / "x.mis").find("name=mast\r\n"), std::string::npos);
    // Covers the two failed extractions and the successful one together.
    EXPECT_TRUE(fs::is_empty(dir.path() / "tmp"));
}

}  // namespace
}  // namespace layer

// Positions, elevations and facility names are checked before any file is
// written: out of range, a value would be written as a wrong tile or as
// clipped degrees ("N9223372036854775807*...") into the text files.
#include "layer/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "exports_test.h"
#include "layerengine/exports.h"
#include "support/game_folder.h"
#include "support/temp_dir.h"

namespace layer {
namespace {

using namespace testing_support;

TEST(Values, PlacementChecksNameTheFieldAndKeepTheEdges) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double lat, lon, feet, heading;
        const char* refused;  // the field named, or nullptr when accepted
    } cases[] = {
        {90, 180, 0, 0, nullptr},
        {-90, -180, -1000, 720, nullptr},
        {1e20, 0, 0, 0, "Latitude 1e+20 lies outside -90..90"},
        {91, 0, 0, 0, "Latitude 91 lies outside -90..90"},
        {0, -180.5, 0, 0, "Longitude -180.5 lies outside -180..180"},
        {0, std::nan(""), 0, 0, "Longitude nan is not a finite number"},
        {0, 0, 3e9, 0, "Elevation 3000000000 lies outside"},
        {0, 0, 0, -inf, "Heading -inf is not a finite number"},
    };
    for (const Case& c : cases) {
        const Status s = CheckPlacement(c.lat, c.lon, c.feet, c.heading);
        if (!c.refused) {
            EXPECT_TRUE(s.ok()) << s.Message();
        } else {
            EXPECT_EQ(s.code(), ErrorCode::Invalid) << c.refused;
            EXPECT_EQ(s.reason().rfind(c.refused, 0), 0u) << s.reason();
        }
    }
    for (const char* name : {"../x", "..", "a/b", "a\\b", "C:x", ""})
        EXPECT_FALSE(IsSafeFacilityName(name)) << name;
    for (const char* name : {"airbase_single_1", "target.bridge", "x"})
        EXPECT_TRUE(IsSafeFacilityName(name)) << name;
}

// Every export that writes a position refuses one off the globe, and leaves
// every file as it was.
TEST(Values, ExportsRefusePositionsOffTheGlobeAndChangeNothing) {
    LoadedEngine engine;
    auto addFacility = engine.Bind<decltype(GSL_Add_Facility)>("GSL_Add_Facility");
    auto removeFacility = engine.Bind<decltype(GSL_Remove_Facility)>("GSL_Remove_Facility");
    auto addCsv = engine.Bind<decltype(GSL_Add_CSV)>("GSL_Add_CSV");
    auto addQc = engine.Bind<int(const char*, const char*, const char*, const char*, const char*,
                                 double, double)>("_Z18GSL_Add_QCLocationPKcS0_S0_S0_S0_dd");
    TempDir dir;
    GameFolder game{dir.path() / "game"};
    game.WriteTypical();
    const GameFolder::Snapshot before = game.Read();
    const std::string lib = game.Library().string(), index = game.Index().string(),
                      list = game.QcList().string();
    const double nan = std::nan("");
    const struct {
        double lat, lon, heading;
    } cases[] = {{1e20, 2, 0}, {91, 2, 0}, {-90.5, 2, 0}, {49, 180.001, 0}, {49, -1e300, 0},
                 {nan, 2, 0},  {49, 2, nan}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon << " " << c.heading);
        EXPECT_EQ(addFacility(lib.c_str(), "airbase_single_1", "NEW1", c.lat, c.lon, 10, c.heading), 0);
        EXPECT_EQ(addCsv(index.c_str(), "airbase_single_1", "France", "Paris", "Field", "NEW1",
                         c.lat, c.lon, 10, c.heading),
                  0);
        if (std::isfinite(c.heading)) {
            EXPECT_EQ(addQc(list.c_str(), "France", "Paris", "NEW1", "CFS3Europe", c.lat, c.lon), 0);
            EXPECT_EQ(removeFacility(lib.c_str(), "airbase_single_1", "D1", c.lat, c.lon), 0);
        }
        EXPECT_TRUE(game.Read() == before);
    }
    // A facility name that could name a file outside the facilities folder.
    EXPECT_EQ(addFacility(lib.c_str(), "../../x", "NEW1", 49, 2, 10, 0), 0);
    EXPECT_EQ(addCsv(index.c_str(), "a\\b", "France", "Paris", "Field", "NEW1", 49, 2, 10, 0), 0);
    EXPECT_TRUE(game.Read() == before);
}

}  // namespace
}  // namespace layer

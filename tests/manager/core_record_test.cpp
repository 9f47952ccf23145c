// The FAC record the manager hands to the engine, and the checks that keep a
// record the engine would misread from ever being written.
#include <gtest/gtest.h>

#include <optional>

#include <clocale>
#include <cmath>

#include "core/entry_record.h"
#include "core/install_remove.h"
#include "support/comma_locale.h"
#include "support/game_folder.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

// Builds one valid entry that the tests copy and then spoil or adjust a field at a time. The
// record tests write or check it directly, while the command tests pass it to InstallEntry and
// RemoveEntry over a temporary game folder. A counting stub takes the engine's place and reports 3
// steps on each call, so the entry's quick-combat and layer flags decide whether that is the
// expected count. The tests share g_calls and set it to zero before they count. The last test
// passes no stub and so runs the real engine.
quarvel::SceneryEntry Example() {
    quarvel::SceneryEntry e;
    e.title = "Example Field (title)";
    e.country = "France";
    e.town = "Paris";
    e.name = "Example Field";
    e.id = "AB12";
    e.facility = "airbase_single_1";
    e.quickCombat = 1;
    e.globalLayer = 0;
    e.latitude = 49.0097;
    e.longitude = -2.5478;
    e.elevationFeet = 1000.9;
    e.heading = 90;
    e.theatre = "CFS3Europe";
    return e;
}

TEST(FacRecord, WritesThirteenLfLinesInTheCLocale) {
    TempDir dir;
    // Under this locale printf would turn 49.0097 into 49,009700, which the expected bytes rule
    // out. The optional lets the test end the locale by hand after the first write.
    std::optional<testing_support::CommaLocale> comma(std::in_place);
    ASSERT_TRUE(comma->Active()) << "no comma locale could be made (package locales)";
    const std::string path = dir.Str("4768345.dat");
    ASSERT_TRUE(quarvel::WriteFacRecord(Example(), path));
    // The title appears in none of the thirteen lines, and 12345.gob comes from no field of the
    // entry. Numbers carry six decimals, so an elevation of 1000.9 keeps its fraction.
    EXPECT_BYTES_EQ(ReadFile(path),
                    "France\nParis\nExample Field\nAB12\n12345.gob\nairbase_single_1\n1\n0\n"
                    "49.009700\n-2.547800\n1000.900000\n90.000000\nCFS3Europe\n");
    comma.reset();
    // A second record replaces the first.
    auto e = Example();
    e.country = "Spain";
    ASSERT_TRUE(quarvel::WriteFacRecord(e, path));
    EXPECT_EQ(ReadFile(path).substr(0, 6), "Spain\n");
    // A folder that does not exist and an empty path are both reported by the return value.
    EXPECT_FALSE(quarvel::WriteFacRecord(e, dir.Str("missing/4768345.dat")));
    EXPECT_FALSE(quarvel::WriteFacRecord(e, ""));
}

// The cases sit on both sides of each limit: a name of 30 characters passes and 31 fails, latitude
// -90 and longitude -180 are still allowed, and 3e9 feet is above the 2147483647 that a 32-bit int
// holds.
TEST(FacRecord, RefusesValuesTheEngineCannotRead) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to this plain function pointer. Some make
        // two changes with the comma operator, adding globalLayer = 1, because a comma in the town
        // is refused only when the entry gets an index row.
        void (*change)(quarvel::SceneryEntry&);
        const char* field;  // nullptr: accepted
    } cases[] = {
        {"30 characters", [](auto& e) { e.name = std::string(30, 'n'); }, nullptr},
        {"31 characters", [](auto& e) { e.name = std::string(31, 'n'); }, "Name"},
        {"long theatre", [](auto& e) { e.theatre = std::string(31, 't'); }, "Theatre"},
        {"huge latitude", [](auto& e) { e.latitude = 1e30; }, "Latitude"},
        {"not a number", [](auto& e) { e.heading = std::nan(""); }, "Heading"},
        {"empty ID", [](auto& e) { e.id.clear(); }, "ID"},
        {"empty facility", [](auto& e) { e.facility.clear(); }, "Facility"},
        {"comma in town", [](auto& e) { e.town = "Paris, Nord", e.globalLayer = 1; }, "Town"},
        {"comma in ID", [](auto& e) { e.id = "A,B", e.globalLayer = 1; }, "ID"},
        {"comma, no index row", [](auto& e) { e.town = "Paris, Nord"; }, nullptr},
        {"comma in theatre", [](auto& e) { e.theatre = "A,B", e.globalLayer = 1; }, nullptr},
        {"quote in country", [](auto& e) { e.country = "\"Fr"; }, nullptr},
        {"line end in facility", [](auto& e) { e.facility = "a\rb"; }, "Facility"},
        {"comma in the title", [](auto& e) { e.title = "A, B", e.globalLayer = 1; }, nullptr},
        {"latitude 91", [](auto& e) { e.latitude = 91; }, "Latitude"},
        {"latitude -90", [](auto& e) { e.latitude = -90; }, nullptr},
        {"longitude 180.5", [](auto& e) { e.longitude = 180.5; }, "Longitude"},
        {"longitude -180", [](auto& e) { e.longitude = -180; }, nullptr},
        {"elevation beyond an int", [](auto& e) { e.elevationFeet = 3e9; }, "Elevation"},
        {"facility up the tree", [](auto& e) { e.facility = "../../x"; }, "Facility"},
        {"facility in a folder", [](auto& e) { e.facility = "a/b"; }, "Facility"},
        {"facility with a backslash", [](auto& e) { e.facility = "a\\b"; }, "Facility"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one change from causing the refusal of the next.
        auto e = Example();
        c.change(e);
        const auto problem = quarvel::CheckFacRecord(e);
        if (c.field == nullptr) {
            EXPECT_FALSE(problem.has_value()) << c.what;
        } else {
            // This has to be an ASSERT: the next line reads through the optional, which must not
            // be empty.
            ASSERT_TRUE(problem.has_value()) << c.what;
            EXPECT_EQ(problem->field, c.field) << c.what;
        }
    }
}

int g_calls = 0;
// Both engine slots point here, so g_calls adds up installs and removals. The comma operator
// counts the call and then returns the fixed 3.
int CountingEngine(const char*, const char*) { return ++g_calls, 3; }

TEST(Commands, RefusedOrUnwritableRecordsNeverReachTheEngine) {
    TempDir dir;
    // With the facility present, the refusal below can only come from the entry itself.
    dir.Write("facilities/airbase_single_1.xml", "<x/>");
    const auto paths = quarvel::GamePaths::From(dir.Str(), "");
    const quarvel::EngineCalls engine{&CountingEngine, &CountingEngine};
    g_calls = 0;
    auto e = Example();
    // 40 characters are over the limit of 30 for text fields such as the name.
    e.town = std::string(40, 't');
    auto r = quarvel::InstallEntry(paths, dir.Str("rec.dat"), e, engine);
    EXPECT_EQ(r.outcome, quarvel::Outcome::Refused);
    EXPECT_NE(r.message.find("Town"), std::string::npos);
    EXPECT_NE(r.message.find(e.title), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "rec.dat"));

    // This entry is valid, so it passes the checks and fails only when its record is written. The
    // engine must not run without a record.
    r = quarvel::RemoveEntry(paths, dir.Str("no/such/folder/rec.dat"), Example(), engine);
    EXPECT_EQ(r.outcome, quarvel::Outcome::RecordFailed);
    EXPECT_EQ(g_calls, 0);

    // Install asks for 1 + 1 (quick-combat) steps here, removal for 1 + 2.
    r = quarvel::InstallEntry(paths, dir.Str("rec.dat"), Example(), engine);
    EXPECT_EQ(r.outcome, quarvel::Outcome::Incomplete);
    // The stub's 3 steps exceed the 2 expected. Too many steps count as Incomplete just as too few
    // do.
    EXPECT_EQ(r.expected, 2);
    EXPECT_EQ(r.steps, 3);
    e = Example();
    // The layer flag adds one step to either command: removal goes from 3 to 4, and install from 2
    // to 3.
    e.globalLayer = 1;
    r = quarvel::RemoveEntry(paths, dir.Str("rec.dat"), e, engine);
    EXPECT_EQ(r.expected, 4);
    EXPECT_EQ(r.outcome, quarvel::Outcome::Incomplete);
    r = quarvel::InstallEntry(paths, dir.Str("rec.dat"), e, engine);
    // Only here does the stub's 3 equal the expected count, so this is the one call that ends as
    // Moved.
    EXPECT_EQ(r.outcome, quarvel::Outcome::Moved);
    // One call for each of the last three commands; the two failures before them added none.
    EXPECT_EQ(g_calls, 3);
}

// An ID that the layer index holds at another place belongs to another
// airbase (such as one of the game's own): neither install nor removal may
// touch its row. The entry's own row (the same place) is no clash.
TEST(Commands, AnIdTheIndexHoldsElsewhereIsRefused) {
    TempDir dir;
    dir.Write("facilities/airbase_single_1.xml", "<x/>");
    const auto paths = quarvel::GamePaths::From(dir.Str(), "");
    const quarvel::EngineCalls engine{&CountingEngine, &CountingEngine};
    const std::string header = testing_support::kLayerIndexHeader;
    struct Case {
        const char* what;
        // The second row holds the example position in degrees, minutes and seconds: 49.0097 is 49
        // degrees, 0 minutes and 0.582 * 60 = 34.92 seconds. The first row has the same ID about
        // two and a half degrees further north.
        std::string row;
        bool refused;
    } cases[] = {
        {"a default airbase far away",
         "airbase,single,1,N51*28'12.0000,W0*27'0.0000,90.000000,25.000000,Heathrow,AB12,,,England,"
         "London,,,,,,,,no",
         true},
        {"the entry's own row",
         "airbase,single,1,N49*0'34.9200,W2*32'52.0800,90.000000,305.000000,Example Field,AB12,,,"
         "France,Paris,,,,,,,,no",
         false},
        {"no row of the ID", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("global_layer/global_layer.csv", header + "\r\n" + c.row + "\r\n");
        auto e = Example();
        // Set so that the entry has a row in the index for the commands to deal with.
        e.globalLayer = 1;
        for (bool install : {true, false}) {
            g_calls = 0;
            const auto r = install ? quarvel::InstallEntry(paths, dir.Str("rec.dat"), e, engine)
                                   : quarvel::RemoveEntry(paths, dir.Str("rec.dat"), e, engine);
            // Only refused or not is compared, since the accepted outcomes differ: the stub's 3
            // steps complete an install but fall one short of a removal's 4.
            EXPECT_EQ(r.outcome == quarvel::Outcome::Refused, c.refused) << r.message;
            EXPECT_EQ(quarvel::IndexClashMessage(paths, e, install).has_value(), c.refused);
            // A selection reads the index once and refuses the same entries, with the same text.
            const quarvel::LayerIndexPositions index(paths);
            EXPECT_EQ(quarvel::RefusalMessage(paths, e, install, &index),
                      quarvel::RefusalMessage(paths, e, install));
            EXPECT_EQ(index.RowElsewhere(e).has_value(), c.refused);
            // The counter was reset for this pass, so a refusal must leave it at 0 and an accepted
            // command makes exactly one call.
            EXPECT_EQ(g_calls, c.refused ? 0 : 1);
            // The message quotes the other row's latitude as the index spells it, which lets the
            // user find that row.
            if (c.refused) EXPECT_NE(r.message.find("N51*28'12.0000"), std::string::npos) << r.message;
        }
    }
}

TEST(Commands, InstallNeedsTheFacilityDefinition) {
    TempDir dir;
    dir.Write("Facilities/AIRBASE_SINGLE_1.XML", "<x/>");  // found without regard to case
    const auto paths = quarvel::GamePaths::From(dir.Str(), "");
    const quarvel::EngineCalls engine{&CountingEngine, &CountingEngine};
    g_calls = 0;
    auto e = Example();
    e.globalLayer = 1;  // 3 steps to install, as the counting engine reports
    // No file of this name exists in the folder, while the entry is valid otherwise, so the
    // missing definition alone stops the install.
    e.facility = "airbase_grass_9";
    auto r = quarvel::InstallEntry(paths, dir.Str("rec.dat"), e, engine);
    EXPECT_EQ(r.outcome, quarvel::Outcome::MissingFacility);
    EXPECT_EQ(r.message, quarvel::MissingFacilityMessage(e.title, "airbase_grass_9"));
    EXPECT_EQ(g_calls, 0);
    e.facility = "airbase_single_1";
    // Same entry with the facility that exists: the lookup matches the upper-case file name and
    // the engine is reached.
    EXPECT_EQ(quarvel::InstallEntry(paths, dir.Str("rec.dat"), e, engine).outcome,
              quarvel::Outcome::Moved);
    // Removal does not look for the facility definition.
    e.facility = "airbase_grass_9";
    EXPECT_EQ(quarvel::RemoveEntry(paths, dir.Str("rec.dat"), e, engine).outcome,
              quarvel::Outcome::Incomplete);  // counting engine: 3 steps of 2
    // One install and one removal reached the engine; the install without its facility did not.
    EXPECT_EQ(g_calls, 2);
}

TEST(Commands, MissingFacilityMessageIsTheUsersText) {
    // The whole text is compared, including the blank lines and the final line end, so any change
    // of wording must be made here too.
    EXPECT_EQ(quarvel::MissingFacilityMessage("Skerra", "airbase_seaplane_9"),
              "Skerra\n\nThe facility used by this airbase (airbase_seaplane_9) is not installed "
              "in CFS3\n\nYou will need to install the required facility XML file and any "
              "accompanying\nfiles or edit it to use an existing facility before installing "
              "this airbase\n\nSee the provider of the scenery for installation details\n");
}

}  // namespace

// An install the real engine cannot finish says why: the file and the cause,
// not only the count of steps.
TEST(Commands, AnIncompleteInstallNamesTheFileAndTheCause) {
    TempDir dir;
    dir.Write("facilities/airbase_single_1.xml", "<x/>");
    // The example has globalLayer 0, yet the install still reads this library, so a broken one
    // stops it even when no index row is wanted.
    dir.Write("global_layer/gsl.lib", std::string(40, '\x7f'));  // a directory beyond the file
    dir.Write("qclocations.xml", "<Locations>\r\n</Locations>\r\n");
    const auto paths = quarvel::GamePaths::From(dir.Str(), "");
    // Without an engine argument InstallEntry uses the real one. The facility and the entry are in
    // order, so the failure comes from the engine's own work.
    const auto r = quarvel::InstallEntry(paths, dir.Str("rec.dat"), Example());
    EXPECT_EQ(r.outcome, quarvel::Outcome::Incomplete);
    // The cause is kept as a code for callers to test, and its text is also part of the message
    // shown to the user.
    EXPECT_EQ(r.why.code(), layer::ErrorCode::Malformed) << r.why.Message();
    EXPECT_NE(r.message.find("gsl.lib: the tile library is malformed"), std::string::npos)
        << r.message;
}

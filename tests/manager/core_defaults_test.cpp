// The default harvest and the single-entry export without a window: layer
// index fields, coordinates, elevations, the harvest's skipping rules, and
// the export's file names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/catalogue.h"
#include "core/default_harvest.h"
#include "core/game_paths.h"
#include "core/profile_file.h"
#include "core/single_export.h"
#include "layer/fac_record.h"
#include "layer/qc_locations.h"
#include "support/game_folder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CrLf;
using testing_support::ReadFile;
using testing_support::TempDir;

// Fields count from 0. A field that is missing and one that is empty both give an empty string, so
// the caller cannot tell them apart.
TEST(CsvField, TakesCommaSeparatedFieldsCutTo100Characters) {
    const std::string longName(120, 'n');
    // The long name is field 7 and the ID field 8. Reading the ID whole shows that the cut
    // shortens only the returned text and does not move the fields after it.
    const std::string row = "airbase,single,1,N1*0'0,E1*0'0,0,0," + longName + ",ID1";
    struct Case {
        std::string line;
        int n;
        std::string field;
    } cases[] = {
        {"a,b,c", 0, "a"},
        {"a,b,c", 2, "c"},
        {"a,b,c", 3, ""},       // fewer fields
        {"a,,c", 1, ""},
        {"only", 0, "only"},
        {",x", 0, ""},
        {row, 7, std::string(100, 'n')},
        {row, 8, "ID1"},
        {"a,b\r\n", 1, "b"},    // a field ends at a line end
    };
    for (const Case& c : cases)
        EXPECT_EQ(quarvel::CsvField(c.line, c.n), c.field) << c.line << " field " << c.n;
}

// The value is degrees + minutes / 60 + seconds / 3600, so "N51*30'15.5" is 51 + 0.5 + 0.0043056.
// The sign comes from the letter and is applied to the whole sum, which is why "W0*5'0" is
// negative although its degrees are zero.
TEST(ParseDmsCoordinate, ReadsTheLayerIndexCoordinates) {
    struct Case {
        const char* text;
        double degrees;
    } cases[] = {
        {"N51*30'15.5", 51.504305555555554},
        {"W0*5'0", -0.083333333333333329},
        {"S33*56'45.9600", -(33 + 56 / 60.0 + 45.96 / 3600)},
        {"E2*32'52.0800", 2 + 32 / 60.0 + 52.08 / 3600},
        {"s1*30'0", 1.5},        // only upper-case S and W are negative
        {"N51*30", 51.5},        // no separator: no seconds
        {"N51'30", 51 + 30 / 3600.0},  // no "*": the number before the separator is degrees
        {"N5**3'0", 5.05},       // the last "*" counts
        {"N", 0.0},
        {"", 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(quarvel::ParseDmsCoordinate(c.text), c.degrees, 1e-12) << c.text;
    // This asks for the exact double, so a change in the order of the sum that shifts the last bit
    // can fail here and still pass the tolerance above.
    EXPECT_EQ(quarvel::ParseDmsCoordinate("N51*30'15.5"), 51.504305555555554);

    // What the layer index writes reads back within its four decimals of seconds.
    for (double x : {0.0, 49.0097, -33.9461, 51.4775, 48.999999999, 89.5, -0.4614}) {
        // Rounding to four decimals is off by at most 0.00005 seconds, and the tolerance is just
        // above that. 48.999999999 is 59.9999964 seconds past 48*59', which rounds up to a full 60
        // and must still read back next to 49.
        EXPECT_NEAR(quarvel::ParseDmsCoordinate(layer::DmsLatitude(x)), x, 0.00006 / 3600) << x;
        // Doubling covers the wider range of longitudes with the same numbers: 89.5 becomes 179.
        EXPECT_NEAR(quarvel::ParseDmsCoordinate(layer::DmsLongitude(x * 2)), x * 2, 0.00006 / 3600)
            << x;
    }
}

// Feet are rounded away from zero. 100 m are 328.08 ft; 328 ft would be 99.97 m and could fall to
// 99, while 329 ft are 100.28 m. Likewise -5 m are -16.40 ft and become -17.
TEST(ElevationFeetFor, InstallsBackAtTheSameWholeMetres) {
    EXPECT_EQ(quarvel::ElevationFeetFor(100), 329);
    EXPECT_EQ(quarvel::ElevationFeetFor(0), 0);
    EXPECT_EQ(quarvel::ElevationFeetFor(-5), -17);
    for (int metres = -1000; metres <= 9000; ++metres) {
        const double feet = quarvel::ElevationFeetFor(metres);
        // The result is a double but holds whole feet, so the cast loses nothing. ASSERT stops at
        // the first wrong height instead of reporting thousands.
        ASSERT_EQ(layer::FeetToMetres(static_cast<int>(feet)), metres) << metres;
    }
}

class Harvest : public ::testing::Test {
protected:
    TempDir dir;
    // This must stay below dir: members are built in the order of their declaration, and this one
    // reads dir.
    quarvel::GamePaths paths = quarvel::GamePaths::From(dir.Str(), "");
    // Stands for the entries already known before a harvest; rows of the index whose ID is in it
    // are passed over.
    quarvel::EntryTable table;

    // The harvest does not create this folder and gives up without it, so each test needs it in
    // place first.
    void SetUp() override { fs::create_directories(dir.path() / "Quarvel"); }
    // The first row is taken as the header and is not harvested, so the rows under test must start
    // at the second.
    void WriteIndex(const std::vector<std::string>& rows) {
        dir.Write("global_layer/global_layer.csv", CrLf(rows));
    }
    std::string AutoCatalogue() const { return ReadFile(dir.path() / "Quarvel" / "zAuto.cfg"); }
    quarvel::EntryTable ReadBack() const {
        quarvel::EntryTable read;
        quarvel::LoadCatalogueFile(dir.path() / "Quarvel" / "zAuto.cfg", "zAuto.cfg",
                                   {true, true}, read);
        return read;
    }
};

TEST_F(Harvest, SkipsRowsWithoutNameOrUsableId) {
    // Both are over the limit of 63 characters but fare differently. The row with the long ID is
    // dropped, since a shortened ID would no longer be the one in the index; the long name is only
    // cut.
    const std::string longId(64, 'I'), longName(70, 'x');
    WriteIndex({
        "airbase,single,1,N1*0'0,E1*0'0,0,0,Header Field,HEAD,,,France,Paris",  // never harvested
        "airbase,single,1,N50*0'0,E1*0'0,0,0,Kept,K1,,,France,Lille",
        "a,b",                                                           // too short
        "airbase,single,1,N50*0'0,E1*0'0,0,0,,NONAME,,,France,Lille",    // no name
        "airbase,single,1,N50*0'0,E1*0'0,0,0,\"Quoted\",Q1,,,France,Lille",
        "airbase,single,1,N50*0'0,E1*0'0,0,0,No Id,,,,France,Lille",
        "airbase,single,1,N50*0'0,E1*0'0,0,0,Long Id," + longId + ",,,France,Lille",
        "airbase,single,1,N50*0'0,E1*0'0,0,0," + longName + ",LONGNAME,,,France,Lille",
        "airbase,single,1,N50*0'0,E1*0'0,0,0,Addon Twin,ADDON1,,,France,Lille",
        "target,bridge,1,N50*0'0,E1*0'0,0,0,Short Row,SHORT1",           // fewer fields
    });
    quarvel::SceneryEntry addon;
    addon.id = "ADDON1";
    table.Add(addon);
    // The result is the number of entries written: K1, LONGNAME and SHORT1.
    EXPECT_EQ(quarvel::HarvestDefaults(paths, table, {true, true}), 3);
    const quarvel::EntryTable read = ReadBack();
    ASSERT_EQ(read.Count(), 3u);
    EXPECT_EQ(read.Row(0).title, "Default France - Kept");
    // Titles are cut to 63 characters; other texts keep up to 63.
    EXPECT_EQ(read.Row(1).title, ("Default France - " + longName).substr(0, 63));
    // "Default France - " takes 17 characters, so the title above has room for 46 letters of the
    // name, while the name field itself keeps 63.
    EXPECT_EQ(read.Row(1).name, longName.substr(0, 63));
    EXPECT_EQ(read.Row(2).title, "Short Row - target_bridge_1 (SHORT1)");
    EXPECT_EQ(read.Row(2).country, "");
    // The loader's default is 1, so this 0 must have been written by the harvest.
    EXPECT_EQ(read.Row(2).quickCombat, 0);
    EXPECT_EQ(read.Row(2).globalLayer, 1);
}

TEST_F(Harvest, WritesNothingWhenNothingIsChosenOrTheIndexIsMissing) {
    // The old file is there to show that a harvest with nothing to write still removes the
    // previous catalogue. It is written again below because the first call has deleted it.
    dir.Write("Quarvel/zAuto.cfg", "old");
    EXPECT_EQ(quarvel::HarvestDefaults(paths, table, {false, false}), -1);
    EXPECT_FALSE(fs::exists(dir.path() / "Quarvel" / "zAuto.cfg"));
    dir.Write("Quarvel/zAuto.cfg", "old");
    EXPECT_EQ(quarvel::HarvestDefaults(paths, table, {true, false}), -1);  // no layer index
    EXPECT_FALSE(fs::exists(dir.path() / "Quarvel" / "zAuto.cfg"));
    // Without the catalogue folder nothing is created, not even the folder.
    WriteIndex({"header", "airbase,single,1,N50*0'0,E1*0'0,0,0,Kept,K1,,,France,Lille"});
    // The index now has a usable row, so the missing folder is the only reason left for the -1.
    fs::remove_all(dir.path() / "Quarvel");
    EXPECT_EQ(quarvel::HarvestDefaults(paths, table, {true, false}), -1);
    EXPECT_FALSE(fs::exists(dir.path() / "Quarvel"));
}

// The title becomes the file name, so separators, colons, wildcards and control characters are
// refused. Two dots in a row are refused anywhere, even in "a..b", while single dots pass, also at
// the start.
TEST(ExportTitle, RefusesNamesThatLeaveTheCatalogueFolder) {
    for (const char* title : {"Default France - Vinon", "Bridge - target_bridge_1 (B1)", ".hidden",
                              "a.b", "Saint-Orel (north)"})
        EXPECT_TRUE(quarvel::IsExportableTitle(title)) << title;
    for (const char* title : {"..", "a..b", "../up", "a/b", "a\\b", "C:x", "a*", "a?", "a|b",
                              "a<b", "a>b", "a\"b", "tab\there", "line\rend"})
        EXPECT_FALSE(quarvel::IsExportableTitle(title)) << title;
}

TEST(SingleExport, WritesTheEntryAndKeepsTheFirstCopy) {
    TempDir dir;
    fs::create_directories(dir.path() / "Quarvel" / "default");  // found in any letter case
    const quarvel::GamePaths paths = quarvel::GamePaths::From(dir.Str(), "");
    quarvel::SceneryEntry e;
    e.title = "Default France - Vinon";
    e.country = "France";
    e.town = "Vinon-sur-Verdon";
    e.name = "Vinon";
    e.id = "VINON1";
    e.facility = "airbase_single_1";
    e.quickCombat = 1;
    // The file gets 15 significant digits, so this value is written as 43.7043055555556. Whole
    // numbers such as the elevation appear without a decimal point.
    e.latitude = 43.704305555555554;
    e.longitude = -5.8;
    e.elevationFeet = 329;
    e.heading = 0.5;
    e.theatre = "CFS3Europe";
    ASSERT_TRUE(quarvel::ExportSingleEntry(paths, e));
    // The text is compared whole, so the order of the keys and the line ends count as well. There
    // is no GlobalLayer line, so on reading the entry takes the loader's default of 1.
    const std::string expected = CrLf({"[quarvel]", "Version=1.0", "Copyright=Exported", "",
                                       "[scenery.0]", "Title=Default France - Vinon",
                                       "Country=France", "Town=Vinon-sur-Verdon", "Name=Vinon",
                                       "ID=VINON1", "Facility=airbase_single_1", "QCLocations=1",
                                       "Latitude=43.7043055555556", "Longitude=-5.8",
                                       "Elevation=329", "Heading=0.5", "Theatre=CFS3Europe", ""});
    const fs::path file = dir.path() / "Quarvel" / "Default France - Vinon.cfg";
    const fs::path copy = dir.path() / "Quarvel" / "default" / "Default France - Vinon.cfg";
    EXPECT_EQ(ReadFile(file), expected);
    EXPECT_EQ(ReadFile(copy), expected);

    // A second export rewrites the file and leaves the first copy alone.
    e.heading = 90;
    ASSERT_TRUE(quarvel::ExportSingleEntry(paths, e));
    EXPECT_NE(ReadFile(file).find("\r\nHeading=90\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile(copy), expected);

    // A title that is no plain file name writes nothing anywhere.
    for (const char* title : {"../Escaped", "Sub/Dir", "Default\\Vinon", "Colon: here"}) {
        e.title = title;
        EXPECT_FALSE(quarvel::ExportSingleEntry(paths, e)) << title;
    }
    std::vector<std::string> files;
    // The walk starts at the temporary folder and not at Quarvel, so a file that "../Escaped" had
    // put one level up would show in the list.
    for (const auto& f : fs::recursive_directory_iterator(dir.path()))
        if (f.is_regular_file()) files.push_back(fs::relative(f.path(), dir.path()).generic_string());
    // A directory walk has no fixed order. After sorting by byte, "Default" comes before
    // "default", as in the expected list.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Quarvel/Default France - Vinon.cfg",
                                               "Quarvel/default/Default France - Vinon.cfg"}));
}

}  // namespace

// The installed tests: the layer index's ID field, and the facility lookup in
// the tile library, read once for every entry of a refresh.
#include <gtest/gtest.h>

#include "core/installed.h"
#include "core/layer_index_rows.h"
#include "core/refresh.h"
#include "layerengine/exports.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::U32;

std::string U16(std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

// One facility record as tiles store it.
std::string FacilityRecord(const std::string& name, const std::string& id) {
    return U16(2) + U16(0) + U32(0x2A6497E3) + U32(0xFF49F4A0) + U16(0) + U32(0x40000000) +
           U32(0) + U32(0) + U16(0) + U16(static_cast<std::uint16_t>(name.size())) + name +
           U16(static_cast<std::uint16_t>(id.size())) + id + std::string(6, '\0') + U32(100);
}

TEST(QuickInstalledTest, MatchesTheIdFieldOfARow) {
    TempDir dir;
    const std::string text =
        "Type1,Type2,Type3,Lat,Lon,Angle,Altitude,Name,ID,Info1,Info2,Country,City\r\n"
        "airbase,single,1,N49*0'34.9200,E2*32'52.0800,90.000000,100.000000,Field,AB12,,,France,"
        "Paris,,,,,,,,no\r\n"
        "airbase,single,1,N1,E1,0,0,CD34,Other,,,X,Y\n"          // CD34 only as the name
        "EF56,single,1,N1,E1,0,0,Name,GH78\n"                   // EF56 only as first field
        "airbase,single,1,N1,E1,0,0,Name,LAST\n"                // ID as the last field
        "airbase,single\r,1,N1,E1,0,0,Name,MIDCR,,\n"           // a CR ends the row before its ID
        "airbase,single,1,N1,E1,0,0,Name,TWICE\r,x\n"           // a CR ends the ID field
        "airbase,single\r,1,N1,E1,0,0,Name,TWICE,,\n"
        "Type1,x,y,N1,E1,0,0,Name,ID\n";                        // the header again
    const auto index = dir.Write("global_layer.csv", text);
    const auto ids = quarvel::ReadLayerIndexIds(index);
    // The rows read once for the checks of a selection answer alike.
    const quarvel::LayerIndexRows rows(text);
    struct Case {
        const char* id;
        bool installed;
    } cases[] = {{"AB12", true}, {"CD34", false}, {"EF56", false}, {"GH78", true},
                 {"LAST", true}, {"ab12", false}, {"AB1", false},  {"", false},
                 {"MIDCR", false}, {"TWICE", true},
                 {"ID", false}};  // the header row names the ID column
    for (const Case& c : cases) {
        EXPECT_EQ(ids.count(c.id) != 0, c.installed) << c.id;
        EXPECT_EQ(rows.HasOwnedRow(c.id), c.installed) << c.id;
    }
    EXPECT_TRUE(quarvel::ReadLayerIndexIds(dir.path() / "missing.csv").empty());
}

TEST(FullInstalledTest, GivesTheAnswersOfTheEngineLookup) {
    TempDir dir;
    const std::string tileA = FacilityRecord("bridge", "") +
                              FacilityRecord("airbase_single_1", "AB12") +
                              FacilityRecord("", "NONAME") +       // empty name
                              FacilityRecord("x", "AB1x") +
                              FacilityRecord("", "TWICE") +        // first record decides
                              FacilityRecord(std::string("a\0b", 3), "ZERO") +  // name from the zero on
                              FacilityRecord(std::string("ab\0", 3), "ZEROEND") +
                              FacilityRecord("airbase_single_1", std::string(61, 'L')) +
                              FacilityRecord("airbase_single_1", std::string(62, 'M')) + U16(0) +
                              FacilityRecord("airbase_single_1", "AFTEREND");  // past the closing zero
    const std::string tileB = FacilityRecord("airbase_single_2", "TWICE") +
                              FacilityRecord("airbase_single_2", "INB") + U16(0);
    const std::string objects = FacilityRecord("airbase_single_1", "INOBJECTS") + U16(0);
    dir.Write("global_layer/gsl.lib",
              testing_support::Library({{"1f2e3.gob", tileA}, {"00001.gob", tileB},
                                        {"1e8fba.gob", objects}}));
    const std::vector<std::string> ids = {"AB12",      "AB1",       "B12",        "NONAME",
                                          "AB1x",      "TWICE",     "ZERO",       "ZEROEND",
                                          std::string(61, 'L'), std::string(62, 'M'), "AFTEREND",
                                          "INB",       "INOBJECTS", "1f2e3.gob",  "ab12",
                                          ""};
    const auto found = quarvel::FindInstalledFacilities(dir.path() / "global_layer" / "gsl.lib", ids);
    const std::string folder = dir.Str();
    for (const std::string& id : ids) {
        char name[80] = {};
        const bool engine = GSL_Get_Facility_Name(folder.c_str(), id.c_str(), name) > 0;
        EXPECT_EQ(found.count(id) != 0, engine) << id;
    }
    EXPECT_TRUE(found.count("AB12"));
    EXPECT_TRUE(found.count("INB"));
    EXPECT_FALSE(found.count("TWICE"));
    EXPECT_FALSE(found.count("INOBJECTS"));
    EXPECT_TRUE(quarvel::FindInstalledFacilities(dir.path() / "missing.lib", ids).empty());
    // A library whose directory points beyond its data gives no answers at all.
    std::string broken = testing_support::Library({{"1f2e3.gob", tileA}});
    broken[24 + 7] = '\x7f';  // the entry's dataSize, high byte
    dir.Write("broken.lib", broken);
    EXPECT_TRUE(quarvel::FindInstalledFacilities(dir.path() / "broken.lib", ids).empty());
}

TEST(InstalledTests, ReadEachGameFileOncePerRefreshWhateverTheMix) {
    TempDir dir;
    dir.Write("Quarvel/a.cfg",
              "[quarvel]\nversion=1\n[scenery.0]\nID=IDX\n[scenery.1]\nID=LIB\n");
    dir.Write("global_layer/global_layer.csv", "a,b,c,d,e,f,g,h,IDX,\r\n");
    dir.Write("global_layer/gsl.lib",
              testing_support::Library({{"00001.gob", FacilityRecord("airbase_single_1", "LIB")}}));
    const auto paths = quarvel::GamePaths::From(dir.Str(), "");
    quarvel::EntryTable table;
    quarvel::ReadCatalogue(paths, {}, table);
    ASSERT_EQ(table.Count(), 2u);
    quarvel::InstalledTests tests(paths, table);
    EXPECT_TRUE(tests.IsInstalled(0, true));
    EXPECT_FALSE(tests.IsInstalled(1, true));
    // Removing the files now shows that the answers come from memory.
    std::filesystem::remove_all(dir.path() / "global_layer" / "global_layer.csv");
    EXPECT_TRUE(tests.IsInstalled(0, true));
    EXPECT_FALSE(tests.IsInstalled(0, false));
    EXPECT_TRUE(tests.IsInstalled(1, false));
}

}  // namespace

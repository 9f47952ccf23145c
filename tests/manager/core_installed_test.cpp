// The installed tests: the layer index's ID field, and the facility lookup in
// the tile library, read once for every entry of a refresh.
#include <gtest/gtest.h>

#include "core/installed.h"
#include "core/refresh.h"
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
    const auto index = dir.Write(
        "global_layer.csv",
        "Type1,Type2,Type3,Lat,Lon,Angle,Altitude,Name,ID,Info1,Info2,Country,City\r\n"
        "airbase,single,1,N49*0'34.9200,E2*32'52.0800,90.000000,100.000000,Field,AB12,,,France,"
        "Paris,,,,,,,,no\r\n"
        "airbase,single,1,N1,E1,0,0,CD34,Other,,,X,Y\n"          // CD34 only as the name
        "EF56,single,1,N1,E1,0,0,Name,GH78\n"                   // EF56 only as first field
        "airbase,single,1,N1,E1,0,0,Name,LAST\n");              // ID as the last field
    const auto ids = quarvel::ReadLayerIndexIds(index);
    struct Case {
        const char* id;
        bool installed;
    } cases[] = {{"AB12", true}, {"CD34", false}, {"EF56", false}, {"GH78", true},
                 {"LAST", true}, {"ab12", false}, {"AB1", false},  {"", false}};
    for (const Case& c : cases) EXPECT_EQ(ids.count(c.id) != 0, c.installed) << c.id;
    EXPECT_TRUE(quarvel::ReadLayerIndexIds(dir.path() / "missing.csv").empty());
}

TEST(FullInstalledTest, FindsStoredFacilityIdsAsTheEngineLookupDoes) {
    TempDir dir;
    const std::string tile = FacilityRecord("bridge", "") + FacilityRecord("airbase_single_1", "AB12") +
                             FacilityRecord("", "NONAME") + FacilityRecord("x", "AB1x") + U16(0);
    const auto library = dir.Write(
        "gsl.lib", testing_support::Library({{"00001.gob", "pad"}, {"1f2e3.gob", tile}}));
    struct Case {
        const char* id;
        bool installed;
    } cases[] = {
        {"AB12", true},      // a stored ID
        {"AB1", false},      // a prefix of a stored ID is not followed by a zero byte
        {"B12", true},       // a stored ID's tail: the lookup finds a one-byte "name"
        {"NONAME", false},   // stored with an empty facility name
        {"00001.gob", false},// a directory name before offset 64 does not
        {"ZZ99", false},
        {"", false},
    };
    std::vector<std::string> ids;
    for (const Case& c : cases) ids.push_back(c.id);
    const auto found = quarvel::FindInstalledFacilities(library, ids);
    for (const Case& c : cases) EXPECT_EQ(found.count(c.id) != 0, c.installed) << c.id;
    EXPECT_TRUE(quarvel::FindInstalledFacilities(dir.path() / "missing.lib", ids).empty());
}

TEST(FullInstalledTest, FindsIdsAcrossReadBlocksAndOnlyTheirFirstOccurrence) {
    TempDir dir;
    // Records placed so that IDs straddle the reader's 1 MiB blocks; the
    // first occurrence of DUP has an empty name, so DUP is not installed.
    // The tile starts at file offset 64: STRADDLE's ID begins 4 bytes before
    // the first block's end, the second DUP's ID 1 byte before the second's.
    std::string tile = std::string((1 << 20) - 162, 'x') + std::string(1, '\0') +
                       FacilityRecord("", "DUP") + FacilityRecord("airbase_single_1", "STRADDLE");
    tile += std::string((1 << 20) - 64, 'y') + std::string(1, '\0') +
            FacilityRecord("airbase_single_1", "DUP") + FacilityRecord("a", "LATE") + U16(0);
    const auto library = dir.Write("gsl.lib", testing_support::Library({{"00001.gob", tile}}));
    const auto found = quarvel::FindInstalledFacilities(library, {"STRADDLE", "DUP", "LATE"});
    EXPECT_TRUE(found.count("STRADDLE"));
    EXPECT_FALSE(found.count("DUP"));
    EXPECT_TRUE(found.count("LATE"));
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

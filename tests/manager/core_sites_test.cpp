// The sites of a layer and their conflicts: which rows and entries become
// which kind of site, and which pairs collide at which radius.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/catalogue.h"
#include "core/sites.h"
#include "layer/layer_index.h"

namespace {

using quarvel::Site;
using quarvel::SiteKind;

// Builds layer index text and catalogue tables in memory and checks how they turn into sites and
// which sites conflict. SitesFrom merges the two sources, and the conflict functions then measure
// distances over the resulting list and refer to sites by their place in it. The last test runs
// the same probes through three routes, a plain scan of the sites, LayerSitesNearby and
// LayerConflictCheck, and demands equal answers. Degrees of latitude serve as the ruler
// throughout: 0.01 degrees is about 1.11 km.
const char* kHeader =
    "Type1,Type2,Type3,Lat,Lon,Angle,Altitude,Name,ID,Info1,Info2,Country,City,"
    "Info3,Owner,Spawns,Locked,SnapLat,SnapLon,SnapHeading,LockAlt\r\n";

// The position goes into the row as text and is parsed back later, so the tests compare
// coordinates with a tolerance. LayerIndexRow gives no line end, hence the one added here.
std::string Row(const char* facility, const char* name, const char* id, double lat, double lon) {
    return layer::LayerIndexRow(facility, "England", "Town", name, id, lat, lon, 30, 90.0) + "\r\n";
}

// The file name decides whether an entry counts as an addon: pack.cfg does, while the tests pass
// zAuto.cfg for entries that do not.
quarvel::SceneryEntry Entry(const char* id, const char* title, double lat, double lon,
                            const char* file = "pack.cfg") {
    quarvel::SceneryEntry e;
    e.id = id;
    e.title = title;
    e.facility = "airbase_single_1";
    e.fileName = file;
    e.latitude = lat;
    e.longitude = lon;
    return e;
}

TEST(Sites, EachRowAndEachEntryNotInstalledIsOneSiteOfItsKind) {
    // The fourth row repeats DEF_A at another place. The first row of an ID wins, so it yields no
    // site and the total stays at four.
    const std::string index = std::string(kHeader) +
                              Row("airbase_single_1", "Ashcombe", "DEF_A", 51.0, -1.0) +
                              Row("target_bridge_1", "Bridge", "DEF_T", 50.0, 2.0) +
                              Row("airbase_single_1", "Addon Field", "ADD_I", 52.0, 0.5) +
                              Row("airbase_single_1", "Ashcombe again", "DEF_A", 10.0, 10.0);
    quarvel::EntryTable table;
    table.Add(Entry("ADD_I", "Installed Addon", 52.0, 0.5));
    table.Add(Entry("ADD_N", "Not Installed", 48.5, 3.25));
    // Its row therefore stays a DefaultTarget titled Bridge, and the entry adds no site of its
    // own.
    table.Add(Entry("DEF_T", "Harvested default", 50.0, 2.0, "zAuto.cfg"));  // not an addon

    const auto sites = quarvel::SitesFrom(index, table);
    // The loop below indexes expected by the place of each site, so a different count must stop
    // the test here.
    ASSERT_EQ(sites.size(), 4u);
    // Sites of index rows come first in row order, then the entries not installed. An installed
    // addon takes its title from the catalogue, not from its row.
    const struct {
        const char* id;
        SiteKind kind;
        const char* title;
        double lat, lon;
    } expected[] = {{"DEF_A", SiteKind::DefaultAirbase, "Ashcombe", 51.0, -1.0},
                    {"DEF_T", SiteKind::DefaultTarget, "Bridge", 50.0, 2.0},
                    {"ADD_I", SiteKind::InstalledAddon, "Installed Addon", 52.0, 0.5},
                    {"ADD_N", SiteKind::CatalogueEntry, "Not Installed", 48.5, 3.25}};
    for (std::size_t i = 0; i < sites.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(sites[i].id, expected[i].id);
        EXPECT_EQ(sites[i].kind, expected[i].kind);
        EXPECT_EQ(sites[i].title, expected[i].title);
        EXPECT_NEAR(sites[i].latitude, expected[i].lat, 1e-4);
        EXPECT_NEAR(sites[i].longitude, expected[i].lon, 1e-4);
    }
    EXPECT_EQ(sites[1].facility, "target_bridge_1");
    EXPECT_EQ(sites[2].catalogueFile, "pack.cfg");
}

TEST(Sites, DistanceIsTheGreatCircle) {
    EXPECT_NEAR(quarvel::DistanceKm(50, 0, 51, 0), 111.19, 0.01);
    // The longitudes differ by 359 degrees as numbers but by one degree on the globe, so the
    // result equals that of one degree of latitude.
    EXPECT_NEAR(quarvel::DistanceKm(0, 179.5, 0, -179.5), 111.19, 0.01);  // across the date line
    EXPECT_EQ(quarvel::DistanceKm(51.5, -0.1, 51.5, -0.1), 0.0);
}

TEST(Conflicts, AnAddonNearAFacilityOfTheLayerOrTwoIdsAtOnePosition) {
    // 0.01 degrees of latitude is 1.11 km.
    auto site = [](SiteKind kind, const char* id, double lat) {
        // Only the latitude is set, so the distance between two sites depends on nothing else.
        Site s;
        s.kind = kind;
        s.id = s.title = id;
        s.latitude = lat;
        return s;
    };
    const SiteKind A = SiteKind::DefaultAirbase, T = SiteKind::DefaultTarget,
                   I = SiteKind::InstalledAddon, N = SiteKind::CatalogueEntry;
    const struct Case {
        const char* what;
        SiteKind first, second;
        double apart;   // degrees of latitude
        // At 0.03 degrees the sites are 3.34 km apart, outside a radius of 2 and inside one of 4.
        // Sites at one position conflict whatever their kinds, even with a radius of 0.
        double radius;  // km
        bool conflict;
        bool addonFirst;  // the first site is named as the addon
    } cases[] = {
        {"installed addon near a default", I, A, 0.01, 2.0, true, true},
        {"default near an installed addon", T, I, 0.01, 2.0, true, false},
        {"entry not installed near a default", N, A, 0.01, 2.0, true, true},
        {"addon outside the radius", I, A, 0.03, 2.0, false, false},
        {"addon inside a wider radius", I, A, 0.03, 4.0, true, true},
        {"two installed addons", I, I, 0.01, 2.0, true, true},
        {"two defaults close by", A, T, 0.01, 2.0, false, false},
        {"two entries not installed close by", N, N, 0.01, 2.0, false, false},
        {"two defaults at one position", A, T, 0.0, 2.0, true, true},
        {"two entries at one position", N, N, 0.0, 0.0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Site> sites = {site(c.first, "ONE", 50.0),
                                         site(c.second, "TWO", 50.0 + c.apart)};
        const auto conflicts = quarvel::FindConflicts(sites, c.radius);
        // Must be an ASSERT, since conflicts[0] is read below.
        ASSERT_EQ(conflicts.size(), c.conflict ? 1u : 0u);
        if (!c.conflict) continue;
        // The addon field is an index into sites. When both sites are addons, or neither is, the
        // first one is named.
        EXPECT_EQ(conflicts[0].addon, c.addonFirst ? 0u : 1u);
        EXPECT_EQ(conflicts[0].samePosition, c.apart == 0.0);
        EXPECT_NEAR(conflicts[0].distanceKm, c.apart * 111.19, 0.01);
    }
    // One ID with two sites is no conflict.
    EXPECT_TRUE(quarvel::FindConflicts({site(I, "SAME", 50), site(N, "SAME", 50)}, 2).empty());
}

TEST(Conflicts, OnInstallAnEntryMeetsOnlyFacilitiesOfTheLayerButItsOwnRow) {
    const std::string index = std::string(kHeader) +
                              Row("airbase_single_1", "Ashcombe", "DEF_A", 51.0, -1.0) +
                              Row("airbase_single_1", "Own Row", "ADD_I", 51.005, -1.0);
    quarvel::EntryTable table;
    table.Add(Entry("ADD_I", "Installed Addon", 51.005, -1.0));
    table.Add(Entry("ADD_N", "Near both", 51.002, -1.0));
    const auto sites = quarvel::SitesFrom(index, table);
    // Near both lies 0.002 degrees (0.22 km) from Ashcombe and 0.003 degrees (0.33 km) from Own
    // Row, both within 2 km.
    const auto near = quarvel::ConflictsOnInstall(sites, table.Row(1), 2.0);
    ASSERT_EQ(near.size(), 2u);
    EXPECT_EQ(sites[near[0].other].id, "DEF_A");
    EXPECT_EQ(sites[near[1].other].id, "ADD_I");
    // sites[2] is the entry being installed: the two index rows take places 0 and 1.
    EXPECT_EQ(quarvel::DescribeConflict(sites[2], sites[near[0].other], near[0]),
              "Near both (ADD_N) is 0.22 km from Ashcombe (DEF_A)");
    // The installed entry does not meet its own row.
    EXPECT_EQ(quarvel::ConflictsOnInstall(sites, table.Row(0), 0.6).size(), 1u);
    EXPECT_TRUE(quarvel::ConflictsOnInstall(sites, table.Row(1), 0.1).empty());

    // Entries installed in the same step meet each other too, but not themselves.
    const quarvel::SceneryEntry twin = Entry("ADD_T", "Twin", 51.002, -1.0);
    // The list of entries installed together may contain the entry itself, which is skipped by its
    // ID. At 0.1 km no row is in reach, so the twin gives the only line.
    EXPECT_EQ(quarvel::InstallConflictLines(sites, table.Row(1), 0.1, {twin, table.Row(1)}),
              std::vector<std::string>{"Near both (ADD_N) is at the same position as Twin (ADD_T)"});
    // At 0.3 km Ashcombe joins the twin, while Own Row at 0.33 km stays outside.
    EXPECT_EQ(quarvel::InstallConflictLines(sites, table.Row(1), 0.3, {twin}).size(), 2u);
}

TEST(Conflicts, SitesInLatitudeOrderFindWhatMeasuringEverySiteFinds) {
    // Both indexes: the sites in latitude order and the rows of the layer
    // index read straight, without sites built.
    // Sites spread over the globe, crowded near the poles and the date line,
    // a few at one spot, and one row whose latitude lies off the globe.
    std::string index = kHeader;
    quarvel::EntryTable table;
    std::vector<quarvel::SceneryEntry> probes;
    // A fixed seed makes the generator give the same sequence on every run. Unsigned overflow
    // wraps by definition, so the multiplication is well defined.
    unsigned seed = 12345;
    auto next = [&](double lo, double hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * ((seed >> 8) & 0xFFFF) / 65535.0;
    };
    for (int i = 0; i < 400; ++i) {
        // Near a pole a short distance can span many degrees of longitude, so a search that
        // narrows by longitude would miss sites there.
        const double lat = i % 5 == 0 ? next(88.5, 90.0) : i % 7 == 0 ? next(-90.0, -89.0) : next(-60.0, 70.0);
        const double lon = i % 3 == 0 ? next(179.0, 180.0) : i % 11 == 0 ? next(-180.0, -179.0) : next(-180.0, 180.0);
        const std::string id = "DEF" + std::to_string(i);
        index += Row("airbase_single_1", "Field", id.c_str(), lat, lon);
        // Every fourth row becomes an installed addon and every ninth a default with a harvested
        // entry. At multiples of 36 both entries are added under one ID.
        if (i % 4 == 0) table.Add(Entry(id.c_str(), "Installed", lat, lon));
        if (i % 9 == 0) table.Add(Entry(id.c_str(), "Harvested", lat, lon, "zAuto.cfg"));  // not an addon
        // The shift of up to 0.02 degrees is about 2.2 km of latitude, so the small radii catch
        // some rows and miss others. It can also carry a probe just past a pole or the date line.
        probes.push_back(Entry(("NEW" + std::to_string(i)).c_str(), "Probe", lat + next(-0.02, 0.02),
                               lon + next(-0.02, 0.02)));
    }
    index += Row("airbase_single_1", "Same", "SAME1", 10.0, 10.0) + Row("airbase_single_1", "Same", "SAME2", 10.0, 10.0);
    index += "airbase,single,1,N95*0'0.0000,E1*0'0.0000,0,0,Off,OFF,,,E,T,,,,,,,,no\r\n";
    // A second row of an ID is no site of its own; the header again is no row.
    index += Row("airbase_single_1", "Again", "DEF1", 10.0, 10.0) + kHeader;
    // These are not in the layer, so no probe may meet them on install.
    for (int i = 0; i < 40; ++i) table.Add(Entry(("CAT" + std::to_string(i)).c_str(), "Not installed", next(-80, 80), next(-170, 170)));
    // SAME1 must skip its own row but still meet SAME2 at the same spot, whereas NEW_AT meets
    // both.
    probes.push_back(Entry("SAME1", "Own row", 10.0, 10.0));
    probes.push_back(Entry("NEW_AT", "At the spot", 10.0, 10.0));
    probes.push_back(Entry("NEW_N", "Pole", 90.0, 0.0));
    probes.push_back(Entry("NEW_S", "Pole", -90.0, 123.0));
    probes.push_back(Entry("NEW_OFF", "Off the globe", 95.0, 1.0));
    const auto sites = quarvel::SitesFrom(index, table);
    const quarvel::LayerSitesNearby nearby(sites);
    const quarvel::LayerConflictCheck fromRows(std::make_shared<const quarvel::LayerIndexRows>(index), table);
    // Places and distances are compared exactly and in order. The faster routes must therefore
    // number the sites as SitesFrom does, skipping repeated IDs, and compute distances the same
    // way.
    auto key = [](const std::vector<quarvel::Conflict>& v) {
        std::vector<std::tuple<std::size_t, double, bool>> k;
        for (const auto& c : v) k.emplace_back(c.other, c.distanceKm, c.samePosition);
        return k;
    };
    int met = 0;
    // Radius 0 leaves only sites at the same position, while 300 km reaches over the poles and
    // across the date line.
    for (double radius : {0.0, 0.5, 2.0, 40.0, 300.0}) {
        for (const quarvel::SceneryEntry& probe : probes) {
            SCOPED_TRACE(probe.id + " at " + std::to_string(radius) + " km");
            const auto all = quarvel::ConflictsOnInstall(sites, probe, radius);
            EXPECT_EQ(key(nearby.ConflictsOnInstall(probe, radius)), key(all));
            EXPECT_EQ(key(fromRows.ConflictsOnInstall(probe, radius)), key(all));
            // The first probe comes along in each install; when it is also the probe itself, it
            // must not be met.
            const auto lines = quarvel::InstallConflictLines(sites, probe, radius, {probes[0]});
            EXPECT_EQ(quarvel::InstallConflictLines(nearby, probe, radius, {probes[0]}), lines);
            EXPECT_EQ(quarvel::InstallConflictLines(fromRows, probe, radius, {probes[0]}), lines);
            met += static_cast<int>(all.size());
            // Installed in one step with every probe: each other probe within
            // the radius or at the same position, as measured one by one.
            std::size_t along = 0;
            for (const quarvel::SceneryEntry& other : probes) {
                const double km = quarvel::DistanceKm(probe.latitude, probe.longitude, other.latitude, other.longitude);
                // The second condition matters for radius 0, where two probes at one position may
                // measure slightly more than nothing.
                if (other.id != probe.id && (km <= radius || km < quarvel::kSamePositionKm)) ++along;
            }
            // The expected number of lines is the conflicts with the layer plus those with the
            // other probes, each reported once.
            EXPECT_EQ(quarvel::InstallConflictLines(fromRows, probe, radius, probes).size(), all.size() + along);
        }
    }
    // If every route found nothing, all the comparisons above would still pass. This makes sure
    // they compared real conflicts.
    EXPECT_GT(met, 400) << "the probes meet sites";
}

}  // namespace

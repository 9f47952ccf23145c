/*
 * Finds scenery that lies too close together or shares a position. SitesFrom joins the rows of the
 * layer index with the entry table into one list of sites, and FindConflicts compares that whole
 * list with itself. For a single entry about to be installed there are three searches with the
 * same distance rule: a plain pass over a site list, LayerSitesNearby for a list sorted once by
 * latitude, and LayerConflictCheck, which works straight from the index rows and builds full sites
 * only for conflicts. InstallConflictLines turns the result of any of the three into text.
 */
#include "core/sites.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "core/default_harvest.h"
#include "layer/layer_index.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace quarvel {

namespace {

using namespace layer_index_fields;

constexpr double kEarthRadiusKm = 6371.0088;
constexpr double kPi = 3.14159265358979323846;
// About 111.195 km; it turns a radius in kilometres into a width in degrees of latitude.
constexpr double kKmPerDegreeLatitude = kEarthRadiusKm * kPi / 180.0;

double Radians(double degrees) { return degrees * (kPi / 180.0); }

// The site of one layer index row; false for a row without an ID.
bool SiteFromRow(std::string_view row, Site& site) {
    site.id = std::string(layer::RowField(row, layer::kIndexIdField));
    // The remaining fields of the site are left untouched for such a row.
    if (site.id.empty()) return false;
    const std::string type(layer::RowField(row, kTypeField));
    // Every type other than exactly "airbase" counts as a target.
    site.kind = type == "airbase" ? SiteKind::DefaultAirbase : SiteKind::DefaultTarget;
    // The first three fields joined by underscores: "a", "b" and "c" give "a_b_c".
    site.facility = std::string(layer::RowField(row, 0)) + "_" +
                    std::string(layer::RowField(row, 1)) + "_" +
                    std::string(layer::RowField(row, 2));
    site.title = std::string(layer::RowField(row, kNameField));
    site.country = std::string(layer::RowField(row, kCountryField));
    site.town = std::string(layer::RowField(row, kTownField));
    site.latitude = ParseDmsCoordinate(layer::RowField(row, kLatitudeField));
    site.longitude = ParseDmsCoordinate(layer::RowField(row, kLongitudeField));
    return true;
}

// Leaves ID, kind and position alone, so an installed addon takes its names from the catalogue but
// keeps the position the layer index gives it.
void TakeEntry(Site& site, const SceneryEntry& e) {
    site.title = e.title;
    site.facility = e.facility;
    site.country = e.country;
    site.town = e.town;
    site.catalogueFile = e.fileName;
}

// The site of a catalogue entry at its catalogue position.
Site SiteOfEntry(const SceneryEntry& e, SiteKind kind) {
    Site site;
    site.kind = kind;
    site.id = e.id;
    TakeEntry(site, e);
    site.latitude = e.latitude;
    site.longitude = e.longitude;
    return site;
}

// True when a pair of sites at `km` from each other collides; `first` is then
// the index of the addon of the pair.
bool Collide(const std::vector<Site>& sites, std::size_t a, std::size_t b, double km,
             double radiusKm, Conflict& conflict) {
    const Site &sa = sites[a], &sb = sites[b];
    // Sites with the same ID stand for the same scenery and do not collide with themselves.
    if (sa.id == sb.id) return false;
    conflict.distanceKm = km;
    conflict.samePosition = km < kSamePositionKm;
    // Tested before the radius and without regard to kind, so two entries outside the layer, or
    // two defaults, are reported here too. The lower index goes into addon, whichever way round
    // the pair came.
    if (conflict.samePosition) {
        conflict.addon = std::min(a, b);
        conflict.other = std::max(a, b);
        return true;
    }
    if (km > radiusKm) return false;
    // An addon against a facility of the layer; with two addons of the layer,
    // the first in site order is named first.
    if (sa.IsAddon() && sb.InLayer() && (!sb.IsAddon() || !sa.InLayer() || a < b)) {
        conflict.addon = a;
        conflict.other = b;
        return true;
    }
    // The pair the other way round. For two addons of the layer given as a = 7 and b = 3, the test
    // above fails on a < b and this one names 3 as the addon and 7 as the other.
    if (sb.IsAddon() && sa.InLayer()) {
        conflict.addon = b;
        conflict.other = a;
        return true;
    }
    // Mere nearness is no conflict between two defaults, or between two entries that are both
    // outside the layer.
    return false;
}

}  // namespace

const char* SiteKindName(SiteKind kind) {
    switch (kind) {
        case SiteKind::DefaultAirbase: return "default airbase";
        case SiteKind::DefaultTarget: return "default target";
        case SiteKind::InstalledAddon: return "installed addon";
        case SiteKind::CatalogueEntry: return "catalogue entry";
    }
    return "";
}

// The haversine formula on a sphere. For two points one degree of latitude apart on a meridian, h
// is the squared sine of half a degree and the result is about 111.195 km.
double DistanceKm(double lat1, double lon1, double lat2, double lon2) {
    const double dLat = Radians(lat2 - lat1), dLon = Radians(lon2 - lon1);
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(Radians(lat1)) * std::cos(Radians(lat2)) * std::sin(dLon / 2) *
                         std::sin(dLon / 2);
    // Rounding can lift the root slightly above 1 for points on opposite sides of the globe, where
    // asin would give NaN.
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

std::vector<Site> SitesFrom(std::string_view text, const EntryTable& table) {
    return SitesFrom(LayerIndexRows(std::string(text)), table);
}

std::vector<Site> SitesFrom(const LayerIndexRows& index, const EntryTable& table) {
    // The keys are views of the IDs inside the table, so the table must not change while this map
    // is in use.
    std::unordered_map<std::string_view, std::size_t> entryRow;
    entryRow.reserve(table.Count());
    for (std::size_t r = 0; r < table.Count(); ++r)
        if (!IsAutoCatalogueName(table.Row(r).fileName)) entryRow.emplace(table.Row(r).id, r);

    std::vector<Site> sites;
    // An upper bound, as repeated IDs and entries already in the layer add no site of their own.
    sites.reserve(index.Count() + table.Count());
    for (std::uint32_t r = 0; r < index.Count(); ++r) {
        if (!index.FirstOfId(r)) continue;  // one site per ID, from its first row
        Site& site = sites.emplace_back();
        SiteFromRow(index.Line(r), site);
        // A layer facility with a catalogue entry becomes an installed addon; the others keep the
        // default kind SiteFromRow gave them.
        if (const auto it = entryRow.find(index.Id(r)); it != entryRow.end()) {
            site.kind = SiteKind::InstalledAddon;
            TakeEntry(site, table.Row(it->second));
        }
    }
    // Entries whose ID the layer index lacks follow after all layer sites, in table order.
    // Conflict results refer to sites by their index in this list.
    for (std::size_t r = 0; r < table.Count(); ++r) {
        const SceneryEntry& e = table.Row(r);
        if (IsAutoCatalogueName(e.fileName) || index.FirstOf(e.id) != LayerIndexRows::kNone) continue;
        sites.push_back(SiteOfEntry(e, SiteKind::CatalogueEntry));
    }
    return sites;
}

std::vector<Site> CollectSites(const GamePaths& paths, const EntryTable& table) {
    // The rows need to live only for this call, since SiteFromRow makes its own strings from them.
    return SitesFrom(*LayerIndexRows::Read(paths), table);
}

std::vector<Conflict> FindConflicts(const std::vector<Site>& sites, double radiusKm) {
    // A sweep over the sites in latitude order: only pairs whose latitudes are
    // within the radius are measured.
    std::vector<std::size_t> order(sites.size());
    // Indices are sorted and not the sites, because Conflict reports positions in the caller's
    // list.
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return sites[a].latitude < sites[b].latitude;
    });
    // The width in degrees: a radius of 5 km gives about 0.045. The same-position distance is the
    // least width, so a radius of 0 still finds sites on one spot, and the small addition keeps
    // rounding from losing a pair right at the edge.
    const double window = std::max(radiusKm, kSamePositionKm) / kKmPerDegreeLatitude + 1e-9;
    std::vector<Conflict> conflicts;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Site& a = sites[order[i]];
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const Site& b = sites[order[j]];
            // Latitudes only grow from here on, so no later site can be within reach of this one.
            if (b.latitude - a.latitude > window) break;
            const double km = DistanceKm(a.latitude, a.longitude, b.latitude, b.longitude);
            Conflict c;
            if (Collide(sites, order[i], order[j], km, radiusKm, c)) conflicts.push_back(c);
        }
    }
    // Back to site order, so the result does not depend on the order of the sweep.
    std::sort(conflicts.begin(), conflicts.end(), [](const Conflict& x, const Conflict& y) {
        return x.addon != y.addon ? x.addon < y.addon : x.other < y.other;
    });
    return conflicts;
}

std::vector<Conflict> ConflictsOnInstall(const std::vector<Site>& sites, const SceneryEntry& entry,
                                         double radiusKm) {
    std::vector<Conflict> conflicts;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        const Site& s = sites[i];
        // Only what is in the layer can be met, and a site with the entry's own ID is the entry
        // itself.
        if (!s.InLayer() || s.id == entry.id) continue;
        const double km = DistanceKm(entry.latitude, entry.longitude, s.latitude, s.longitude);
        // A shared position counts even when the radius is smaller than the same-position
        // distance. The addon index 0 has no meaning in these results, as the entry is not in the
        // list; only other points to a site.
        if (km <= radiusKm || km < kSamePositionKm)
            conflicts.push_back({0, i, km, km < kSamePositionKm});
    }
    return conflicts;
}

namespace {

// A latitude on the globe: there the great-circle distance of two points is
// at least the distance of their latitudes along a meridian.
bool OnGlobe(double latitude) { return std::isfinite(latitude) && std::fabs(latitude) <= 90.0; }

}  // namespace

// Splits the layer sites once, for many queries. Those whose latitude is not finite or is beyond
// 90 degrees have no place in the sorted order and are kept apart, to be measured on every query.
LayerSitesNearby::LayerSitesNearby(const std::vector<Site>& sites) : sites_(sites) {
    for (std::size_t i = 0; i < sites.size(); ++i) {
        if (!sites[i].InLayer()) continue;
        (OnGlobe(sites[i].latitude) ? byLatitude_ : elsewhere_).push_back(i);
    }
    std::stable_sort(byLatitude_.begin(), byLatitude_.end(), [&](std::size_t a, std::size_t b) {
        return sites[a].latitude < sites[b].latitude;
    });
}

std::vector<Conflict> LayerSitesNearby::ConflictsOnInstall(const SceneryEntry& entry,
                                                           double radiusKm) const {
    // The latitude bound does not hold for such an entry, and no finite width comes from such a
    // radius, so all sites are measured.
    if (!OnGlobe(entry.latitude) || !std::isfinite(radiusKm))
        return quarvel::ConflictsOnInstall(sites_, entry, radiusKm);
    const double window = std::max(radiusKm, kSamePositionKm) / kKmPerDegreeLatitude + 1e-9;
    // The first site at or above the lower edge: for an entry at latitude 50 and a radius of 5 km,
    // the first from about 49.955 up, and the loop below runs to about 50.045.
    const auto first = std::lower_bound(
        byLatitude_.begin(), byLatitude_.end(), entry.latitude - window,
        [&](std::size_t i, double latitude) { return sites_[i].latitude < latitude; });
    std::vector<std::size_t> near(elsewhere_);
    for (auto it = first; it != byLatitude_.end() && sites_[*it].latitude <= entry.latitude + window; ++it)
        near.push_back(*it);
    // Ascending site order again, so the conflicts come out in the same order as from the plain
    // pass.
    std::sort(near.begin(), near.end());
    std::vector<Conflict> conflicts;
    for (std::size_t i : near) {
        const Site& s = sites_[i];
        if (s.id == entry.id) continue;
        const double km = DistanceKm(entry.latitude, entry.longitude, s.latitude, s.longitude);
        if (km <= radiusKm || km < kSamePositionKm)
            conflicts.push_back({0, i, km, km < kSamePositionKm});
    }
    return conflicts;
}

namespace {
// Entries the conflict check meets with a pass over every latitude before it
// sorts them.
constexpr int kUnsortedQueries = 8;
}  // namespace

// Reads only the latitudes in advance; names, longitudes and catalogue entries wait until a query
// needs them. Sites are numbered by the first row of each ID, which matches the numbering of the
// layer sites in SitesFrom.
LayerConflictCheck::LayerConflictCheck(std::shared_ptr<const LayerIndexRows> rows, const EntryTable& table)
    : rows_(std::move(rows)), table_(table) {
    siteRows_.reserve(rows_->Count());
    byLatitude_.reserve(rows_->Count());
    for (std::uint32_t r = 0; r < rows_->Count(); ++r) {
        if (!rows_->FirstOfId(r)) continue;
        const auto site = static_cast<std::uint32_t>(siteRows_.size());
        // Must come before Latitude(site), which looks the row up in siteRows_.
        siteRows_.push_back(r);
        const double latitude = Latitude(site);
        if (OnGlobe(latitude))
            byLatitude_.emplace_back(latitude, site);
        else
            elsewhere_.push_back(site);
    }
}

std::string_view LayerConflictCheck::Id(std::size_t site) const { return rows_->Id(siteRows_[site]); }

double LayerConflictCheck::Latitude(std::size_t site) const {
    return ParseDmsCoordinate(layer::RowField(rows_->Line(siteRows_[site]), kLatitudeField));
}

// Parsed on demand, only for the sites that pass the latitude test.
double LayerConflictCheck::Longitude(std::size_t site) const {
    return ParseDmsCoordinate(layer::RowField(rows_->Line(siteRows_[site]), kLongitudeField));
}

// Builds the full site anew on each call and searches the table from the start, a cost that falls
// only on actual conflicts.
Site LayerConflictCheck::SiteAt(std::size_t site) const {
    Site s;
    SiteFromRow(rows_->Line(siteRows_[site]), s);
    // The entry of the ID (IDs are unique in the table), unless it is a row of
    // the autogenerated catalogue.
    for (const SceneryEntry& e : table_.Rows()) {
        if (e.id != s.id) continue;
        if (!IsAutoCatalogueName(e.fileName)) {
            s.kind = SiteKind::InstalledAddon;
            TakeEntry(s, e);
        }
        break;
    }
    return s;
}

std::vector<Conflict> LayerConflictCheck::ConflictsOnInstall(const SceneryEntry& entry, double radiusKm) const {
    std::vector<std::pair<std::uint32_t, double>> near;  // (site, latitude)
    // Every site is taken here, already in ascending order, so this branch needs no sort.
    if (!OnGlobe(entry.latitude) || !std::isfinite(radiusKm)) {
        near.reserve(siteRows_.size());
        for (std::uint32_t i = 0; i < siteRows_.size(); ++i) near.emplace_back(i, Latitude(i));
    } else {
        const double window = std::max(radiusKm, kSamePositionKm) / kKmPerDegreeLatitude + 1e-9;
        for (std::uint32_t i : elsewhere_) near.emplace_back(i, Latitude(i));
        const double low = entry.latitude - window, high = entry.latitude + window;
        // A few queries cost less as plain passes than a sort would. Calls 1 to 8 raise the
        // counter from 0 to 8, the ninth finds it at 8, sorts and moves it to 9, and later calls
        // go straight to the binary search. The counter and the order of byLatitude_ thus change
        // inside this const method.
        if (unsortedQueries_ < kUnsortedQueries) {
            ++unsortedQueries_;
            for (const auto& [latitude, i] : byLatitude_)
                if (latitude >= low && latitude <= high) near.emplace_back(i, latitude);
        } else {
            if (unsortedQueries_ == kUnsortedQueries) {
                std::sort(byLatitude_.begin(), byLatitude_.end());
                ++unsortedQueries_;
            }
            const auto first = std::lower_bound(
                byLatitude_.begin(), byLatitude_.end(), low,
                [](const std::pair<double, std::uint32_t>& s, double latitude) { return s.first < latitude; });
            for (auto it = first; it != byLatitude_.end() && it->first <= high; ++it)
                near.emplace_back(it->second, it->first);
        }
        // The pairs begin with the site number, so this restores site order whichever way they
        // were gathered.
        std::sort(near.begin(), near.end());
    }
    std::vector<Conflict> conflicts;
    for (const auto& [i, latitude] : near) {
        if (Id(i) == entry.id) continue;
        const double km = DistanceKm(entry.latitude, entry.longitude, latitude, Longitude(i));
        if (km <= radiusKm || km < kSamePositionKm) conflicts.push_back({0, i, km, km < kSamePositionKm});
    }
    return conflicts;
}

namespace {

// `siteOf(i)`: site i of the layer.
template <typename SiteOf>
std::vector<std::string> ConflictLines(const SiteOf& siteOf, const SceneryEntry& entry,
                                       const std::vector<Conflict>& withLayer, double radiusKm,
                                       const std::vector<SceneryEntry>& alongWith) {
    // The entry is described as the installed addon it would become.
    const Site self = SiteOfEntry(entry, SiteKind::InstalledAddon);
    std::vector<std::string> lines;
    for (const Conflict& c : withLayer) lines.push_back(DescribeConflict(self, siteOf(c.other), c));
    // Latitudes further apart than the radius along a meridian are further
    // apart on the globe too (the same bound the sites in latitude order use).
    const double window = std::max(radiusKm, kSamePositionKm) / kKmPerDegreeLatitude + 1e-9;
    for (const SceneryEntry& other : alongWith) {
        // The list may hold the entry itself, which is no conflict.
        if (other.id == entry.id) continue;
        if (OnGlobe(entry.latitude) && OnGlobe(other.latitude) && std::isfinite(radiusKm) &&
            std::fabs(other.latitude - entry.latitude) > window)
            continue;
        const double km = DistanceKm(entry.latitude, entry.longitude, other.latitude, other.longitude);
        // Both indices are 0 because DescribeConflict gets the two sites directly and reads only
        // the distance and the same-position flag.
        if (km <= radiusKm || km < kSamePositionKm)
            lines.push_back(DescribeConflict(self, SiteOfEntry(other, SiteKind::InstalledAddon), {0, 0, km, km < kSamePositionKm}));
    }
    return lines;
}

}  // namespace

std::vector<std::string> InstallConflictLines(const std::vector<Site>& sites,
                                              const SceneryEntry& entry, double radiusKm,
                                              const std::vector<SceneryEntry>& alongWith) {
    // Returns a reference, so no site is copied out of the list.
    return ConflictLines([&sites](std::size_t i) -> const Site& { return sites[i]; }, entry,
                         ConflictsOnInstall(sites, entry, radiusKm), radiusKm, alongWith);
}

std::vector<std::string> InstallConflictLines(const LayerSitesNearby& sites,
                                              const SceneryEntry& entry, double radiusKm,
                                              const std::vector<SceneryEntry>& alongWith) {
    return ConflictLines([&sites](std::size_t i) -> const Site& { return sites.Sites()[i]; }, entry,
                         sites.ConflictsOnInstall(entry, radiusKm), radiusKm, alongWith);
}

std::vector<std::string> InstallConflictLines(const LayerConflictCheck& sites,
                                              const SceneryEntry& entry, double radiusKm,
                                              const std::vector<SceneryEntry>& alongWith) {
    // Returns by value, since SiteAt makes a new site; it lives until its line has been written.
    return ConflictLines([&sites](std::size_t i) { return sites.SiteAt(i); }, entry,
                         sites.ConflictsOnInstall(entry, radiusKm), radiusKm, alongWith);
}

std::string DescribeConflict(const Site& addon, const Site& other, const Conflict& conflict) {
    const std::string a = addon.title + " (" + addon.id + ")";
    const std::string b = other.title + " (" + other.id + ")";
    // The distance is left out here. Otherwise it is given to two decimals, so 3.2 reads "3.20 km
    // from".
    if (conflict.samePosition) return a + " is at the same position as " + b;
    return a + " is " + layer::platform::FormatC("%.2f", conflict.distanceKm) + " km from " + b;
}

}  // namespace quarvel

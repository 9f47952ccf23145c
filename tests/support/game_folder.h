// Builders for the game files that airbase installs change: facility records
// and tiles written out byte by byte, layer index rows, the quick-combat
// list, FAC records, and a synthetic game folder holding all three files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// A facility record from already-encoded position values.
std::string FacilityRecordBytes(const std::string& name, const std::string& id,
                                std::uint32_t lat, std::uint32_t lon, std::uint32_t heading,
                                std::int32_t elevation);
// The 50 data bytes of a new, empty facility tile (the "bridge" record, no
// ID, elevation -9999, and the closing zero), written out literally.
std::string EmptyTileData();
// A facility tile's data area: the records, then the closing zero.
std::string FacilityTileData(const std::vector<std::string>& records);

inline constexpr const char* kLayerIndexHeader =
    "Type1,Type2,Type3,Lat,Lon,Angle,Altitude,Name,ID,Info1,Info2,Country,City,Info3,Owner,"
    "Spawns,Locked,SnapLat,SnapLon,SnapHeading,LockAlt";
// A default-airbase row of the layer index with the given facility fields, name and ID.
std::string IndexRow(const std::string& facilityFields, const std::string& name,
                     const std::string& id);

// Lines joined with CR LF after each.
std::string CrLf(const std::vector<std::string>& lines);

struct QcCity {
    std::string name;
    std::vector<std::string> airbaseIds;
};
struct QcCountry {
    std::string name;
    std::vector<QcCity> cities;
};
// An Airbase line of the quick-combat list (three tabs, fixed position).
std::string QcAirbaseLine(const std::string& id);
// The lines of a quick-combat list in the game's layout.
std::vector<std::string> QcListLines(const std::vector<QcCountry>& countries);

// The thirteen lines of a FAC record, LF line ends.
struct FacLines {
    std::string country = "France", town = "Paris", name = "Example Field", id = "AB12",
                gob = "12345.gob", facility = "airbase_single_1", qc = "1", layer = "1",
                lat = "49.009700", lon = "2.547800", elevation = "328.000000",
                heading = "90.000000", theatre = "CFS3Europe";
    std::string Text() const;
};

// A game folder: global_layer/gsl.lib, global_layer/global_layer.csv and
// qclocations.xml below `root`.
class GameFolder {
public:
    explicit GameFolder(std::filesystem::path root);
    // The folder as callers pass it, ending in a separator.
    std::string Folder() const { return root_.string() + "/"; }
    std::filesystem::path Library() const { return root_ / "global_layer" / "gsl.lib"; }
    std::filesystem::path Index() const { return root_ / "global_layer" / "global_layer.csv"; }
    std::filesystem::path QcList() const { return root_ / "qclocations.xml"; }

    void WriteLibrary(const std::string& bytes) const;
    void WriteIndex(const std::string& text) const;
    void WriteQcList(const std::string& text) const;

    struct Snapshot {
        std::string library, index, qcList;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Read() const;
    void Restore(const Snapshot& s) const;

    // A typical folder: a library with an object tile and a facility tile
    // holding one default airbase (ID "D1"), an index with the header and two
    // rows, and a list with one country, city and airbase.
    void WriteTypical() const;

private:
    std::filesystem::path root_;
};

}  // namespace testing_support

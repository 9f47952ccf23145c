/*
 * Builds one small game folder in a temporary place, keeps its files in memory and restores them
 * into whatever folder a test passes in. The default airbases go in through the engine's own
 * AddFac, on top of a library, an index and a quick-combat list written beforehand. Addon airbases
 * and the addon library are computed from their numbers alone, so separate calls and separate
 * processes get the same data. The check reads the library, the index and the list in that order
 * and returns the first fault it meets as text.
 */
#include "reliability/small_game.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>

#include "layer/fac_record.h"
#include "layer/facility.h"
#include "layer/layer_index.h"
#include "layer/qc_locations.h"
#include "layer/text_fields.h"
#include "layer/tile_library.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace reliability {

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char* const kCountries[] = {"England", "France", "Germany", "Belgium"};
const char* const kTowns[] = {"London", "Paris", "Berlin", "Brussels", "Lille", "Kent"};

// The hex number is six digits wide, so the names sort as text in the order of `i`: 0 gives
// 2a6000.gob and 79 gives 2a613c.gob.
std::string ObjectTile(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%6.6x.gob", 0x2a6000 + 4 * i);
    return name;
}

// A line end at the very end of the text adds no empty line, while a last line without one is
// still returned.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) lf = text.size();
        std::string line = text.substr(pos, lf - pos);
        layer::StripEol(line);
        lines.push_back(line);
        pos = lf + 1;
    }
    return lines;
}

}  // namespace

// `n` must not be negative, since its remainders index the tables. Countries and towns cycle
// separately, so a town need not lie in its country: 4 gives England, Lille, airbase_large_2,
// latitude 49.48, longitude 0.62 and heading 40.
FacLines AddonAirbase(int n) {
    FacLines l;
    l.country = kCountries[n % 4];
    l.town = kTowns[n % 6];
    l.name = "Addon Field " + std::to_string(n);
    l.id = "X" + std::to_string(n);
    l.facility = n % 2 ? "airbase_single_1" : "airbase_large_2";
    char lat[32], lon[32];
    std::snprintf(lat, sizeof lat, "%f", 48.0 + 0.37 * (n % 11));
    std::snprintf(lon, sizeof lon, "%f", -1.5 + 0.53 * (n % 7));
    l.lat = lat;
    l.lon = lon;
    l.heading = std::to_string(10 * (n % 36)) + ".000000";
    return l;
}

void WriteSmallGame(const GameFolder& game) {
    // Built once, with the engine itself for the default airbases, then copied.
    static const GameFolder::Snapshot built = [] {
        TempDir dir;
        GameFolder g(dir.path() / "game");
        g.WriteTypical();
        std::vector<GobSpec> gobs;
        for (int i = 0; i < 80; ++i) gobs.push_back({ObjectTile(i), Pattern(200 + 37 * (i % 13), i)});
        // The typical facility tile, as WriteTypical made it.
        ResultOf(layer::GetGob("2bbfe.gob", g.Library().string(), dir.Str("t.gob")));
        const std::string t = ReadFile(dir.path() / "t.gob");
        // The tile goes in without the first 64 bytes of the extracted file. Its name sorts after
        // those of the object tiles, so the list stays in name order.
        gobs.push_back({"2bbfe.gob", t.substr(64)});
        g.WriteLibrary(Library(gobs));
        std::string index = ReadFile(g.Index());
        for (int i = 0; i < 4; ++i)
            index += IndexRow("target,bridge,1", "Bridge " + std::to_string(i), "T" + std::to_string(10 + i)) + "\r\n";
        g.WriteIndex(index);
        g.WriteQcList(CrLf(QcListLines({{"England", {{"London", {"D1"}}}}, {kEmptyCountry, {}}})));
        // The index and the list are written before this loop, since writing them whole afterwards
        // would drop what AddFac adds. 100 to 110 give eleven different latitudes, and the D keeps
        // these IDs apart from the addons' X IDs.
        for (int n = 100; n < 111; ++n) {
            FacLines l = AddonAirbase(n);
            l.id = "D" + std::to_string(n);
            const std::string record = dir.Write("d.fac", l.Text()).string();
            ResultOf(layer::AddFac(g.Folder(), record));
        }
        return g.Read();
    }();
    game.Restore(built);
}

std::string AddonLibrary() {
    std::vector<GobSpec> gobs;
    for (int i = 0; i < AddonLibraryGobs(); ++i) {
        // Every other one replaces a tile of the game; the rest are new.
        gobs.push_back({ObjectTile(i % 2 ? 10 * i : 200 + i), Pattern(150 + 11 * i, 100 + i)});
    }
    // Odd `i` gave tiles 10, 30 and 50, which the game holds, and even `i` gave 200, 202 and 204,
    // beyond its 80. The numbers jump up and down, so name order has to be restored here.
    std::sort(gobs.begin(), gobs.end(), [](const GobSpec& a, const GobSpec& b) { return a.name < b.name; });
    return Library(gobs);
}

int AddonLibraryGobs() { return 6; }

std::string CheckGameFiles(const GameFolder& game) {
    layer::LibraryFile lib;
    if (!lib.Open(game.Library())) return "the library does not open";
    if (!lib.ForEachEntry([](std::uint32_t, const layer::DirectoryEntry&) { return true; }))
        return "the library's directory does not read";
    lib.File().Close();
    if (layer::FacilityNameOf(game.Folder(), "D1") != "airbase_single_2")
        return "the library lost default airbase D1";

    const std::string indexText = ReadFile(game.Index());
    // A last row that was cut short shows here, as it lacks its CR LF.
    if (indexText.size() < 2 || indexText.compare(indexText.size() - 2, 2, "\r\n") != 0)
        return "the index does not end in a line end";
    const auto rows = Lines(indexText);
    if (rows.empty() || rows[0] != kLayerIndexHeader) return "the index lost its header";
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Twenty commas part 21 fields. Bare commas are counted, so one inside a name fails the
        // row too.
        if (std::count(rows[i].begin(), rows[i].end(), ',') != 20 ||
            layer::RowField(rows[i], layer::kIndexIdField).empty())
            return "index row " + std::to_string(i) + " is not a row of 21 fields with an ID";
    }

    const auto qc = Lines(ReadFile(game.QcList()));
    // Open elements: 1 inside a country, 2 inside a city, 0 between countries.
    int depth = 0;
    for (std::size_t i = 0; i < qc.size(); ++i) {
        const std::string& l = qc[i];
        if (layer::StartsWithNoCase(l, "<Country Name=") || layer::StartsWithNoCase(l, "<City Name="))
            ++depth;
        else if (layer::StartsWithNoCase(l, "</Country>") || layer::StartsWithNoCase(l, "</City>"))
            --depth;
        else if (layer::StartsWithNoCase(l, "<Airbase") && !layer::AirbaseId(l))
            return "quick-combat line " + std::to_string(i) + " is no airbase";
        if (depth < 0 || depth > 2) return "the quick-combat list is not well nested";
    }
    if (qc.size() < 3 || qc.back() != "</Locations>" || depth != 0)
        return "the quick-combat list is not closed";
    return {};
}

// The members are filled by position, so the order here must follow layer::Airbase. std::stod
// throws on text that is no number, while std::atoi gives 0.
layer::LayerChange ChangeOf(const testing_support::FacLines& l, layer::LayerChange::Kind kind) {
    // The record's lines read as the engine reads a FAC record's.
    const layer::Airbase airbase{l.country, l.town, l.name, l.id, l.facility, l.theatre,
                                 std::atoi(l.qc.c_str()), std::atoi(l.layer.c_str()),
                                 std::stod(l.lat), std::stod(l.lon), std::stod(l.elevation),
                                 std::stod(l.heading)};
    return layer::ChangeFromRecord(airbase, kind);
}

}  // namespace reliability

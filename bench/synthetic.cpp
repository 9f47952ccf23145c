/*
 * Builds benchmark input on disk: tile libraries, a layer index, airbase lists and catalogue
 * files. The library writers fix the whole layout first, then stream header, directory, padding
 * and data in file order, and commit once the last byte is written. Names, positions and filler
 * bytes come from loop numbers and fixed seeds; only the scratch folder's name is random. The
 * large game folder starts from one facility list that feeds tiles, index rows and airbase lines,
 * while the catalogue calls the same ID and position helpers again, so the outputs agree about
 * each installed entry.
 */
#include "synthetic.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "layer/facility_record.h"
#include "layer/layer_index.h"
#include "layer/qc_locations.h"
#include "layer/tile_library.h"
#include "platform/file.h"
#include "platform/numbers.h"

namespace bench_support {

void WriteSyntheticLibrary(const std::filesystem::path& path, std::uint32_t gobs,
                           std::uint64_t totalBytes) {
    using namespace layer;
    // Rounds the size of a gob down to a multiple of 32, so the data may total a little less than
    // totalBytes. 64 MiB over 20,000 gobs gives 3355, cut to 3328. As the divisor, gobs must be at
    // least 1.
    const std::uint32_t each = static_cast<std::uint32_t>(totalBytes / gobs) & ~31u;
    const std::uint64_t dirEnd = kHeaderSize + std::uint64_t{kEntrySize} * gobs;
    // Rounds up to a multiple of 32 and leaves an aligned value alone: 100 becomes 131, then 128,
    // while 96 stays 96.
    const std::uint64_t first = (dirEnd + 31) & ~31ull;
    platform::AtomicWriter out(path);
    LibraryHeader h;
    h.entryCount = gobs;
    // Offsets are stored in 32 bits, so the library has to end below 4 GiB or the casts here and
    // in the loop would drop high bits.
    h.dataEnd = static_cast<std::uint32_t>(first + std::uint64_t{each} * gobs);
    unsigned char b[kHeaderSize];
    EncodeHeader(h, b);
    out.Write(b, sizeof b);
    for (std::uint32_t i = 0; i < gobs; ++i) {
        DirectoryEntry e;
        // Six hex digits padded with zeros make the names sort in the order of i: 0, 1 and 5 give
        // 000000.gob, 000002.gob and 00000a.gob. Doubling i leaves the odd numbers unused.
        e.SetName(platform::FormatC("%6.6x.gob", i * 2));
        e.dataOffset = static_cast<std::uint32_t>(first + std::uint64_t{each} * i);
        e.dataSize = e.dataSize2 = each;
        unsigned char eb[kEntrySize];
        EncodeEntry(e, eb);
        out.Write(eb, sizeof eb);
    }
    // Fills the gap of at most 31 bytes after the directory, so that the first block lands on the
    // offset its entry already holds.
    out.WriteZeros(first - dirEnd);
    std::string block(each, '\0');
    // The fixed seed makes the filler the same on every run, so timings of different runs compare
    // like data.
    std::mt19937 rng(7);
    for (char& c : block) c = static_cast<char>(rng());
    // The block length is a multiple of 32, so blocks written back to back stay aligned and match
    // the offsets above without padding.
    for (std::uint32_t i = 0; i < gobs; ++i) out.Write(block);
    out.Commit();
}

void WriteSyntheticGameFolder(const std::filesystem::path& root, std::uint32_t gobs,
                              std::uint64_t totalBytes, std::uint32_t rows,
                              std::uint32_t airbases) {
    using layer::platform::FormatC;
    std::filesystem::create_directories(root / "global_layer");
    WriteSyntheticLibrary(root / "global_layer" / "gsl.lib", gobs, totalBytes);

    layer::platform::AtomicWriter index(root / "global_layer" / "global_layer.csv");
    layer::platform::TextWriter rowsOut(index);
    rowsOut.Line("Type1,Type2,Type3,Lat,Lon,Angle,Altitude,Name,ID,Info1,Info2,Country,City,Info3,"
                 "Owner,Spawns,Locked,SnapLat,SnapLon,SnapHeading,LockAlt");
    for (std::uint32_t i = 0; i < rows; ++i) {
        // The remainders keep each value in its range while i grows. Row 75 gets Type3 3, N55*15',
        // E15*45', angle and altitude 75, ID D75, Country5 and Town75. The empty fields keep "no"
        // under LockAlt, the last column.
        rowsOut.Line(FormatC("airbase,single,%u,N%u*%u'12.3400,E%u*%u'56.7800,%u.000000,%u.000000,"
                             "Airfield %u,D%u,,,Country%u,Town%u,,,,,,,,no",
                             i % 4, 40 + i % 20, i % 60, i % 30, (i * 7) % 60, i % 360, i % 900, i,
                             i, i % 10, i % 100));
    }
    index.Commit();

    layer::platform::AtomicWriter list(root / "qclocations.xml");
    layer::platform::TextWriter lines(list);
    lines.Line("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    lines.Line("<Locations>");
    // The airbases are split over 100 cities with the remainder dropped and at least one in each:
    // 250 gives 2 per city and so 200 in all, while 0 still gives 100.
    const std::uint32_t perCity = std::max<std::uint32_t>(1, airbases / 100);
    std::uint32_t id = 0;
    for (int country = 0; country < 10; ++country) {
        lines.Line(FormatC("\t<Country Name=\"Country%d\">", country));
        for (int city = 0; city < 10; ++city) {
            lines.Line(FormatC("\t\t<City Name=\"Town%d\">", country * 10 + city));
            // The ID counter runs on across cities and countries, so no ID repeats, and D0, D1 and
            // so on are the IDs that the index rows use too.
            for (std::uint32_t k = 0; k < perCity; ++k, ++id) {
                lines.Line(FormatC("\t\t\t<Airbase ID=\"D%u\" Lat=\"N50*1'2.0000\" "
                                   "Lon=\"E3*4'5.0000\" Terrain=\"CFS3Europe\" "
                                   "GlobalLayer=\"CFS3Europe1943\"/>", id));
            }
            lines.Line("\t\t</City>");
        }
        lines.Line("\t</Country>");
    }
    lines.Line("</Locations>");
    list.Commit();
}

// Unlike the plain overload, this one takes gobs of differing sizes, so it gathers and sorts them
// all first and then gives each its own offset. Here too gobs must be at least 1, even when extra
// holds tiles.
void WriteSyntheticLibrary(const std::filesystem::path& path, std::uint32_t gobs,
                           std::uint64_t totalBytes, std::vector<NamedGob> extra) {
    using namespace layer;
    const std::uint32_t each = static_cast<std::uint32_t>(totalBytes / gobs) & ~31u;
    std::string block(each, '\0');
    std::mt19937 rng(7);
    for (char& c : block) c = static_cast<char>(rng());
    // Synthetic gobs share one block of data; extra gobs carry their own.
    struct Gob {
        std::string name;
        // Not owned: it points at the shared block or into extra, both of which outlive the list.
        // Sorting moves only names and pointers, and 20,000 synthetic gobs cost the memory of a
        // single block.
        const std::string* data;
    };
    std::vector<Gob> all;
    for (std::uint32_t i = 0; i < gobs; ++i) all.push_back({platform::FormatC("%6.6x.gob", i * 2), &block});
    for (const NamedGob& g : extra) all.push_back({g.name, &g.data});
    // Sorting has to come before the offsets are given out, so that directory and data follow the
    // same order.
    std::sort(all.begin(), all.end(),
              [](const Gob& a, const Gob& b) { return CompareNames(a.name, b.name) < 0; });
    const std::uint64_t dirEnd = kHeaderSize + std::uint64_t{kEntrySize} * all.size();
    std::uint64_t offset = (dirEnd + 31) & ~31ull;
    std::vector<std::uint64_t> offsets;
    for (const Gob& g : all) {
        offsets.push_back(offset);
        // The next gob starts at the first multiple of 32 at or after this one's end: offset 1024
        // with 3000 bytes ends at 4024, so the next offset is 4032.
        offset = (offset + g.data->size() + 31) & ~31ull;
    }
    platform::AtomicWriter out(path);
    LibraryHeader h;
    h.entryCount = static_cast<std::uint32_t>(all.size());
    // The end of the last gob's own bytes, without rounding, which matches the write loop below:
    // it pads before a gob and not after the last.
    h.dataEnd = static_cast<std::uint32_t>(offsets.back() + all.back().data->size());
    unsigned char b[kHeaderSize];
    EncodeHeader(h, b);
    out.Write(b, sizeof b);
    for (std::size_t i = 0; i < all.size(); ++i) {
        DirectoryEntry e;
        e.SetName(all[i].name);
        e.dataOffset = static_cast<std::uint32_t>(offsets[i]);
        e.dataSize = e.dataSize2 = static_cast<std::uint32_t>(all[i].data->size());
        unsigned char eb[kEntrySize];
        EncodeEntry(e, eb);
        out.Write(eb, sizeof eb);
    }
    // Tracks the file position so that each gob is preceded by exactly the zeros its offset calls
    // for, beginning with the gap after the directory. After an end at 4024 and with the next
    // offset 4032, 8 zeros are written.
    std::uint64_t written = dirEnd;
    for (std::size_t i = 0; i < all.size(); ++i) {
        out.WriteZeros(offsets[i] - written);
        out.Write(*all[i].data);
        written = offsets[i] + all[i].data->size();
    }
    out.Commit();
}

ScratchFolder::ScratchFolder() {
    std::random_device rd;
    // The random number keeps the folders of runs at the same time apart.
    path_ = std::filesystem::temp_directory_path() / ("layerbench-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // With an error code, a removal that fails is ignored instead of throwing out of the
    // destructor; the folder then stays behind.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace bench_support

namespace bench_support {

std::string LargeGameId(std::uint32_t i) { return layer::platform::FormatC("SYN%05u", i); }

// With a step of 4 and a limit of 490, entries 0, 4, 8 up to 1956 are installed: 1956 / 4 is 489,
// still below the limit, while 1960 gives 490. The step must not be zero.
bool LargeGameInstalled(const LargeGame& shape, std::uint32_t i) {
    return i % shape.installedStep == 0 && i / shape.installedStep < shape.installed;
}

namespace {

// One facility record with the data that its tile, its index row and, for installed entries, its
// airbase line are written from.
struct Facility {
    std::string id, country, town, name;
    double lat, lon;
    std::string facility = "airbase_single_1";
};

// Positions spread over Europe (36..60 N, 10 W..30 E), the same on every run:
// a fraction from a hash of the number and a seed.
double Spread(std::uint32_t i, std::uint32_t seed) {
    // The seed shifts the input, so one number gives unrelated fractions for latitude and
    // longitude; with a single seed the points would lie on one diagonal line.
    std::uint32_t h = i + seed * 0x9E3779B9u;  // then the finalizer of MurmurHash3
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    // The low 24 bits over 2 to the power of 24 give a fraction from 0 up to but not including 1.
    // 0x800000 gives 0.5, which EntryLatitude turns into 48 degrees.
    return (h & 0xFFFFFF) / double(0x1000000);
}
// Depends on nothing but the entry number, so the facility list and the catalogue can each compute
// it and get the same position.
double EntryLatitude(std::uint32_t i) { return 36.0 + 24.0 * Spread(i, 1); }
double EntryLongitude(std::uint32_t i) { return -10.0 + 40.0 * Spread(i, 2); }

}  // namespace

void WriteLargeGameFolder(const std::filesystem::path& root, const LargeGame& shape) {
    namespace fs = std::filesystem;
    using layer::platform::FormatC;
    for (const char* sub : {"global_layer", "facilities", "Quarvel"}) fs::create_directories(root / sub);
    auto writeLines = [](const fs::path& path, const std::vector<std::string>& lines) {
        layer::platform::AtomicWriter out(path);
        layer::platform::TextWriter text(out);
        for (const std::string& line : lines) text.Line(line);
        out.Commit();
    };
    writeLines(root / "common.dll", {"Synthetic game folder marker (not a program)."});
    writeLines(root / "facilities" / "airbase_single_1.xml",
               {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                "<Facility Name=\"airbase_single_1\">", "</Facility>"});

    // Installed entries first, then the game's own facilities up to `records`.
    std::vector<Facility> facilities;
    for (std::uint32_t i = 0; i < shape.entries; ++i)
        if (LargeGameInstalled(shape, i))
            facilities.push_back({LargeGameId(i), "England", "Town", "Synthetic Field " + LargeGameId(i),
                                  EntryLatitude(i), EntryLongitude(i)});
    // Marks where the installed entries end in the list; qclocations.xml below takes just the
    // facilities before this index.
    const std::size_t addons = facilities.size();
    // Tops the list up to shape.records, which counts the installed entries too: 490 of 10,000
    // leave 9,510 to add. When there are already enough, none is added and none removed. Seeds 3
    // and 4 keep these positions independent of the entries' seeds 1 and 2.
    for (std::uint32_t k = 0; facilities.size() < shape.records; ++k)
        facilities.push_back({FormatC("DEF%05u", k), FormatC("Country%u", k % 10),
                              FormatC("City%u", k % 100), FormatC("Airfield %u", k),
                              36.0 + 24.0 * Spread(k, 3), -10.0 + 40.0 * Spread(k, 4),
                              // every fifth of the game's own facilities a target
                              k % 5 == 4 ? "target_factory_1" : "airbase_single_1"});

    // Facility tiles share the records out evenly, among the object tiles.
    std::vector<NamedGob> tiles;
    // Rounded up so that the tiles can hold every record: 10,000 over 2,000 tiles is 5 each, but
    // 10,001 makes it 6, which fills only 1,667 tiles.
    const std::size_t perTile = (facilities.size() + shape.facilityTiles - 1) / shape.facilityTiles;
    // Ends when the records run out rather than at facilityTiles, so no tile is written without a
    // record.
    for (std::uint32_t t = 0; t * perTile < facilities.size(); ++t) {
        layer::platform::MemorySink data;
        for (std::size_t k = t * perTile; k < std::min(facilities.size(), (t + 1) * perTile); ++k)
            layer::WriteFacilityRecord(data, facilities[k].facility, facilities[k].id, facilities[k].lat,
                                       facilities[k].lon, 100, 90.0);
        data.WriteU16(0);
        // Five hex digits, against six for the object tiles, keep the two sets of names from
        // colliding; t = 2 gives 0000e.gob. The library writer sorts them in among the others.
        tiles.push_back({FormatC("%5.5x.gob", t * 7), data.bytes});
    }
    WriteSyntheticLibrary(root / "global_layer" / "gsl.lib", shape.gobs, shape.libraryBytes,
                          std::move(tiles));

    std::vector<std::string> rows = {
        "Type1,Type2,Type3,Lat,Lon,Angle,Altitude,Name,ID,Info1,Info2,Country,City,"
        "Info3,Owner,Spawns,Locked,SnapLat,SnapLon,SnapHeading,LockAlt"};
    for (const Facility& f : facilities)
        rows.push_back(layer::LayerIndexRow(f.facility, f.country, f.town, f.name, f.id,
                                            f.lat, f.lon, 30, 90.0));
    writeLines(root / "global_layer" / "global_layer.csv", rows);

    std::vector<std::string> list = {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<Locations>",
                                     "\t<Country Name=\"England\">", "\t\t<City Name=\"Town\">"};
    // One country and one city are enough, because the installed entries were all given England
    // and Town above.
    for (std::size_t k = 0; k < addons; ++k)
        list.push_back("\t\t\t" + layer::AirbaseLine(facilities[k].id, "CFS3Europe", facilities[k].lat,
                                                    facilities[k].lon));
    for (const char* line : {"\t\t</City>", "\t</Country>", "</Locations>"}) list.push_back(line);
    writeLines(root / "qclocations.xml", list);

    // Rounded up so that no entry is left over: 2,048 in 16 files is 128 each, while 2,050 makes
    // it 129, with 115 in the last file.
    const std::uint32_t perFile = (shape.entries + shape.catalogueFiles - 1) / shape.catalogueFiles;
    for (std::uint32_t f = 0; f * perFile < shape.entries; ++f) {
        std::vector<quarvel::SceneryEntry> entries;
        // The second bound cuts the last file short when the entries do not divide evenly.
        for (std::uint32_t n = 0; n < perFile && f * perFile + n < shape.entries; ++n) {
            const std::uint32_t i = f * perFile + n;
            quarvel::SceneryEntry e;
            // Every entry goes into the catalogue, installed or not. Name, ID and position are
            // built as in the facility list, so an installed entry matches its record.
            e.title = e.name = "Synthetic Field " + LargeGameId(i);
            e.country = "England";
            e.town = "Town";
            e.id = LargeGameId(i);
            e.facility = "airbase_single_1";
            e.latitude = EntryLatitude(i);
            e.longitude = EntryLongitude(i);
            e.elevationFeet = 100.0;
            e.heading = 90.0;
            e.theatre = "CFS3Europe";
            entries.push_back(std::move(e));
        }
        layer::platform::AtomicWriter out(root / "Quarvel" / FormatC("pack%02u.cfg", f));
        out.Write(quarvel::CatalogueText("Synthetic", entries,
                                         {quarvel::CatalogueNumbers::Fixed, true}));
        out.Commit();
    }
}

}  // namespace bench_support

// Writes a small tile library with the engine's exported functions and prints
// its directory: object tiles named from positions, added one by one, one
// extracted again and one removed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "layer/gob_tile.h"
#include "layer/tile_library.h"
#include "layerengine/exports.h"
#include "platform/file.h"

namespace fs = std::filesystem;

namespace {

// The library file must exist by now, because fs::file_size throws when it cannot read the size
// and nothing in this program catches that.
void PrintDirectory(const std::string& library) {
    const std::uint32_t count = layer::ReadEntryCount(library);
    std::printf("  %u gob(s):", count);
    // Entries are asked for by index from 0 to count - 1, and one whose name cannot be read prints
    // as "?" so the listing still has count items.
    for (std::uint32_t i = 0; i < count; ++i)
        std::printf(" %s", layer::ReadEntryName(i, library).value_or("?").c_str());
    // The cast matches the argument to %ju, which expects exactly uintmax_t.
    std::printf("  (%ju bytes)\n", static_cast<std::uintmax_t>(fs::file_size(library)));
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("demo-game");
    fs::create_directories(folder / "global_layer");
    const std::string library = (folder / "global_layer" / "gsl.lib").string();

    struct Place {
        const char* object;
        double lat, lon, heading;
    };
    const std::vector<Place> places = {{"hangar1", 50.0, -1.0, 90.0},
                                       {"tower", 48.8566, 2.3522, 45.0},
                                       {"fuel_depot", 52.0, 13.0, 180.0},
                                       {"radar", 36.0, -6.0, 270.0}};
    // The first tile takes another path than the rest: its gob file is copied to become the
    // library, and the later ones are added to it.
    bool first = true;
    for (const Place& p : places) {
        const std::string tile = layer::ObjectTileName(p.lat, p.lon);
        layer::platform::MemorySink data;
        layer::WriteObjectRecord(data, {p.object, p.lat, p.lon, p.heading});
        const std::string gob = (folder / tile).string();
        layer::WriteGobFile(gob, tile, data.bytes);
        if (first) {
            // Overwriting lets a repeated run start again from a single tile instead of adding to
            // the previous run's library.
            fs::copy_file(gob, library, fs::copy_options::overwrite_existing);
            std::printf("Started %s with %s (%s at %.4f, %.4f)\n", library.c_str(), tile.c_str(),
                        p.object, p.lat, p.lon);
            first = false;
        } else {
            const int r = GSL_AddGob(gob.c_str(), library.c_str());
            std::printf("GSL_AddGob %s (%s) -> %d\n", tile.c_str(), p.object, r);
        }
        // The gob was only a carrier; its data is in the library by now.
        fs::remove(gob);
        PrintDirectory(library);
    }
    const std::string out = (folder / "extracted.gob").string();
    std::printf("GSL_GetGob 2c0092.gob -> %d\n", GSL_GetGob("2c0092.gob", library.c_str(), out.c_str()));
    // Records are printed only if the extracted file could be read, so a failed extraction shows
    // up as a missing listing after its result code.
    if (auto records = layer::ReadObjectRecords(out, 500)) {
        for (const auto& r : *records)
            std::printf("  %s at %.6f, %.6f heading %.1f\n", r.name.c_str(), r.lat, r.lon, r.heading);
    }
    std::printf("GSL_RemGob 1e8fba.gob -> %d\n", GSL_RemGob("1e8fba.gob", library.c_str()));
    PrintDirectory(library);
    // This reuses the file extracted above, so the call depends on that extraction having worked.
    // The result is printed but not checked, and the program returns 0 whatever the engine calls
    // report.
    std::printf("GSL_AddGob of a tile already present -> %d\n",
                GSL_AddGob(out.c_str(), library.c_str()));
    return 0;
}

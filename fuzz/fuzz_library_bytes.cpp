// A tile library's bytes in memory, read as every operation reads a library
// before it writes: the checks of the header, the directory, each entry's
// data and entries that share bytes, then the walk over the facility records
// of every facility tile. A library that passes must hold entries that keep
// apart inside its data area.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "layer/facility_record.h"
#include "layer/tile_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    layer::LibraryFile lib;
    if (!lib.OpenBytes(bytes)) {
        if (lib.Problem().ok()) std::abort();  // a refusal always has its reason
        return 0;
    }
    std::vector<layer::EntryExtent> extents;
    std::vector<layer::DirectoryEntry> tiles;
    lib.ForEachEntry([&](std::uint32_t i, const layer::DirectoryEntry& e) {
        if (e.dataOffset < lib.DirectoryEnd() ||
            std::uint64_t{e.dataOffset} + e.dataSize > lib.Header().dataEnd)
            std::abort();
        extents.push_back({e.dataOffset, e.dataSize, i});
        if (layer::IsFacilityTileName(e.Name())) tiles.push_back(e);
        return true;
    });
    if (layer::FindSharedData(extents)) std::abort();
    std::unordered_set<std::string> ids = {"AB12", "D1"};
    for (const layer::DirectoryEntry& tile : tiles) {
        layer::ForEachFacilityRecord(lib.File(), tile, [&](const layer::StoredFacility& r) {
            if (r.offset + r.size > std::uint64_t{tile.dataOffset} + tile.dataSize) std::abort();
            if (ids.size() < 8) ids.insert(r.id);
            return true;
        });
    }
    for (const auto& [id, record] : layer::FindFacilityIds(lib, ids, layer::TileScope::FacilityTiles)) {
        if (record.id != id) std::abort();
        layer::ReportedFacilityName(record);
    }
    return 0;
}

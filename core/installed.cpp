#include "core/installed.h"

#include <algorithm>
#include <string_view>

#include "layer/facility_record.h"
#include "layer/layer_index.h"
#include "layer/tile_library.h"
#include "layer/values.h"
#include "platform/file.h"

namespace quarvel {

std::unordered_set<std::string> ReadLayerIndexIds(const std::filesystem::path& layerIndex) {
    std::unordered_set<std::string> ids;
    layer::platform::InFile in(layerIndex);
    if (!in.IsOpen()) return ids;
    std::string line;
    while (in.ReadLine(line)) {
        line.resize(std::min(line.find('\r'), line.size()));  // a row ends at a CR
        // The header row (Type1,...,ID,...) names the columns, not a facility.
        if (layer::IsHeaderRow(line)) continue;
        std::string_view id = layer::RowField(line, layer::kIndexIdField);
        if (!id.empty()) ids.emplace(id);
    }
    return ids;
}

std::unordered_set<std::string> FindInstalledFacilities(const std::filesystem::path& library,
                                                        const std::vector<std::string>& ids) {
    std::unordered_set<std::string> installed;
    // The IDs the engine's lookup accepts at all.
    std::unordered_set<std::string> wanted;
    for (const std::string& id : ids)
        if (!id.empty() && id.size() <= layer::kMaxIdLength && id.find('\0') == std::string::npos)
            wanted.insert(id);
    layer::LibraryFile file;
    if (wanted.empty() || !file.Open(library)) return installed;
    // One pass over the library, with the engine's own record walk.
    for (const auto& [id, record] :
         layer::FindFacilityIds(file, wanted, layer::TileScope::FacilityTiles)) {
        if (!layer::ReportedFacilityName(record).empty()) installed.insert(id);
    }
    return installed;
}

}  // namespace quarvel

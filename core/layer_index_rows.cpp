#include "core/layer_index_rows.h"

#include <functional>

#include "layer/layer_index.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace quarvel {

LayerIndexRows::LayerIndexRows(std::string text) : text_(std::move(text)) {
    std::string_view rest = text_;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::string_view id = layer::RowField(line, layer::kIndexIdField);
        if (id.empty()) continue;
        // The header row (Type1,...,ID,...) names the columns, not a facility.
        if (id == "ID" && layer::IsHeaderRow(line)) continue;
        // The ID field starts after the eighth comma; the row belongs to the
        // ID only when no CR comes before that comma.
        const std::size_t idStart = static_cast<std::size_t>(id.data() - line.data());
        const bool owned = line.substr(0, idStart).find('\r') == std::string_view::npos;
        rows_.push_back({line, id, owned, kNone});
    }
    std::size_t size = 16;
    while (size < rows_.size() * 2) size *= 2;
    slots_.assign(size, 0);
    std::vector<std::uint32_t> lastOfId(rows_.size(), kNone);  // by the first row of the ID
    const std::size_t mask = size - 1;
    for (std::uint32_t r = 0; r < rows_.size(); ++r) {
        std::size_t slot = std::hash<std::string_view>()(rows_[r].id) & mask;
        while (slots_[slot] != 0 && rows_[slots_[slot] - 1].id != rows_[r].id) slot = (slot + 1) & mask;
        if (slots_[slot] == 0) {
            slots_[slot] = r + 1;
            lastOfId[r] = r;
        } else {
            const std::uint32_t first = slots_[slot] - 1;
            rows_[lastOfId[first]].nextOfId = r;
            lastOfId[first] = r;
        }
    }
}

std::shared_ptr<const LayerIndexRows> LayerIndexRows::Read(const GamePaths& paths) {
    layer::platform::InFile in(layer::platform::ResolvePath(paths.layerIndex));
    if (!in.IsOpen()) return std::make_shared<const LayerIndexRows>();
    std::string text;
    text.resize(static_cast<std::size_t>(in.Size()));
    text.resize(in.Read(text.data(), text.size()));
    return std::make_shared<const LayerIndexRows>(std::move(text));
}

std::uint32_t LayerIndexRows::FirstOf(std::string_view id) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>()(id) & mask; slots_[slot] != 0; slot = (slot + 1) & mask)
        if (rows_[slots_[slot] - 1].id == id) return slots_[slot] - 1;
    return kNone;
}

bool LayerIndexRows::HasOwnedRow(std::string_view id) const {
    for (std::uint32_t r = FirstOf(id); r != kNone; r = rows_[r].nextOfId)
        if (rows_[r].owned) return true;
    return false;
}

}  // namespace quarvel

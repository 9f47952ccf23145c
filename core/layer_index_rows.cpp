#include "core/layer_index_rows.h"

#include <cstring>
#include <functional>

#include "layer/layer_index.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace quarvel {

namespace {

std::size_t HashId(std::string_view id) { return std::hash<std::string_view>()(id); }

}  // namespace

LayerIndexRows::LayerIndexRows() = default;

LayerIndexRows::LayerIndexRows(std::string text) : owned_(std::move(text)) {
    text_ = owned_;
    Index();
}

LayerIndexRows::~LayerIndexRows() = default;

void LayerIndexRows::Index() {
    // Offsets are 32 bits: an index of 1 GiB or more (hundreds of times the
    // game's) reads as one without rows.
    if (text_.size() >= kSizeMask) return;
    // Room for every line at once: the rows are written once, not moved.
    std::size_t lines = 1;
    for (const char* p = text_.data(); (p = static_cast<const char*>(std::memchr(
                                           p, '\n', text_.size() - static_cast<std::size_t>(p - text_.data())))) != nullptr;
         ++p)
        ++lines;
    rows_.reserve(lines);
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
        Row row;
        row.line = static_cast<std::uint32_t>(line.data() - text_.data());
        row.id = static_cast<std::uint32_t>(id.data() - text_.data());
        row.idSize = static_cast<std::uint32_t>(id.size()) | (owned ? 0 : kNotOwned);
        rows_.push_back(row);
    }
    std::size_t size = 16;
    while (size < rows_.size() * 2) size *= 2;
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    // From the last row back: each row of an ID seen again goes before the
    // rows of it seen so far, so the chains run in file order.
    for (std::uint32_t r = Count(); r-- > 0;) {
        const std::string_view id = Id(r);
        std::size_t slot = HashId(id) & mask;
        while (slots_[slot] != 0 && Id(slots_[slot] - 1) != id) slot = (slot + 1) & mask;
        if (slots_[slot] != 0) {
            rows_[r].next = slots_[slot] - 1;
            rows_[slots_[slot] - 1].idSize |= kLaterRow;
        }
        slots_[slot] = r + 1;
    }
}

std::shared_ptr<const LayerIndexRows> LayerIndexRows::Read(const GamePaths& paths) {
    const auto path = layer::platform::ResolvePath(paths.layerIndex);
    layer::platform::InFile in(path);
    if (!in.IsOpen()) return std::make_shared<const LayerIndexRows>();
    // Read into memory, not mapped: a file another program cuts short while
    // it is mapped would end the process at the first page past its end.
    std::string text;
    text.resize(static_cast<std::size_t>(in.Size()));
    text.resize(in.Read(text.data(), text.size()));
    return std::make_shared<const LayerIndexRows>(std::move(text));
}

std::string_view LayerIndexRows::Line(std::uint32_t r) const {
    const std::string_view rest = text_.substr(rows_[r].line);
    return rest.substr(0, rest.find('\n', rows_[r].id - rows_[r].line));
}

std::uint32_t LayerIndexRows::FirstOf(std::string_view id) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = HashId(id) & mask; slots_[slot] != 0; slot = (slot + 1) & mask)
        if (Id(slots_[slot] - 1) == id) return slots_[slot] - 1;
    return kNone;
}

bool LayerIndexRows::HasOwnedRow(std::string_view id) const {
    for (std::uint32_t r = FirstOf(id); r != kNone; r = NextOfId(r))
        if (Owned(r)) return true;
    return false;
}

}  // namespace quarvel

#include "core/layer_index_rows.h"

#include <cstring>
#include <functional>

#include "layer/layer_index.h"
#include "platform/file.h"
#include "platform/paths.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quarvel {

namespace {

std::size_t HashId(std::string_view id) { return std::hash<std::string_view>()(id); }

}  // namespace

LayerIndexRows::LayerIndexRows() = default;

LayerIndexRows::LayerIndexRows(std::string text) : owned_(std::move(text)) {
    text_ = owned_;
    Index();
}

LayerIndexRows::~LayerIndexRows() {
#if !defined(_WIN32)
    if (mapped_) ::munmap(const_cast<void*>(mapped_), mappedSize_);
#endif
}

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
#if !defined(_WIN32)
    // Mapped, the file's pages are read where the page cache holds them:
    // fresh memory for a copy costs several times more than the reading. Not
    // while this thread holds back new versions of game files (an InFile
    // then reads the held version).
    if (layer::platform::CurrentHeldWrites() == nullptr && in.Size() > 0 && in.Size() < kSizeMask) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<std::uint64_t>(st.st_size) < kSizeMask) {
            void* map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (map != MAP_FAILED) {
                ::close(fd);
                auto rows = std::make_shared<LayerIndexRows>();
                rows->mapped_ = map;
                rows->mappedSize_ = static_cast<std::size_t>(st.st_size);
                rows->text_ = std::string_view(static_cast<const char*>(map), rows->mappedSize_);
                rows->Index();
                return rows;
            }
        }
        if (fd >= 0) ::close(fd);
    }
#endif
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

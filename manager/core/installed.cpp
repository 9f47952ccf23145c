/*
 * Answers which entries are installed by reading two game files. ReadLayerIndexIds collects the ID
 * field of the rows of the layer index, while FindInstalledFacilities walks the facility tiles of
 * the tile library and picks out the wanted IDs that have a facility name. Both return an empty
 * set when their file cannot be opened, so a caller cannot tell that case from one where nothing
 * is installed.
 */
#include "installed.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "layer_index.h"
#include "platform/byte_order.h"
#include "platform/file.h"

namespace quarvel {

namespace {

constexpr std::uint64_t kHeaderSize = 24;
constexpr std::uint64_t kEntrySize = 32;
// The bytes of a facility record besides its two strings: 32 before the end of the ID's length
// field and 10 after the ID. A name of 10 bytes and an ID of 5 make a record of 42 + 10 + 5 = 57
// bytes.
constexpr std::size_t kFacilityRecordFixedSize = 42;
constexpr std::size_t kMaxIdLength = 61;

// Five hexadecimal digits and ".gob" (or ".GOB"): a facility tile.
bool IsFacilityTileName(std::string_view name) {
    if (name.size() != 9) return false;
    for (std::size_t i = 0; i < 5; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return name.substr(5) == ".gob" || name.substr(5) == ".GOB";
}

}  // namespace

std::unordered_set<std::string> ReadLayerIndexIds(const std::filesystem::path& layerIndex) {
    std::unordered_set<std::string> ids;
    layer::platform::InFile in(layerIndex);
    if (!in.IsOpen()) return ids;
    std::string line;
    while (in.ReadLine(line)) {
        // Without a CR, find gives npos and min keeps the full length.
        line.resize(std::min(line.find('\r'), line.size()));  // a row ends at a CR
        std::string_view id = layer::RowField(line, layer::kIndexIdField);
        if (!id.empty()) ids.emplace(id);
    }
    return ids;
}

std::unordered_set<std::string> FindInstalledFacilities(const std::filesystem::path& library,
                                                        const std::vector<std::string>& ids) {
    using layer::platform::LoadU16LE;
    using layer::platform::LoadU32LE;
    std::unordered_set<std::string> installed;
    // ID -> whether its first record has been seen.
    std::unordered_map<std::string_view, bool> wanted;
    // Unusable IDs are left out here, and duplicates fall together, so the size of the map is the
    // number of different IDs still to find.
    for (const std::string& id : ids)
        if (!id.empty() && id.size() <= kMaxIdLength && id.find('\0') == std::string::npos)
            wanted.emplace(id, false);
    if (wanted.empty()) return installed;

    layer::platform::InFile in(library);
    if (!in.IsOpen() || in.Size() < kHeaderSize) return installed;
    unsigned char header[kHeaderSize];
    if (!in.ReadExact(header, sizeof header)) return installed;
    const std::uint64_t entries = LoadU32LE(header + 12);
    const std::uint64_t dataEnd = LoadU32LE(header + 16);
    // The sums are made in 64 bits, so a large entry count cannot wrap round. Three entries give
    // 24 + 32 * 3 = 120.
    const std::uint64_t dirEnd = kHeaderSize + kEntrySize * entries;
    // This comes before the directory is allocated, so its size is bounded by the size of the
    // file.
    if (dirEnd > in.Size() || dataEnd < dirEnd || dataEnd > in.Size()) return installed;

    // The directory, checked entry by entry as the engine checks it; the
    // facility tiles in the order of their data.
    struct Tile {
        std::uint64_t offset, size;
    };
    std::vector<Tile> tiles;
    std::vector<unsigned char> directory(static_cast<std::size_t>(dirEnd - kHeaderSize));
    if (!in.ReadExact(directory.data(), directory.size())) return installed;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const unsigned char* e = directory.data() + i * kEntrySize;
        const std::uint64_t offset = LoadU32LE(e), size = LoadU32LE(e + 4);
        // One entry that points outside the data makes the whole library count as unreadable.
        if (offset < dirEnd || offset + size > dataEnd) return installed;
        const char* name = reinterpret_cast<const char*>(e + 12);
        // The name fills the last 20 bytes of the 32-byte entry and may lack a closing zero, hence
        // strnlen.
        if (IsFacilityTileName(std::string_view(name, strnlen(name, 20))))
            tiles.push_back({offset, size});
    }
    // The first record with an ID decides, so tiles are read in file order and not in directory
    // order.
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const Tile& a, const Tile& b) { return a.offset < b.offset; });

    std::size_t remaining = wanted.size();
    std::vector<unsigned char> data;
    for (const Tile& tile : tiles) {
        if (remaining == 0) break;
        const std::uint64_t end = std::min(tile.offset + tile.size, in.Size());
        if (end <= tile.offset) continue;
        data.resize(static_cast<std::size_t>(end - tile.offset));
        if (!in.Seek(tile.offset)) continue;
        // A short read shrinks the buffer, so the record walk stays within the bytes that were
        // read.
        data.resize(in.Read(data.data(), data.size()));
        // The records up to the closing zero or the first that does not fit.
        std::size_t pos = 0;
        const std::size_t size = data.size();
        while (pos + 2 <= size && LoadU16LE(&data[pos]) != 0 && pos + 32 <= size) {
            const std::size_t n = LoadU16LE(&data[pos + 28]);
            if (pos + 32 + n > size) break;
            const std::size_t m = LoadU16LE(&data[pos + 30 + n]);
            const std::size_t recordSize = kFacilityRecordFixedSize + n + m;
            if (pos + recordSize > size) break;
            const std::string_view id(reinterpret_cast<const char*>(&data[pos + 32 + n]), m);
            auto it = wanted.find(id);
            // Later records with an ID already seen are passed over, even when the first one had
            // no name.
            if (it != wanted.end() && !it->second) {
                it->second = true;
                --remaining;
                // The name as the lookup reads it back: from its last zero on.
                std::string_view name(reinterpret_cast<const char*>(&data[pos + 30]), n);
                const std::size_t zero = name.rfind('\0');
                // A stored name of "ab", a zero and "cd" is read as "cd"; one that ends in a zero
                // is empty, and its ID does not count as installed.
                if (zero != std::string_view::npos) name.remove_prefix(zero + 1);
                if (!name.empty()) installed.emplace(it->first);
            }
            // The lengths n and m lead to the next record, as the records follow each other
            // without gaps.
            pos += recordSize;
        }
    }
    return installed;
}

}  // namespace quarvel

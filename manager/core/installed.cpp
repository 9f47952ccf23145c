#include "installed.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/file.h"

namespace quarvel {

namespace {

constexpr std::size_t kIdField = 8;
constexpr std::uint64_t kSearchStart = 64;

std::string_view FieldOf(std::string_view line, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t comma = line.find(',');
        if (comma == std::string_view::npos) return {};
        line.remove_prefix(comma + 1);
    }
    return line.substr(0, line.find(','));
}

}  // namespace

std::unordered_set<std::string> ReadLayerIndexIds(const std::filesystem::path& layerIndex) {
    std::unordered_set<std::string> ids;
    layer::platform::InFile in(layerIndex);
    if (!in.IsOpen()) return ids;
    std::string line;
    while (in.ReadLine(line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string_view id = FieldOf(line, kIdField);
        if (!id.empty()) ids.emplace(id);
    }
    return ids;
}

std::unordered_set<std::string> FindInstalledFacilities(const std::filesystem::path& library,
                                                        const std::vector<std::string>& ids) {
    std::unordered_set<std::string> installed;
    // ID -> whether its first occurrence has been seen.
    std::unordered_map<std::string_view, bool> wanted;
    std::vector<std::size_t> lengths;
    for (const std::string& id : ids) {
        if (id.empty() || id.find('\0') != std::string::npos) continue;
        if (wanted.emplace(id, false).second) lengths.push_back(id.size());
    }
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    if (lengths.empty()) return installed;

    layer::platform::InFile in(library);
    if (!in.IsOpen()) return installed;

    // The buffer holds `keep` bytes of the previous block in front of each new
    // block, so every match and the name byte three bytes before it are in it.
    const std::size_t keep = lengths.back() + 3;
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<unsigned char> buffer(keep + kBlock);
    std::size_t held = 0;          // bytes of the previous block kept in front
    std::uint64_t heldStart = 0;   // file offset of buffer[0]
    std::size_t remaining = wanted.size();
    while (remaining > 0) {
        const std::size_t got = in.Read(buffer.data() + held, kBlock);
        if (got == 0) break;
        const std::size_t end = held + got;
        const unsigned char* b = buffer.data();
        for (std::size_t z = held; z < end && remaining > 0;) {
            const void* hit = std::memchr(b + z, 0, end - z);
            if (hit == nullptr) break;
            z = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - b);
            // Length of the run of non-zero bytes in front of the zero byte.
            std::size_t run = 0;
            while (run < lengths.back() && run < z && b[z - run - 1] != 0) ++run;
            for (std::size_t len : lengths) {
                if (len > run) break;
                const std::size_t p = z - len;
                if (heldStart + p < kSearchStart) continue;
                auto it = wanted.find(std::string_view(reinterpret_cast<const char*>(b + p), len));
                if (it == wanted.end() || it->second) continue;
                it->second = true;
                --remaining;
                // The stored name ends three bytes before the ID; an empty one
                // makes the lookup give 0.
                if (b[p - 3] != 0) installed.emplace(it->first);
            }
            ++z;
        }
        const std::size_t carry = std::min(keep, end);
        std::memmove(buffer.data(), buffer.data() + end - carry, carry);
        heldStart += end - carry;
        held = carry;
    }
    return installed;
}

}  // namespace quarvel

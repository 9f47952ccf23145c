#include "synthetic.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/numbers.h"
#include "tile_library.h"

namespace bench_support {

void WriteSyntheticLibrary(const std::filesystem::path& path, std::uint32_t gobs,
                           std::uint64_t totalBytes) {
    using namespace layer;
    const std::uint32_t each = static_cast<std::uint32_t>(totalBytes / gobs) & ~31u;
    const std::uint64_t dirEnd = kHeaderSize + std::uint64_t{kEntrySize} * gobs;
    const std::uint64_t first = (dirEnd + 31) & ~31ull;
    platform::AtomicWriter out(path);
    LibraryHeader h;
    h.entryCount = gobs;
    h.dataEnd = static_cast<std::uint32_t>(first + std::uint64_t{each} * gobs);
    unsigned char b[kHeaderSize];
    EncodeHeader(h, b);
    out.Write(b, sizeof b);
    for (std::uint32_t i = 0; i < gobs; ++i) {
        DirectoryEntry e;
        e.SetName(platform::FormatC("%6.6x.gob", i * 2));
        e.dataOffset = static_cast<std::uint32_t>(first + std::uint64_t{each} * i);
        e.dataSize = e.dataSize2 = each;
        unsigned char eb[kEntrySize];
        EncodeEntry(e, eb);
        out.Write(eb, sizeof eb);
    }
    out.WriteZeros(first - dirEnd);
    std::string block(each, '\0');
    std::mt19937 rng(7);
    for (char& c : block) c = static_cast<char>(rng());
    for (std::uint32_t i = 0; i < gobs; ++i) out.Write(block);
    out.Commit();
}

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
        const std::string* data;
    };
    std::vector<Gob> all;
    for (std::uint32_t i = 0; i < gobs; ++i) all.push_back({platform::FormatC("%6.6x.gob", i * 2), &block});
    for (const NamedGob& g : extra) all.push_back({g.name, &g.data});
    std::sort(all.begin(), all.end(),
              [](const Gob& a, const Gob& b) { return CompareNames(a.name, b.name) < 0; });
    const std::uint64_t dirEnd = kHeaderSize + std::uint64_t{kEntrySize} * all.size();
    std::uint64_t offset = (dirEnd + 31) & ~31ull;
    std::vector<std::uint64_t> offsets;
    for (const Gob& g : all) {
        offsets.push_back(offset);
        offset = (offset + g.data->size() + 31) & ~31ull;
    }
    platform::AtomicWriter out(path);
    LibraryHeader h;
    h.entryCount = static_cast<std::uint32_t>(all.size());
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
    path_ = std::filesystem::temp_directory_path() / ("layerbench-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace bench_support

// Synthetic game data for benchmarks: large tile libraries written with the
// engine's own layout rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench_support {

// Writes a tile library of `gobs` gobs of about `totalBytes` of data, named
// like object tiles in sorted order, each at a multiple of 32.
void WriteSyntheticLibrary(const std::filesystem::path& path, std::uint32_t gobs,
                           std::uint64_t totalBytes);

// Writes a game folder below `root`: global_layer/gsl.lib as above,
// global_layer/global_layer.csv with its header row and `rows` rows, and
// qclocations.xml with `airbases` airbases in 10 countries of 10 cities each.
void WriteSyntheticGameFolder(const std::filesystem::path& root, std::uint32_t gobs,
                              std::uint64_t totalBytes, std::uint32_t rows,
                              std::uint32_t airbases);
// As WriteSyntheticLibrary, with the given gobs (facility tiles, say) added
// in directory order among the synthetic ones, each at a multiple of 32.
struct NamedGob {
    std::string name;
    std::string data;
};
void WriteSyntheticLibrary(const std::filesystem::path& path, std::uint32_t gobs,
                           std::uint64_t totalBytes, std::vector<NamedGob> extra);

// The shape of a large game folder as players with many addons have it.
struct LargeGame {
    std::uint32_t gobs = 20000;             // object tiles of the library
    std::uint64_t libraryBytes = 64ull << 20;
    std::uint32_t facilityTiles = 2000;     // tiles holding the facility records
    std::uint32_t records = 10000;          // facility records, one layer index row each
    std::uint32_t entries = 2048;           // catalogue entries SYN00000...
    std::uint32_t catalogueFiles = 16;
    std::uint32_t installedStep = 4;        // every installedStep-th entry ...
    std::uint32_t installed = 490;          // ... up to this many, is installed
};
// Writes a whole game folder below `root`: the marker common.dll, the
// facility definitions, the tile library with `records` facility records
// among its object tiles, the layer index, qclocations.xml holding the
// installed entries, and the catalogue files in Quarvel/. Installed entries
// have their record, row and quick-combat airbase at the catalogue's position;
// the other records are the game's own (IDs DEF00000...).
void WriteLargeGameFolder(const std::filesystem::path& root, const LargeGame& shape = {});
// The catalogue ID of entry i, and whether it is installed.
std::string LargeGameId(std::uint32_t i);
bool LargeGameInstalled(const LargeGame& shape, std::uint32_t i);

// A fresh folder under the system's temporary folder, removed on destruction.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace bench_support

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

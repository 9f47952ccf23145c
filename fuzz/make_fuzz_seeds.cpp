// Writes seed inputs for the fuzz targets into the folder given, one
// subfolder per target, from the same builders the tests use.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gob_tile.h"
#include "platform/file.h"
#include "support/library_builder.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

void Seed(const fs::path& folder, const std::string& target, const std::string& name,
          const std::string& bytes) {
    fs::create_directories(folder / target);
    std::ofstream(folder / target / name, std::ios::binary) << bytes;
}

std::string ObjectGob() {
    layer::platform::MemorySink data;
    layer::WriteObjectRecord(data, {"hangar1", 50.0, -1.0, 90.0});
    layer::WriteObjectRecord(data, {"tower", 50.01, -1.01, 45.0});
    return GobFile("2a6ff4.gob", data.bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const fs::path folder = argv[1];
    Seed(folder, "fuzz_tile_library", "gob", GobFile("2a6004.gob", Pattern(100, 4)));
    Seed(folder, "fuzz_tile_library", "library",
         Library({{"2a6000.gob", Pattern(50, 0)}, {"2a6004.gob", Pattern(100, 4)},
                  {"2a6ff4.gob", Pattern(33, 2)}}));
    Seed(folder, "fuzz_tile_library", "objects", ObjectGob());
    return 0;
}

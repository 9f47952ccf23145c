// A tile library from outside: the three library operations and the object
// record reader must refuse or handle any bytes without reading, writing or
// allocating beyond bounds.
#include <cstdint>
#include <string>

#include "layer/gob_tile.h"
#include "layer/tile_library.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string lib = fuzz_support::WriteInput("gsl.lib", data, size);
    const std::string gob = fuzz_support::Folder() + "add.gob";
    static const bool made = layer::WriteGobFile(gob, "2a6001.gob", std::string(40, 'x'));
    (void)made;
    const std::string out = fuzz_support::Folder() + "out.gob";

    const std::uint32_t count = layer::ReadEntryCount(lib);
    for (std::uint32_t i = 0; i < count && i < 4; ++i) {
        if (auto name = layer::ReadEntryName(i, lib)) (void)layer::GetGob(*name, lib, out);
    }
    layer::ReadObjectRecords(lib, 10000);
    (void)layer::AddGob(gob, lib);
    if (auto name = layer::ReadEntryName(0, lib)) {
        (void)layer::RemGob(*name, lib);
        (void)layer::ReplaceGob(*name, gob, lib);
    }
    return 0;
}

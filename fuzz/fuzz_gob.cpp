// A gob file from outside converted to layout text, merged with another gob,
// and read for a mission.
#include <cstdint>
#include <string>

#include "layout.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& f = fuzz_support::Folder();
    const std::string gob = fuzz_support::WriteInput("in.gob", data, size);
    layer::Gob2Lay(gob, f + "out.lay");
    layer::MergeGobs(f + "merged.gob", gob, gob);
    return 0;
}

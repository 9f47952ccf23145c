// A gob file from outside: its object records read from the bytes in memory,
// as the layout conversion reads them; then, on a memory file system,
// converted to layout text and merged with itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "layer/gob_tile.h"
#include "layer/layout.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    layer::ObjectRecordReader reader;
    if (reader.OpenBytes(bytes)) {
        layer::ObjectRecord r;
        for (int n = 0; n < 10000 && reader.Next(r); ++n) {
            if (r.name.empty() || r.name.size() > 63) std::abort();
        }
    }
    // The file conversions, for one in sixteen of the inputs the reader takes
    // (chosen by the input's last byte, so that a finding replays): they
    // cost a hundred times the reading.
    if (size < 64 || !reader.Rewind() || data[size - 1] % 16 != 0) return 0;
    const std::string& f = fuzz_support::Folder();
    const std::string gob = fuzz_support::WriteInput("in.gob", data, size);
    (void)layer::Gob2Lay(gob, f + "out.lay");
    (void)layer::MergeGobs(f + "merged.gob", gob, gob);
    return 0;
}

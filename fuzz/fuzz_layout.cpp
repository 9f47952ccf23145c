// Layout text from outside: conversions to gobs and missions and the layout
// merge must refuse or convert any text within bounds.
#include <cstdint>
#include <string>

#include "layer/layout.h"
#include "layer/mission.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& f = fuzz_support::Folder();
    const std::string lay = fuzz_support::WriteInput("in.lay", data, size);
    auto [a, b] = fuzz_support::Split(data, size);
    const std::string lay1 = fuzz_support::WriteInput("a.lay", reinterpret_cast<const std::uint8_t*>(a.data()), a.size());
    const std::string lay2 = fuzz_support::WriteInput("b.lay", reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    if (layer::Lay2Gob(lay, f + "out.gob").ok()) (void)layer::Gob2Lay(f + "out.gob", f + "back.lay");
    (void)layer::Lays2Gob(lay1, lay2, f + "two.gob");
    (void)layer::MergeLayouts(lay1, lay2, f + "merged.lay");
    (void)layer::Lay2Mis(lay, f + "out.mis", "fuzz");
    return 0;
}

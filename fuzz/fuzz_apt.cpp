// APT text from outside converted to facility XML.
#include <cstdint>
#include <string>

#include "layer/apt.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string apt = fuzz_support::WriteInput("in.apt", data, size);
    // The side file written beside an APT text, when the input holds one.
    auto [side, rest] = fuzz_support::Split(data, size);
    fuzz_support::WriteInput("in.aptX", reinterpret_cast<const std::uint8_t*>(side.data()), side.size());
    (void)layer::AptToXml(apt, fuzz_support::Folder() + "out.xml");
    return 0;
}

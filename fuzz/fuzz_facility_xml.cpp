// Facility XML from outside converted to APT text.
#include <cstdint>
#include <string>

#include "layer/apt.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string xml = fuzz_support::WriteInput("in.xml", data, size);
    (void)layer::XmlToApt(xml, fuzz_support::Folder() + "out.apt");
    return 0;
}

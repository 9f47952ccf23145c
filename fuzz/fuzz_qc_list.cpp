// A quick-combat location list (qclocations.xml) from outside, with the
// names the three list operations are given taken from the input too: the
// input's first part holds country, town and ID, one per line; the rest is
// the list. Each operation rewrites the list the one before left.
#include <cstdint>
#include <string>
#include <vector>

#include "layer/qc_locations.h"
#include "support.h"

namespace {
std::vector<std::string> Values(const std::string& text, std::size_t count) {
    std::vector<std::string> values;
    std::size_t pos = 0;
    while (values.size() < count) {
        std::size_t lf = text.find('\n', pos);
        values.push_back(pos < text.size() ? text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos) : "");
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    return values;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [head, body] = fuzz_support::Split(data, size);
    const auto v = Values(head, 3);
    const std::string list = fuzz_support::WriteInput(
        "qclocations.xml", reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    layer::AirbaseId(body.substr(0, body.find('\n')));
    (void)layer::AddQCLocation(list, v[0], v[1], v[2], "CFS3Europe", 49.0097, 2.5478);
    (void)layer::AddQCLocation(list, "England", "London", "D1", "", -33.5, -181.25);
    (void)layer::RemoveQCLocation(list, v[1], v[2]);
    (void)layer::RemoveQCCountry(list, v[0]);
    (void)layer::RemoveQCLocation(list, "London", "D1");
    (void)layer::RemoveQCCountry(list, "England");
    return 0;
}

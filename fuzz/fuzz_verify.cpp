// verify on a game folder made from the input (on a memory file system): the
// input is cut into the tile library, the layer index and the quick-combat
// list, with a catalogue file beside them. Every check must end in findings.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command_line/verify.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [library, rest] = fuzz_support::Split(data, size);
    auto [index, list] = fuzz_support::Split(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
    const std::string& folder = fuzz_support::Folder();
    static const bool made = [&] {
        fuzz_support::WriteFile("game/Quarvel/addons.cfg",
                                "[quarvel]\nVersion=1.0\n[scenery.0]\nTitle=Example Field\nID=AB12\n"
                                "Facility=airbase_single_1\nLatitude=49.0097\nLongitude=2.5478\n");
        return true;
    }();
    (void)made;
    fuzz_support::WriteFile("game/global_layer/gsl.lib", library);
    fuzz_support::WriteFile("game/global_layer/global_layer.csv", index);
    fuzz_support::WriteFile("game/qclocations.xml", list);
    const auto paths = quarvel::GamePaths::From(folder, folder + "game");
    const cli::VerifyReport report = cli::Verify(paths);
    if (report.findings.empty()) std::abort();
    return 0;
}

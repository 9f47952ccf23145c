// Writes seed inputs for the fuzz targets into the folder given, one
// subfolder per target, from the same builders the tests use.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "apt.h"
#include "gob_tile.h"
#include "platform/file.h"
#include "support/library_builder.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Writes the bytes as one input file in the target's subfolder, in binary so that line ends stay
// as given; a seed of the same name is overwritten.
void Seed(const fs::path& folder, const std::string& target, const std::string& name,
          const std::string& bytes) {
    fs::create_directories(folder / target);
    std::ofstream(folder / target / name, std::ios::binary) << bytes;
}

// The two records stand back to back in one gob's data, so a reader has to step from the first to
// the second.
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
    // The library target also runs ReadObjectRecords on its input, so this gob gives that call
    // records to find.
    Seed(folder, "fuzz_tile_library", "objects", ObjectGob());
    Seed(folder, "fuzz_gob", "objects", ObjectGob());
    Seed(folder, "fuzz_gob", "empty", GobFile("2a6000.gob", ""));
    Seed(folder, "fuzz_layout", "one", "V1.0,N50 0.0300,W0 59.9700\r\nhangar1,10.5,-20.25,90.0\r\n");
    Seed(folder, "fuzz_layout", "three",
         "V1.0,N48 51.3960,E2 21.1320\r\nhangar1,0.0,0.0,0.0\r\ntower,-120.5,300.25,45.0\r\n"
         "fuel_depot,5000.0,-4000.0,270.0\r\n");
    // The route's Points value of 3 agrees with its three Point elements, numbered 0 to 2; change
    // them together.
    const std::string xml =
        "<Facility Type=\"Airbase\" Flags=\"isAirbase\" OuterDistance=\"10001\">\r\n"
        "\t<Units>\r\n"
        "\t\t<Unit Type=\"hangar\" Position=\"10.50 -20.25\" Angle=\"-90\"/>\r\n"
        "\t\t<Unit Type=\"tower\" Position=\"1 2\" Angle=\"180\"/>\r\n"
        "\t</Units>\r\n\t<GroundPlanes>\r\n"
        "\t\t<Plane Position=\"5.00 6.00\" Angle=\"-90\" Size=\"2200 1800\"/>\r\n"
        "\t</GroundPlanes>\r\n\t<Routes>\r\n"
        "\t\t<Route Type=\"Taxi\" Points=\"3\">\r\n"
        "\t\t\t<Point Number=\"0\" Position=\"1.00 2.00\"/>\r\n"
        "\t\t\t<Point Number=\"1\" Position=\"3.00 4.00\"/>\r\n"
        "\t\t\t<Point Number=\"2\" Position=\"5.00 6.00\"/>\r\n"
        "\t\t</Route>\r\n\t</Routes>\r\n</Facility>\r\n";
    Seed(folder, "fuzz_facility_xml", "airbase", xml);
    // The APT seed is the XML seed converted by the engine.
    const fs::path work = folder / "apt-work";
    // This folder sits beside the target folders and stays after the run, with in.xml and out.apt
    // in it.
    fs::create_directories(work);
    // The temporary stream closes at the end of this statement, so the whole XML is written before
    // XmlToApt opens the file.
    std::ofstream((work / "in.xml").string(), std::ios::binary) << xml;
    // Any result but 1 writes no fuzz_apt seed, and main still returns 0.
    if (layer::XmlToApt((work / "in.xml").string(), (work / "out.apt").string()) == 1) {
        std::ifstream in(work / "out.apt", std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::string apt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Seed(folder, "fuzz_apt", "airbase", apt);
    }
    return 0;
}

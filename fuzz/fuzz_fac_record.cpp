// A FAC record from outside, installed into and removed from a small game
// folder (restored before every input): the record reader, then the whole
// install and remove sequences on whatever values it lets through.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "layer/fac_record.h"
#include "layer/tile_library.h"
#include "support.h"

namespace {

const std::string kIndex =
    "Type1,Type2,Type3,Lat,Lon,Angle,Altitude,Name,ID,Info1,Info2,Country,City,Info3,Owner,"
    "Spawns,Locked,SnapLat,SnapLon,SnapHeading,LockAlt\r\n"
    "airbase,single,2,N51*28'39.0000,W0*27'41.0400,270.000000,25.000000,Heathrow,D1,,,England,"
    "London,,,,,,,,no\r\n";
const std::string kQcList =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Locations>\r\n"
    "\t<Country Name=\"England\">\r\n\t\t<City Name=\"London\">\r\n"
    "\t\t\t<Airbase ID=\"D1\" Lat=\"N51*28'39.0000\" Lon=\"W0*27'41.0400\" Terrain=\"CFS3Europe\" "
    "GlobalLayer=\"CFS3Europe1943\"/>\r\n"
    "\t\t</City>\r\n\t</Country>\r\n</Locations>\r\n";

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The game folder's library, made once with the engine.
const std::string& LibraryBytes() {
    static const std::string bytes = [] {
        const std::string a = fuzz_support::Folder() + "a.gob", b = fuzz_support::Folder() + "b.gob";
        layer::WriteGobFile(a, "2a6000.gob", std::string(300, 'o'));
        layer::WriteGobFile(b, "29806.gob", std::string(2, '\0'));
        (void)layer::AddGob(b, a);
        std::ifstream in(a, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string game = fuzz_support::Folder() + "game/";
    static const bool made = std::filesystem::create_directories(game + "global_layer");
    (void)made;
    Put(game + "global_layer/gsl.lib", LibraryBytes());
    Put(game + "global_layer/global_layer.csv", kIndex);
    Put(game + "qclocations.xml", kQcList);
    const std::string record = fuzz_support::WriteInput("record.fac", data, size);

    layer::FacRecord r;
    if (!layer::ReadFacRecord(r, record, game).ok()) return 0;
    (void)layer::AddFac(game, record);
    (void)layer::RemoveFac(game, record);
    return 0;
}

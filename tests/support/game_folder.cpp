/*
 * Builds the three files of a small game folder for tests: a binary library, a comma-separated
 * index and an XML list. The free functions only return bytes or text, so a test can combine or
 * damage them before GameFolder writes them. WriteTypical puts them together into one consistent
 * set, joined by the airbase id.
 */
#include "support/game_folder.h"

#include <fstream>

#include "support/library_builder.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace fs = std::filesystem;

namespace {
// Low byte first: 0x0102 becomes 02 01.
std::string U16(std::uint16_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
// Binary mode keeps the CR LF endings from CrLf unchanged on Windows.
void WriteBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

// The name and the id each follow their own 16-bit length, so "D1" is written as 02 00 and then
// the two letters. A negative elevation is stored as its two's complement.
std::string FacilityRecordBytes(const std::string& name, const std::string& id,
                                std::uint32_t lat, std::uint32_t lon, std::uint32_t heading,
                                std::int32_t elevation) {
    return U16(2) + U16(0) + U32(lat) + U32(lon) + U16(0) + U32(heading) + std::string(10, '\0') +
           U16(static_cast<std::uint16_t>(name.size())) + name +
           U16(static_cast<std::uint16_t>(id.size())) + id + std::string(6, '\0') +
           U32(static_cast<std::uint32_t>(elevation));
}

// The explicit lengths keep the zero bytes, at which a plain C string would end. The first 48
// bytes are laid out like a record from FacilityRecordBytes with the name "bridge" and an empty
// id; the last two are the ending that FacilityTileData also adds.
std::string EmptyTileData() {
    return std::string("\x02\x00", 2) + std::string(26, '\0') + std::string("\x06\x00", 2) +
           "bridge" + std::string(2 + 6, '\0') + "\xF1\xD8\xFF\xFF" + std::string(2, '\0');
}

std::string FacilityTileData(const std::vector<std::string>& records) {
    std::string data;
    for (const std::string& r : records) data += r;
    return data + std::string(2, '\0');
}

// The first argument fills three columns, as in "airbase,single,2". Nothing is quoted, so a comma
// in a name would shift the columns after it.
std::string IndexRow(const std::string& facilityFields, const std::string& name,
                     const std::string& id) {
    return facilityFields + ",N51*28'39.0000,W0*27'41.0400,270.000000,25.000000," + name + "," +
           id + ",,,England,London,,,,,,,,no";
}

std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

std::string QcAirbaseLine(const std::string& id) {
    return "\t\t\t<Airbase ID=\"" + id +
           "\" Lat=\"N51*28'39.0000\" Lon=\"W0*27'41.0400\" Terrain=\"CFS3Europe\" "
           "GlobalLayer=\"CFS3Europe1943\"/>";
}

// Names and ids go in unescaped, so they must not hold XML special characters.
std::vector<std::string> QcListLines(const std::vector<QcCountry>& countries) {
    std::vector<std::string> lines = {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                                      "<Locations>"};
    for (const QcCountry& c : countries) {
        lines.push_back("\t<Country Name=\"" + c.name + "\">");
        for (const QcCity& city : c.cities) {
            lines.push_back("\t\t<City Name=\"" + city.name + "\">");
            for (const std::string& id : city.airbaseIds) lines.push_back(QcAirbaseLine(id));
            lines.push_back("\t\t</City>");
        }
        lines.push_back("\t</Country>");
    }
    lines.push_back("</Locations>");
    return lines;
}

// The order of this list is the order of the lines. An empty field still gives its own empty line,
// so the text has 13 lines as long as no field holds a newline.
std::string FacLines::Text() const {
    std::string text;
    for (const std::string* v : {&country, &town, &name, &id, &gob, &facility, &qc, &layer, &lat,
                                 &lon, &elevation, &heading, &theatre})
        text += *v + "\n";
    return text;
}

GameFolder::GameFolder(fs::path root) : root_(std::move(root)) {
    fs::create_directories(root_ / "global_layer");
}

void GameFolder::WriteLibrary(const std::string& bytes) const { WriteBytes(Library(), bytes); }
void GameFolder::WriteIndex(const std::string& text) const { WriteBytes(Index(), text); }
void GameFolder::WriteQcList(const std::string& text) const { WriteBytes(QcList(), text); }

GameFolder::Snapshot GameFolder::Read() const {
    return {ReadFile(Library()), ReadFile(Index()), ReadFile(QcList())};
}

void GameFolder::Restore(const Snapshot& s) const {
    WriteLibrary(s.library);
    WriteIndex(s.index);
    WriteQcList(s.qcList);
}

void GameFolder::WriteTypical() const {
    const std::string heathrow =
        FacilityRecordBytes("airbase_single_2", "D1", 0x2B0D6D3F, 0xFEB2D6F4, 0xC0000000, 25);
    // Cutting at 48 drops the two ending bytes, so the bridge can stand as a record before the
    // airbase; FacilityTileData then adds one ending for both. The heading 0xC0000000 is three
    // quarters of 2^32, just as the 270 in IndexRow is of 360.
    WriteLibrary(testing_support::Library({{"2a6000.gob", Pattern(300, 1)},
                          {"2bbfe.gob", FacilityTileData({EmptyTileData().substr(0, 48), heathrow})}}));
    // D1 appears in all three files, while T7 is only in the index.
    WriteIndex(CrLf({kLayerIndexHeader, IndexRow("airbase,single,2", "Heathrow", "D1"),
                     IndexRow("target,bridge,1", "Kew Bridge", "T7")}));
    WriteQcList(CrLf(QcListLines({{"England", {{"London", {"D1"}}}}})));
}

}  // namespace testing_support

// verify: passes on the demo game folder and finds each planted fault.
#include <filesystem>
#include <fstream>

#include "cli_runner.h"
#include "command_line/verify.h"
#include "platform/byte_order.h"

namespace {

namespace fs = std::filesystem;
using cli_test::DemoGame;
using cli_test::Has;
using testing_support::ReadFile;

// Replaces the whole file. Binary mode matters for the library, whose directory holds byte
// offsets, and for the \r\n line ends that the replacements search for.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Works on its own copy and changes the first match only. A text that is not found fails the test
// and is named, since verify would otherwise run on a file without the intended change.
std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

using VerifyOnDemo = DemoGame;

TEST_F(VerifyOnDemo, PassesOnTheCleanFolder) {
    const auto r = Run({"verify"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Has(r.out, "No problem found.")) << r.out;
    EXPECT_TRUE(Has(r.out, "directory sorted, offsets and sizes in range")) << r.out;
    EXPECT_TRUE(Has(r.out, "rows of 21 fields, each with an ID")) << r.out;
    EXPECT_TRUE(Has(r.out, "blocks balanced")) << r.out;
    // The entry whose facility is missing is worth a note, not a failure.
    EXPECT_TRUE(Has(r.out, "note     catalogue and layer: ")) << r.out;
    const auto json = Run({"verify", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_TRUE(Has(json.out, "\"problems\":0,\"findings\":[{\"kind\":\"ok\",\"check\":\"tile library\""))
        << json.out;
}

TEST_F(VerifyOnDemo, FindsEachPlantedFault) {
    const std::string library = ReadFile(files_.Library());
    const std::string index = ReadFile(files_.Index());
    const std::string list = ReadFile(files_.QcList());
    // The number of directory entries is a little-endian 32-bit value at offset 12. The entries
    // start at offset 24 and take 32 bytes each, so entry i begins at 24 + 32 * i; with 12 entries
    // the last one begins at 24 + 352 = 376.
    const std::uint32_t entries = layer::platform::LoadU32LE(
        reinterpret_cast<const unsigned char*>(library.data()) + 12);
    ASSERT_GE(entries, 2u);

    std::string unsorted = library;  // the first two directory entries swapped
    std::swap_ranges(unsorted.begin() + 24, unsorted.begin() + 56, unsorted.begin() + 56);
    std::string pastEnd = library;  // the last entry's data beyond the end of the file
    // The first four bytes of an entry hold the offset of its data. File size plus 64 lies past
    // the end whatever length the entry states.
    unsigned char* last = reinterpret_cast<unsigned char*>(pastEnd.data()) + 24 + 32 * (entries - 1);
    layer::platform::StoreU32LE(last, static_cast<std::uint32_t>(library.size() + 64));
    std::string shared = library;  // the second entry points at the first one's data
    // Bytes 24 to 35, from the first entry, go over bytes 56 to 67 of the second, whose other 20
    // bytes stay as they are.
    std::copy_n(shared.begin() + 24, 12, shared.begin() + 56);

    // A case holds a label for failure messages, the file, its complete damaged content and a
    // piece of the expected finding. Taking one of eight commas out of an index row leaves 20
    // fields, while replacing ",DEMO_CORMEVAL," by two commas keeps the 21 and only empties the
    // ID.
    struct Case {
        const char* fault;
        fs::path file;
        std::string bytes;
        const char* finding;
    } cases[] = {
        {"unsorted directory", files_.Library(), unsorted, "the directory is not sorted: entry 1 ("},
        {"offset past the end", files_.Library(), pastEnd, "lie outside the data area"},
        {"entries sharing data", files_.Library(), shared, ") share data bytes"},
        {"20-field index row", files_.Index(), ReplaceOnce(index, ",,,,,,,,no", ",,,,,,,no"),
         "line 2 has 20 fields, not 21"},
        {"row without an ID", files_.Index(), ReplaceOnce(index, ",DEMO_CORMEVAL,", ",,"),
         "has an empty ID (field 9)"},
        {"unclosed country block", files_.QcList(), ReplaceOnce(list, "\t</Country>\r\n", ""),
         "the country block \"England\" opened at line 3 is not closed before the next country"},
        {"missing end of the list", files_.QcList(), ReplaceOnce(list, "</Locations>", ""),
         "has no </Locations> line"},
        {"a city end that is missing", files_.QcList(), ReplaceOnce(list, "\t\t</City>\r\n", ""),
         "is not well-formed XML, so no airbase can be added or removed: line "},
    };
    for (const Case& c : cases) {
        // Each case starts from the intact file and puts it back at the end, so a finding belongs
        // to this one fault. The findings go to the standard output; the error output carries a
        // single summary line.
        const auto before = ReadFile(c.file);
        WriteFile(c.file, c.bytes);
        const auto r = Run({"verify"});
        EXPECT_EQ(r.status, 1) << c.fault << "\n" << r.out;
        EXPECT_TRUE(Has(r.out, c.finding)) << c.fault << "\n" << r.out;
        EXPECT_TRUE(Has(r.err, ": verify found ")) << r.err;
        EXPECT_EQ(r.ErrorLines(), 1) << r.err;
        WriteFile(c.file, before);
    }
}

// A catalogue entry off the globe is reported with its field.
TEST_F(VerifyOnDemo, ReportsCatalogueEntriesOffTheGlobe) {
    // Latitude 91 is one degree past the limit and the longitude is far beyond its own. Both are
    // expected for the one entry, so the check must not stop at the first bad field.
    std::ofstream(game_ / "Quarvel" / "far.cfg")
        << "[quarvel]\nVersion=1.0\n[scenery.0]\nTitle=Far Field\nID=QV_FAR\n"
           "Facility=airbase_single_1\nLatitude=91\nLongitude=1e20\n";
    const auto r = Run({"verify"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r.out, "ID QV_FAR (\"Far Field\", far.cfg): its Latitude 91 lies outside -90..90"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "its Longitude 1e+20 lies outside -180..180")) << r.out;
}

// Elements that share a line are as good as elements on lines of their own.
TEST_F(VerifyOnDemo, AcceptsAListWhoseElementsShareLines) {
    const std::string list = ReadFile(files_.QcList());
    // Only the line break and the tab between the two end tags go. The nesting is unchanged, so
    // verify must not depend on one element per line.
    WriteFile(files_.QcList(), ReplaceOnce(list, "\t\t</City>\r\n\t</Country>", "\t\t</City></Country>"));
    const auto r = Run({"verify"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "blocks balanced")) << r.out;
}

TEST_F(VerifyOnDemo, NamesTheEntriesTheWindowsListCannotTake) {
    std::string big = "[quarvel]\r\nVersion=1.0\r\n";
    // Exactly 2048 entries fill the window's list, so the demo's own entries are the ones over the
    // limit.
    for (int n = 0; n < 2048; ++n)
        big += "[scenery." + std::to_string(n) + "]\r\nTitle=Big " + std::to_string(n) +
               "\r\nID=BIG_" + std::to_string(n) + "\r\n";
    WriteFile(game_ / "Quarvel" / "0Big.cfg", big);  // read first: the demo's entries are left out
    const auto r = Run({"verify"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r.out, " entries left out, the window's list holds 2048")) << r.out;
}

TEST_F(VerifyOnDemo, FindsBrokenRecordsReadOnlyFilesDisagreementsAndStrayCopies) {
    const std::string index = ReadFile(files_.Index());
    // Havenby's row gone: the layer index and the tile library disagree.
    std::string withoutRow;
    std::size_t at = index.find("QV_HAVENBY");
    // The row runs from its first character to just past its newline, so no blank line is left
    // behind. The backward search finds the end of the previous line; if there were none, npos + 1
    // would wrap to 0, the start of the text.
    const std::size_t start = index.rfind('\n', at) + 1, end = index.find('\n', at) + 1;
    withoutRow = index.substr(0, start) + index.substr(end);
    WriteFile(files_.Index(), withoutRow);
    auto r = Run({"verify"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "ID QV_HAVENBY (\"Havenby Fighter Station\", Channel Coast Fields.cfg): "
                           "the tile library holds its facility record, but the layer index has "
                           "no row of it"))
        << r.out;
    WriteFile(files_.Index(), index);

    // A facility record whose ID length runs past its tile.
    const std::string library = ReadFile(files_.Library());
    const std::size_t name = library.find("airbase_grass_1");
    ASSERT_NE(name, std::string::npos);
    std::string broken = library;
    // The name has 15 characters, so name + 15 is the byte right after it. 0x7f is 127, the length
    // that the message reports.
    broken[name + 15] = '\x7f';  // the low byte of the ID length after the name
    WriteFile(files_.Library(), broken);
    r = Run({"verify"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "has an ID of 127 bytes that does not fit")) << r.out;
    WriteFile(files_.Library(), library);

    // Read-only marks and stray copies.
    fs::permissions(files_.QcList(), fs::perms::owner_write | fs::perms::group_write |
                                         fs::perms::others_write, fs::perm_options::remove);
    // Two of these are strays in spite of their letter case: GSL.LIB in a global_layer folder one
    // level too deep, and QCLOCATIONS.xml inside global_layer. QCLocations.XML.txt is not, because
    // the whole file name has to match.
    fs::create_directories(game_ / "Old" / "global_layer");
    WriteFile(game_ / "Old" / "global_layer" / "GSL.LIB", "copy");
    WriteFile(game_ / "QCLocations.XML.txt", "not a copy");
    WriteFile(game_ / "global_layer" / "QCLOCATIONS.xml", "in the wrong folder");
    r = Run({"verify"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, files_.QcList().string() + " is marked read-only")) << r.out;
    EXPECT_TRUE(Has(r.out, (game_ / "Old" / "global_layer" / "GSL.LIB").string() +
                               " is a stray copy")) << r.out;
    EXPECT_TRUE(Has(r.out, (game_ / "global_layer" / "QCLOCATIONS.xml").string() +
                               " is a stray copy")) << r.out;
    EXPECT_FALSE(Has(r.out, "QCLocations.XML.txt")) << r.out;
}

TEST_F(VerifyOnDemo, ShowsTenProblemsOfAFileAndCountsTheRest) {
    std::string library = ReadFile(files_.Library());
    const std::uint32_t entries = layer::platform::LoadU32LE(
        reinterpret_cast<const unsigned char*>(library.data()) + 12);
    // The expected figures hold for 12 entries only. The loop swaps entry i with entry 11 - i for
    // i from 0 to 5, which leaves 11 entries out of order: ten are listed and the last is covered
    // by the line "and 1 more".
    ASSERT_EQ(entries, 12u);
    // The directory in reverse: every entry after the first is out of order.
    for (std::uint32_t i = 0; i < entries / 2; ++i)
        std::swap_ranges(library.begin() + 24 + 32 * i, library.begin() + 56 + 32 * i,
                         library.begin() + 24 + 32 * (entries - 1 - i));
    WriteFile(files_.Library(), library);
    const auto r = Run({"verify"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.out, "tile library: " + files_.Library().string() +
                               ": and 1 more problem like these\n"))
        << r.out;
    // The total includes the problem that was not listed: 10 + 1 = 11.
    EXPECT_TRUE(Has(r.out, "11 problems found.")) << r.out;
}

TEST(StrayCopies, MatchNamesAndPlacesWithoutRegardToCase) {
    testing_support::TempDir dir;
    // The first three files are in their proper places whatever the case of their names. On a file
    // system that ignores case the three spellings of global_layer are one folder, and the
    // expected result is the same.
    dir.Write("game/QCLOCATIONS.XML", "");
    dir.Write("game/Global_Layer/GSL.lib", "");
    dir.Write("game/GLOBAL_LAYER/global_layer.CSV", "");
    dir.Write("game/global_layer/backup/gsl.lib", "");
    dir.Write("game/missions/qclocations.xml", "");
    fs::create_directories(dir.path() / "elsewhere");
    dir.Write("elsewhere/gsl.lib", "");
    // The linked folder holds a gsl.lib too, but only two strays are expected, so the search must
    // not follow links to folders. Following them could lead out of the game folder or round in a
    // circle.
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "game" / "linked");
    const auto strays = cli::FindStrayLayerFiles(dir.path() / "game");
    ASSERT_EQ(strays.size(), 2u);
    EXPECT_EQ(strays[0], dir.path() / "game" / "global_layer" / "backup" / "gsl.lib");
    EXPECT_EQ(strays[1], dir.path() / "game" / "missions" / "qclocations.xml");
}

}  // namespace

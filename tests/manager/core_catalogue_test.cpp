// The catalogue: profile-file rules, the reading of catalogue files into the
// entry table, and the order in which files are read.
#include <gtest/gtest.h>

#include <fstream>

#include "core/catalogue.h"
#include "core/profile_file.h"
#include "core/refresh.h"
#include "support/temp_dir.h"

namespace {

using quarvel::CatalogueOptions;
using quarvel::EntryTable;
using quarvel::ProfileFile;
using testing_support::TempDir;

// Section and key names match in any letter case, and Get returns its third argument only when the
// key is absent. A key with nothing after the equals sign gives an empty string instead, so
// callers can tell the two apart.
TEST(ProfileFile, FollowsTheProfileRules) {
    ProfileFile f;
    // The lines mix CRLF and plain LF endings on purpose: both must end a value, or a stray
    // carriage return would stay at the end of it.
    f.Parse(
        "[Quarvel]\r\n"
        "  Version = 1.0  \r\n"
        "version=2.0\r\n"                 // a repeated key: the first counts
        "Copyright=\"Quoted text\"\r\n"   // one pair of quotes removed
        "Single='a'\n"
        "Double=\"\"x\"\"\n"              // only one pair
        "Uneven=\"abc'\n"
        "Empty=\n"
        "Eq=a=b\n"
        "[scenery.0]\n"
        "ID=AB12\n"
        "[SCENERY.0]\n"                   // a repeated section adds nothing
        "ID=other\n"
        "Title=ignored\n"
        "[scenery.1]\n"
        "Long=" + std::string(1100, 'x') + "\n");
    // A value is everything after the first equals sign, so "Eq=a=b" gives "a=b". "title" stands
    // only in the second [SCENERY.0], so it counts as absent: a repeated section is ignored whole,
    // not merged. The value of 1100 letters comes back cut to 1023.
    struct Case {
        const char* section;
        const char* key;
        // An owned string, because std::string(1023, 'x') below is a temporary and a plain pointer
        // into it would dangle once the array is built.
        std::string expected;
    } cases[] = {
        {"quarvel", "VERSION", "1.0"},   {"QUARVEL", "copyright", "Quoted text"},
        {"quarvel", "single", "a"},      {"quarvel", "double", "\"x\""},
        {"quarvel", "uneven", "\"abc'"}, {"quarvel", "empty", ""},
        {"quarvel", "eq", "a=b"},        {"scenery.0", "id", "AB12"},
        {"scenery.0", "title", "<none>"}, {"scenery.1", "long", std::string(1023, 'x')},
        {"missing", "id", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.Get(c.section, c.key, "<none>"), c.expected) << c.section << "/" << c.key;
}

// Googletest builds a new fixture for each test, so every test starts with its own folder and an
// empty table. Within one test the table keeps its rows from one Load to the next.
class CatalogueTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        return dir.Write("Quarvel/" + name, text);
    }
    // Reads one file directly, without the folder listing, so neither the reading order nor the
    // search for the folder plays a part. The name is passed twice: in the path, and as the file
    // name the rows record.
    bool Load(const std::string& name, const CatalogueOptions& options = {}) {
        return quarvel::LoadCatalogueFile(dir.path() / "Quarvel" / name, name, options, table);
    }
    EntryTable table;
};

std::string Head(const std::string& version = "1.0", const std::string& copyright = "Team") {
    return "[quarvel]\nVersion=" + version + "\nCopyright=" + copyright + "\n\n";
}

// The extra lines must end with their own newline, because the next section is appended straight
// after them.
std::string Section(int n, const std::string& id, const std::string& extra = "") {
    return "[scenery." + std::to_string(n) + "]\nID=" + id + "\n" + extra;
}

TEST_F(CatalogueTest, ReadsEntriesWithDefaultsAndConversions) {
    // Version 0.1 is low but not zero, so the file is still read. Numbers are taken from the start
    // of the text and the rest is dropped: "-3x" gives -3 and " -2.5abc" gives -2.5, while "none"
    // has no number and gives 0.
    Write("a.cfg", Head("0.1") + Section(0, "AB12",
                                          "Title=Example Field\nCountry=France\nTown=Paris\n"
                                          "Name=Example\nFacility=airbase_single_2\n"
                                          "GlobalLayer=0\nQCLocations=-3x\nTheatre=Pacific\n"
                                          "Latitude=49.0097\nLongitude= -2.5abc\n"
                                          "Elevation=none\nHeading=90\n") +
                       Section(5, "None") +            // "None" is a real ID
                       Section(7, "none", "Title=x\n"));  // "none" marks no entry
    ASSERT_TRUE(Load("a.cfg"));
    // Three sections give two rows: the gap between 0, 5 and 7 does no harm, and only the
    // lower-case "none" drops its section. The check is an ASSERT because Row(1) below needs a
    // second row.
    ASSERT_EQ(table.Count(), 2u);
    const auto& e = table.Row(0);
    EXPECT_EQ(e.fileName, "a.cfg");
    EXPECT_EQ(e.copyright, "Team");
    EXPECT_EQ(e.title, "Example Field");
    EXPECT_EQ(e.facility, "airbase_single_2");
    EXPECT_EQ(e.globalLayer, 0);
    EXPECT_EQ(e.quickCombat, -3);
    EXPECT_EQ(e.theatre, "Pacific");
    EXPECT_DOUBLE_EQ(e.latitude, 49.0097);
    EXPECT_DOUBLE_EQ(e.longitude, -2.5);
    EXPECT_DOUBLE_EQ(e.elevationFeet, 0.0);
    EXPECT_DOUBLE_EQ(e.heading, 90.0);
    // This section holds nothing but an ID, so every other field checked here shows the default
    // for a missing key.
    const auto& d = table.Row(1);
    EXPECT_EQ(d.id, "None");
    EXPECT_EQ(d.title, "Unknown Scenery");
    EXPECT_EQ(d.name, "Unknown Name");
    EXPECT_EQ(d.facility, "airbase_single_1");
    EXPECT_EQ(d.country, "");
    EXPECT_EQ(d.globalLayer, 1);
    EXPECT_EQ(d.quickCombat, 1);
    EXPECT_EQ(d.theatre, "CFS3Europe");
    EXPECT_DOUBLE_EQ(d.latitude, 50.0);
}

TEST_F(CatalogueTest, EntriesComeInTheOrderOfTheirSectionNumbersWrittenPlainly) {
    // Only [scenery.0] .. [scenery.2047] as the numbers are written plainly,
    // letter case aside, the first section of a name; wherever they stand in the file.
    Write("a.cfg", Head() + "[scenery.2047]\nID=LAST\n[scenery.05]\nID=ZERO_FIVE\n[SCENERY.3]\nID=THREE\n"
                           "[scenery.2048]\nID=OVER\n[Scenery.1]\nid=ONE\nID=ONE_AGAIN\n[scenery.3]\nID=THREE_AGAIN\n"
                           "[ scenery.0 ]\nID=NOUGHT\n[scenery.+4]\nID=PLUS\n[scenery.-1]\nID=MINUS\n"
                           "[scenery.]\nID=EMPTY\n[scenery.10x]\nID=LETTER\n");
    ASSERT_TRUE(Load("a.cfg"));
    std::vector<std::string> ids;
    for (const auto& e : table.Rows()) ids.push_back(e.id);
    // The rows follow the numbers 0, 1, 3, 2047, though 2047 stands first in the file. Blanks
    // inside the brackets are dropped, so "[ scenery.0 ]" counts, while "05", "+4", "-1", "10x",
    // an empty number and 2048 do not. In section 1 the first of the two IDs wins.
    EXPECT_EQ(ids, (std::vector<std::string>{"NOUGHT", "ONE", "THREE", "LAST"}));
}

TEST_F(CatalogueTest, SkipsFilesByVersionSizeAndCopyright) {
    // The two texts lie on either side of the size limit: sections 0 to 10 make eleven entries,
    // which is too many for a normal read, and 0 to 9 make ten, which still pass.
    std::string eleven, ten;
    for (int n = 0; n <= 10; ++n) eleven += Section(n, "L" + std::to_string(n));
    for (int n = 0; n <= 9; ++n) ten += Section(n, "T" + std::to_string(n));
    Write("noversion.cfg", "[quarvel]\nCopyright=x\n" + Section(0, "A"));
    Write("zero.cfg", Head("0.0") + Section(0, "B"));
    Write("large.cfg", Head() + eleven);
    Write("ten.cfg", Head() + ten);
    Write("zauto.cfg", Head("1.0", "Autogenerated data") + eleven);
    Write("auto.cfg", Head("1.0", "Autogenerated data") + Section(0, "C"));
    const CatalogueOptions normal{false, false}, defaults{false, true};
    struct Case {
        const char* file;
        CatalogueOptions options;
        bool read;
    } cases[] = {
        {"noversion.cfg", normal, false}, {"zero.cfg", normal, false},
        {"large.cfg", normal, false},     {"large.cfg", {true, false}, true},
        {"ten.cfg", normal, true},        {"zauto.cfg", defaults, true},  // never skipped for size
        {"zauto.cfg", normal, false},     {"auto.cfg", normal, false},
        {"auto.cfg", defaults, true},
    };
    for (const Case& c : cases) {
        // Load adds to the table, so without this the rows of an earlier case would satisfy the
        // count below, and IDs shared by large.cfg and zauto.cfg would be taken as duplicates.
        table.Clear();
        EXPECT_EQ(Load(c.file, c.options), c.read) << c.file;
        // The return value and the table must agree: a skipped file leaves no rows behind.
        EXPECT_EQ(table.Count() > 0, c.read) << c.file;
    }
}

TEST_F(CatalogueTest, FirstFileWithAnIdWinsAndTitlesMapToTheFirstRow) {
    // Titles that differ only in case both get a row, because only IDs must be unique. A search by
    // title ignores case and stops at the first, here row 0.
    Write("a.cfg", Head() + Section(0, "X1", "Title=Alpha\n") + Section(1, "X2", "Title=alpha\n"));
    Write("b.cfg", Head() + Section(0, "X1", "Title=Other\n") + Section(3, "x1", "Title=Beta\n"));
    quarvel::ReadCatalogue(quarvel::GamePaths::From(dir.Str(), ""), {}, table);
    ASSERT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.Row(0).title, "Alpha");
    EXPECT_EQ(table.Row(1).title, "alpha");
    EXPECT_EQ(table.Row(2).id, "x1");  // IDs compare with case
    EXPECT_EQ(table.FindEntryByTitle("ALPHA"), 0u);
    EXPECT_EQ(table.FindEntryByTitle("beta"), 2u);
    // An unknown title also gives 0, so a result of 0 alone does not prove that the title was
    // found.
    EXPECT_EQ(table.FindEntryByTitle("nothing"), 0u);
}

TEST_F(CatalogueTest, TableHoldsAtMost2048Rows) {
    std::string all = Head();
    for (int n = 0; n < 2048; ++n) all += Section(n, "A" + std::to_string(n));
    Write("a.cfg", all);
    Write("b.cfg", Head() + Section(0, "B0"));
    Write("c.cfg", Head() + Section(0, "B0") + Section(1, "C1") + Section(2, "A5"));
    // The empty options let the file of 2048 entries through, so the defaults of CatalogueOptions
    // do not apply the size limit that the "normal" options above do.
    const quarvel::CatalogueReport report =
        quarvel::ReadCatalogue(quarvel::GamePaths::From(dir.Str(), ""), {}, table);
    EXPECT_EQ(table.Count(), 2048u);
    EXPECT_FALSE(table.HasId("B0"));
    // The entries left out are counted per file, each ID once; none is lost in silence.
    using LeftOut = std::vector<std::pair<std::string, int>>;
    // B0 is counted under both files, because the count starts afresh for each. In c.cfg only B0
    // and C1 count: A5 already has a row from a.cfg, so it is a duplicate and not an entry lost
    // for want of room.
    EXPECT_EQ(report.leftOut, (LeftOut{{"b.cfg", 1}, {"c.cfg", 2}}));
    EXPECT_EQ(report.Summary(), "3 entries left out, the list holds 2048 (b.cfg 1, c.cfg 2)");
}

TEST_F(CatalogueTest, AByteOrderMarkIsPassedOverAndAnUnreadableFileIsNamed) {
    // These three bytes are the UTF-8 byte order mark. Taken as text they would spoil the first
    // line, "[quarvel]", and the file would be skipped as one without a version.
    Write("bom.cfg", "\xEF\xBB\xBF" + Head() + Section(0, "BOM1"));
    quarvel::CatalogueReport report =
        quarvel::ReadCatalogue(quarvel::GamePaths::From(dir.Str(), ""), {}, table);
    EXPECT_TRUE(table.HasId("BOM1"));
    EXPECT_TRUE(report.Empty());
    // A file that went between the listing and the reading (the tests run as
    // root, whom permission bits do not keep from reading) is named.
    EXPECT_FALSE(quarvel::LoadCatalogueFile(dir.path() / "Quarvel" / "Gone.cfg", "Gone.cfg", {},
                                            table, &report));
    // The loader is called directly because a listing would not contain a file that is gone. It
    // returns false and leaves the name in the report.
    EXPECT_EQ(report.unreadable, std::vector<std::string>{"Gone.cfg"});
    EXPECT_EQ(report.Summary(), "cannot be read: Gone.cfg");
}

TEST_F(CatalogueTest, FilesAreReadInUpperCaseOrderWithTheAutogeneratedCatalogueLast) {
    for (const char* name : {"b.cfg", "_x.CFG", "ZAUTO.CFG", "zz.cfg", "A.cfg", "a.txt", "c.cfgx"})
        Write(name, Head());
    std::filesystem::create_directories(dir.path() / "Quarvel" / "folder.cfg");
    const std::vector<std::string> expected = {"A.cfg", "b.cfg", "zz.cfg", "_x.CFG", "ZAUTO.CFG"};
    EXPECT_EQ(quarvel::ListCatalogueFiles(dir.path() / "Quarvel"), expected);
    EXPECT_TRUE(quarvel::ListCatalogueFiles(dir.path() / "missing").empty());
}

TEST_F(CatalogueTest, CatalogueFolderIsFoundWithoutRegardToCase) {
    // The fixture's Write and Load are fixed to "Quarvel", so the file is placed by hand. The test
    // tells something only where the file system distinguishes letter case.
    dir.Write("QUARVEL/a.cfg", Head() + Section(0, "A"));
    quarvel::ReadCatalogue(quarvel::GamePaths::From(dir.Str(), ""), {}, table);
    EXPECT_EQ(table.Count(), 1u);
}

}  // namespace

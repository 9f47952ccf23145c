/*
 * Runs the layer scan and its helpers against real files in a game folder that each test, or each
 * case of a table, makes afresh. The scan tests lay out a tree, call Scan, then compare both the
 * returned result and the temp.txt it leaves in the game folder, since the two must agree. The
 * remaining tests cover the marker check, the two ways of getting rid of a stray, and the parsing
 * of setting numbers. Trees have to be complete before the call, because a result describes the
 * folder as it was when walked.
 */
#include "trellick/layer_scan.h"
#include "trellick/scan_text.h"

#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using checker_testing::GameFolder;
using checker_testing::ReadFile;
namespace fs = std::filesystem;

// Builds the exact text a result file should have: full paths, each ended by CR LF, the last one
// included. An empty list therefore gives an empty text, not a lone line end.
std::string Lines(const GameFolder& game, const std::vector<std::string>& relatives) {
    std::string text;
    for (const auto& r : relatives) text += (game / r).string() + "\r\n";
    return text;
}

// Copies the paths out of the pointers Problems() returns, so that a whole list, order included,
// can be compared at once.
std::vector<std::string> ProblemLines(const checker::ScanResult& r) {
    std::vector<std::string> lines;
    for (const auto* f : r.Problems()) lines.push_back(f->path.string());
    return lines;
}

// The tree mixes matches with near misses. A name has to match as a whole, so gsl.lib.ba0 and
// my_gsl.lib stay out, while a file inside the folder gsl.lib.d is judged by its own name alone.
TEST(LayerScan, ResultFileHoldsFullPathsGroupedByNameInWalkOrder) {
    GameFolder game;
    game.WriteExpected();
    game.Write("gsl.lib", "stray at the top");
    game.Write("Zeta/gsl.lib", "z");
    game.Write("addons/b/QCLocations.XML", "b");
    game.Write("addons/a/GSL.LIB", "a");
    game.Write("addons/a/gsl.lib.ba0", "moved aside earlier");
    game.Write("addons/a/my_gsl.lib", "other name");
    game.Write("gsl.lib.d/global_layer.csv", "in an oddly named folder");
    fs::create_directories(game / "addons/global_layer.csv");  // a folder is no file

    const checker::ScanResult r = checker::Scan(game.path());
    ASSERT_TRUE(r.ok) << r.error;

    // Files of a folder before its subfolders; names ordered without regard to case.
    const std::string expected = Lines(game, {"qclocations.xml", "addons/b/QCLocations.XML",
                                              "gsl.lib", "addons/a/GSL.LIB",
                                              "global_layer/gsl.lib", "Zeta/gsl.lib",
                                              "global_layer/global_layer.csv",
                                              "gsl.lib.d/global_layer.csv"});
    EXPECT_EQ(ReadFile(game / "temp.txt"), expected);
    // Two qclocations.xml, four gsl.lib and two global_layer.csv make eight.
    ASSERT_EQ(r.found.size(), 8u);
    EXPECT_EQ(r.found[1].line, (game / "addons/b/QCLocations.XML").string());
    EXPECT_TRUE(r.Duplicated());
    // Eight found less the three at their expected places leaves five problems, in the same order
    // as the result file.
    EXPECT_EQ(ProblemLines(r),
              (std::vector<std::string>{(game / "addons/b/QCLocations.XML").string(),
                                        (game / "gsl.lib").string(),
                                        (game / "addons/a/GSL.LIB").string(),
                                        (game / "Zeta/gsl.lib").string(),
                                        (game / "gsl.lib.d/global_layer.csv").string()}));
}

// Four copies exceed the three expected files, so the result counts as duplicated, yet each sits
// at an expected path when case is ignored. Duplicated() can thus be true while Problems() is
// empty, and callers must not take one for the other.
TEST(LayerScan, ExpectedPathsMatchWithoutRegardToCase) {
    GameFolder game;
    game.Write("QCLocations.xml", "qc");
    game.Write("Global_Layer/GSL.lib", "lib");
    game.Write("global_layer/Global_Layer.CSV", "csv");
    // Needs a file system that tells case apart; elsewhere this write would land on the
    // Global_Layer/GSL.lib above and only three files would be found.
    game.Write("global_layer/gsl.lib", "second copy differing in case only");

    const checker::ScanResult r = checker::Scan(game.path());
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.found.size(), 4u);
    for (const auto& f : r.found) EXPECT_TRUE(f.expected) << f.line;
    EXPECT_TRUE(r.Duplicated());
    EXPECT_TRUE(r.Problems().empty());
}

// Duplication goes by the number of lines, not by where the files lie. With three lines Problems()
// stays empty even though one entry is marked as not expected.
TEST(LayerScan, ThreeLinesAreNoProblemEvenWhenOneIsAStray) {
    GameFolder game;
    game.Write("qclocations.xml", "qc");
    game.Write("global_layer/gsl.lib", "lib");
    game.Write("addon/global_layer.csv", "stray; the expected one is missing");

    const checker::ScanResult r = checker::Scan(game.path());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.found.size(), 3u);
    // The groups come in the order qclocations.xml, gsl.lib, global_layer.csv, so index 2 is the
    // stray.
    EXPECT_FALSE(r.found[2].expected);
    EXPECT_FALSE(r.Duplicated());
    EXPECT_TRUE(r.Problems().empty());
}

// Finding nothing is still a success, and the result file is written all the same.
TEST(LayerScan, EmptyFolderGivesEmptyResultFile) {
    GameFolder game;
    const checker::ScanResult r = checker::Scan(game.path());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.found.empty());
    ASSERT_TRUE(fs::exists(game / "temp.txt"));
    EXPECT_EQ(ReadFile(game / "temp.txt"), "");
}

TEST(LayerScan, ResultFileIsReplacedNotAppendedTo) {
    GameFolder game;
    game.WriteExpected();
    // Leftover content shows that the first scan truncates the file; the second scan below shows
    // the same for the scan's own output.
    game.Write("temp.txt", "old line\r\n");
    const std::string once = Lines(game, {"qclocations.xml", "global_layer/gsl.lib",
                                          "global_layer/global_layer.csv"});
    ASSERT_TRUE(checker::Scan(game.path()).ok);
    EXPECT_EQ(ReadFile(game / "temp.txt"), once);
    ASSERT_TRUE(checker::Scan(game.path()).ok);
    EXPECT_EQ(ReadFile(game / "temp.txt"), once);
}

// Entering linked folders would list files from outside the game and could follow the loop round
// again. Links to files do count, so the result has four lines: the three expected files and
// addon/gsl.lib.
TEST(LayerScan, SymlinkedFoldersAreNotEntered) {
    GameFolder game;
    game.WriteExpected();
    // Outside the game folder, and a loop back into it.
    fs::create_directories(game.root() / "elsewhere");
    std::ofstream(game.root() / "elsewhere/gsl.lib") << "outside";
    fs::create_directory_symlink(game.root() / "elsewhere", game / "linked");
    fs::create_directory_symlink(game.path(), game / "global_layer/loop");
    // A link to a file is a file of that name: the game would read it.
    fs::create_directories(game / "addon");
    fs::create_symlink(game / "global_layer/gsl.lib", game / "addon/gsl.lib");

    const checker::ScanResult r = checker::Scan(game.path());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(ReadFile(game / "temp.txt"),
              Lines(game, {"qclocations.xml", "addon/gsl.lib", "global_layer/gsl.lib",
                           "global_layer/global_layer.csv"}));
}

TEST(LayerScan, ResultFileThatCannotBeWrittenIsReported) {
    GameFolder game;
    game.WriteExpected();
    // Writing a file below temp.txt makes temp.txt itself a folder, which cannot be opened for
    // writing.
    game.Write("temp.txt/keep", "a folder in the way");

    const checker::ScanResult r = checker::Scan(game.path());
    EXPECT_FALSE(r.ok);
    // The three expected files are there, but a failed scan hands back no partial list.
    EXPECT_TRUE(r.found.empty());
    EXPECT_TRUE(r.error.starts_with("Cannot open file \"" + checker::PathText(game / "temp.txt") + "\"."))
        << r.error;
    EXPECT_EQ(ReadFile(game / "temp.txt/keep"), "a folder in the way");
}

TEST(LayerScan, MarkerIsFoundWithoutRegardToCase) {
    struct Case {
        const char* name;
        bool asFolder;
        bool present;
    };
    for (const Case& c : {Case{"common.dll", false, true}, Case{"COMMON.DLL", false, true},
                          Case{"Common.Dll", false, true}, Case{"common.dl", false, false},
                          Case{"common.dll", true, false}}) {
        // Passing false gives a folder without the marker, so the case's own entry is the only
        // candidate.
        GameFolder game(false);
        if (c.asFolder) {
            fs::create_directories(game / c.name);
        } else {
            game.Write(c.name, "MZ");
        }
        EXPECT_EQ(checker::MarkerPresent(game.path()), c.present) << c.name;
    }
    GameFolder empty(false);
    EXPECT_FALSE(checker::MarkerPresent(empty.path()));
    // A folder that does not exist answers false like one without the marker.
    EXPECT_FALSE(checker::MarkerPresent(empty / "missing"));
}

// The suffixes run from .ba0 to .ba9. With nine taken the file becomes gsl.lib.ba9; with all ten
// taken the move is refused and the file keeps its name and content.
TEST(LayerScan, MoveAsideTakesTheFirstFreeNumberAndNeverReplaces) {
    struct Case {
        int taken;      // .ba0 .. .ba<taken-1> exist already
        bool moved;
    };
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{9, true}, Case{10, false}}) {
        GameFolder game;
        const fs::path file = game.Write("addon/gsl.lib", "stray");
        for (int n = 0; n < c.taken; ++n) {
            game.Write("addon/gsl.lib.ba" + std::to_string(n), "taken " + std::to_string(n));
        }
        EXPECT_EQ(checker::MoveAside(file), c.moved) << c.taken;
        // Earlier copies must keep their own text whether or not the move succeeded.
        for (int n = 0; n < c.taken; ++n) {
            EXPECT_EQ(ReadFile(game / ("addon/gsl.lib.ba" + std::to_string(n))),
                      "taken " + std::to_string(n));
        }
        if (c.moved) {
            EXPECT_FALSE(fs::exists(file));
            EXPECT_EQ(ReadFile(game / ("addon/gsl.lib.ba" + std::to_string(c.taken))), "stray");
        } else {
            EXPECT_EQ(ReadFile(file), "stray");
        }
    }
}

TEST(LayerScan, MoveWithoutReplacingRefusesAnyExistingName) {
    GameFolder game;
    const fs::path from = game.Write("a", "from");
    const fs::path file = game.Write("b", "to");
    // The link's target does not exist, so fs::exists would call this name free. The refusal below
    // holds only if the link itself counts as taking the name.
    fs::create_symlink(game / "nowhere", game / "dangling");
    EXPECT_FALSE(checker::MoveWithoutReplacing(from, file));
    EXPECT_FALSE(checker::MoveWithoutReplacing(from, game / "dangling"));
    EXPECT_EQ(ReadFile(from), "from");
    EXPECT_EQ(ReadFile(file), "to");
    EXPECT_TRUE(fs::is_symlink(game / "dangling"));
    // The successful move comes last because it uses up the source that both refusals need.
    EXPECT_TRUE(checker::MoveWithoutReplacing(from, game / "c"));
    EXPECT_EQ(ReadFile(game / "c"), "from");
    EXPECT_FALSE(fs::exists(from));
}

TEST(LayerScan, DeleteRemovesFilesAndLinksButNoFolder) {
    GameFolder game;
    const fs::path file = game.Write("x/gsl.lib", "stray");
    // This folder is empty, so a plain fs::remove would delete it; the refusal has to come from a
    // check of what the path is.
    fs::create_directories(game / "y/gsl.lib");
    const fs::path target = game.Write("target", "kept");
    fs::create_symlink(target, game / "link");
    EXPECT_TRUE(checker::DeleteProblemFile(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(checker::DeleteProblemFile(game / "y/gsl.lib"));
    EXPECT_TRUE(fs::is_directory(game / "y/gsl.lib"));
    // Deleting a link takes away the link alone and leaves the file it points to.
    EXPECT_TRUE(checker::DeleteProblemFile(game / "link"));
    EXPECT_EQ(ReadFile(target), "kept");
    EXPECT_FALSE(checker::DeleteProblemFile(game / "missing"));
}

// The second argument, 99 here, comes back for any text that is not a number from end to end, so
// spaces, trailing letters and a bare sign or prefix all give it. Hex covers the full 32 bits and
// wraps into the signed range: 0xFFFFFFFF reads as -1, while 0x100000000 is one bit too long and
// falls back. A sign is accepted before decimal digits but not after 0x.
TEST(LayerScan, SettingNumbersReadDecimalOrHexAfter0x) {
    struct Case {
        const char* text;
        int value;
    };
    for (const Case& c : {Case{"123", 123}, Case{"-5", -5}, Case{"+7", 7}, Case{"0", 0},
                          Case{"0x10", 16}, Case{"0X1f", 31}, Case{"0xFFFFFFFF", -1},
                          Case{"0x", 99}, Case{"0x1g", 99}, Case{"0x-1", 99}, Case{"", 99},
                          Case{"abc", 99}, Case{"12px", 99}, Case{" 12", 99}, Case{"1.5", 99},
                          Case{"99999999999", 99}, Case{"0x100000000", 99}, Case{"-", 99}}) {
        EXPECT_EQ(checker::ParseSettingNumber(QString::fromLatin1(c.text), 99), c.value)
            << '"' << c.text << '"';
    }
}

}  // namespace

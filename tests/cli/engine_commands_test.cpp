// The engine functions as commands, --help on every command, and wrong usage.
#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>

#include "cli_runner.h"
#include "command_line/catalogue_view.h"
#include "command_line/commands.h"
#include "command_line/output.h"
#include "core/default_harvest.h"

namespace {

namespace fs = std::filesystem;
using cli_test::DemoGame;
using cli_test::Has;
using cli_test::RunCli;
using testing_support::ReadFile;

TEST(Help, EveryCommandNamesItsArgumentsInOrder) {
    std::vector<cli::CommandSpec> all = cli::GameFolderCommands();
    for (auto& c : cli::EngineCommands()) all.push_back(std::move(c));
    // A command added to either list changes this sum, so the number has to be updated with it.
    EXPECT_EQ(all.size(), 10u + 32u);  // one command per exported engine function
    for (const cli::CommandSpec& c : all) {
        for (const char* help : {"--help", "-h"}) {
            const auto r = RunCli({c.name, help});
            EXPECT_EQ(r.status, 0) << c.name;
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(r.out.rfind("Usage: cfs3-layer " + c.name, 0), 0u) << r.out;
            std::size_t at = 0;
            for (const cli::ArgumentSpec& a : c.arguments) {
                // The search goes on from the previous hit, so an argument listed too early is not
                // found. The two spaces tie the match to an indented row, as the synopsis puts one
                // space between names. A missing name leaves npos, and the rest then fail too.
                const std::size_t found = r.out.find("  " + a.name, at);
                EXPECT_NE(found, std::string::npos) << c.name << " " << a.name;
                at = found;
            }
        }
        EXPECT_EQ(RunCli({"help", c.name}).status, 0);
    }
    const auto top = RunCli({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_TRUE(Has(top.out, "  add-csv ")) << top.out;
    // The engine's own argument orders show in the synopsis.
    const auto merge = RunCli({"merge-gobs", "--help"});
    EXPECT_TRUE(Has(merge.out, "Usage: cfs3-layer merge-gobs OUT_GOB_FILE GOB_FILE1 GOB_FILE2\n"));
    EXPECT_TRUE(Has(merge.out, "(GSL_Merge_Gobs)"));
}

TEST(Usage, WrongCommandLinesExitWithTwoAndOneLine) {
    // The rows cover a missing or unknown command, unknown options, two that exclude each other,
    // too many or too few arguments, an option without its value and a switch given one. The
    // add-csv rows have a word for the latitude and a fraction where a whole number is wanted. The
    // --game-folder row is complete otherwise, so it is that option which create-empty-gob
    // refuses.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"status", "--frob"},
        {"status", "-x"},
        {"list", "--installed", "--not-installed"},
        {"list", "one", "two"},
        {"install"},
        {"install", "--game-folder"},
        {"install", "--dry-run=yes", "X"},
        {"get-gob", "a.gob", "gsl.lib"},
        {"add-csv", "i.csv", "f", "c", "t", "n", "id", "north", "1", "2", "3"},
        {"add-csv", "i.csv", "f", "c", "t", "n", "id", "1", "1", "2.5", "3"},
        {"create-empty-gob", "a.gob", "b.gob", "c.gob"},
        {"--game-folder", "/tmp", "create-empty-gob", "a.gob", "b.gob"},
        {"help", "frobnicate"},
    };
    for (const auto& args : cases) {
        const auto r = RunCli(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]) << " " << r.err;
        // The empty command line also ends with 2, but is not held to a single line.
        if (!args.empty()) EXPECT_EQ(r.ErrorLines(), 1) << r.err;
        EXPECT_TRUE(Has(r.err, "cfs3-layer")) << r.err;
    }
}

using EngineOnDemo = DemoGame;

// The engine's result and the exit status run opposite ways: a returned 1 becomes status 0, a
// returned 0 becomes status 1. Status 2 is for refused arguments.
TEST_F(EngineOnDemo, ResultsBecomeExitStatusesAndOneLine) {
    const std::string lib = (game_ / "global_layer" / "gsl.lib").string();
    const std::string tmp = dir_.Str("tmp");
    const std::string gob = dir_.Str("empty.gob");

    auto r = RunCli({"create-empty-gob", "2a5f3.gob", gob});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "create-empty-gob: the gob file was written (GSL_Create_Empty_Gob returned 1)\n");
    EXPECT_EQ(fs::file_size(gob), 114u);

    r = RunCli({"get-gob", "nothere.gob", lib, dir_.Str("out.gob")});
    EXPECT_EQ(r.status, 1);
    // The reason is the one the call met: the gob it did not find.
    EXPECT_EQ(r.err, "cfs3-layer: " + lib +
                         ": holds no gob named nothere.gob (letter case counts) (GSL_GetGob returned 0)\n");

    r = RunCli({"merge", dir_.Str("missing.lib"), lib});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "missing.lib: cannot be opened (GSL_Merge returned 0)")) << r.err;

    // Any count read from bytes of 0x7f is huge, so the directory it describes cannot fit in a
    // file of thirty bytes.
    std::ofstream(dir_.path() / "bad.lib", std::ios::binary) << std::string(30, '\x7f');
    r = RunCli({"add-gob", gob, dir_.Str("bad.lib")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "bad.lib: its directory runs past the end of the file (GSL_AddGob returned 0)"))
        << r.err;

    r = RunCli({"split-list", dir_.Str("no-list.txt"), lib});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "no-list.txt: cannot be opened (GSL_Split_List returned 0)")) << r.err;

    r = RunCli({"get-facility-name", game_.string(), "QV_HAVENBY"});
    EXPECT_EQ(r.status, 0);
    // The bare answer, without the command's name or the returned value that other commands print.
    EXPECT_EQ(r.out, "airbase_medium_1\n");
    r = RunCli({"get-facility-name", game_.string(), "QV_WESTMERE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "gsl.lib: holds no facility record with the ID QV_WESTMERE")) << r.err;

    // A negative number is an argument, not an option.
    const std::string index = (game_ / "global_layer" / "global_layer.csv").string();
    r = RunCli({"add-csv", index, "airbase_single_1", "England", "Westmere", "Westmere Field",
                "QV_WESTMERE", "50.82", "-0.95", "13", "60"});
    EXPECT_EQ(r.status, 0) << r.err;
    // 50.82 is 50 degrees and 49.2 minutes, which is 49 minutes 12 seconds; -0.95 becomes W with
    // 57 minutes. The last two numbers change places: 13 and 60 on the command line are 60 and 13
    // in the row.
    EXPECT_TRUE(Has(ReadFile(index), "N50*49'12.0000,W0*57'0.0000,60.000000,13.000000,Westmere Field,"
                                     "QV_WESTMERE,,,England,Westmere,"))
        << ReadFile(index);
    r = RunCli({"remove-csv", index, "QV_WESTMERE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Has(ReadFile(index), "QV_WESTMERE"));
    // The line says what was done: a row removed, or none there to remove.
    EXPECT_TRUE(Has(r.out, "remove-csv: removed 1 row of the ID from the index")) << r.out;
    // Removing an ID that is not there still succeeds; only the text tells the two outcomes apart.
    r = RunCli({"remove-csv", index, "QV_WESTMERE"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "the index held no row of the ID; nothing removed")) << r.out;

    // Positions off the globe are refused with the argument named; nothing changes.
    const std::string before = ReadFile(index);
    // The remaining arguments are those that succeeded above, so the position alone causes the
    // refusal. The message prints the number as read: 1e20 comes back as 1e+20.
    const struct {
        const char* lat;
        const char* lon;
        const char* said;
    } offGlobe[] = {{"1e20", "-0.95", "LATITUDE 1e+20 lies outside -90..90"},
                    {"91", "-0.95", "LATITUDE 91 lies outside -90..90"},
                    {"50", "-180.5", "LONGITUDE -180.5 lies outside -180..180"}};
    for (const auto& c : offGlobe) {
        r = RunCli({"add-csv", index, "airbase_single_1", "England", "Westmere", "Westmere Field",
                    "QV_WESTMERE", c.lat, c.lon, "13", "60"});
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_TRUE(Has(r.err, c.said)) << r.err;
    }
    // One comparison after the loop is enough, as a row written by any of the three calls would
    // show here.
    EXPECT_EQ(ReadFile(index), before);
}

TEST_F(EngineOnDemo, FacRecordStepsAreCountedAgainstItsSwitches) {
    const std::string record = dir_.Str("record.fac");
    // Thirteen lines, above the minimum of 12 that the last case falls short of.
    std::ofstream(record, std::ios::binary)
        << "England\nWestmere\nWestmere Field\nQV_WESTMERE\n12345.gob\nairbase_single_1\n1\n0\n"
           "50.82\n-0.95\n45\n60\nCFS3Europe\n";
    auto r = RunCli({"add-fac", game_.string(), record});
    EXPECT_EQ(r.status, 0) << r.err;
    // Success is measured by the number of steps this record calls for, 2 to add and 3 to remove,
    // so a result above 1 is no error.
    EXPECT_EQ(r.out, "add-fac: all 2 steps succeeded (GSL_Add_FAC returned 2)\n");
    r = RunCli({"remove-fac", game_.string(), record});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "remove-fac: all 3 steps succeeded (GSL_Remove_FAC returned 3)\n");

    // Without its quick-combat list the install is refused whole: no step, no file changed.
    fs::rename(game_ / "qclocations.xml", dir_.path() / "aside.xml");
    // Read after the add and remove above, so it is the state that the refused install must leave
    // untouched.
    const std::string library = ReadFile(game_ / "global_layer" / "gsl.lib");
    r = RunCli({"add-fac", game_.string(), record});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, ": only 0 of the 2 steps succeeded; run 'cfs3-layer verify' (GSL_Add_FAC returned 0)"))
        << r.err;
    // Before the count, the reason the install met: the list it needs.
    EXPECT_TRUE(Has(r.err, "QV_WESTMERE: the quick-combat list is missing")) << r.err;
    EXPECT_EQ(ReadFile(game_ / "global_layer" / "gsl.lib"), library);

    // Overwrites the same file with two lines, so the record fails on its length before any step
    // is counted.
    std::ofstream(record, std::ios::binary | std::ios::trunc) << "too\nshort\n";
    r = RunCli({"remove-fac", game_.string(), record});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "record.fac: not a FAC record the engine reads (it holds 2 lines, fewer than 12)"))
        << r.err;
}

TEST(Output, JsonStringsAreValidUtf8) {
    EXPECT_EQ(cli::JsonString("plain"), "\"plain\"");
    // Quote and backslash get a backslash, the line feed its short form, and a control character
    // without one the four-digit form.
    EXPECT_EQ(cli::JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
    EXPECT_EQ(cli::JsonString("Z\xc3\xbcrich"), "\"Z\xc3\xbcrich\"");  // UTF-8 stays
    // A lone 0xfc is not valid UTF-8, so it is taken as character U+00FC and written as its two
    // bytes, c3 bc.
    EXPECT_EQ(cli::JsonString("Z\xfcrich"), "\"Z\xc3\xbcrich\"");      // Latin-1 becomes UTF-8
    // These are the first two bytes of a three-byte sequence. With the third missing, each is
    // converted by itself: e2 to c3 a2, and 82 to c2 82.
    EXPECT_EQ(cli::JsonString("\xe2\x82"), "\"\xc3\xa2\xc2\x82\"");    // a cut sequence too
}

TEST(DefaultEntries, CoordinatesOfTheLayerIndexReadBack) {
    struct Case {
        const char* text;
        double degrees;
    } cases[] = {{"N51*30'15.5", 51.504305555555556},
                 {"W0*5'0", -0.083333333333333329},
                 {"S33*56'45.9600", -33.9461},
                 {"E2*32'52.0800", 2.5478},
                 {"N49", 49.0},  // no minutes
                 {"", 0.0},
                 {"w1*0'0", 1.0}};  // only upper-case S and W turn the sign
    // Degrees, minutes and seconds are added and the sign is applied to the sum: 51 + 30/60 +
    // 15.5/3600 is 51.5043, and W0*5'0 is negative although its degrees are zero. The tolerance
    // allows for rounding in the divisions.
    for (const Case& c : cases) EXPECT_NEAR(quarvel::ParseDmsCoordinate(c.text), c.degrees, 1e-9) << c.text;
}

}  // namespace

namespace {

TEST(Progress, ShowsOnATerminalOnlyAfterAMomentAndClearsItsLine) {
    std::ostringstream out, err;
    cli::Console terminal{out, err, true};
    { cli::Ticker quick(terminal, "Quick work"); }
    // This ticker ended at once, before its first output was due, so there was no line to clear
    // either.
    EXPECT_EQ(err.str(), "");
    {
        cli::Ticker slow(terminal, "Merging");
        // Has to outlast the delay before the first output. The ticker must write by itself while
        // this thread sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }
    EXPECT_EQ(err.str().rfind("\r\033[KMerging ", 0), 0u) << err.str();
    // Carriage return and the erase-line sequence, four characters in all. The text is read after
    // the block, when the ticker's destructor has run.
    EXPECT_EQ(err.str().substr(err.str().size() - 4), "\r\033[K");
    std::ostringstream pipeErr;
    // The false marks the error stream as no terminal, so control sequences must not end up in a
    // pipe or file.
    cli::Console pipe{out, pipeErr, false};
    {
        cli::Ticker slow(pipe, "Merging");
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
    }
    EXPECT_EQ(pipeErr.str(), "");
    // Progress goes to the error stream only, so the results on the output stream stay unmixed.
    EXPECT_EQ(out.str(), "");
}

}  // namespace

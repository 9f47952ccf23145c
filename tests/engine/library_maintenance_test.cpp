/*
 * Exercises bulk changes to gob libraries: merging one library into another, taking out the gobs
 * that another one names, and extracting or splitting by a text list. The fixture writes small
 * libraries to a temporary folder, calls the engine's bound functions and reads the target back
 * gob by gob, so results are compared by name and data. Where a target has to stay untouched, its
 * whole bytes are compared instead. The write-failure test first counts the write steps of a good
 * merge, then repeats the merge with a failure at each step.
 */
#include "layer/library_maintenance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "exports_test.h"
#include "layer/tile_library.h"
#include "platform/file.h"
#include "support/game_folder.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace layer {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

using TwoPathFn = int(const char*, const char*);
using ExtractFn = int(const char*, const char*, const char*);

// A short text per gob (name, size and a hash of its data), so that failures print no binary.
std::vector<std::string> Summary(const std::vector<GobSpec>& gobs) {
    std::vector<std::string> out;
    for (const GobSpec& g : gobs)
        out.push_back(g.name + "/" + std::to_string(g.data.size()) + "/" +
                      std::to_string(std::hash<std::string>{}(g.data)));
    return out;
}

class LibraryMaintenance : public ::testing::Test {
protected:
    // Has to stay ahead of the function pointers: members are initialised in declaration order,
    // and their initialisers call Bind on it.
    LoadedEngine engine;
    TwoPathFn* merge = engine.Bind<TwoPathFn>("GSL_Merge");
    TwoPathFn* split = engine.Bind<TwoPathFn>("GSL_Split");
    // Bound by its mangled C++ name, which encodes the two const char* parameters, so a changed
    // signature changes the symbol.
    TwoPathFn* splitList = engine.Bind<TwoPathFn>("_Z14GSL_Split_ListPKcS0_");
    ExtractFn* extractList = engine.Bind<ExtractFn>("GSL_Extract_List");
    TempDir dir;

    std::string Put(const std::string& name, const std::string& bytes) {
        return dir.Write(name, bytes).string();
    }
    // The gobs of a library in directory order.
    std::vector<GobSpec> GobList(const std::string& lib) {
        // Each gob is extracted to the same g.gob and its first 64 bytes are dropped, leaving only
        // the data that the specs hold. An extracted file shorter than 64 bytes makes substr
        // throw.
        std::vector<GobSpec> gobs;
        for (std::uint32_t i = 0, n = ReadEntryCount(lib); i < n; ++i) {
            std::string name = ReadEntryName(i, lib).value_or("?");
            ResultOf(GetGob(name, lib, dir.Str("g.gob")));
            gobs.push_back({name, ReadFile(dir.path() / "g.gob").substr(64)});
        }
        return gobs;
    }
    std::vector<std::string> Gobs(const std::string& lib) { return Summary(GobList(lib)); }
};

TEST_F(LibraryMaintenance, MergeReplacesAndAddsEveryGobOfTheSource) {
    const std::string source = Put("src.lib", Library({{"2a6000.gob", Pattern(40, 1)},
                                                      {"2a6004.gob", Pattern(70, 2)}}));
    const std::string target = Put("dst.lib", Library({{"2a6002.gob", Pattern(30, 3)},
                                                      {"2a6004.gob", Pattern(10, 4)}}));
    // The result counts both gobs of the source: 2a6000.gob is added and 2a6004.gob goes from 10
    // bytes to 70. 2a6002.gob, which only the target has, survives.
    EXPECT_EQ(merge(source.c_str(), target.c_str()), 2);
    EXPECT_EQ(Gobs(target), Summary({{"2a6000.gob", Pattern(40, 1)},
                                                  {"2a6002.gob", Pattern(30, 3)},
                                                  {"2a6004.gob", Pattern(70, 2)}}));
    // Into itself: the same gobs under a sorted directory.
    EXPECT_EQ(merge(target.c_str(), target.c_str()), 3);
    EXPECT_EQ(Gobs(target).size(), 3u);
    EXPECT_EQ(Gobs(target)[2], Summary({{"2a6004.gob", Pattern(70, 2)}})[0]);
    // A source that does not exist gives 0.
    EXPECT_EQ(merge(dir.Str("none.lib").c_str(), target.c_str()), 0);
}

// Ruling: no tile is ever lost. Every write of a merge is made to fail in
// turn: each gob of the target is afterwards the old one or the new one.
TEST_F(LibraryMaintenance, AFailedMergeNeverLosesAGob) {
    const std::string source = Put("src.lib", Library({{"2a6000.gob", Pattern(40, 1)},
                                                      {"2a6004.gob", Pattern(70, 2)}}));
    const std::string original = Library({{"2a6000.gob", Pattern(30, 3)}, {"2a6004.gob", Pattern(10, 4)}});
    const std::string target = Put("dst.lib", original);
    // An undisturbed merge measures how many write steps there are, so the loop below covers
    // failure points 0 to steps - 1.
    long long start = platform::WriteStepsTaken();
    ASSERT_EQ(ResultOf(Merge(source, target)), 2);
    const long long steps = platform::WriteStepsTaken() - start;
    for (long long n = 0; n < steps; ++n) {
        // An earlier round may have changed the target, so each starts from the original. This
        // comes before the failure is armed, which leaves the merge's own steps to be counted.
        Put("dst.lib", original);
        platform::FailWritesAfter(n);
        ResultOf(Merge(source, target));
        // Disarmed before the read-back, because GobList itself writes g.gob through GetGob.
        platform::FailWritesAfter(-1);
        auto gobs = GobList(target);
        ASSERT_EQ(gobs.size(), 2u) << n;
        // The two gobs are judged separately, so one old and one new would pass; a truncated or
        // mixed gob would not.
        EXPECT_TRUE(gobs[0].data == Pattern(30, 3) || gobs[0].data == Pattern(40, 1)) << n;
        EXPECT_TRUE(gobs[1].data == Pattern(10, 4) || gobs[1].data == Pattern(70, 2)) << n;
    }
}

// A merge or a split replaces the target in one rewrite, so one that cannot
// be done reports 0: a target that is missing or malformed stays as it was
// (and a missing one is not made).
TEST_F(LibraryMaintenance, MergeAndSplitIntoATargetThatCannotBeReadGiveZero) {
    const std::string source = Put("src.lib", Library({{"2a6000.gob", Pattern(40, 1)}}));
    // The header announces five entries and a data end at 400, but only five more bytes follow.
    const std::string malformed = Header(5, 400) + "short";
    const std::string bad = Put("bad.lib", malformed);
    for (TwoPathFn* op : {merge, split}) {
        EXPECT_EQ(op(source.c_str(), dir.Str("none.lib").c_str()), 0);
        EXPECT_FALSE(fs::exists(dir.path() / "none.lib"));
        EXPECT_EQ(op(source.c_str(), bad.c_str()), 0);
        EXPECT_BYTES_EQ(ReadFile(bad), malformed);
    }
}

TEST_F(LibraryMaintenance, SplitTakesOutTheGobsTheSourceHolds) {
    const std::string source = Put("src.lib", Library({{"2a6000.gob", "a"}, {"2a6008.gob", "b"}}));
    const std::string original = Library({{"2a6000.gob", Pattern(5, 1)}, {"2a6004.gob", Pattern(5, 2)}});
    const std::string target = Put("dst.lib", original);
    // The result is 2 although only 2a6000.gob leaves the target, which has no 2a6008.gob. Names
    // alone decide: the source's data "a" differs from the data removed.
    EXPECT_EQ(split(source.c_str(), target.c_str()), 2);
    EXPECT_EQ(Gobs(target), Summary({{"2a6004.gob", Pattern(5, 2)}}));
    const std::string other = Put("other.lib", original);
    const std::string none = Put("none.lib", Library({{"ffffff.gob", "x"}}));
    // With no name in common the result is still 1, so a nonzero result does not mean that a gob
    // was removed.
    EXPECT_EQ(split(none.c_str(), other.c_str()), 1);
    EXPECT_BYTES_EQ(ReadFile(other), original);
}

TEST_F(LibraryMaintenance, ListsCountOnlyLinesOfTenCharacters) {
    const std::string source = Put("src.lib", Library({{"2a6000.gob", Pattern(5, 1)},
                                                      {"2a6004.gob", Pattern(6, 2)},
                                                      {"2a000.gob", Pattern(7, 3)},
                                                      {"2a60088.gob", Pattern(8, 4)}}));
    // Two of these lines have ten characters: 2a6004.gob, ended by CR LF, and 2a6000.gob, ended by
    // the end of the file. The names of nine and eleven characters are passed over although the
    // source holds both.
    const std::string list = Put("list.txt", "2a6004.gob\r\n\n2a000.gob\n2a60088.gob\n2a6000.gob");
    const std::string target = dir.Str("out.lib");
    // Here 1 means success and is no count, since two gobs are extracted. They come out in name
    // order, not list order.
    ASSERT_EQ(extractList(list.c_str(), source.c_str(), target.c_str()), 1);
    EXPECT_EQ(Gobs(target), Summary({{"2a6000.gob", Pattern(5, 1)},
                                                  {"2a6004.gob", Pattern(6, 2)}}));
    const std::string copy = Put("copy.lib", ReadFile(source));
    // This 0 accompanies a split that did its work: the next check finds both listed gobs gone.
    EXPECT_EQ(splitList(list.c_str(), copy.c_str()), 0);
    EXPECT_EQ(Gobs(copy), Summary({{"2a000.gob", Pattern(7, 3)},
                                                {"2a60088.gob", Pattern(8, 4)}}));
    // A first name the source lacks: 0 and an empty target.
    const std::string missing = Put("missing.txt", "ffffff.gob\n2a6000.gob\n");
    EXPECT_EQ(extractList(missing.c_str(), source.c_str(), target.c_str()), 0);
    // The target still held two gobs from the first extraction, so the failed call emptied it and
    // did not go on to 2a6000.gob on the second line.
    EXPECT_BYTES_EQ(ReadFile(target), "");
    const std::string blank = Put("blank.txt", "\nabc\n");
    EXPECT_EQ(extractList(blank.c_str(), source.c_str(), target.c_str()), 0);
    EXPECT_EQ(extractList(dir.Str("no.txt").c_str(), source.c_str(), target.c_str()), 0);
}

}  // namespace
}  // namespace layer

/*
 * Exercises adding, extracting, removing and replacing gobs in library files, comparing whole
 * files byte for byte. Most tests write a library into a temporary folder, call the engine's
 * exported functions through the fixture, and read the file back; the fault and replace tests call
 * the C++ functions directly. A result of 1 means done and 0 refused, and a refused change must
 * leave the library as it was. The layout behind the numbers is a 24-byte header, 32 bytes for
 * each directory entry, then the data, which the engine places at multiples of 32.
 */
#include "layer/tile_library.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <vector>

#include "exports_test.h"
#include "platform/file.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace layer {

using testing_support::ResultOf;
namespace {

namespace fs = std::filesystem;
using testing_support::Entry;
using testing_support::GobFile;
using testing_support::Header;
using testing_support::Library;
using testing_support::Pattern;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::U32;

using AddGobFn = int(const char*, const char*);
using GetGobFn = int(const char*, const char*, const char*);
using RemGobFn = int(const char*, const char*);

// Gives each test its own engine binding and temporary folder, so no library carries over from one
// test to the next. The wrappers take strings and pass their characters on for the length of the
// call.
class TileLibrary : public ::testing::Test {
protected:
    // Must stay declared before the three function pointers: members are initialised in
    // declaration order, and their initialisers call Bind on it.
    testing_support::LoadedEngine engine;
    AddGobFn* addGob = engine.Bind<AddGobFn>("GSL_AddGob");
    GetGobFn* getGob = engine.Bind<GetGobFn>("GSL_GetGob");
    RemGobFn* remGob = engine.Bind<RemGobFn>("GSL_RemGob");
    TempDir dir;

    // Writes over a file of the same name, which tests use to reset a library between steps, and
    // returns the full path in the form the wrappers take.
    std::string Put(const std::string& name, const std::string& bytes) {
        return dir.Write(name, bytes).string();
    }
    // The first argument is the path of a gob file, whereas Rem and Get take the name of an entry
    // inside the library.
    int Add(const std::string& gob, const std::string& lib) { return addGob(gob.c_str(), lib.c_str()); }
    int Rem(const std::string& name, const std::string& lib) { return remGob(name.c_str(), lib.c_str()); }
    int Get(const std::string& name, const std::string& lib, const std::string& out) {
        return getGob(name.c_str(), lib.c_str(), out.c_str());
    }
    // True when no file but `keep` lies in the folder of `path` (no temporary left).
    bool OnlyFilesIn(const std::string& folder, std::vector<std::string> keep) {
        // Equality of the two lists also demands that every name in `keep` exists. The iterator
        // does not descend, but it does report subfolders, so these have to be listed too. Its
        // order is unspecified, hence the sorting.
        std::vector<std::string> found;
        for (auto& e : fs::directory_iterator(folder)) found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        std::sort(keep.begin(), keep.end());
        return found == keep;
    }
};

// The worked example: a gob file of 2a6004.gob (100 bytes), add 2a6000.gob
// (50 bytes), then remove either.
TEST_F(TileLibrary, WorkedExampleByteForByte) {
    const std::string data4 = Pattern(100, 4), data0 = Pattern(50, 0);
    const std::string lib = Put("lib/gsl.lib", GobFile("2a6004.gob", data4));
    const std::string gob = Put("2a6000.gob", GobFile("2a6000.gob", data0));
    const std::string before = ReadFile(lib);
    // 24 header + 32 entry + 8 padding puts the data at 64, and 64 + 100 = 164.
    ASSERT_EQ(before.size(), 164u);

    ASSERT_EQ(Add(gob, lib), 1);
    // A second entry ends the directory at 24 + 64 = 88. The old bytes from 56 on, 8 of padding
    // and 100 of data, move up by 32, so the old data start at 96 and end at 196. Then 28 zero
    // bytes lead to 224, the next multiple of 32, and the 50 new bytes end at 274.
    std::string expected = Header(2, 274) + Entry(224, 50, "2a6000.gob") +
                           Entry(96, 100, "2a6004.gob") + before.substr(56, 108) +
                           std::string(28, '\0') + data0;
    ASSERT_EQ(expected.size(), 274u);
    const std::string two = ReadFile(lib);
    EXPECT_EQ(two, expected);

    // Removing 2a6004.gob gives back exactly the gob file of 2a6000.gob.
    EXPECT_EQ(Rem("2a6004.gob", lib), 1);
    EXPECT_BYTES_EQ(ReadFile(lib), GobFile("2a6000.gob", data0));

    // Removing the last, unpadded gob instead keeps bytes 88 to 223.
    Put("lib/gsl.lib", two);
    EXPECT_EQ(Rem("2a6000.gob", lib), 1);
    // Bytes 88 to 223 are 136 bytes: the 8 of padding, the 100 of data and the 28 zeros that had
    // aligned the removed gob. Moved down to 56 they end at 192, so the padding stays and dataEnd
    // counts it.
    EXPECT_BYTES_EQ(ReadFile(lib), Header(1, 192) + Entry(64, 100, "2a6004.gob") + two.substr(88, 136));
    EXPECT_TRUE(OnlyFilesIn(dir.Str("lib"), {"gsl.lib"}));
}

TEST_F(TileLibrary, AddedEntriesKeepTheDirectorySortedAndDataGoLast) {
    // Each gob has its own pattern seed and size, so data handed to the wrong entry would show.
    // The three additions go before, after and between the existing names, which covers each place
    // an entry can be inserted.
    const std::string lib = Put("gsl.lib", Library({{"2a6004.gob", Pattern(40, 1)},
                                                   {"2a6008.gob", Pattern(33, 2)}}));
    ASSERT_EQ(Add(Put("first.gob", GobFile("00aaaa.gob", Pattern(10, 3))), lib), 1);
    ASSERT_EQ(Add(Put("last.gob", GobFile("ffffff.gob", Pattern(7, 4))), lib), 1);
    ASSERT_EQ(Add(Put("mid.gob", GobFile("2a6006.gob", Pattern(64, 5))), lib), 1);
    EXPECT_EQ(ReadEntryCount(lib), 5u);
    std::vector<std::string> names;
    // A name that cannot be read becomes "?", so the comparison below fails and shows which
    // position was at fault.
    for (std::uint32_t i = 0; i < 5; ++i) names.push_back(ReadEntryName(i, lib).value_or("?"));
    EXPECT_EQ(names, (std::vector<std::string>{"00aaaa.gob", "2a6004.gob", "2a6006.gob",
                                               "2a6008.gob", "ffffff.gob"}));
    // Every gob reads back intact, whatever its place.
    for (auto [name, seed, size] : std::vector<std::tuple<std::string, int, int>>{
             {"2a6004.gob", 1, 40}, {"2a6008.gob", 2, 33}, {"00aaaa.gob", 3, 10},
             {"ffffff.gob", 4, 7}, {"2a6006.gob", 5, 64}}) {
        // The same output file is used each time, and some gobs are shorter than the one before,
        // so bytes left over from an earlier extraction would fail the comparison.
        std::string out = dir.Str("out.gob");
        EXPECT_EQ(Get(name, lib, out), 1) << name;
        EXPECT_BYTES_EQ(ReadFile(out), GobFile(name, Pattern(size, seed))) << name;
    }
}

TEST_F(TileLibrary, AddingToAnotherGobFileMakesASortedTwoEntryLibrary) {
    // Runs both orders: the added name once sorts after the existing one and once before it, and
    // the directory must come out the same.
    for (bool smallerFirst : {true, false}) {
        std::string a = smallerFirst ? "2a6000.gob" : "2a6ff4.gob";
        std::string b = smallerFirst ? "2a6ff4.gob" : "2a6000.gob";
        const std::string lib = Put("two.gob", GobFile(a, Pattern(20, 1)));
        ASSERT_EQ(Add(Put("b.gob", GobFile(b, Pattern(20, 2))), lib), 1);
        EXPECT_EQ(ReadEntryName(0, lib), "2a6000.gob");
        EXPECT_EQ(ReadEntryName(1, lib), "2a6ff4.gob");
    }
}

TEST_F(TileLibrary, RemovingAndReaddingLeavesOtherGobsIntactAtMultiplesOf32) {
    // None of the sizes 70, 5 and 100 is a multiple of 32, so the offsets checked at the end stay
    // aligned only if padding is handled on both the removal and the addition.
    const std::string lib = Put("gsl.lib", Library({{"a.gob", Pattern(70, 1)},
                                                   {"b.gob", Pattern(5, 2)},
                                                   {"c.gob", Pattern(100, 3)}}));
    ASSERT_EQ(Get("b.gob", lib, dir.Str("b.gob")), 1);
    ASSERT_EQ(Rem("b.gob", lib), 1);
    ASSERT_EQ(Add(dir.Str("b.gob"), lib), 1);
    for (auto [name, seed, size] : std::vector<std::tuple<std::string, int, int>>{
             {"a.gob", 1, 70}, {"b.gob", 2, 5}, {"c.gob", 3, 100}}) {
        EXPECT_EQ(Get(name, lib, dir.Str("x.gob")), 1);
        EXPECT_BYTES_EQ(ReadFile(dir.Str("x.gob")), GobFile(name, Pattern(size, seed)));
    }
    const std::string bytes = ReadFile(lib);
    for (int i = 0; i < 3; ++i) {
        // An entry starts with its offset, low byte first. Two bytes are enough here because the
        // whole library is far below 65536 bytes. The casts to unsigned char keep a byte above 127
        // from being sign-extended into the upper bits.
        std::uint32_t offset = static_cast<unsigned char>(bytes[24 + 32 * i]) |
                               static_cast<unsigned char>(bytes[25 + 32 * i]) << 8;
        EXPECT_EQ(offset % 32, 0u);
    }
}

TEST_F(TileLibrary, RemovingTheOnlyGobLeavesAnEmptyLibrary) {
    const std::string lib = Put("one.gob", GobFile("2a6000.gob", Pattern(50, 1)));
    ASSERT_EQ(Rem("2a6000.gob", lib), 1);
    // With no entries the directory ends at 24, and 8 zero bytes round that up to 32, which is
    // also dataEnd.
    EXPECT_BYTES_EQ(ReadFile(lib), Header(0, 32) + std::string(8, '\0'));
}

TEST_F(TileLibrary, RefusalsLeaveTheLibraryByteForByte) {
    const std::string original = Library({{"2a6000.gob", Pattern(40, 1)},
                                          {"2a6008.gob", Pattern(40, 2)},
                                          {"2a6004.gob", Pattern(40, 3)}});  // unsorted
    const std::string lib = Put("gsl.lib", original);
    // The same gob twice; a duplicate that the sorted walk would not see.
    EXPECT_EQ(Add(Put("dup.gob", GobFile("2a6000.gob", "x")), lib), 0);
    // A walk that stops at the first greater name would end at 2a6008.gob in second place and
    // never reach the 2a6004.gob in third.
    EXPECT_EQ(Add(Put("dup2.gob", GobFile("2a6004.gob", "x")), lib), 0);
    // Names not present, in another case, or too long to be a name.
    EXPECT_EQ(Rem("2A6000.GOB", lib), 0);
    EXPECT_EQ(Rem("nothere.gob", lib), 0);
    EXPECT_EQ(Rem("a-name-of-twenty-chars", lib), 0);
    // A library added to itself.
    EXPECT_EQ(Add(lib, lib), 0);
    // Missing files.
    EXPECT_EQ(Add(dir.Str("missing.gob"), lib), 0);
    EXPECT_EQ(Rem("2a6000.gob", dir.Str("missing.lib")), 0);
    EXPECT_BYTES_EQ(ReadFile(lib), original);
    EXPECT_TRUE(OnlyFilesIn(dir.Str(), {"gsl.lib", "dup.gob", "dup2.gob", "tmp"}));
}

TEST_F(TileLibrary, GetGobWritesAnEmptyFileWhenTheNameIsMissing) {
    const std::string lib = Put("gsl.lib", Library({{"2a6000.gob", Pattern(40, 1)}}));
    const std::string out = Put("out.gob", "old content");
    // Names are compared with case, so 2A6000.gob counts as missing. The output file is emptied
    // all the same: callers must go by the result, not by whether the file exists.
    EXPECT_EQ(Get("2A6000.gob", lib, out), 0);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_BYTES_EQ(ReadFile(out), "");
    EXPECT_EQ(Get("2a6000.gob", dir.Str("missing.lib"), dir.Str("made.gob")), 0);
    EXPECT_BYTES_EQ(ReadFile(dir.Str("made.gob")), "");
    // A library extracted onto itself is refused and unchanged.
    EXPECT_EQ(Get("2a6000.gob", lib, lib), 0);
    EXPECT_BYTES_EQ(ReadFile(lib), Library({{"2a6000.gob", Pattern(40, 1)}}));
}

TEST_F(TileLibrary, GetGobCopiesTheSecondSizeAndFixedHeaderValues) {
    // The entry carries two different sizes, 20 and 32. The extracted file holds 32 data bytes,
    // and its dataEnd is 64 + 32 = 96, so the second size decides how much is copied.
    std::string lib = Header(1, 96) + Entry(64, 20, "2a6000.gob", 32) + std::string(8, '\0') +
                      Pattern(32, 7);
    lib.replace(8, 4, U32(7));    // reservedA of another tool
    lib.replace(20, 4, U32(9));   // reservedB
    const std::string path = Put("gsl.lib", lib);
    ASSERT_EQ(Get("2a6000.gob", path, dir.Str("o.gob")), 1);
    // The expected header is the plain one: the 7 and 9 set in the library do not pass into the
    // extracted file.
    EXPECT_BYTES_EQ(ReadFile(dir.Str("o.gob")), Header(1, 96) + Entry(64, 20, "2a6000.gob", 32) +
                                              std::string(8, '\0') + Pattern(32, 7));
}

TEST_F(TileLibrary, AddKeepsTheReservedValuesOfTheLibrary) {
    std::string lib = GobFile("2a6000.gob", Pattern(32, 1));
    lib.replace(8, 4, U32(7));
    lib.replace(20, 4, U32(9));
    const std::string path = Put("gsl.lib", lib);
    // Unlike an extraction, which writes fixed header values, an addition has to carry the
    // library's own reserved values into the rewritten file.
    ASSERT_EQ(Add(Put("b.gob", GobFile("2a6004.gob", "abc")), path), 1);
    const std::string after = ReadFile(path);
    EXPECT_EQ(after.substr(8, 4), U32(7));
    EXPECT_EQ(after.substr(20, 4), U32(9));
}

// Gobs packed without 32-byte alignment, as other tools may write them: the
// removal never cuts into the gob that follows.
TEST_F(TileLibrary, RemovingAnUnalignedGobKeepsItsNeighbourWhole) {
    const std::string a = Pattern(10, 1), b = Pattern(30, 2), c = Pattern(12, 3);
    // The directory ends at 120 and the data follow with no padding: a.gob at 120, b.gob at 130,
    // c.gob at 160, ending at 172.
    const std::uint32_t dirEnd = 24 + 3 * 32;
    std::string lib = Header(3, dirEnd + 52) + Entry(dirEnd, 10, "a.gob") +
                      Entry(dirEnd + 10, 30, "b.gob") + Entry(dirEnd + 40, 12, "c.gob") + a + b + c;
    const std::string path = Put("gsl.lib", lib);
    ASSERT_EQ(Rem("a.gob", path), 1);
    // With one entry fewer the directory ends at 88. b.gob moves there, c.gob follows at 118, and
    // the end is 88 + 42 = 130. Only the 10 bytes of a.gob go; rounding its size up to 32 would
    // have taken 22 bytes of b.gob.
    EXPECT_BYTES_EQ(ReadFile(path), Header(2, dirEnd - 32 + 42) + Entry(dirEnd - 32, 30, "b.gob") +
                                  Entry(dirEnd - 32 + 30, 12, "c.gob") + b + c);
}

TEST_F(TileLibrary, MalformedLibrariesAreRefusedAtOnceAndLeftUnchanged) {
    const std::string good = Library({{"2a6000.gob", Pattern(40, 1)}});
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The large values guard against 32-bit wraparound: offset 64 plus size 0xFFFFFFF0 would wrap
    // to 48 and seem to lie below dataEnd 104. The count 0xFFFFFFFF must be checked against the
    // file size before it is used to read or reserve a directory. In the case of three entries the
    // directory would need 24 + 96 = 120 bytes, but the file has 100.
    std::vector<Case> cases = {
        {"huge entry count in a small file", Header(0xFFFFFFFF, 100) + std::string(76, '\0')},
        {"directory beyond the file", Header(3, 100) + std::string(76, '\0')},
        {"shorter than a header", std::string("BSGIAB3\0", 8)},
        {"dataEnd beyond the file", Header(1, 0xFFFFFF00) + good.substr(24)},
        {"dataEnd inside the directory", Header(1, 30) + good.substr(24)},
        {"entry data beyond dataEnd", Header(1, 104) + Entry(64, 0xFFFFFFF0, "2a6000.gob") +
                                          good.substr(56)},
        {"entry data inside the directory", Header(1, 104) + Entry(8, 40, "2a6000.gob") +
                                                good.substr(56)},
    };
    for (const Case& c : cases) {
        const std::string lib = Put("bad.lib", c.bytes);
        const std::string gob = Put("g.gob", GobFile("zzzzzz.gob", "abc"));
        // A malformed library must leave this text in place, whereas a name missing from a sound
        // library empties the output file.
        const std::string out = Put("out.gob", "untouched");
        EXPECT_EQ(Add(gob, lib), 0) << c.what;
        EXPECT_EQ(Rem("2a6000.gob", lib), 0) << c.what;
        EXPECT_EQ(Get("2a6000.gob", lib, out), 0) << c.what;
        EXPECT_BYTES_EQ(ReadFile(lib), c.bytes) << c.what;
        EXPECT_BYTES_EQ(ReadFile(out), "untouched") << c.what;
    }
    // A gob file whose data lie beyond its end, or that is a library of two.
    const std::string lib = Put("gsl.lib", good);
    std::string shortGob = GobFile("zzzzzz.gob", "abcdef");
    // The entry still states 6 bytes of data while only 3 remain in the file.
    shortGob.resize(shortGob.size() - 3);
    EXPECT_EQ(Add(Put("short.gob", shortGob), lib), 0);
    EXPECT_EQ(Add(Put("two.gob", Library({{"x.gob", "1"}, {"y.gob", "2"}})), lib), 0);
    EXPECT_BYTES_EQ(ReadFile(lib), good);
}

// Entries whose data share bytes: removing one would leave another holding a
// third's bytes, so every reader refuses the library and names both entries.
TEST_F(TileLibrary, EntriesSharingDataAreRefusedNamingBoth) {
    // Three entries; the data area holds 32-byte slots at 128, 160 and 192.
    auto three = [](std::uint32_t offB, std::uint32_t sizeB, std::uint32_t offC,
                    std::uint32_t sizeC) {
        // The directory ends at 24 + 96 = 120, 8 zero bytes lead to 128, and 96 data bytes end at
        // 224. The first entry always covers 128 to 148; the arguments place the other two.
        return Header(3, 224) + Entry(128, 20, "2a6000.gob") + Entry(offB, sizeB, "2a6004.gob") +
               Entry(offC, sizeC, "2a6008.gob") + std::string(8, '\0') + Pattern(96, 3);
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* first;
        const char* second;
    };
    // In "a tail shared" the second entry runs from 160 to 200 and the third starts at 192. In the
    // last case an entry of size 0 at 140 still counts as sharing, because it lies strictly inside
    // 128 to 148.
    const std::vector<Case> cases = {
        {"the same bytes", three(128, 20, 192, 20), "2a6000.gob", "2a6004.gob"},
        {"a tail shared", three(160, 40, 192, 20), "2a6004.gob", "2a6008.gob"},
        {"one inside another", three(160, 64, 170, 4), "2a6004.gob", "2a6008.gob"},
        {"an empty entry inside another's data", three(160, 20, 140, 0), "2a6000.gob",
         "2a6008.gob"},
    };
    for (const Case& c : cases) {
        const std::string lib = Put("shared.lib", c.bytes);
        const std::string gob = Put("g.gob", GobFile("zzzzzz.gob", "abc"));
        const std::string out = Put("out.gob", "untouched");
        // The new name clashes with nothing, so the refusal comes from checking the whole library.
        // In the same way the loop below asks for all three names, including the one that takes no
        // part in the overlap.
        EXPECT_EQ(Add(gob, lib), 0) << c.what;
        for (const char* name : {"2a6000.gob", "2a6004.gob", "2a6008.gob"}) {
            EXPECT_EQ(Rem(name, lib), 0) << c.what << " " << name;
            EXPECT_EQ(Get(name, lib, out), 0) << c.what << " " << name;
        }
        EXPECT_BYTES_EQ(ReadFile(lib), c.bytes) << c.what;
        EXPECT_BYTES_EQ(ReadFile(out), "untouched") << c.what;
        LibraryFile file;
        EXPECT_FALSE(file.Open(lib)) << c.what;
        const std::string reason = file.Problem().reason();
        EXPECT_NE(reason.find(c.first), std::string::npos) << c.what << ": " << reason;
        EXPECT_NE(reason.find(c.second), std::string::npos) << c.what << ": " << reason;
    }
    // Entries that touch, and an empty entry where another's data begin, keep apart.
    for (const std::string& bytes : {three(160, 32, 192, 32), three(160, 0, 160, 20)}) {
        LibraryFile file;
        EXPECT_TRUE(file.Open(Put("apart.lib", bytes))) << file.Problem().Message();
    }
}

// Faults are armed in this process's copy of the engine: every write step of
// an add and of a removal is made to fail in turn.
TEST_F(TileLibrary, AFailedWriteAtAnyStepLeavesTheLibraryUntouched) {
    const std::string original = Library({{"2a6000.gob", Pattern(4000, 1)}});
    const std::string lib = Put("lib/gsl.lib", original);
    const std::string gob = Put("b.gob", GobFile("2a6004.gob", Pattern(5000, 2)));
    // Runs the operation once with no fault armed to count its write steps, then puts the original
    // library back so that the armed runs start from the same bytes.
    auto stepsOf = [&](auto op) {
        long long before = platform::WriteStepsTaken();
        EXPECT_EQ(op(), 1);
        long long steps = platform::WriteStepsTaken() - before;
        Put("lib/gsl.lib", original);
        return steps;
    };
    // Calls AddGob directly, not the fixture's exported function, so that the write counter and
    // the armed fault belong to the same copy of the code as the operation.
    auto add = [&] { return ResultOf(AddGob(gob, lib)); };
    auto remove = [&] { return ResultOf(RemGob("2a6000.gob", lib)); };
    for (auto op : std::vector<std::function<int()>>{add, remove}) {
        const long long steps = stepsOf(op);
        // Without a lower bound, a count of zero would skip the loop and the test would pass
        // having tried no failure.
        EXPECT_GE(steps, 4);
        for (long long n = 0; n < steps; ++n) {
            platform::FailWritesAfter(n);
            EXPECT_EQ(op(), 0) << n;
            // Disarms the fault before the next unarmed count in stepsOf, which expects success.
            // The library needs no reset between runs, since each failed run must leave it
            // unchanged.
            platform::FailWritesAfter(-1);
            EXPECT_BYTES_EQ(ReadFile(lib), original) << n;
            EXPECT_TRUE(OnlyFilesIn(dir.Str("lib"), {"gsl.lib"})) << n;
        }
    }
}

TEST_F(TileLibrary, AFolderThatCannotBeWrittenGivesZero) {
#if defined(_WIN32)
    GTEST_SKIP() << "a Windows folder is kept from writes by its access list, not by a mode";
#else
    // Permission bits do not hold root back, so the removal would succeed and the expected 0 would
    // not come.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
#endif
    const std::string original = Library({{"2a6000.gob", Pattern(40, 1)}});
    const std::string lib = Put("ro/gsl.lib", original);
    // Takes write permission from the folder, not from the library file: the folder can still be
    // read and entered, but no file can be created or renamed in it.
    fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Rem("2a6000.gob", lib), 0);
    // Write permission has to come back, or the files in the folder could not be deleted
    // afterwards.
    fs::permissions(dir.path() / "ro", fs::perms::owner_all);
    EXPECT_BYTES_EQ(ReadFile(lib), original);
}

TEST_F(TileLibrary, PathsWithBackslashesAndOtherCaseReachTheFile) {
    const std::string original = Library({{"2a6000.gob", Pattern(40, 1)}});
    Put("Game/Global_Layer/gsl.lib", original);
    const std::string spelled = dir.Str() + "game\\global_layer\\GSL.LIB";
    EXPECT_EQ(ReadEntryCount(spelled), 1u);
    // The output file does not exist yet, so only its folder can be matched on disk. The backslash
    // must act as a separator, or a file with a backslash in its name would appear beside Game.
    ASSERT_EQ(Get("2a6000.gob", spelled, dir.Str() + "Game\\new.gob"), 1);
    EXPECT_TRUE(fs::exists(dir.path() / "Game" / "new.gob"));
    ASSERT_EQ(Rem("2a6000.gob", spelled), 1);
    EXPECT_EQ(ReadEntryCount(dir.Str("Game/Global_Layer/gsl.lib")), 0u);
}

TEST_F(TileLibrary, ReplaceGobIsOneRewriteEqualToRemoveThenAdd) {
    const std::string original = Library({{"a.gob", Pattern(70, 1)},
                                          {"b.gob", Pattern(5, 2)},
                                          {"c.gob", Pattern(100, 3)}});
    // The new b.gob has 77 bytes against the old 5, so its data cannot simply be written over the
    // old place.
    const std::string gob = Put("new.gob", GobFile("b.gob", Pattern(77, 9)));
    const std::string seq = Put("seq.lib", original);
    ASSERT_EQ(Rem("b.gob", seq), 1);
    ASSERT_EQ(Add(gob, seq), 1);
    const std::string one = Put("one.lib", original);
    ASSERT_EQ(ResultOf(ReplaceGob("b.gob", gob, one)), 1);
    EXPECT_BYTES_EQ(ReadFile(one), ReadFile(seq));
    // Replacing a tile that is not there is refused.
    const std::string fresh = Put("fresh.lib", original);
    EXPECT_EQ(ResultOf(ReplaceGob("zz.gob", gob, fresh)), 0);
    EXPECT_BYTES_EQ(ReadFile(fresh), original);
}

TEST_F(TileLibrary, ReadersAnswerForShortAndMissingFiles) {
    // A missing file counts as 0 entries, the same answer as an empty library, so the count alone
    // cannot tell the two apart.
    EXPECT_EQ(ReadEntryCount(dir.Str("none")), 0u);
    EXPECT_FALSE(ReadEntryName(0, dir.Str("none")).has_value());
    const std::string lib = Put("gsl.lib", Library({{"2a6000.gob", "x"}}));
    EXPECT_EQ(ReadEntryName(0, lib), "2a6000.gob");
    EXPECT_FALSE(ReadEntryName(5, lib).has_value());
}

}  // namespace
}  // namespace layer

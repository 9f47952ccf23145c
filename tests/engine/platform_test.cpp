/*
 * Exercises the platform helpers: path lookup, number text, atomic file replacement, reading,
 * temporary folders, work files and the engine lock, with the file tests run on real files in a
 * temporary folder. Windows and POSIX differ in paths, permissions and links, so some tests come
 * in two forms and others exist on one side of an #if. Environment variables, the lock timeout and
 * the injected write fault act on the whole process, so tests put them back for those that follow.
 * The lock tests bring in a second thread or a child process, because a thread that already holds
 * the lock takes it again without waiting.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>

#include "layer/workfiles.h"
#include "platform/engine_lock.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "support/comma_locale.h"
#include "support/temp_dir.h"
#include "support/child_process.h"
#include "support/environment.h"

namespace layer::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// Restores an environment variable when the test ends.
class EnvScope {
public:
    // The old value is copied into a string, since the pointer from getenv may go stale once the
    // variable is changed. An unset variable leaves old_ empty, which keeps it apart from one set
    // to an empty text.
    explicit EnvScope(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    // Runs on an early return from a failed ASSERT too, so a changed variable does not leak into
    // later tests. A variable that did not exist before is removed again, not left empty.
    ~EnvScope() {
        if (old_) {
            testing_support::SetEnv(name_, old_->c_str());
        } else {
            testing_support::UnsetEnv(name_);
        }
    }
    // May be called repeatedly: what comes back at the end is the value found by the constructor,
    // not the one before the last Set.
    void Set(const std::string& v) { testing_support::SetEnv(name_, v.c_str()); }
    void Unset() { testing_support::UnsetEnv(name_); }

private:
    // Kept as a pointer, not a copy, so the name's text must outlive this object; a string literal
    // does.
    const char* name_;
    std::optional<std::string> old_;
};

#if defined(_WIN32)
// Windows' own file system matches letter case; paths arrive with a drive
// letter and `\` or `/`.
TEST(Paths, DriveLetterPathsWithEitherSeparatorReachExistingFiles) {
    TempDir dir;
    const fs::path file = dir.Write("Game/Global_Layer/gsl.lib", "x");
    const std::string root = PathText(dir.path());
    // Characters 1 and 2 of a path such as C:\x are the colon and the backslash; this makes sure
    // the cases below really start from a drive letter.
    ASSERT_EQ(root.substr(1, 2), ":\\") << root;
    // fs::equivalent asks whether two names reach the same file, so the letter case in the path
    // that ResolvePath returns does not matter here.
    for (const std::string& path : {root + "\\GAME\\global_layer\\GSL.lib",
                                    root + "/game/GLOBAL_LAYER/gsl.lib",
                                    root + "\\Game/Global_Layer\\gsl.lib"})
        EXPECT_TRUE(fs::equivalent(ResolvePath(path), file)) << path;
    InFile in(ResolvePath(root + "/GAME/GLOBAL_LAYER/GSL.LIB"));
    EXPECT_TRUE(in.IsOpen());
    EXPECT_TRUE(EndsInSeparator("C:\\game\\"));
    EXPECT_TRUE(EndsInSeparator("C:/game/"));
    EXPECT_FALSE(EndsInSeparator("C:\\game"));
}
#else
TEST(Paths, BackslashesAndLetterCaseReachExistingFiles) {
    TempDir dir;
    dir.Write("Game/Global_Layer/gsl.lib", "x");
    // On POSIX a backslash is an ordinary character in a file name and letter case counts, so the
    // text must be split at both separators and each part matched to what is on disk: GAME becomes
    // Game, GSL.lib becomes gsl.lib. The exact spelling is compared, unlike on Windows.
    EXPECT_EQ(ResolvePath(dir.Str() + "GAME\\global_layer\\GSL.lib"),
              dir.path() / "Game" / "Global_Layer" / "gsl.lib");
    // A file that does not exist keeps its spelling inside existing folders.
    EXPECT_EQ(ResolvePath(dir.Str() + "game/GLOBAL_LAYER/New.Gob"),
              dir.path() / "Game" / "Global_Layer" / "New.Gob");
    // Matching stops at the first part that is not on disk: game becomes Game, while Missing,
    // Deeper and f.txt keep their spelling. The backslashes still count as separators after that
    // point.
    EXPECT_EQ(ResolvePath(dir.Str() + "game\\Missing\\Deeper\\f.txt"),
              dir.path() / "Game" / "Missing" / "Deeper" / "f.txt");
}

// The two files differ in letter case alone, so this needs a file system that tells them apart.
// Asking for each in turn shows that the answer does not depend on the order in which the folder
// is listed.
TEST(Paths, AnExactMatchWinsOverOneInAnotherCase) {
    TempDir dir;
    dir.Write("a/File.txt", "upper");
    dir.Write("a/file.txt", "lower");
    EXPECT_EQ(ResolvePath(dir.Str() + "a\\file.txt"), dir.path() / "a" / "file.txt");
    EXPECT_EQ(ResolvePath(dir.Str() + "a\\File.txt"), dir.path() / "a" / "File.txt");
    // Both separators count on POSIX too, as paths written for Windows arrive here.
    EXPECT_TRUE(EndsInSeparator("C:\\game\\"));
    EXPECT_TRUE(EndsInSeparator("/game/"));
    EXPECT_FALSE(EndsInSeparator("/game"));
}

// A resolver lists each folder once; what it gives is what ResolvePath gives,
// the second time it is asked as the first.
TEST(Paths, AResolverResolvesAsResolvePathDoes) {
    TempDir dir;
    dir.Write("Game/Global_Layer/gsl.lib", "x");
    dir.Write("Game/Addons/Dup/a.dds", "1");
    dir.Write("Game/Addons/dup/b.dds", "2");
    dir.Write("Game/Addons/File.txt", "upper");
    dir.Write("Game/Addons/file.txt", "lower");
    // One resolver serves both passes, so the second is answered from listings it already has. The
    // files are all written before it is first used, and none is added while it lives.
    PathResolver resolver;
    // Besides plain case differences, the names cover two folders that differ in case alone, a
    // spelling that matches two files but neither exactly, dot and dot-dot parts, and a path that
    // goes on below a file.
    for (int pass = 0; pass < 2; ++pass)
        for (const char* name : {"GAME\\global_layer\\GSL.lib", "game/GLOBAL_LAYER/New.Gob",
                                 "game\\Missing\\Deeper\\f.txt", "game/addons/DUP/a.dds", "Game/Addons/dup/b.dds",
                                 "game/addons/file.txt", "game/addons/File.txt", "game/addons/FILE.TXT",
                                 "game/./addons/../Addons/x", "game/addons/file.txt/deeper"})
            EXPECT_EQ(resolver.Resolve(dir.Str() + name), ResolvePath(dir.Str() + name)) << name;
    // The loop shows only that both ways agree; this pins the answer itself. DUP matches both Dup
    // and dup, and the path must lead to Dup, where a.dds lies.
    EXPECT_EQ(resolver.Resolve(dir.Str() + "game/addons/DUP/a.dds"), dir.path() / "Game" / "Addons" / "Dup" / "a.dds");
}
#endif

// printf and strtod in the C library follow the locale's decimal sign, so under this one a plain
// call could write 50,000000 or read 12,75 as 12.75. Text in files must not change with the user's
// settings.
TEST(Numbers, FormatAndParseIgnoreACommaLocale) {
    testing_support::CommaLocale comma;
    // Without a comma locale in force the checks below would pass without proving anything.
    ASSERT_TRUE(comma.Active()) << "no comma locale could be made (package locales)";
    EXPECT_EQ(FormatC("%f", 50.0), "50.000000");
    // The width counts the sign: -1.5000 has seven characters, so three blanks fill it to ten.
    EXPECT_EQ(FormatC("%10.4f|%d|%6.6x", -1.5, 42, 0x2a6000), "   -1.5000|42|2a6000");
    EXPECT_DOUBLE_EQ(ParseDouble("  12.75xyz"), 12.75);
    // The point is the one decimal sign, so reading stops at the comma and gives 12. Text with no
    // number at its start gives 0, as the next line shows.
    EXPECT_DOUBLE_EQ(ParseDouble("12,75"), 12.0);
    EXPECT_DOUBLE_EQ(ParseDouble("nonsense"), 0.0);
    EXPECT_EQ(ParseInt(" -42abc"), -42);
    // A value too large for an int stops at the largest one, 2^31 - 1, and does not wrap round.
    EXPECT_EQ(ParseInt("99999999999"), 2147483647);
}

// The same text from every C library: C99's %zu, "nan" and "inf", exponents
// of two digits, padding around all of them.
TEST(Numbers, FormatWritesTheSameTextOnEveryPlatform) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The cases where C libraries tend to differ: a negative nan loses its sign while -inf keeps
    // it, and infinities are padded with blanks. Zeros go between the sign and the digits, so
    // -3.14159 in %08.2f becomes -0003.14, eight characters in all.
    const struct {
        std::string got, expected;
    } cases[] = {
        {FormatC("%zu|%5zu|%-4zu|", std::size_t{42}, std::size_t{7}, std::size_t{3}), "42|    7|3   |"},
        {FormatC("%lld|%d|%u|%x|%c", -1234567890123LL, -5, 5u, 255u, 'A'), "-1234567890123|-5|5|ff|A"},
        {FormatC("%g|%g|%e", 1e20, 1.5e-5, 12345.678), "1e+20|1.5e-05|1.234568e+04"},
        {FormatC("%10.3e|%-10g|%E", 2e100, 1e-7, 3e-300), "2.000e+100|1e-07     |3.000000E-300"},
        {FormatC("%f|%f|%f|%g", nan, inf, -inf, -nan), "nan|inf|-inf|-nan"},
        {FormatC("%6.2f|%-6f|%+f|%F", -inf, inf, inf, nan), "  -inf|inf   |+inf|NAN"},
        {FormatC("%08.2f|%05.1f|%010.3e", -3.14159, 0.5, 1e20), "-0003.14|000.5|01.000e+20"},
        {FormatC("%.17g|%f|%.3f", 0.1, 50.0, -0.0005), "0.10000000000000001|50.000000|-0.001"},
        {FormatC("%s=%6s|%-3s|%%", "a", "bc", "d"), "a=    bc|d  |%"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Numbers, LongOutputIsFormattedWhole) {
    // 300 + 1 + 300 characters make 601; output cut to a fixed buffer would come out shorter.
    std::string s = FormatC("%s|%s", std::string(300, 'a').c_str(), std::string(300, 'b').c_str());
    EXPECT_EQ(s.size(), 601u);
}

#if defined(_WIN32)
bool ReadOnlyMarked(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A failed query returns a value with every bit set, the read-only bit included, so it must be
    // ruled out first or a missing file would count as read-only.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Windows refuses to replace a read-only file; the writer replaces it all
// the same and marks the new file read-only, as a rename keeps the mode on POSIX.
TEST(AtomicWriter, ReplacesOnlyOnCommitAndKeepsTheReadOnlyMark) {
    TempDir dir;
    const fs::path target = dir.Write("game/file.csv", "old");
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        AtomicWriter w(target);
        ASSERT_TRUE(w.IsOpen());
        TextWriter text(w);
        EXPECT_TRUE(text.Line("a,b"));
        // Read while the writer is still open: the line has been accepted, yet the target keeps
        // its old bytes until Commit.
        EXPECT_EQ(ReadFile(target), "old");
        ASSERT_TRUE(w.Commit());
    }
    EXPECT_EQ(ReadFile(target), "a,b\r\n");
    EXPECT_TRUE(ReadOnlyMarked(target));
    // With the mark taken off, the second write shows that the new file follows the state of the
    // one it replaces and is not always marked.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    {
        AtomicWriter w(target);
        w.Write("plain");
        ASSERT_TRUE(w.Commit());
    }
    EXPECT_FALSE(ReadOnlyMarked(target));
    // One entry means that just the target is left; a temporary forgotten beside it would make
    // two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "game"), fs::directory_iterator()), 1);
}

// A file another program holds open without sharing deletion cannot be
// replaced on Windows: the commit fails, the file keeps its bytes and no
// temporary stays; once it is closed the same write goes through.
TEST(AtomicWriter, AFileOpenInAnotherHandleIsLeftWholeAndReplacedOnceClosed) {
    TempDir dir;
    const fs::path target = dir.Write("game/gsl.lib", "old");
    // The share mode allows other readers but not deletion, and replacing a file counts as
    // deleting the old one.
    HANDLE other = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    {
        AtomicWriter w(target);
        w.Write("new");
        EXPECT_FALSE(w.Commit());
    }
    CloseHandle(other);
    // The bytes are read after the handle is closed, so that the handle itself cannot disturb the
    // check.
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "game"), fs::directory_iterator()), 1);
    AtomicWriter w(target);
    w.Write("new");
    EXPECT_TRUE(w.Commit());
    EXPECT_EQ(ReadFile(target), "new");
}
#else
TEST(AtomicWriter, ReplacesOnlyOnCommitAndKeepsPermissions) {
    TempDir dir;
    fs::path target = dir.Write("game/file.csv", "old");
    ::chmod(target.c_str(), 0640);
    {
        AtomicWriter w(target);
        ASSERT_TRUE(w.IsOpen());
        TextWriter text(w);
        EXPECT_TRUE(text.Line("a,b"));
        EXPECT_TRUE(text.Line("c"));
        EXPECT_EQ(ReadFile(target), "old");  // nothing seen before the commit
        ASSERT_TRUE(w.Commit());
    }
    EXPECT_EQ(ReadFile(target), "a,b\r\nc\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // A replacing file brings its own mode along, so 0640 shows up here only if the writer took it
    // over from the old file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    {
        // This writer goes out of scope without Commit, which must drop its text and its
        // temporary: the target keeps both lines and the folder still has one entry.
        AtomicWriter w(target);
        w.Write("abandoned");
    }
    EXPECT_EQ(ReadFile(target), "a,b\r\nc\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "game"), fs::directory_iterator()), 1);
}

// (Symbolic links need a privilege on Windows that programs do not have.)
TEST(AtomicWriter, APlantedLinkIsReplacedNotFollowed) {
    TempDir dir;
    fs::path victim = dir.Write("victim.txt", "precious");
    fs::create_directories(dir.path() / "tmp");
    // Work file names such as this one are fixed and so can be taken beforehand. Opening the name
    // for writing in the usual way would follow the link and overwrite victim.txt.
    fs::path planted = dir.path() / "tmp" / "ztgob0.tmp";
    fs::create_symlink(victim, planted);
    AtomicWriter w(planted);
    ASSERT_TRUE(w.IsOpen());
    w.Write("work");
    ASSERT_TRUE(w.Commit());
    // Three things must hold together: the link's target is untouched, the link is gone, and a
    // regular file with the new bytes stands at its name.
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(planted));
    EXPECT_EQ(ReadFile(planted), "work");
}
#endif

TEST(AtomicWriter, InjectedFaultsFailTheCommitAndLeaveNoTemporary) {
    TempDir dir;
    fs::path target = dir.Write("f.bin", "old");
    for (long long n : {0, 1, 2}) {
        AtomicWriter w(target);
        FailWritesAfter(n);
        // The results of both writes are ignored on purpose: a caller may check Commit alone, so a
        // failure before it must still be reported there.
        w.Write("one");
        w.Write("two");
        EXPECT_FALSE(w.Commit()) << n;
        // Turns the fault off again. It is not tied to the writer, so left on it would also hit
        // the next round and later tests.
        FailWritesAfter(-1);
        EXPECT_EQ(ReadFile(target), "old");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(AtomicWriter, ALaterWriteRemovesWhatAKilledWriterLeft) {
    TempDir dir;
    fs::path target = dir.Write("g/gsl.lib", "old");
    // Has the shape of a temporary for gsl.lib: a dot, the target's name, a random-looking part
    // and .tmp. The next two files each miss one part of it, the ending or the target's name, and
    // must survive the cleanup.
    dir.Write("g/.gsl.lib.abcd1234.tmp", "half");
    dir.Write("g/.gsl.lib.keep.txt", "other");
    dir.Write("g/.other.lib.abcd1234.tmp", "other");
    AtomicWriter w(target);
    w.Write("new");
    ASSERT_TRUE(w.Commit());
    EXPECT_FALSE(fs::exists(dir.path() / "g" / ".gsl.lib.abcd1234.tmp"));
    EXPECT_TRUE(fs::exists(dir.path() / "g" / ".gsl.lib.keep.txt"));
    EXPECT_TRUE(fs::exists(dir.path() / "g" / ".other.lib.abcd1234.tmp"));
}

TEST(AtomicWriter, CopyWithoutReplacingNeverOverwrites) {
    TempDir dir;
    fs::path source = dir.Write("src", "new");
    fs::path dest = dir.Write("dest", "existing");
    // An existing destination makes the call return false and keeps its bytes; the same source
    // then goes to a free name, which shows that the name was the cause.
    EXPECT_FALSE(CopyWithoutReplacing(source, dest));
    EXPECT_EQ(ReadFile(dest), "existing");
    EXPECT_TRUE(CopyWithoutReplacing(source, dir.path() / "fresh"));
    EXPECT_EQ(ReadFile(dir.path() / "fresh"), "new");
}

// Ranges of a file copied into a new file give the same bytes whether the
// system copies them file to file or they pass through memory: pieces in and
// out of order, a piece several writeback steps long, one that runs past the
// end of the file (zeros), small ones between.
TEST(AtomicWriter, RangesCopiedFromAFileGiveTheBytesOfACopyThroughMemory) {
    TempDir dir;
    std::string source(9u << 20, '\0');
    // A small xorshift generator fills the source with the same varied bytes on every run, so a
    // piece copied from the wrong offset shows up as a difference. Its state must not start at
    // zero, or it would stay zero.
    std::uint64_t v = 0x9e3779b97f4a7c15ull;
    for (char& c : source) {
        v ^= v << 13;
        v ^= v >> 7;
        v ^= v << 17;
        c = static_cast<char>(v);
    }
    const fs::path from = dir.Write("source.bin", source);
    // Each pair is a begin and an end, the end not included: {100, 300} is 200 bytes. The fifth
    // starts 80000 bytes before the end of the file and stops 4096 past it.
    const std::pair<std::uint64_t, std::uint64_t> pieces[] = {
        {100, 300}, {1u << 20, (1u << 20) + 70000}, {5, 9u << 20}, {12345, 200000},
        {(9u << 20) - 80000, (9u << 20) + 4096}, {0, 64u << 10}};
    InFile in(from);
    ASSERT_TRUE(in.IsOpen());
    AtomicWriter out(dir.path() / "copy.bin");
    MemorySink memory;
    std::string expected;
    // Last, a piece that lands where it lies within a page, which the
    // system copies file to file where it can.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> all(std::begin(pieces), std::end(pieces));
    std::uint64_t written = 0;
    // The extra 1 is the separator written after each piece, so {100, 300} adds 201. The sum is
    // the offset in the output at which the last piece will land.
    for (const auto& [begin, end] : pieces) written += end - begin + 1;
    // Start and landing place leave the same remainder modulo 4096. If the earlier output ended at
    // offset 4100, the remainder would be 4 and the piece would start at 8196 in the source.
    all.push_back({(8192 + written % 4096), (8192 + written % 4096) + (5u << 20)});
    for (const auto& [begin, end] : all) {
        ASSERT_TRUE(in.CopyRangeTo(out, begin, end));
        ASSERT_TRUE(in.CopyRangeTo(memory, begin, end));
        // The part of the range that the file really has. For the fifth piece this is 80000 bytes,
        // and the remaining 4096 are expected as zeros.
        const std::uint64_t inside = std::min<std::uint64_t>(end, source.size()) - begin;
        expected += source.substr(begin, inside) + std::string(end - begin - inside, '\0');
        // Leaves buffered bytes pending before the next range; if the copy did not put them out
        // first, separators and pieces would land in the wrong order.
        ASSERT_TRUE(out.Write("|", 1));  // a buffered write between the copies
        memory.Write("|", 1);
        expected += "|";
    }
    ASSERT_TRUE(out.Commit());
    EXPECT_TRUE(memory.bytes == expected);
    EXPECT_TRUE(ReadFile(dir.path() / "copy.bin") == expected);
}

TEST(InFile, ReadsWholeLinesEndingInLfOrCrLf) {
    TempDir dir;
    std::string longLine(1000, 'x');
    // Mixes both line endings, a line too long for a small fixed buffer, and a last line without
    // any ending, which must still be returned.
    fs::path p = dir.Write("t.txt", "a\r\nb\n" + longLine + "\r\nlast");
    InFile in(p);
    std::string line;
    std::vector<std::string> lines;
    while (in.ReadLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", longLine, "last"}));
}

#if !defined(_WIN32)
// A reader opens regular files only, through a link too, with the size of
// the file it opened; a fifo is refused at once, never waited on.
TEST(InFile, OpensRegularFilesOnlyAndNeverWaitsOnAFifo) {
    TempDir dir;
    const fs::path file = dir.Write("file.bin", std::string(5000, 'f'));
    fs::create_symlink(file, dir.path() / "link");
    // Nobody opens the other end, so a plain blocking open for reading would wait for ever and
    // hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder");
    const struct {
        const char* name;
        bool opens;
    } cases[] = {{"file.bin", true}, {"link", true}, {"fifo", false}, {"folder", false}, {"missing", false}};
    for (const auto& c : cases) {
        InFile in(dir.path() / c.name);
        EXPECT_EQ(in.IsOpen(), c.opens) << c.name;
        if (c.opens) {
            // Through the link this must be the 5000 bytes of the file, not the size of the link
            // itself.
            EXPECT_EQ(in.Size(), 5000u) << c.name;
            char first = 0;
            EXPECT_TRUE(in.ReadExact(&first, 1) && first == 'f') << c.name;
        }
    }
}
#endif

#if defined(_WIN32)
TEST(TempFolder, TempThenTmpThenAPrivateFolderInLocalAppData) {
    EnvScope temp("TEMP"), tmp("TMP");
    // TEMP is given without a closing separator and TMP with one: the answer ends in exactly one
    // either way. TEMP wins while both are set.
    temp.Set("C:\\some\\where");
    tmp.Set("D:\\else\\where\\");
    EXPECT_EQ(TempFolder(), "C:\\some\\where\\");
    temp.Unset();
    EXPECT_EQ(TempFolder(), "D:\\else\\where\\");
    tmp.Unset();
    // The private folder is the user's own, wherever TMP and TEMP point.
    const std::string fallback = TempFolder();
    EXPECT_EQ(fallback, PrivateFolder());
    // The ending compared next is 12 characters long; a shorter text would make the subtraction
    // wrap and substr throw.
    ASSERT_GE(fallback.size(), 12u);
    EXPECT_EQ(fallback.substr(fallback.size() - 12), "\\cfs3-layer\\") << fallback;
    // The folder's text is taken as UTF-8; a path built directly from the string would read it in
    // the ANSI code page.
    EXPECT_TRUE(fs::is_directory(fs::u8path(fallback)));
    EXPECT_EQ(fallback.find("where"), std::string::npos);
}
#else
TEST(TempFolder, TempThenTmpThenAPrivateFolder) {
    EnvScope temp("TEMP"), tmp("TMP"), tmpdir("TMPDIR");
    TempDir dir;
    temp.Set("/some/where");
    tmp.Set("/else/where/");
    EXPECT_EQ(TempFolder(), "/some/where/");
    temp.Unset();
    EXPECT_EQ(TempFolder(), "/else/where/");
    tmp.Unset();
    // With TEMP and TMP gone, TMPDIR is where the private folder is made, so the test stays inside
    // its own directory.
    tmpdir.Set(dir.Str());
    std::string fallback = TempFolder();
    EXPECT_EQ(fallback, dir.Str() + "cfs3layer-" + std::to_string(getuid()) + "/");
    struct stat st {};
    // lstat looks at the name itself, so a link to a folder would show as a link and fail the next
    // check, where stat would follow it.
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted at the private folder's name is never used: the process
    // makes a fresh folder of its own instead, and keeps it.
    fs::remove(fallback);
    fs::create_directory(dir.path() / "elsewhere");
    // The closing slash is cut off, because a link cannot be created under a name that ends in
    // one.
    fs::create_directory_symlink(dir.path() / "elsewhere", fallback.substr(0, fallback.size() - 1));
    const std::string fresh = TempFolder();
    ASSERT_FALSE(fresh.empty());
    EXPECT_NE(fresh, fallback);
    // rfind with position 0 asks whether the text starts with the prefix: the new folder has the
    // same beginning but another name.
    EXPECT_EQ(fresh.rfind(dir.Str() + "cfs3layer-", 0), 0u) << fresh;
    ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(TempFolder(), fresh);
    // Nothing was written through the link while the other folder was being chosen.
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}
#endif

TEST(WorkFiles, PathsFollowTheTemporaryFolderAndClearQuietly) {
    EnvScope temp("TEMP");
    TempDir dir;
    temp.Set(dir.Str("w"));
    SetWorkPaths();
    EXPECT_EQ(Work().gob0, dir.Str("w") + testing_support::kFolderSeparator + "ztgob0.tmp");
    EXPECT_EQ(Work().gob1, dir.Str("w") + testing_support::kFolderSeparator + "ztgob1.tmp");
    EXPECT_EQ(Work().gob2, dir.Str("w") + testing_support::kFolderSeparator + "ztgob2.tmp");
    EXPECT_EQ(Work().gsl, dir.Str("w") + testing_support::kFolderSeparator + "ztgob0.gsl");
    EXPECT_EQ(Work().hed, dir.Str("w") + testing_support::kFolderSeparator + "ztgob0.hed");
    temp.Set(dir.Str("w") + testing_support::kFolderSeparator);
    // The paths are worked out by this call and then kept, so it must be repeated after TEMP
    // changes. A separator already at the end is not doubled.
    SetWorkPaths();
    EXPECT_EQ(Work().gob0, dir.Str("w") + testing_support::kFolderSeparator + "ztgob0.tmp");

    ClearWorkFiles();  // none present: nothing happens
    dir.Write("w/ztgob0.tmp", "a");
    dir.Write("w/ztgob0.hed", "b");
    dir.Write("w/keep.txt", "c");
    // Removes files by their known names rather than emptying the folder, so keep.txt stays.
    ClearWorkFiles();
    EXPECT_FALSE(fs::exists(Work().gob0));
    EXPECT_FALSE(fs::exists(Work().hed));
    EXPECT_TRUE(fs::exists(dir.path() / "w" / "keep.txt"));
}

TEST(EngineLock, NestedHoldersShareOneLockAndOthersWaitThenGiveUp) {
    auto saved = LockTimeout();
    SetLockTimeout(std::chrono::milliseconds(150));
    {
        EngineLock outer;
        ASSERT_TRUE(outer.Held());
        EngineLock inner;  // an operation calling another inside one call
        EXPECT_TRUE(inner.Held());
        bool otherHeld = true;
        auto start = std::chrono::steady_clock::now();
        // The unnamed lock lives until the end of its statement, so a lock that was obtained is
        // released at once. join makes the result ready to read, and otherHeld starts as true so
        // that the check cannot pass by default.
        std::thread([&] { otherHeld = EngineLock().Held(); }).join();
        EXPECT_FALSE(otherHeld);
        // Just the lower bound is checked: giving up early would be an error, while a busy machine
        // may take longer.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    }
    bool later = false;
    // Both holders went out of scope with the block above, so another thread now gets the lock.
    std::thread([&] { later = EngineLock().Held(); }).join();
    EXPECT_TRUE(later);
    SetLockTimeout(saved);
}

TEST(EngineLock, AnotherProcessHoldingTheLockMakesExportsReturnZero) {
    TempDir dir;
    // The body runs in another process and shares no variables with the test, so it gets the path
    // as a value and answers through a file and its exit status. The file is made after the lock
    // is taken, so once it appears the lock is held.
    testing_support::ChildProcess child("holder", {dir.Str("held")}, [](const auto& values) {
        EngineLock held;
        if (!held.Held()) return 1;
        testing_support::SignalFile(values[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(testing_support::WaitForFile(dir.Str("held")));
    auto saved = LockTimeout();
    SetLockTimeout(std::chrono::milliseconds(100));
    // The child keeps the lock for 600 ms after its signal: longer than this wait of 100 ms, so it
    // fails, and well inside the 5000 ms of the next one, which succeeds.
    EXPECT_FALSE(EngineLock().Held());
    SetLockTimeout(std::chrono::milliseconds(5000));
    EXPECT_TRUE(EngineLock().Held());  // the child lets go after a while
    SetLockTimeout(saved);
    EXPECT_EQ(child.Wait(), 0);
}

// The engine lock's file lies in the folder CFS3_LAYER_LOCK_FOLDER names:
// holders in two folders never wait for each other. Every test program runs
// with a private one, never the user's.
TEST(EngineLock, TakesItsFileInTheFolderTheEnvironmentNames) {
    // Checked before the test changes the variable, so this looks at the folder the test program
    // was started with.
    EXPECT_NE(EngineLockFolder(), PrivateFolder());
    EXPECT_NE(EngineLockFolder().find("layertest-locks-"), std::string::npos) << EngineLockFolder();
    TempDir dir;
    fs::create_directory(dir.path() / "a");
    fs::create_directory(dir.path() / "b");
    EnvScope folder(kLockFolderVariable);
    testing_support::ChildProcess child("holder", {dir.Str("a"), dir.Str("held")}, [](const auto& values) {
        // Changes the child's own environment alone, and before the lock is made, since the folder
        // is looked up when a lock is taken.
        testing_support::SetEnv(kLockFolderVariable, values[0]);
        EngineLock held;
        if (!held.Held()) return 1;
        testing_support::SignalFile(values[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return 0;
    });
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(testing_support::WaitForFile(dir.Str("held")));
    EXPECT_TRUE(fs::exists(dir.path() / "a" / "engine.lock"));
    auto saved = LockTimeout();
    SetLockTimeout(std::chrono::milliseconds(100));
    // Folder b goes first, as its lock is free and costs no waiting. Folder a follows while the
    // child is still within its 600 ms, and the same process that just succeeded in b is refused
    // there after 100 ms.
    folder.Set(dir.Str("b"));
    EXPECT_TRUE(EngineLock().Held());
    folder.Set(dir.Str("a"));
    EXPECT_FALSE(EngineLock().Held());
    SetLockTimeout(saved);
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace layer::platform

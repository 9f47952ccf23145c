#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "layer/workfiles.h"
#include "platform/engine_lock.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"
#include "support/comma_locale.h"
#include "support/temp_dir.h"

namespace layer::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// Restores an environment variable when the test ends.
class EnvScope {
public:
    explicit EnvScope(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvScope() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    void Set(const std::string& v) { setenv(name_, v.c_str(), 1); }
    void Unset() { unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Paths, BackslashesAndLetterCaseReachExistingFiles) {
    TempDir dir;
    dir.Write("Game/Global_Layer/gsl.lib", "x");
    EXPECT_EQ(ResolvePath(dir.Str() + "GAME\\global_layer\\GSL.lib"),
              dir.path() / "Game" / "Global_Layer" / "gsl.lib");
    // A file that does not exist keeps its spelling inside existing folders.
    EXPECT_EQ(ResolvePath(dir.Str() + "game/GLOBAL_LAYER/New.Gob"),
              dir.path() / "Game" / "Global_Layer" / "New.Gob");
    EXPECT_EQ(ResolvePath(dir.Str() + "game\\Missing\\Deeper\\f.txt"),
              dir.path() / "Game" / "Missing" / "Deeper" / "f.txt");
}

TEST(Paths, AnExactMatchWinsOverOneInAnotherCase) {
    TempDir dir;
    dir.Write("a/File.txt", "upper");
    dir.Write("a/file.txt", "lower");
    EXPECT_EQ(ResolvePath(dir.Str() + "a\\file.txt"), dir.path() / "a" / "file.txt");
    EXPECT_EQ(ResolvePath(dir.Str() + "a\\File.txt"), dir.path() / "a" / "File.txt");
    EXPECT_TRUE(EndsInSeparator("C:\\game\\"));
    EXPECT_TRUE(EndsInSeparator("/game/"));
    EXPECT_FALSE(EndsInSeparator("/game"));
}

TEST(Numbers, FormatAndParseIgnoreACommaLocale) {
    testing_support::CommaLocale comma;
    ASSERT_TRUE(comma.Active()) << "no comma locale could be made (package locales)";
    EXPECT_EQ(FormatC("%f", 50.0), "50.000000");
    EXPECT_EQ(FormatC("%10.4f|%d|%6.6x", -1.5, 42, 0x2a6000), "   -1.5000|42|2a6000");
    EXPECT_DOUBLE_EQ(ParseDouble("  12.75xyz"), 12.75);
    EXPECT_DOUBLE_EQ(ParseDouble("12,75"), 12.0);
    EXPECT_DOUBLE_EQ(ParseDouble("nonsense"), 0.0);
    EXPECT_EQ(ParseInt(" -42abc"), -42);
    EXPECT_EQ(ParseInt("99999999999"), 2147483647);
}

TEST(Numbers, LongOutputIsFormattedWhole) {
    std::string s = FormatC("%s|%s", std::string(300, 'a').c_str(), std::string(300, 'b').c_str());
    EXPECT_EQ(s.size(), 601u);
}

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
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    {
        AtomicWriter w(target);
        w.Write("abandoned");
    }
    EXPECT_EQ(ReadFile(target), "a,b\r\nc\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "game"), fs::directory_iterator()), 1);
}

TEST(AtomicWriter, APlantedLinkIsReplacedNotFollowed) {
    TempDir dir;
    fs::path victim = dir.Write("victim.txt", "precious");
    fs::create_directories(dir.path() / "tmp");
    fs::path planted = dir.path() / "tmp" / "ztgob0.tmp";
    fs::create_symlink(victim, planted);
    AtomicWriter w(planted);
    ASSERT_TRUE(w.IsOpen());
    w.Write("work");
    ASSERT_TRUE(w.Commit());
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(planted));
    EXPECT_EQ(ReadFile(planted), "work");
}

TEST(AtomicWriter, InjectedFaultsFailTheCommitAndLeaveNoTemporary) {
    TempDir dir;
    fs::path target = dir.Write("f.bin", "old");
    for (long long n : {0, 1, 2}) {
        AtomicWriter w(target);
        FailWritesAfter(n);
        w.Write("one");
        w.Write("two");
        EXPECT_FALSE(w.Commit()) << n;
        FailWritesAfter(-1);
        EXPECT_EQ(ReadFile(target), "old");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(AtomicWriter, ALaterWriteRemovesWhatAKilledWriterLeft) {
    TempDir dir;
    fs::path target = dir.Write("g/gsl.lib", "old");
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
    EXPECT_FALSE(CopyWithoutReplacing(source, dest));
    EXPECT_EQ(ReadFile(dest), "existing");
    EXPECT_TRUE(CopyWithoutReplacing(source, dir.path() / "fresh"));
    EXPECT_EQ(ReadFile(dir.path() / "fresh"), "new");
}

TEST(InFile, ReadsWholeLinesEndingInLfOrCrLf) {
    TempDir dir;
    std::string longLine(1000, 'x');
    fs::path p = dir.Write("t.txt", "a\r\nb\n" + longLine + "\r\nlast");
    InFile in(p);
    std::string line;
    std::vector<std::string> lines;
    while (in.ReadLine(line)) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", longLine, "last"}));
}

TEST(TempFolder, TempThenTmpThenAPrivateFolder) {
    EnvScope temp("TEMP"), tmp("TMP"), tmpdir("TMPDIR");
    TempDir dir;
    temp.Set("/some/where");
    tmp.Set("/else/where/");
    EXPECT_EQ(TempFolder(), "/some/where/");
    temp.Unset();
    EXPECT_EQ(TempFolder(), "/else/where/");
    tmp.Unset();
    tmpdir.Set(dir.Str());
    std::string fallback = TempFolder();
    EXPECT_EQ(fallback, dir.Str() + "cfs3layer-" + std::to_string(getuid()) + "/");
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted at the private folder's name is never used: the process
    // makes a fresh folder of its own instead, and keeps it.
    fs::remove(fallback);
    fs::create_directory(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", fallback.substr(0, fallback.size() - 1));
    const std::string fresh = TempFolder();
    ASSERT_FALSE(fresh.empty());
    EXPECT_NE(fresh, fallback);
    EXPECT_EQ(fresh.rfind(dir.Str() + "cfs3layer-", 0), 0u) << fresh;
    ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(TempFolder(), fresh);
    EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

TEST(WorkFiles, PathsFollowTheTemporaryFolderAndClearQuietly) {
    EnvScope temp("TEMP");
    TempDir dir;
    temp.Set(dir.Str("w"));
    SetWorkPaths();
    EXPECT_EQ(Work().gob0, dir.Str("w") + "/ztgob0.tmp");
    EXPECT_EQ(Work().gob1, dir.Str("w") + "/ztgob1.tmp");
    EXPECT_EQ(Work().gob2, dir.Str("w") + "/ztgob2.tmp");
    EXPECT_EQ(Work().gsl, dir.Str("w") + "/ztgob0.gsl");
    EXPECT_EQ(Work().hed, dir.Str("w") + "/ztgob0.hed");
    temp.Set(dir.Str("w") + "/");
    SetWorkPaths();
    EXPECT_EQ(Work().gob0, dir.Str("w") + "/ztgob0.tmp");

    ClearWorkFiles();  // none present: nothing happens
    dir.Write("w/ztgob0.tmp", "a");
    dir.Write("w/ztgob0.hed", "b");
    dir.Write("w/keep.txt", "c");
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
        std::thread([&] { otherHeld = EngineLock().Held(); }).join();
        EXPECT_FALSE(otherHeld);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    }
    bool later = false;
    std::thread([&] { later = EngineLock().Held(); }).join();
    EXPECT_TRUE(later);
    SetLockTimeout(saved);
}

TEST(EngineLock, AnotherProcessHoldingTheLockMakesExportsReturnZero) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        EngineLock held;
        char c = held.Held() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        usleep(600 * 1000);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    auto saved = LockTimeout();
    SetLockTimeout(std::chrono::milliseconds(100));
    EXPECT_FALSE(EngineLock().Held());
    SetLockTimeout(std::chrono::milliseconds(5000));
    EXPECT_TRUE(EngineLock().Held());  // the child lets go after a while
    SetLockTimeout(saved);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
}  // namespace layer::platform

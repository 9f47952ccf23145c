// The game folder's lock: exclusive for writers, shared for readers, and the
// real cause named when it cannot be had; the reader's hold on a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "layer/folder_reader.h"
#include "layer/transaction.h"
#include "platform/engine_lock.h"
#include "platform/file.h"
#include "platform/folder_lock.h"
#include "support/temp_dir.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace layer::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// A short wait for the length of a test, restored afterwards.
class ShortWait {
public:
    explicit ShortWait(std::chrono::milliseconds wait) : saved_(LockTimeout()) { SetLockTimeout(wait); }
    ~ShortWait() { SetLockTimeout(saved_); }

private:
    std::chrono::milliseconds saved_;
};

// Makes the opening of lock files fail with `error` while it lives.
class LockOpenFails {
public:
    explicit LockOpenFails(int error) {
        SetFaultHook([error](FileStep step, const Path&) { return step == FileStep::OpenLock ? error : 0; });
    }
    ~LockOpenFails() { SetFaultHook({}); }
};

// Runs `body` on a thread of its own, where this thread's holds do not count.
template <typename F>
auto OnOtherThread(F body) {
    decltype(body()) result{};
    std::thread([&] { result = body(); }).join();
    return result;
}

// What stands at the lock file's name, and what each lock then says.
TEST(FolderLock, NamesTheRealCauseAndSaysInUseOnlyWhenAnotherHoldsIt) {
    TempDir dir;
    ShortWait wait(std::chrono::milliseconds(100));
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;  // makes what stands at the name
        int injected;                                 // errno of the lock file's open, 0 for none
        LockFailure exclusive, shared;
        const char* reason;
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, 0, LockFailure::Folder,
         LockFailure::Folder, "a folder stands"},
#if !defined(_WIN32)
        {"a link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "elsewhere", p); }, 0,
         LockFailure::Link, LockFailure::Link, "symbolic link"},
        {"a link to a file", [](const fs::path& p) {
             std::ofstream(p.parent_path() / "target").put('x');
             fs::create_symlink(p.parent_path() / "target", p);
         }, 0, LockFailure::Link, LockFailure::Link, "symbolic link"},
        {"a fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0666); }, 0, LockFailure::NotAFile,
         LockFailure::NotAFile, "no regular file"},
#endif
        {"a read-only file system", [](const fs::path&) {}, EROFS, LockFailure::ReadOnly,
         LockFailure::ReadOnly, "read-only"},
        {"a permission denied", [](const fs::path&) {}, EACCES, LockFailure::Denied, LockFailure::Denied,
         "permission denied"},
        {"nothing (a reader never creates the lock file)", [](const fs::path&) {}, 0, LockFailure::None,
         LockFailure::Missing, "does not exist"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir.path() / std::to_string(++n);
        fs::create_directories(folder);
        const fs::path lock = folder / "lock";
        c.plant(lock);
        std::optional<LockOpenFails> fault;
        if (c.injected) fault.emplace(c.injected);
        {
            FolderLock shared(lock, LockMode::Shared);
            EXPECT_EQ(shared.Failure(), c.shared);
            EXPECT_FALSE(shared.Held());
            EXPECT_NE(shared.Reason().find(c.reason), std::string::npos) << shared.Reason();
            EXPECT_EQ(shared.Reason().find("holds it"), std::string::npos) << shared.Reason();
        }
        if (c.shared == LockFailure::Missing) EXPECT_FALSE(fs::exists(fs::symlink_status(lock)));
        FolderLock exclusive(lock);
        EXPECT_EQ(exclusive.Failure(), c.exclusive);
        EXPECT_EQ(exclusive.Held(), c.exclusive == LockFailure::None);
        if (!exclusive.Held()) {
            EXPECT_NE(exclusive.Reason().find(c.reason), std::string::npos) << exclusive.Reason();
            // The game folder's lock says why, not "in use".
            const Status s = FolderLockRefusal(exclusive, lock, "nothing was changed");
            EXPECT_NE(s.reason().find(c.reason), std::string::npos) << s.Message();
            EXPECT_EQ(s.reason().find("in use"), std::string::npos) << s.Message();
            EXPECT_NE(s.code(), ErrorCode::LockTimeout);
        }
    }
    // Busy: another holder for the whole wait, the one cause that says "in use".
    const fs::path lock = dir.path() / "busy-lock";
    FolderLock held(lock);
    ASSERT_TRUE(held.Held());
    const LockFailure busy = OnOtherThread([&] {
        FolderLock other(lock);
        const Status s = FolderLockRefusal(other, lock, "nothing was changed");
        EXPECT_EQ(s.code(), ErrorCode::LockTimeout);
        EXPECT_NE(s.reason().find("in use"), std::string::npos) << s.Message();
        EXPECT_NE(s.reason().find("another program holds it"), std::string::npos) << s.Message();
        return other.Failure();
    });
    EXPECT_EQ(busy, LockFailure::Busy);
}

TEST(FolderLock, ReadersShareItWhileAWriterWaitsForThemAndTheyForIt) {
    TempDir dir;
    ShortWait wait(std::chrono::milliseconds(150));
    const fs::path lock = dir.path() / "lock";
    FolderLock(lock).Held();  // the lock file exists, as after any writer
    {
        FolderLock reader(lock, LockMode::Shared);
        ASSERT_TRUE(reader.Held());
        // A second reader, in another thread or process, reads along.
        EXPECT_TRUE(OnOtherThread([&] { return FolderLock(lock, LockMode::Shared).Held(); }));
        // A writer waits for the readers and gives up.
        EXPECT_EQ(OnOtherThread([&] { return FolderLock(lock).Failure(); }), LockFailure::Busy);
        // In the reader's own thread: reading again nests, changing is refused.
        EXPECT_TRUE(FolderLock(lock, LockMode::Shared).Held());
        FolderLock write(lock);
        EXPECT_EQ(write.Failure(), LockFailure::HeldShared);
    }
    {
        FolderLock writer(lock);
        ASSERT_TRUE(writer.Held());
        // A reader waits for the writer; a reader inside the writer reads.
        EXPECT_EQ(OnOtherThread([&] { return FolderLock(lock, LockMode::Shared).Failure(); }), LockFailure::Busy);
        EXPECT_TRUE(FolderLock(lock, LockMode::Shared).Held());
    }
    // Once the writer is gone, readers and writers have it again.
    EXPECT_TRUE(OnOtherThread([&] { return FolderLock(lock, LockMode::Shared).Held(); }));
    EXPECT_TRUE(OnOtherThread([&] { return FolderLock(lock).Held(); }));
}

// The reader's hold: a shared lock where one can be had, reading on without
// one where none can be, waiting only for a writer; nothing made on disk.
TEST(FolderReader, ReadsOnWithoutALockWhereNoneCanBeHadAndWaitsOnlyForAWriter) {
    TempDir dir;
    ShortWait wait(std::chrono::milliseconds(150));
    const fs::path game = dir.path() / "game";
    const fs::path txn = game / "Quarvel" / "Transactions";
    const std::string folder = game.string();
    fs::create_directories(game);
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(game)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    struct Case {
        const char* what;
        std::function<void()> setUp;
        int injected;
        bool ok, locked;
    } cases[] = {
        {"no Transactions folder", [] {}, 0, true, false},
        {"no lock file yet", [&] { fs::create_directories(txn); }, 0, true, false},
        {"a read-only file system", [&] { FolderLock(txn / "lock").Held(); }, EROFS, true, false},
        {"a lock file that is not ours to open", [] {}, EACCES, true, false},
        {"a folder at the lock's name", [&] {
             fs::remove(txn / "lock");
             fs::create_directory(txn / "lock");
         }, 0, true, false},
        {"a lock file to share", [&] {
             fs::remove(txn / "lock");
             FolderLock(txn / "lock").Held();
         }, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        const auto before = listing();
        std::optional<LockOpenFails> fault;
        if (c.injected) fault.emplace(c.injected);
        FolderReader reader(folder);
        EXPECT_EQ(reader.Ok(), c.ok) << reader.status().Message();
        EXPECT_EQ(reader.Locked(), c.locked);
        EXPECT_EQ(listing(), before);
    }
    // Another reader: both read; a writer: the reader waits, then says "in use".
    {
        FolderReader first(folder);
        ASSERT_TRUE(first.Locked());
        EXPECT_TRUE(OnOtherThread([&] { return FolderReader(folder).Locked(); }));
    }
    FolderLock writer(txn / "lock");
    ASSERT_TRUE(writer.Held());
    const Status busy = OnOtherThread([&] { return FolderReader(folder).status(); });
    EXPECT_EQ(busy.code(), ErrorCode::LockTimeout);
    EXPECT_NE(busy.reason().find("in use"), std::string::npos) << busy.Message();
}

// A journal a killed writer left: the reader finishes it where the folder can
// be written, and otherwise fails plainly, reading nothing half-changed.
TEST(FolderReader, AnUnfinishedChangeIsFinishedFirstOrTheReaderFailsPlainly) {
    TempDir dir;
    ShortWait wait(std::chrono::milliseconds(150));
    const fs::path game = dir.path() / "game";
    const fs::path txn = game / "Quarvel" / "Transactions";
    fs::create_directories(txn);
    dir.Write("game/Quarvel/Transactions/journal", "not a journal\n");
    {
        LockOpenFails readOnly(EROFS);
        FolderReader reader(game.string());
        EXPECT_EQ(reader.status().code(), ErrorCode::ReadOnly);
        EXPECT_NE(reader.status().reason().find("an unfinished change waits"), std::string::npos)
            << reader.status().Message();
        EXPECT_NE(reader.status().reason().find("read-only"), std::string::npos) << reader.status().Message();
        EXPECT_EQ(reader.status().reason().find("in use"), std::string::npos) << reader.status().Message();
    }
    EXPECT_FALSE(fs::exists(txn / "lock"));
    // Writable, but a journal that cannot be read: named, nothing read.
    FolderReader reader(game.string());
    EXPECT_EQ(reader.status().code(), ErrorCode::Malformed);
    EXPECT_NE(reader.status().reason().find("journal"), std::string::npos) << reader.status().Message();
    EXPECT_TRUE(fs::exists(txn / "journal"));
}

}  // namespace
}  // namespace layer::platform

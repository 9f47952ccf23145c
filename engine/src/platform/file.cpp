#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace layer::platform {
namespace {

constexpr std::size_t kCopyBlock = 256 << 10;
// A write of at least this much bypasses the stream's buffer.
constexpr std::size_t kDirectWrite = 64 << 10;
// A large file's written bytes are handed to the disk in steps of this size
// while the rest is still being written (Linux), so its sync at the end waits
// only for the last step.
constexpr std::uint64_t kWritebackStep = 4 << 20;
// The smallest page of the systems we run on: a file's bytes are cached in
// pages of at least this size, aligned on it.
constexpr std::uint64_t kPageSize = 4096;

// Negative means that no fault is armed. Otherwise it is the number of write steps that still pass
// before one fails.
std::atomic<long long> g_writesLeft{-1};
std::atomic<int> g_faultErrno{ENOSPC};
std::atomic<long long> g_stepsTaken{0};
// Turns the armed fault from a reported error into the end of the process.
std::atomic<bool> g_crash{false};
std::atomic<bool> g_sync{true};

// A writer's deferred sync counts only where SyncTogether makes it good (Linux).
bool Deferred(bool defer) {
#if defined(__linux__)
    return defer;
#else
    (void)defer;
    return false;
#endif
}

// A cheap flag asked before the hook itself, so that ordinary runs pay for one relaxed load. The
// hook is a plain object, so it should be set while no other thread is in a file operation.
std::atomic<bool> g_hookArmed{false};
FaultHook g_hook;
// The writes this thread holds back (a pointer: see folder_lock.cpp on
// thread-local objects with destructors under MinGW-w64).
thread_local const HeldWrites* t_held = nullptr;
std::atomic<bool> g_recorderArmed{false};
FileSystemRecorder g_recorder;

bool Recording() { return g_recorderArmed.load(std::memory_order_relaxed); }

// Tells the power-loss recorder, when one is set, of a step just taken.
void Record(FileSystemEvent::Kind kind, const Path& path, const Path& to = {},
            std::string_view data = {}) {
    // Leaving early spares the copy of the data that an event carries.
    if (!Recording() || !g_recorder) return;
    FileSystemEvent event;
    event.kind = kind;
    event.path = path;
    event.to = to;
    event.data.assign(data);
    g_recorder(event);
}

// Asks the test hook about one step; false (errno set) when it is to fail.
bool HookAllows(FileStep step, const Path& file) {
    if (!g_hookArmed.load(std::memory_order_relaxed) || !g_hook) return true;
    // The hook answers with an errno value, 0 meaning go on. The value is put in errno so that
    // callers see the fault as they would a real one.
    int error = g_hook(step, file);
    if (error == 0) return true;
    errno = error;
    return false;
}

// Ends the process at once, as a kill from outside would: no handler, no
// flush, no destructor runs.
[[noreturn]] void KillThisProcess() {
#if defined(_WIN32)
    // Windows has no SIGKILL; TerminateProcess is its unconditional end.
    TerminateProcess(GetCurrentProcess(), 9);
    std::abort();
#else
    std::raise(SIGKILL);
    // Reached only if the kill returns; it keeps the promise that this function does not.
    std::abort();
#endif
}

// One write step of an AtomicWriter; false when an armed fault fires.
bool TakeWriteStep() {
    g_stepsTaken.fetch_add(1, std::memory_order_relaxed);
    long long left = g_writesLeft.load(std::memory_order_relaxed);
    if (left < 0) return true;
    if (left == 0) {
        if (g_crash.load()) KillThisProcess();
        errno = g_faultErrno.load();
        return false;
    }
    g_writesLeft.store(left - 1, std::memory_order_relaxed);
    return true;
}

#if defined(_WIN32)
std::FILE* OpenRead(const Path& path) { return _wfopen(path.c_str(), L"rb"); }
#endif

std::string RandomSuffix() {
    // The address of the thread's own generator is mixed into the seed, so threads differ even
    // where random_device repeats itself.
    static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                            static_cast<std::uint64_t>(
                                                reinterpret_cast<std::uintptr_t>(&rng))};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(8, 'x');
    // sizeof counts the terminating zero, so one is taken off: 36 characters to choose from, 8
    // places.
    for (char& c : s) c = digits[rng() % (sizeof digits - 1)];
    return s;
}

#if defined(_WIN32)
// Moves `from` over `to`. A read-only target (which Windows refuses to
// replace) is replaced all the same and its mark carried over to the new file,
// as a rename keeps a file's mode on POSIX; the mark is put back when the move fails.
bool MoveReplacing(const Path& from, const Path& to) {
    const DWORD attributes = GetFileAttributesW(to.c_str());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                          (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // The mark has to go before the move, since the move would be refused with it.
    if (readOnly && !SetFileAttributesW(to.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))
        return false;
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The error is saved because putting the attributes back may overwrite it before the
        // caller reads it.
        const DWORD error = GetLastError();
        if (readOnly) SetFileAttributesW(to.c_str(), attributes);
        SetLastError(error);
        return false;
    }
    if (readOnly) {
        // The attributes are read anew: they now belong to the moved file, and only the read-only
        // mark is added to them.
        const DWORD now = GetFileAttributesW(to.c_str());
        if (now != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(to.c_str(), now | FILE_ATTRIBUTE_READONLY);
    }
    return true;
}
#endif

// Syncs the folder holding `path`, making the names changed in it durable.
// Windows has no folder sync: its moves are written through.
void SyncFolderOf(const Path& path) {
    Path folder = path.parent_path();
    // A bare file name has no parent path; its folder is the current one.
    if (folder.empty()) folder = ".";
#if !defined(_WIN32)
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced is passed over without an error. The recorder hears
    // just of syncs that succeeded.
    if (fd < 0) return;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (synced) Record(FileSystemEvent::SyncFolder, folder);
#else
    std::error_code ec;
    if (Recording() && std::filesystem::is_directory(folder, ec))
        Record(FileSystemEvent::SyncFolder, folder);
#endif
}

}  // namespace

bool ByteSink::WriteZeros(std::uint64_t count) {
    static const char zeros[4096] = {};
    // Goes out in blocks of at most 4096: 10000 zeros become 4096, 4096 and 1808. A count of 0
    // succeeds without a write.
    while (count > 0) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof zeros));
        if (!Write(zeros, n)) return false;
        count -= n;
    }
    return true;
}

bool ByteSink::WriteU16(std::uint16_t v) {
    // The low byte goes first whatever the machine's own order: 0x1234 is written as 34 12.
    unsigned char b[2] = {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)};
    return Write(b, 2);
}

bool ByteSink::WriteU32(std::uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v & 0xFF),
                          static_cast<unsigned char>((v >> 8) & 0xFF),
                          static_cast<unsigned char>((v >> 16) & 0xFF),
                          static_cast<unsigned char>(v >> 24)};
    return Write(b, 4);
}

// ---------------------------------------------------------------- InFile

InFile::~InFile() { Close(); }

// Returns the reader to its unopened state, so it can be opened again. Bytes in memory are let go
// of, not freed, since they belong to the caller.
void InFile::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    size_ = 0;
    memory_ = false;
    bytes_ = {};
    position_ = 0;
}

// The bytes are not copied and must stay valid and unchanged for as long as the reader uses them.
bool InFile::OpenBytes(std::string_view bytes) {
    Close();
    memory_ = true;
    bytes_ = bytes;
    size_ = bytes.size();
    return true;
}

bool InFile::Open(const Path& given) {
    Close();
    if (!HookAllows(FileStep::OpenRead, given)) return false;
    std::error_code ec;
    // A file whose new version this thread holds back reads as that version.
    Path path = given;
    if (t_held)
        if (auto held = t_held->HeldName(given); held && std::filesystem::is_regular_file(*held, ec)) path = *held;
#if defined(_WIN32)
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    file_ = OpenRead(path);
    if (!file_) return false;
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    if (_fseeki64(file_, 0, SEEK_END) != 0) {
        Close();
        return false;
    }
    long long end = _ftelli64(file_);
    _fseeki64(file_, 0, SEEK_SET);
#else
    // Opened without waiting (a fifo would block), then taken only as a
    // regular file, its size from the open file itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool stated = ::fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0 || !(file_ = ::fdopen(fd, "rb"))) {
        const int error = stated && !S_ISREG(st.st_mode) ? 0 : errno;  // not a file: no error of the system
        ::close(fd);
        errno = error;
        return false;
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    const off_t end = st.st_size;
#endif
    if (end < 0) {
        Close();
        return false;
    }
    size_ = static_cast<std::uint64_t>(end);
    return true;
}

bool InFile::Seek(std::uint64_t offset) {
    if (memory_) {
        // An offset past the end is accepted, as it is for a file; reads from there return 0
        // bytes.
        position_ = offset;
        return true;
    }
    if (!file_) return false;
#if defined(_WIN32)
    return _fseeki64(file_, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::uint64_t InFile::Tell() {
    if (memory_) return position_;
    if (!file_) return 0;
#if defined(_WIN32)
    long long pos = _ftelli64(file_);
#else
    off_t pos = ftello(file_);
#endif
    return pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
}

std::size_t InFile::Read(void* data, std::size_t size) {
    if (memory_) {
        // The test also protects the subtraction below, which would wrap round for a position past
        // the end.
        if (size == 0 || position_ >= size_) return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - position_));
        std::memcpy(data, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    if (!file_ || size == 0) return 0;
    return std::fread(data, 1, size, file_);
}

// Gives one line without its "\n" or "\r\n". The text "a\n\nb" gives "a", an empty line and "b",
// then false: the result tells an empty line from the end.
bool InFile::ReadLine(std::string& line) {
    line.clear();
    if (memory_) {
        if (position_ >= size_) return false;
        const std::string_view rest = bytes_.substr(static_cast<std::size_t>(position_));
        const std::size_t lf = rest.find('\n');
        // Without a line feed the length is npos, and the substring takes the rest as the last
        // line.
        line.assign(rest.substr(0, lf));
        position_ += lf == std::string_view::npos ? rest.size() : lf + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    if (!file_) return false;
    bool any = false;
    int c;
    while ((c = std::getc(file_)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// Reads at a given offset and returns how many bytes it got, fewer at the end or on an error. In
// memory and on POSIX the reading position stays where it was; on Windows it moves with the read.
std::size_t InFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
    if (memory_) {
        if (size == 0 || offset >= size_) return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
        std::memcpy(data, bytes_.data() + offset, n);
        return n;
    }
    if (!file_ || size == 0) return 0;
#if defined(_WIN32)
    if (!Seek(offset)) return 0;
    return std::fread(data, 1, size, file_);
#else
    // Straight from the file into `data`: no pass through the stream's buffer.
    const int fd = fileno(file_);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(data) + done, size - done,
                                  static_cast<off_t>(offset + done));
        // A signal may interrupt the call before it has read anything; that is no error, and the
        // read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
#endif
}

int InFile::Descriptor() const {
#if defined(_WIN32)
    return file_ ? _fileno(file_) : -1;
#else
    // Bytes in memory have no descriptor, and -1 tells a sink that it cannot copy directly.
    return file_ && !memory_ ? fileno(file_) : -1;
#endif
}

bool InFile::CopyRangeTo(ByteSink& sink, std::uint64_t from, std::uint64_t to) {
    if (!file_) return false;
    if (to <= from) return true;
    std::uint64_t inFile = from < size_ ? std::min(to, size_) - from : 0;
    if (inFile > 0) {
        switch (sink.CopyFromFile(*this, from, inFile)) {
        case DirectCopy::Done: return Seek(from + inFile) && sink.WriteZeros(to - from - inFile);
        case DirectCopy::Failed: return false;
        case DirectCopy::NotTaken: break;
        }
#if defined(_WIN32)
        // A block for this copy: under MinGW-w64 a thread-local object with a
        // destructor crashes its thread at exit (see folder_lock.cpp).
        const std::unique_ptr<char[]> block(new char[kCopyBlock]);
#else
        // One block per thread, made once and never cleared: a copy touches
        // no fresh memory and writes nothing of its own into it.
        thread_local std::unique_ptr<char[]> block;
        if (!block) {
            block.reset(new char[kCopyBlock]);
            PopulateMemory(block.get(), kCopyBlock);
        }
#endif
        for (std::uint64_t at = from, end = from + inFile; at < end;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kCopyBlock));
            if (ReadAt(at, block.get(), n) != n || !sink.Write(block.get(), n)) return false;
            at += n;
        }
        // The reader goes on after the range, as a read of it would leave it.
        if (!Seek(from + inFile)) return false;
    }
    return sink.WriteZeros(to - from - inFile);
}

// ---------------------------------------------------------- AtomicWriter

AtomicWriter::~AtomicWriter() { Abandon(); }

namespace {
// Our writers' temporary files in `folder` (".NAME.xxxxxxxx.tmp") whose NAME
// `wanted` accepts, each told to `remove`.
template <class Wanted, class Remove>
void ForEachTemporary(const Path& folder, Wanted&& wanted, Remove&& remove) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder.empty() ? Path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // The fixed parts take 14 characters: the leading dot, the dot before the suffix, its 8
        // letters and ".tmp". In ".a.gob.abcdefgh.tmp", 19 long, the second of those dots is at 19
        // - 13 = 6 and the name between is the 5 characters "a.gob".
        const std::string name = it->path().filename().string();
        if (name.size() > 14 && name[0] == '.' && name[name.size() - 13] == '.' &&
            name.compare(name.size() - 4, 4, ".tmp") == 0 &&
            wanted(std::string_view(name).substr(1, name.size() - 14)) && it->is_regular_file(ec) &&
            !it->is_symlink(ec))
            remove(it->path());
    }
}
}  // namespace

// Without an age, each temporary of this target goes, so no other writer of the target may be at
// work. With one, only files unchanged for at least that long are removed.
void RemoveStaleTemporaries(const Path& target, std::optional<std::chrono::seconds> unchangedFor) {
    const std::string own = target.filename().string();
    ForEachTemporary(
        target.parent_path(), [&](std::string_view name) { return name == own; },
        [&](const Path& temp) {
            if (unchangedFor) {
                std::error_code ec;
                const auto written = std::filesystem::last_write_time(temp, ec);
                // A temporary whose time cannot be read is kept, as it might be in use.
                if (ec || std::filesystem::file_time_type::clock::now() - written < *unchangedFor) return;
            }
            RemoveFileQuietly(temp);
        });
}

// Serves many targets with one pass over the folder, where the other form would read the folder
// once for each.
void RemoveStaleTemporaries(const Path& folder, const std::set<std::string>& names) {
    if (names.empty()) return;
    ForEachTemporary(
        folder, [&](std::string_view name) { return names.count(std::string(name)) > 0; },
        [](const Path& temp) { RemoveFileQuietly(temp); });
}

bool AddOwnerWrite(const Path& path) {
#if defined(_WIN32)
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::regular)
        return false;
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
    return !ec;
#else
    // Opened without following a link, the mode is changed on what was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A file its owner may not even read: changed by name, never through a link.
        struct stat st {};
        // errno is tested first, before lstat can change it.
        return errno == EACCES && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               ::fchmodat(AT_FDCWD, path.c_str(), (st.st_mode & 07777) | S_IWUSR,
                          AT_SYMLINK_NOFOLLOW) == 0;
    }
    struct stat st {};
    // The kind is checked on the opened file itself, so a later change of the name cannot matter.
    // A file that is already writable is left untouched, and the other mode bits are kept.
    const bool done = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      ((st.st_mode & S_IWUSR) != 0 || ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0);
    ::close(fd);
    return done;
#endif
}

namespace {
// Writes to a stream; a large block goes from `data` to the file at once,
// after what the stream holds, never copied through its buffer.
bool WriteThrough(std::FILE* file, const void* data, std::size_t size) {
#if !defined(_WIN32)
    if (size >= kDirectWrite) {
        // What the stream still holds was written earlier and must reach the file first, or the
        // bytes would land out of order.
        if (std::fflush(file) != 0) return false;
        const int fd = fileno(file);
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            // write may take less than it was given; the loop goes on with the rest.
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
#endif
    return std::fwrite(data, 1, size, file) == size;
}
}  // namespace

bool AtomicWriter::Open(const Path& target, bool removeStale) {
    Abandon();
    handed_ = nullptr;
    if (target.empty() || !target.has_filename()) return false;
    target_ = target;
    if (!HookAllows(FileStep::OpenTemp, target)) return false;
    if (removeStale) RemoveStaleTemporaries(target);
    Path folder = target.parent_path();
    for (int attempt = 0; attempt < 16 && !file_; ++attempt) {
        Path candidate = folder / ("." + target.filename().string() + "." + RandomSuffix() + ".tmp");
#if defined(_WIN32)
        int fd = -1;
        if (_wsopen_s(&fd, candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                      _SH_DENYRW, _S_IREAD | _S_IWRITE) != 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        file_ = _fdopen(fd, "wb");
#else
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            ::close(fd);
            ::unlink(candidate.c_str());
            return false;
        }
#endif
        temp_ = candidate;
        Record(FileSystemEvent::Create, temp_);
    }
    if (!file_) return false;
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    ok_ = true;
    written_ = handedToDisk_ = 0;
    return true;
}

// Counts as one step whatever the size, and an empty write counts as none. After a failure the
// writer refuses further writes, and Commit then throws the temporary away.
bool AtomicWriter::Write(const void* data, std::size_t size) {
    if (!file_ || !ok_) return false;
    if (size == 0) return true;
    if (!TakeWriteStep() || !HookAllows(FileStep::Write, target_) || !WriteThrough(file_, data, size))
        ok_ = false;
    else if (Recording())
        Record(FileSystemEvent::Write, temp_, {}, {static_cast<const char*>(data), size});
    if (ok_) StartWriteback(size);
    return ok_;
}

DirectCopy AtomicWriter::CopyFromFile([[maybe_unused]] InFile& from, [[maybe_unused]] std::uint64_t offset,
                                      [[maybe_unused]] std::uint64_t size) {
#if defined(__linux__)
    // What is recorded keeps its bytes (the recorder replays them): those
    // copies pass through memory.
    const int in = from.Descriptor();
    if (!file_ || !ok_ || in < 0 || Recording() || size < kDirectWrite) return DirectCopy::NotTaken;
    // Where the bytes would land at another place within a page than the
    // one they have in their file (a library whose directory grew by an
    // entry), the system copies every page in two pieces, slower than a copy
    // through memory: those go through memory.
    if (((offset ^ written_) & (kPageSize - 1)) != 0) return DirectCopy::NotTaken;
    if (!TakeWriteStep() || !HookAllows(FileStep::Write, target_) || std::fflush(file_) != 0) {
        ok_ = false;
        return DirectCopy::Failed;
    }
    const int out = fileno(file_);
    loff_t at = static_cast<loff_t>(offset);
    std::uint64_t done = 0;
    // In steps, each handed to the disk as the next is copied.
    while (done < size) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kWritebackStep));
        const ssize_t n = ::copy_file_range(in, &at, out, nullptr, step, 0);
        if (n < 0 && errno == EINTR) continue;
        // Where the kernel copies nothing at all between these two files
        // (another file system, one that does not offer it), the bytes go
        // through memory, whose reads and writes say what is wrong if
        // anything is.
        if (n <= 0 && done == 0) return DirectCopy::NotTaken;
        if (n <= 0) {
            ok_ = false;
            return DirectCopy::Failed;
        }
        done += static_cast<std::uint64_t>(n);
        StartWriteback(static_cast<std::size_t>(n));
    }
    return DirectCopy::Done;
#else
    return DirectCopy::NotTaken;
#endif
}

bool AtomicWriter::Flush() {
    if (!file_ || !ok_) return false;
    // Hands the buffered bytes to the system, which makes them visible to readers of the file but
    // not yet durable.
    if (std::fflush(file_) != 0) ok_ = false;
    return ok_;
}

void AtomicWriter::StartWriteback([[maybe_unused]] std::size_t size) {
#if defined(__linux__)
    // Only what went straight to the file (a large block) is known to be in
    // the kernel; a start of writeback asks nothing of durability: the sync
    // at the end stays the one that counts.
    written_ += size;
    if (size < kDirectWrite || written_ - handedToDisk_ < kWritebackStep) return;
    // A large block went straight to the file, after what the stream held:
    // the file holds every byte written so far.
    if (g_sync.load())
        ::sync_file_range(fileno(file_), static_cast<off64_t>(handedToDisk_),
                          static_cast<off64_t>(written_ - handedToDisk_), SYNC_FILE_RANGE_WRITE);
    handedToDisk_ = written_;
    if (handed_) handed_(written_);
#endif
}

bool AtomicWriter::Commit(bool replace, bool syncFolder) {
    if (!file_ || !ok_) {
        Abandon();
        return false;
    }
    bool good = TakeWriteStep() && HookAllows(FileStep::Commit, target_) &&
                std::fflush(file_) == 0 && !std::ferror(file_);
#if defined(_WIN32)
    // _commit is FlushFileBuffers on the file's handle.
    if (good && g_sync.load()) {
        good = _commit(_fileno(file_)) == 0;
        if (good) Record(FileSystemEvent::SyncFile, temp_);
    }
#else
    if (good) {
        int fd = fileno(file_);
        struct stat st {};
        mode_t mode;
        if (::stat(target_.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        good = ::fchmod(fd, mode) == 0;
        if (good && g_sync.load() && !Deferred(deferSync_)) {
            good = ::fsync(fd) == 0;
            if (good) Record(FileSystemEvent::SyncFile, temp_);
        }
#if defined(__linux__)
        // A file synced later with many others goes to the disk from now on,
        // so that their sync waits for less; that sync stays the one that
        // counts.
        if (good && g_sync.load() && Deferred(deferSync_))
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }
#endif
    good = (std::fclose(file_) == 0) && good;
    file_ = nullptr;
    if (good) good = TakeWriteStep() && HookAllows(FileStep::Rename, target_);
    // A held-back write takes the name its holder gives, beside the target.
    Path dest = target_;
    if (replace && t_held)
        if (auto held = t_held->HeldName(target_)) dest = *held;
#if defined(_WIN32)
    if (good) {
        good = replace ? MoveReplacing(temp_, dest)
                       : MoveFileExW(temp_.c_str(), dest.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        if (good) Record(FileSystemEvent::Rename, temp_, dest);
    }
#else
    if (good) {
        if (replace) {
            good = std::rename(temp_.c_str(), dest.c_str()) == 0;
            if (good) Record(FileSystemEvent::Rename, temp_, dest);
        } else {
            // link() never replaces: it fails when the name exists.
            good = ::link(temp_.c_str(), dest.c_str()) == 0;
            if (good) {
                Record(FileSystemEvent::Link, temp_, dest);
                RemoveFileQuietly(temp_);
            }
        }
    }
#endif
    if (good && syncFolder && g_sync.load() && !Deferred(deferSync_)) SyncFolderOf(dest);
    if (!good) {
        RemoveFileQuietly(temp_);
    }
    temp_.clear();
    ok_ = false;
    return good;
}

// May be called at any time and more than once. The file is closed before it is removed, because
// Windows does not delete a file that is open without delete sharing.
void AtomicWriter::Abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) RemoveFileQuietly(temp_);
    temp_.clear();
    ok_ = false;
}

// ----------------------------------------------------------------- helpers

void PrepareHeapForOneCommand() {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr std::size_t kHeapStep = std::size_t{64} << 20, kHugePage = std::size_t{2} << 20;
    ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    ::mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
    // The next growth of the heap takes the whole step at once and the
    // advice covers it from its first whole huge page on. The part below that
    // page is held by one block never written, so that the buffers to come
    // start on huge pages.
    static void* belowFirstHugePage = nullptr;
    // The end of the heap is taken before and after a 1 MiB allocation. Growth by more than the 64
    // MiB step shows that the settings above took effect.
    const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    void* probe = std::malloc(1 << 20);
    const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    if (!probe || after <= before + kHeapStep) {  // not this allocator's heap
        std::free(probe);
        return;
    }
    const auto top = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    // Rounds up to the next multiple of 2 MiB: a block at 0x512340 gives 0x600000.
    const std::uintptr_t begin = (top + kHugePage - 1) & ~(kHugePage - 1);
    if (after <= begin + kHugePage) return;
    ::madvise(reinterpret_cast<void*>(begin), after - begin, MADV_HUGEPAGE);
    // The 32 bytes less leave room for the allocator's own bookkeeping; gaps of 64 bytes or fewer
    // are not worth filling.
    if (begin - top > 64 && !belowFirstHugePage) belowFirstHugePage = std::malloc(begin - top - 32);
#endif
}

void PopulateMemory([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__)
    // Only whole pages inside the range; a kernel without the request
    // (before 5.14) refuses it, and the pages come one fault at a time.
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down. With pages of 4096, 12288 bytes at address 4100
    // give 8192 to 16384, two whole pages. A range that holds just one whole page is left alone.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin + page) ::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
#endif
}

namespace {
// Any early return leaves the target as it was, because the writer's destructor deletes the
// temporary.
bool CopyTo(const Path& source, const Path& target, bool replace) {
    InFile in(source);
    if (!in.IsOpen()) return false;
    AtomicWriter out(target);
    if (!out.IsOpen()) return false;
    if (!in.CopyRangeTo(out, 0, in.Size())) return false;
    return out.Commit(replace);
}
}  // namespace

bool ReplaceWithCopy(const Path& source, const Path& target) {
    return CopyTo(source, target, /*replace=*/true);
}

bool SameFile(const Path& a, const Path& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    // The first test needs files that exist. For a path that does not exist yet, the cleaned-up
    // names are compared instead, with links in the existing part resolved.
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec) &&
           !ec;
}

void RemoveFileQuietly(const Path& path) {
    if (path.empty()) return;
#if defined(_WIN32)
    const bool removed = _wremove(path.c_str()) == 0;
#else
    const bool removed = ::unlink(path.c_str()) == 0;
#endif
    // A file that was missing or could not be deleted gives no event and no error.
    if (removed) Record(FileSystemEvent::Unlink, path);
}

bool CopyWithoutReplacing(const Path& source, const Path& dest) {
    return CopyTo(source, dest, /*replace=*/false);
}

// Lets a rename made outside an AtomicWriter be counted and made to fail like a writer's own.
bool TakeFileStep(const Path& file) { return TakeWriteStep() && HookAllows(FileStep::Rename, file); }

// Asks neither the countdown nor the hook; TakeFileStep is there for callers who want the step to
// be tested.
bool RenameOver(const Path& from, const Path& to, bool sync) {
#if defined(_WIN32)
    // MOVEFILE_WRITE_THROUGH returns once the move is on disk.
    if (!MoveReplacing(from, to)) return false;
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
#endif
    Record(FileSystemEvent::Rename, from, to);
    if (sync && g_sync.load()) SyncFolderOf(to);
    return true;
}

void SyncFolder(const Path& folder) {
    // SyncFolderOf syncs the parent of its path, so a "." is added to make that parent the folder
    // itself.
    if (g_sync.load()) SyncFolderOf(folder / ".");
}

void SyncTogether([[maybe_unused]] const std::vector<Path>& files, const std::vector<Path>& folders) {
    if (!g_sync.load()) return;
#if defined(__linux__)
    // For one or two entries separate syncs are enough; beyond that, one sync of the whole file
    // system replaces many.
    if (files.size() + folders.size() > 2) {
        // One sync of each file system they lie on, found through their folders.
        std::vector<std::pair<dev_t, Path>> systems;
        std::set<Path> seen;
        bool known = true;
        auto note = [&](const Path& folder) {
            if (!seen.insert(folder).second) return;
            struct stat st {};
            if (::stat(folder.c_str(), &st) != 0) {
                known = false;
                return;
            }
            // Folders on the same device need one sync between them, so just the first is kept for
            // each device.
            for (const auto& system : systems)
                if (system.first == st.st_dev) return;
            systems.emplace_back(st.st_dev, folder);
        };
        for (const Path& folder : folders) note(folder);
        for (const Path& file : files) note(file.parent_path().empty() ? Path(".") : file.parent_path());
        // If a folder could not be looked up or a sync fails, nothing is reported as synced and
        // the files are synced one by one below.
        bool synced = known && !systems.empty();
        for (std::size_t i = 0; synced && i < systems.size(); ++i) {
            const int fd = ::open(systems[i].second.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            synced = fd >= 0 && ::syncfs(fd) == 0;
            if (fd >= 0) ::close(fd);
        }
        if (synced) {
            for (const Path& file : files) Record(FileSystemEvent::SyncFile, file);
            for (const Path& folder : folders) Record(FileSystemEvent::SyncFolder, folder);
            return;
        }
    }
    for (const Path& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::fsync(fd) == 0) Record(FileSystemEvent::SyncFile, file);
        ::close(fd);
    }
#endif
    // Elsewhere a deferring writer synced its file itself.
    for (const Path& folder : folders) SyncFolder(folder);
}

// Makes missing parents first, by recursion, and syncs the parent after each new level so that the
// name lasts. A symbolic link to a folder does not count as a folder.
bool MakeFolders(const Path& folder) {
    std::error_code ec;
    if (folder.empty()) return false;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) return true;
    const Path parent = folder.parent_path();
    // A root is its own parent, and the comparison ends the recursion there.
    if (!parent.empty() && parent != folder && !MakeFolders(parent)) return false;
    // False without an error means that the folder appeared in the meantime, made by someone else;
    // that is accepted but not recorded.
    const bool made = std::filesystem::create_directory(folder, ec);
    if (ec) return false;
    if (made) Record(FileSystemEvent::MakeFolder, folder);
    SyncFolder(parent.empty() ? Path(".") : parent);
    return std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec));
}

bool MakeFolders(const Path& folder, std::vector<Path>& unsynced) {
    std::error_code ec;
    if (folder.empty()) return false;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) return true;
    const Path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !MakeFolders(parent, unsynced)) return false;
    const bool made = std::filesystem::create_directory(folder, ec);
    if (ec) return false;
    if (made) Record(FileSystemEvent::MakeFolder, folder);
    // Instead of syncing now, the parent is noted for the caller to sync later together with
    // others. The same parent may be noted more than once.
    unsynced.push_back(parent.empty() ? Path(".") : parent);
    return std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec));
}

void RemoveTree(const Path& folder) {
    std::error_code ec;
    // Recorded before the removal, since afterwards nothing shows that the folder was there. A
    // link counts as present even if its goal is missing.
    if (Recording() && std::filesystem::exists(std::filesystem::symlink_status(folder, ec)))
        Record(FileSystemEvent::RemoveTree, folder);
    std::filesystem::remove_all(folder, ec);
}

EntryKind KindAt(const Path& path) {
    std::error_code ec;
    // Looks at the entry itself, so a link is reported as a link whatever it points to.
    const auto st = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(st)) return EntryKind::Missing;
    if (std::filesystem::is_symlink(st)) return EntryKind::Link;
    if (std::filesystem::is_regular_file(st)) return EntryKind::File;
    if (std::filesystem::is_directory(st)) return EntryKind::Folder;
    return EntryKind::Other;
}

std::string DescribeEntry(const Path& path) {
    switch (KindAt(path)) {
    case EntryKind::Missing: return "missing";
    case EntryKind::File: return "a file";
    case EntryKind::Folder: return "a folder";
    case EntryKind::Link: return "a symbolic link";
    case EntryKind::Other: break;
    }
    return "a fifo, device or socket";
}

std::optional<std::string> ReadSmallRegularFile(const Path& path, std::size_t limit,
                                                std::string& problem) {
    problem.clear();
    const EntryKind kind = KindAt(path);
    // No value with an empty `problem` means that the file is missing; no value with a text means
    // that it is there but was not read.
    if (kind == EntryKind::Missing) return std::nullopt;
    if (kind != EntryKind::File) {
        problem = "is " + DescribeEntry(path) + ", not a regular file";
        return std::nullopt;
    }
#if defined(_WIN32)
    // The flag opens a link itself instead of following it.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        problem = "cannot be opened";
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size) || static_cast<unsigned long long>(size.QuadPart) > limit) {
        CloseHandle(h);
        problem = "is larger than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    const bool ok = text.empty() || (ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &got, nullptr) &&
                                     got == text.size());
    CloseHandle(h);
    if (!ok) {
        problem = "cannot be read";
        return std::nullopt;
    }
    return text;
#else
    // O_NONBLOCK: a fifo put in the file's place is never waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("cannot be opened: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    // Checked again on the opened file, because the entry may have been exchanged since KindAt
    // looked at it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = "is not a regular file";
        return std::nullopt;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        ::close(fd);
        problem = "is larger than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            problem = std::string("cannot be read: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // The size was checked before, but the file may grow while it is read.
        if (text.size() > limit) {
            ::close(fd);
            problem = "is larger than " + std::to_string(limit) + " bytes";
            return std::nullopt;
        }
    }
    ::close(fd);
    return text;
#endif
}

bool LinkOrCopy(const Path& from, const Path& to) {
    std::error_code ec;
    std::filesystem::create_hard_link(from, to, ec);
    if (!ec) {
        Record(FileSystemEvent::Link, from, to);
        return true;
    }
    // An existing target ends the attempt, as it must not be replaced. Other errors, such as a
    // target on another file system, lead to a copy. After a link both names share one file, so a
    // change made in place shows under both.
    if (ec == std::errc::file_exists) return false;
    return CopyTo(from, to, /*replace=*/false);
}

// Lets `writes` steps pass and fails those after them with `error`; a negative count disarms. The
// count is stored last, so the fault arms once its kind and error are set.
void FailWritesAfter(long long writes, int error) {
    g_crash.store(false);
    g_faultErrno.store(error);
    g_writesLeft.store(writes);
}

void CrashAfterSteps(long long steps) {
    // A negative count clears both switches, which ends the crash test.
    g_crash.store(steps >= 0);
    g_writesLeft.store(steps);
}

int InjectedFault(FileStep step, const Path& file) {
    return HookAllows(step, file) ? 0 : errno;
}

void SetFaultHook(FaultHook hook) {
    // Disarmed while the hook is exchanged and armed again only if there is a new one; an empty
    // hook turns the feature off.
    g_hookArmed.store(false);
    g_hook = std::move(hook);
    g_hookArmed.store(static_cast<bool>(g_hook));
}

void SetHeldWrites(const HeldWrites* held) { t_held = held; }
const HeldWrites* CurrentHeldWrites() { return t_held; }

bool FileStepsObserved() {
    return t_held != nullptr || g_writesLeft.load() >= 0 || g_hookArmed.load() || Recording();
}
void SetFileSystemRecorder(FileSystemRecorder recorder) {
    g_recorderArmed.store(false);
    g_recorder = std::move(recorder);
    g_recorderArmed.store(static_cast<bool>(g_recorder));
}

const char* FileSystemEventName(FileSystemEvent::Kind kind) {
    switch (kind) {
        case FileSystemEvent::Create: return "Create";
        case FileSystemEvent::Write: return "Write";
        case FileSystemEvent::SyncFile: return "SyncFile";
        case FileSystemEvent::Rename: return "Rename";
        case FileSystemEvent::Link: return "Link";
        case FileSystemEvent::Unlink: return "Unlink";
        case FileSystemEvent::MakeFolder: return "MakeFolder";
        case FileSystemEvent::RemoveTree: return "RemoveTree";
        case FileSystemEvent::SyncFolder: return "SyncFolder";
    }
    return "?";
}

// With syncing off, writes still go through a temporary and a rename, but the explicit syncs and
// the early writeback are left out.
void SetSyncEnabled(bool enabled) { g_sync.store(enabled); }

// A running total for the process that arming a fault does not reset; take the difference of two
// readings to measure one operation.
long long WriteStepsTaken() { return g_stepsTaken.load(); }

}  // namespace layer::platform

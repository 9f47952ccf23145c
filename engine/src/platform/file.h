// Files as the engine uses them: a buffered binary reader, and a writer that
// builds the complete new content in a temporary file beside its target and
// renames it over the target only when everything was written and synced.
// A crash at any instant leaves either the old file or the new one.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace layer::platform {

using Path = std::filesystem::path;

// Where bytes go: a file being written, or a memory buffer.
class InFile;

// How a sink took bytes offered straight from a file (CopyFromFile).
enum class DirectCopy { Done, Failed, NotTaken };

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // False once any write failed; later writes are ignored.
    virtual bool Write(const void* data, std::size_t size) = 0;
    // Takes `size` bytes of `from` at `offset` straight from file to file,
    // where the sink writes a file and the system copies between files
    // (Linux); NotTaken, with nothing written, where it does not: the
    // caller then reads the bytes and writes them.
    virtual DirectCopy CopyFromFile(InFile&, std::uint64_t, std::uint64_t) { return DirectCopy::NotTaken; }
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    bool WriteZeros(std::uint64_t count);
    bool WriteU16(std::uint16_t v);
    bool WriteU32(std::uint32_t v);
};

class MemorySink final : public ByteSink {
public:
    using ByteSink::Write;
    bool Write(const void* data, std::size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;
};

// Takes bytes and keeps none of them.
class NullSink final : public ByteSink {
public:
    using ByteSink::Write;
    bool Write(const void*, std::size_t) override { return true; }
};

// Passes bytes on to another sink and counts those it took.
class CountingSink final : public ByteSink {
public:
    explicit CountingSink(ByteSink& target) : target_(target) {}
    using ByteSink::Write;
    bool Write(const void* data, std::size_t size) override {
        if (!target_.Write(data, size)) return false;
        count_ += size;
        return true;
    }
    DirectCopy CopyFromFile(InFile& from, std::uint64_t offset, std::uint64_t size) override {
        const DirectCopy copied = target_.CopyFromFile(from, offset, size);
        if (copied == DirectCopy::Done) count_ += size;
        return copied;
    }
    std::uint64_t Count() const { return count_; }

private:
    ByteSink& target_;
    std::uint64_t count_ = 0;
};

// Buffered binary reader of a file, or of bytes in memory (OpenBytes: the
// readers parse a buffer as they parse a file). Reads past the end return
// fewer bytes; never throws.
class InFile {
public:
    InFile() = default;
    explicit InFile(const Path& path) { Open(path); }
    ~InFile();
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

    bool Open(const Path& path);
    // Reads `bytes`, which must outlive the reader, as the file's content.
    bool OpenBytes(std::string_view bytes);
    bool IsOpen() const { return file_ != nullptr || memory_; }
    std::uint64_t Size() const { return size_; }
    bool Seek(std::uint64_t offset);
    std::uint64_t Tell();
    // Reads up to `size` bytes; returns how many were read.
    std::size_t Read(void* data, std::size_t size);
    // True only when exactly `size` bytes were read.
    bool ReadExact(void* data, std::size_t size) { return Read(data, size) == size; }
    // Reads up to `size` bytes at `offset`; returns how many were read. The
    // position for Read afterwards is unspecified: Seek first.
    std::size_t ReadAt(std::uint64_t offset, void* data, std::size_t size);
    // Reads one whole line without its LF or CR LF. False at the end of the
    // file when nothing was left to read.
    bool ReadLine(std::string& line);
    // Copies bytes [from, to) of this file into `sink`, writing zero bytes for
    // the part that lies beyond the end of the file.
    bool CopyRangeTo(ByteSink& sink, std::uint64_t from, std::uint64_t to);
    void Close();
    // The open file's descriptor; -1 when reading memory or closed.
    int Descriptor() const;

private:
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    bool memory_ = false;     // reading bytes_, not a file
    std::string_view bytes_;
    std::uint64_t position_ = 0;
};

// Writes a complete new version of a file. Open() creates a fresh temporary
// file (never following a link) in the target's folder; Commit() flushes,
// syncs, gives it the target's permission bits and renames it over the target.
// Without a successful Commit() the temporary file is removed and the target
// is untouched.
class AtomicWriter final : public ByteSink {
public:
    AtomicWriter() = default;
    explicit AtomicWriter(const Path& target) { Open(target); }
    ~AtomicWriter() override;
    AtomicWriter(const AtomicWriter&) = delete;
    AtomicWriter& operator=(const AtomicWriter&) = delete;

    // Without `removeStale` the temporaries a killed writer of `target` left
    // are not looked for: the caller removed them already (for many targets
    // of one folder at once, RemoveStaleTemporaries of the folder).
    bool Open(const Path& target, bool removeStale = true);
    bool IsOpen() const { return file_ != nullptr; }
    bool Ok() const { return file_ != nullptr && ok_; }
    using ByteSink::Write;
    bool Write(const void* data, std::size_t size) override;
    DirectCopy CopyFromFile(InFile& from, std::uint64_t offset, std::uint64_t size) override;
    // Renames the finished file over the target; with `replace` false the
    // target name must not exist yet (it is never replaced). With
    // `syncFolder` false the target's folder is not synced: the caller syncs
    // it later, once for several new names, before anything relies on them.
    bool Commit(bool replace = true, bool syncFolder = true);
    void Abandon();
    // Leaves the sync of the new file and of its folder's names to the
    // caller, who makes many such files durable together (SyncTogether)
    // before relying on them. Where that would save nothing (not Linux), the
    // writer syncs as usual.
    void DeferSync() { deferSync_ = true; }
    // Hands what the writer holds to the file, so that a reader of the
    // temporary file (opened by TempPath) sees every byte written so far.
    bool Flush();
    const Path& TempPath() const { return temp_; }
    // Tells `handed`, each time a step of the new file's bytes is handed to
    // the disk while the rest is still being written (Linux), how many bytes
    // from its start the file holds: a reader of the temporary file can
    // follow the writing that far.
    void ReportHandedBytes(std::function<void(std::uint64_t)> handed) { handed_ = std::move(handed); }

private:
    void StartWriteback(std::size_t size);

    std::FILE* file_ = nullptr;
    bool ok_ = false;
    bool deferSync_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t handedToDisk_ = 0;
    std::function<void(std::uint64_t)> handed_;
    Path target_;
    Path temp_;
};

// Lines written with CR LF on every platform.
class TextWriter {
public:
    explicit TextWriter(ByteSink& sink) : sink_(sink) {}
    bool Line(std::string_view text) { return sink_.Write(text) && sink_.Write("\r\n", 2); }

private:
    ByteSink& sink_;
};

// Makes the memory pages of [data, data + size) present and writable at once
// where the system offers it (Linux): a large fresh buffer then costs one call
// instead of a page fault for each of its pages. Its bytes are unchanged.
void PopulateMemory(void* data, std::size_t size);

// For a program that runs one command and ends (the command line), where the
// system's allocator allows (glibc on Linux): large buffers come from the
// heap and stay there once freed, so the next one reuses pages already
// present, and the heap's first 64 MiB ask for huge pages, so a fresh
// megabyte costs a fault or two instead of 256. Call first thing in main.
void PrepareHeapForOneCommand();

// Replaces `target` by a copy of `source` (through AtomicWriter).
bool ReplaceWithCopy(const Path& source, const Path& target);

// True when both paths name one existing file (or are the same path).
bool SameFile(const Path& a, const Path& b);

// Removes a file, never following a link; missing files are no error.
void RemoveFileQuietly(const Path& path);

// Creates `dest` as a copy of `source` without replacing anything that exists
// at `dest` (copied under a temporary name, then linked into place).
bool CopyWithoutReplacing(const Path& source, const Path& dest);

// Removes what a killed writer of `target` left behind: our temporary files
// named after the target (".NAME.xxxxxxxx.tmp") in its folder. Without
// `unchangedFor`, call only while no writer of `target` runs (under the
// engine lock); with it, only files not written for that long go.
void RemoveStaleTemporaries(const Path& target,
                            std::optional<std::chrono::seconds> unchangedFor = std::nullopt);
// The same for every target in `folder` named in `names`, the folder listed
// once.
void RemoveStaleTemporaries(const Path& folder, const std::set<std::string>& names);

// Gives the owner write permission on the regular file `path` itself: a link
// is never followed (a link, or anything but a regular file, is left alone).
// False when the mode was not changed.
bool AddOwnerWrite(const Path& path);
// One step of a transaction outside an AtomicWriter (linking or renaming a
// finished file): counted as a write step, so the crash and full-disk
// counters and the fault hook (as a Rename of `file`) apply to it. False when
// an injected fault fires.
bool TakeFileStep(const Path& file);
// Renames `from` over `to` (syncing the folder when `sync`); no fault injection.
bool RenameOver(const Path& from, const Path& to, bool sync = true);
// Makes `to` a second name of `from` (a hard link) or, where the file system
// has none, a copy; never replaces `to`. The folder is not synced: the
// caller's next synced write in that folder makes the name durable.
bool LinkOrCopy(const Path& from, const Path& to);
// Syncs a folder, making the names changed in it durable.
void SyncFolder(const Path& folder);
// Makes the bytes of `files` and the names in `folders` durable together: on
// Linux, past two of them, with one sync of each file system they lie on
// (syncfs, as `sync` does), told to the recorder as a sync of each; elsewhere each in turn.
void SyncTogether(const std::vector<Path>& files, const std::vector<Path>& folders);
// Makes `folder` and any missing folders above it, syncing the folder that
// gains each new name, so the new folders survive a power cut. True when
// `folder` is a folder afterwards.
bool MakeFolders(const Path& folder);
// The same, leaving the sync of each folder that gains a new folder to the
// caller, who makes them durable (SyncTogether) before relying on them: each
// is added to `unsynced`.
bool MakeFolders(const Path& folder, std::vector<Path>& unsynced);
// Removes a folder and everything in it, never following a link (a link is
// removed itself); a missing folder is no error.
void RemoveTree(const Path& folder);

// What stands at a path, looked at without following a link.
enum class EntryKind { Missing, File, Folder, Link, Other };
EntryKind KindAt(const Path& path);
// "a symbolic link", "a folder", "a fifo, device or socket", ...
std::string DescribeEntry(const Path& path);

// Reads a small file of our own bookkeeping: it must be a regular file (a
// link is not followed; a fifo, a device or a folder is refused without
// waiting on it) of at most `limit` bytes. `problem` says what is wrong when
// the result is empty; a missing file gives an empty result and problem.
std::optional<std::string> ReadSmallRegularFile(const Path& path, std::size_t limit,
                                                std::string& problem);

// Writes a thread holds back, to make them one transaction: while set, an
// AtomicWriter whose target HeldName() names commits the new version under
// the name given instead (beside the target, keeping the target's mode), and
// an InFile opening that target reads the held version once it is there.
class HeldWrites {
public:
    virtual ~HeldWrites() = default;
    virtual std::optional<Path> HeldName(const Path& target) const = 0;
};
// For this thread; nullptr ends it. The object must outlive its use.
void SetHeldWrites(const HeldWrites* held);
const HeldWrites* CurrentHeldWrites();
// True while this thread's writes are held back, or a test counts, fails,
// crashes, hooks or records the steps of this layer: work that would take
// such steps on a second thread takes them in turn on this one, so that
// every step comes in the one order the test counts on.
bool FileStepsObserved();

// Fault injection for tests: after `writes` more successful writes of any
// AtomicWriter in this process, writes fail with errno `error`. -1 disarms.
void FailWritesAfter(long long writes, int error = 28 /* ENOSPC */);
// Counts every AtomicWriter::Write, Commit and rename step taken.
long long WriteStepsTaken();
// Crash testing: after `steps` more write steps the process kills itself
// with SIGKILL, as a power cut or a killed program would end it. -1 disarms.
void CrashAfterSteps(long long steps);
// Fault injection for tests: a hook told of each step of the file layer with
// the file it concerns. OpenRead: an InFile opening a file. OpenTemp: an
// AtomicWriter about to create its temporary file beside `file`, its target.
// Write and Commit: a write, or the flush and sync, of the new version of
// `file`. Rename: the finished temporary file about to replace `file`.
// OpenLock: a folder's lock file about to be opened (platform/folder_lock).
// Returning an errno value (not 0) makes that step fail with it. The hook may
// also change the file system itself (a file that vanishes between steps).
// An empty function disarms.
enum class FileStep { OpenRead, OpenTemp, Write, Commit, Rename, OpenLock };
using FaultHook = std::function<int(FileStep step, const Path& file)>;
void SetFaultHook(FaultHook hook);
// The errno the hook makes `step` of `file` fail with; 0 when it lets it pass.
int InjectedFault(FileStep step, const Path& file);
// Power-loss tests: a recorder told of every step by which this layer
// changes the file system, with enough detail to rebuild a folder as a power
// cut at any step would leave it. Create: an AtomicWriter made its temporary
// file `path`. Write: `data` was appended to `path`. SyncFile: `path`'s bytes
// were synced. Rename: `path` took the name `to`, replacing what was there.
// Link: `to` became a second name of `path`. Unlink: the name `path` went.
// MakeFolder: the folder `path` was made. RemoveTree: the folder (or file)
// `path` and everything in it is about to go. SyncFolder: the names in the
// folder `path` were synced. Syncs are told of only when they are made (see
// SetSyncEnabled). The recorder runs on the thread that took the step; an
// empty function disarms it, and while none is set recording costs one load
// of an atomic flag.
struct FileSystemEvent {
    enum Kind { Create, Write, SyncFile, Rename, Link, Unlink, MakeFolder, RemoveTree, SyncFolder };
    Kind kind = Create;
    Path path, to;
    std::string data;
};
using FileSystemRecorder = std::function<void(const FileSystemEvent& event)>;
void SetFileSystemRecorder(FileSystemRecorder recorder);
// The name of an event's kind ("Rename"), for reports.
const char* FileSystemEventName(FileSystemEvent::Kind kind);

// Fuzzing and crash tests may skip the syncs that make replaced files
// durable across a power cut (a crash of the process alone loses nothing).
void SetSyncEnabled(bool enabled);

}  // namespace layer::platform

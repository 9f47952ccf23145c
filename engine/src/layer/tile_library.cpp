/*
 * Reads, checks and rebuilds tile libraries, and reads and writes the one-entry gob files that
 * share their layout. A library is opened and checked as a whole first; a replacement then finds
 * the entry to remove, tests the new name, and fixes all sizes and offsets in a plan before any
 * output is opened. Header, directory and data are written in that order to a sequential sink, so
 * the offsets in the directory must agree with the bytes the data step writes later. The new
 * library takes the old one's place at the final commit. Extraction goes the other way, copying
 * one entry's data behind a fresh 64-byte head.
 */
#include "layer/tile_library.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "layer/fac_diagnosis.h"
#include "platform/byte_order.h"
#include "platform/byte_reader.h"
#include "platform/paths.h"

namespace layer {

using platform::LoadU32LE;
using platform::StoreU32LE;

namespace {

// The largest value a 32-bit dataEnd can hold; sums are made in 64 bits and compared with it
// before they are narrowed.
constexpr std::uint64_t kMaxLibrarySize = 0xFFFFFFFFull;

// Rounds up to a multiple of 32: 0 stays 0, 33 becomes 64, 64 stays 64. Data in a checked library
// start at 56 or later and end by 0xFFFFFFFF, so the rounded size of an entry still fits in 32
// bits.
std::uint32_t AlignUp32(std::uint64_t v) { return static_cast<std::uint32_t>((v + 31) & ~31ull); }

bool WriteHeader(platform::ByteSink& sink, const LibraryHeader& h) {
    unsigned char b[kHeaderSize];
    EncodeHeader(h, b);
    return sink.Write(b, sizeof b);
}

bool WriteEntry(platform::ByteSink& sink, const DirectoryEntry& e) {
    unsigned char b[kEntrySize];
    EncodeEntry(e, b);
    return sink.Write(b, sizeof b);
}

// The one gob of a gob file that is to be added: its entry and where its
// data lie. Checked against the file's size.
struct GobSource {
    platform::InFile file;
    DirectoryEntry entry;
};

// Reads the head and leaves the file open, because WriteReplacedData copies the data from it
// later. The data are taken from offset 64 whatever offset the entry states; PlanReplace gives the
// entry its new offset.
Status OpenGobSource(const platform::Path& path, GobSource& gob) {
    auto refuse = [&](ErrorCode code, std::string reason) {
        return Status::Error(code, path.string(), std::move(reason));
    };
    if (!gob.file.Open(path)) return refuse(ErrorCode::Unreadable, "cannot be opened");
    platform::ByteReader reader(gob.file);
    GobHead head;
    if (!ReadGobHead(reader, head))
        return refuse(ErrorCode::Malformed, "shorter than the 56-byte header and entry of a gob file");
    if (head.header.entryCount != 1)
        return refuse(ErrorCode::Malformed,
                      "not a gob file: it holds " + std::to_string(head.header.entryCount) + " entries, not one");
    gob.entry = head.entry;
    if (kGobDataOffset + std::uint64_t{gob.entry.dataSize} > gob.file.Size())
        return refuse(ErrorCode::Malformed, "its gob's data run past the end of the file");
    return Status::Ok();
}

}  // namespace

// ------------------------------------------------------------ encodings

std::string_view DirectoryEntry::Name() const {
    // A name read from a file may fill all 20 bytes without a terminating zero, so the search for
    // the zero is bounded.
    return std::string_view(name, strnlen(name, kNameSize));
}

bool DirectoryEntry::SetName(std::string_view text) {
    // Nineteen characters leave room for the terminating zero. A zero inside the text is refused
    // because Name() would stop at it and return a different name.
    if (text.size() >= kNameSize || text.find('\0') != std::string_view::npos) return false;
    // Clearing the whole field first keeps the tail of a longer earlier name out of the bytes
    // written to the file.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), text.size());
    return true;
}

// Fields are stored one by one at fixed offsets, so the file does not depend on struct padding or
// the machine's byte order. DecodeHeader must mirror these offsets, and ReadEntryCount relies on
// the count being at 12.
void EncodeHeader(const LibraryHeader& h, unsigned char out[kHeaderSize]) {
    std::memcpy(out, h.magic, 8);
    StoreU32LE(out + 8, h.reservedA);
    StoreU32LE(out + 12, h.entryCount);
    StoreU32LE(out + 16, h.dataEnd);
    StoreU32LE(out + 20, h.reservedB);
}

LibraryHeader DecodeHeader(const unsigned char in[kHeaderSize]) {
    LibraryHeader h;
    std::memcpy(h.magic, in, 8);
    h.reservedA = LoadU32LE(in + 8);
    h.entryCount = LoadU32LE(in + 12);
    h.dataEnd = LoadU32LE(in + 16);
    h.reservedB = LoadU32LE(in + 20);
    return h;
}

// The name starts at byte 12 of the entry; DecodeEntry and the fixed offset in ReadEntryName
// depend on that.
void EncodeEntry(const DirectoryEntry& e, unsigned char out[kEntrySize]) {
    StoreU32LE(out, e.dataOffset);
    StoreU32LE(out + 4, e.dataSize);
    StoreU32LE(out + 8, e.dataSize2);
    std::memcpy(out + 12, e.name, kNameSize);
}

DirectoryEntry DecodeEntry(const unsigned char in[kEntrySize]) {
    DirectoryEntry e;
    e.dataOffset = LoadU32LE(in);
    e.dataSize = LoadU32LE(in + 4);
    e.dataSize2 = LoadU32LE(in + 8);
    std::memcpy(e.name, in + 12, kNameSize);
    return e;
}

int CompareNames(std::string_view a, std::string_view b) {
    // When there is no zero byte, find returns npos and the minimum keeps the whole view.
    a = a.substr(0, std::min(a.find('\0'), a.size()));
    b = b.substr(0, std::min(b.find('\0'), b.size()));
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Plain char may be signed, which would sort bytes from 0x80 up before the letters; the
        // unsigned cast puts them after.
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal start the shorter name comes first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---------------------------------------------------------- LibraryFile

bool LibraryFile::ReadBlock(std::uint32_t first, std::uint32_t count, unsigned char* out) {
    // Reads count whole entries or fails. The reason goes to readFailure_ and not to problem_, so
    // that CheckOpened can work it into its own message.
    platform::ByteReader reader(file_);
    if (reader.Seek(kHeaderSize + std::uint64_t{kEntrySize} * first, "the directory") &&
        reader.Bytes(out, std::size_t{count} * kEntrySize, "the directory"))
        return true;
    readFailure_ = reader.Failure();
    return false;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> FindSharedData(
    std::vector<EntryExtent>& extents) {
    // Empty data first at an offset, so that an empty entry at the start of
    // another's data keeps apart from it.
    std::sort(extents.begin(), extents.end(), [](const EntryExtent& a, const EntryExtent& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.size < b.size;
    });
    std::uint64_t reach = 0;  // the furthest end of the data before
    std::uint32_t reacher = 0;
    for (const EntryExtent& e : extents) {
        const std::uint64_t end = std::uint64_t{e.offset} + e.size;
        // Data that begin exactly where the earlier data end share nothing. Take extents (100,
        // size 0), (100, size 50) and (120, size 0): the first sets reach to 100, the second
        // passes and raises it to 150, and the third is reported with the second because 120 <
        // 150.
        if (e.offset < reach) return std::pair{reacher, e.index};
        if (end >= reach) {
            reach = end;
            reacher = e.index;
        }
    }
    return std::nullopt;
}

// Returns false so that a failed check can record its reason and leave in one return statement.
bool LibraryFile::Refuse(ErrorCode code, std::string reason) {
    problem_ = Status::Error(code, path_.string(), std::move(reason));
    return false;
}

bool LibraryFile::Open(const platform::Path& path) {
    path_ = path;
    problem_ = Status::Ok();
    if (!file_.Open(path))
        return Refuse(ErrorCode::Unreadable, "cannot be opened");
    return CheckOpened();
}

bool LibraryFile::OpenBytes(std::string_view bytes) {
    // Without a path, the reasons recorded for bytes in memory carry an empty file name.
    path_.clear();
    problem_ = Status::Ok();
    file_.OpenBytes(bytes);
    return CheckOpened();
}

// The order of the checks matters: the header gives the entry count, the count gives the
// directory's end, and only a directory that fits in the file is read. Overlaps are looked for
// last, once each entry is known to lie inside the data area.
bool LibraryFile::CheckOpened() {
    unsigned char b[kHeaderSize];
    platform::ByteReader reader(file_);
    if (!reader.Bytes(b, sizeof b, "the header"))
        return Refuse(ErrorCode::Malformed, "shorter than the 24-byte header of a tile library");
    header_ = DecodeHeader(b);
    const std::uint64_t dirEnd = DirectoryEnd();
    if (dirEnd > file_.Size())
        return Refuse(ErrorCode::Malformed, "its directory runs past the end of the file");
    // The data end may lie before the end of the file; bytes after it belong to no entry.
    if (header_.dataEnd < dirEnd || header_.dataEnd > file_.Size())
        return Refuse(ErrorCode::Malformed, "its data end lies outside the data area");
    const std::uint64_t dataEnd = header_.dataEnd;
    std::vector<EntryExtent> extents;
    // The count has been held against the file's size by now, so a corrupt header cannot ask for
    // more memory than the file's own length justifies.
    extents.reserve(header_.entryCount);
    std::optional<std::uint32_t> outside;
    if (!ForEachEntry([&](std::uint32_t i, const DirectoryEntry& e) {
            // The sum is made in 64 bits, as offset plus size could wrap in 32 and seem to fit. An
            // empty entry exactly at the data end passes.
            if (e.dataOffset < dirEnd || std::uint64_t{e.dataOffset} + e.dataSize > dataEnd) {
                // ForEachEntry returns false both for a bad entry and for a failed read; this
                // value tells the two apart when the reason is written.
                outside = i;
                return false;
            }
            extents.push_back({e.dataOffset, e.dataSize, i});
            return true;
        }))
        return Refuse(ErrorCode::Malformed,
                      outside ? "entry " + EntryLabel(*outside) + ": its data lie outside the data area"
                              : "its directory cannot be read (" + readFailure_ + ")");
    if (auto shared = FindSharedData(extents))
        return Refuse(ErrorCode::Malformed, "entries " + EntryLabel(shared->first) + " and " +
                                                EntryLabel(shared->second) + " share data bytes");
    return true;
}

std::string LibraryFile::EntryLabel(std::uint32_t index) {
    unsigned char b[kEntrySize];
    std::string label = std::to_string(index);
    // If the entry cannot be read again, the label is the number alone.
    if (index < header_.entryCount && ReadBlock(index, 1, b))
        label += " (" + std::string(DecodeEntry(b).Name()) + ")";
    return label;
}

// ------------------------------------------------------------ operations

namespace {

// The gob a replacement takes out, and the bytes of the data area it frees.
struct RemovedGob {
    std::uint32_t index = 0;
    std::uint32_t offset = 0;   // its data offset
    std::uint32_t size = 0;     // its data size
    std::uint64_t dropped = 0;  // data bytes dropped with it
};

// What a replacement writes: the new header, the entry of the added gob at
// its data offset, and how far the kept entries' data move.
struct ReplacePlan {
    std::optional<RemovedGob> removed;
    std::optional<DirectoryEntry> added;
    LibraryHeader header;
    std::uint64_t endAfterRemove = 0;  // the data end once the removal is done
    std::int64_t directoryShift = 0;   // change of the directory's size
};

// Bytes dropped with a removed gob: its data padded to 32 bytes, but never
// into the data of the gob that follows it (`next`).
std::uint64_t DroppedBytes(std::uint32_t size, std::uint32_t offset, std::uint64_t next) {
    // With size 40 at offset 96 the padded size is 64. If the next data start at 192, all 64 bytes
    // go; if they start at 140, only 44 do. The check for shared data ensures that next is not
    // below the end of the removed data.
    return std::min<std::uint64_t>(AlignUp32(size), next - offset);
}

// Where an added gob's data start: past the data end and the directory entry
// the addition inserts, on a 32-byte boundary.
std::uint64_t AddedDataOffset(std::uint64_t endAfterRemove) {
    // With an end of 1000 the new entry pushes it to 1032, and the gob starts at 1056.
    return (endAfterRemove + kEntrySize + 31) & ~31ull;
}

// The first entry of exactly `name`, with the bytes its removal drops.
std::optional<RemovedGob> FindRemovedGob(LibraryFile& lib, std::string_view name) {
    // A stored name that fills all 20 bytes has no terminator; names of that length are not
    // matched.
    if (name.size() >= kNameSize) return std::nullopt;
    std::optional<RemovedGob> found;
    lib.ForEachEntry([&](std::uint32_t i, const DirectoryEntry& e) {
        if (e.Name() != name) return true;
        found = RemovedGob{i, e.dataOffset, e.dataSize, 0};
        return false;
    });
    if (!found) return std::nullopt;
    // Data need not lie in directory order, so a second pass over the whole directory looks for
    // the nearest data offset above the removed one. The data end stands in when the removed gob
    // comes last.
    std::uint64_t next = lib.Header().dataEnd;
    bool read = lib.ForEachEntry([&](std::uint32_t, const DirectoryEntry& e) {
        if (e.dataOffset > found->offset) next = std::min<std::uint64_t>(next, e.dataOffset);
        return true;
    });
    if (!read) return std::nullopt;
    found->dropped = DroppedBytes(found->size, found->offset, next);
    return found;
}

// True when no entry besides the removed one carries the added gob's name.
bool NameIsFree(LibraryFile& lib, const DirectoryEntry& added,
                const std::optional<RemovedGob>& removed) {
    return lib.ForEachEntry([&](std::uint32_t i, const DirectoryEntry& e) {
        // True means go on, so the first clash ends the walk with false. The removed entry is
        // skipped by index, not by name: a gob can be replaced by one of the same name, while a
        // second entry of that name still counts as a clash.
        return (removed && i == removed->index) || CompareNames(e.Name(), added.Name()) != 0;
    });
}

// The header and the added entry's place; nothing when the library would
// outgrow 32-bit offsets.
std::optional<ReplacePlan> PlanReplace(const LibraryHeader& h, std::optional<RemovedGob> removed,
                                       const DirectoryEntry* addedGob) {
    ReplacePlan plan;
    plan.removed = removed;
    plan.header = h;
    // A removal takes away the 32-byte entry as well as the data: a data end of 1000 with 64 bytes
    // dropped becomes 904. Adding a gob of 100 bytes then places it at 960 and makes the new data
    // end 1060.
    plan.endAfterRemove = removed ? h.dataEnd - kEntrySize - removed->dropped : h.dataEnd;
    plan.header.dataEnd = static_cast<std::uint32_t>(plan.endAfterRemove);
    plan.header.entryCount = h.entryCount - (removed ? 1u : 0u) + (addedGob ? 1u : 0u);
    // One entry more shifts the data by 32, one fewer by -32, and a swap by 0.
    plan.directoryShift = (addedGob ? std::int64_t{kEntrySize} : 0) -
                          (removed ? std::int64_t{kEntrySize} : 0);
    if (addedGob) {
        const std::uint64_t offset = AddedDataOffset(plan.endAfterRemove);
        // Tested in 64 bits before the casts below, which would otherwise cut a large offset down
        // to a wrong small one.
        if (offset + addedGob->dataSize > kMaxLibrarySize) return std::nullopt;
        plan.added = *addedGob;
        plan.added->dataOffset = static_cast<std::uint32_t>(offset);
        plan.header.dataEnd = static_cast<std::uint32_t>(offset + addedGob->dataSize);
    }
    return plan;
}

// Directory: every kept entry in its old order, its data moved by the change
// of directory size and by the removed data; the added entry at its sorted
// place.
bool WriteReplacedDirectory(platform::ByteSink& writer, LibraryFile& lib,
                            const ReplacePlan& plan) {
    const std::optional<RemovedGob>& removed = plan.removed;
    // With nothing to add, the entry counts as placed from the start, so plan.added is not read
    // below.
    bool placed = !plan.added;
    bool written = lib.ForEachEntry([&](std::uint32_t i, DirectoryEntry e) {
        if (removed && i == removed->index) return true;
        // The added entry goes before the first kept entry whose name sorts after it, which keeps
        // a sorted directory sorted.
        if (!placed && CompareNames(plan.added->Name(), e.Name()) < 0) {
            if (!WriteEntry(writer, *plan.added)) return false;
            placed = true;
        }
        // Signed, since the shift is negative when an entry is only removed.
        std::int64_t offset = std::int64_t{e.dataOffset} + plan.directoryShift;
        // What counts is where the data lie, not the place in the directory. With 64 bytes dropped
        // from offset 300 in a swap, data at 500 move to 436 and data at 200 stay.
        if (removed && e.dataOffset > removed->offset)
            offset -= static_cast<std::int64_t>(removed->dropped);
        e.dataOffset = static_cast<std::uint32_t>(offset);
        return WriteEntry(writer, e);
    });
    // A name that sorts after all kept entries, or goes into an empty directory, has not been
    // placed in the loop and is written last.
    return written && (placed || WriteEntry(writer, *plan.added));
}

// Data area: the kept data without the removed gob's bytes, then zeros up to
// the added gob's offset and its data.
bool WriteReplacedData(platform::AtomicWriter& writer, LibraryFile& lib, GobSource* gob,
                       const ReplacePlan& plan) {
    platform::InFile& in = lib.File();
    const std::uint64_t dirEnd = lib.DirectoryEnd();
    const std::optional<RemovedGob>& removed = plan.removed;
    if (removed) {
        // Two copies leave out the dropped range between them. They must match the offsets
        // WriteReplacedDirectory wrote, so both take the same dropped count from the plan.
        if (!in.CopyRangeTo(writer, dirEnd, removed->offset) ||
            !in.CopyRangeTo(writer, removed->offset + removed->dropped, lib.Header().dataEnd))
            return false;
        // The kept data end at endAfterRemove + 32, since the added entry lengthened the
        // directory. With 904 that is 936, and 24 zeros lead up to the gob at 960.
        if (plan.added &&
            !writer.WriteZeros(plan.added->dataOffset - (plan.endAfterRemove + kEntrySize)))
            return false;
    } else if (plan.added) {
        // The added offset is a place in the new file; taking off the 32 bytes of the inserted
        // entry gives the matching place in the old one.
        if (!in.CopyRangeTo(writer, dirEnd, plan.added->dataOffset - kEntrySize)) return false;
    }
    return !gob || gob->file.CopyRangeTo(writer, kGobDataOffset,
                                         kGobDataOffset + std::uint64_t{gob->entry.dataSize});
}

}  // namespace

// All refusals come before the writer is opened, so a refused request writes nothing. The old
// library stays open while the new one is written, because its directory and data are read during
// the writing.
Status ReplaceGob(std::optional<std::string_view> removeName,
                  std::optional<std::string_view> gobPath, std::string_view libraryPath) {
    // The library is rebuilt straight into its temporary file beside it: no
    // work file is used, and the work paths (which callers may be passing in)
    // are left as they are.
    const platform::Path libPath = platform::ResolvePath(libraryPath);
    LibraryFile lib;
    if (!lib.Open(libPath)) return lib.Problem();

    GobSource gob;
    if (gobPath) {
        platform::Path path = platform::ResolvePath(*gobPath);
        if (platform::SameFile(path, libPath))
            return Status::Error(ErrorCode::Invalid, path.string(),
                                 "is the library itself, not a gob file to add to it");
        if (Status s = OpenGobSource(path, gob); !s) return s;
    }
    std::optional<RemovedGob> removed;
    if (removeName && !(removed = FindRemovedGob(lib, *removeName)))
        return Status::Error(ErrorCode::NotFound, libPath.string(),
                             "holds no gob named " + std::string(*removeName) + " (letter case counts)");
    // A name that is already in the library (besides the one removed) is refused.
    if (gobPath && !NameIsFree(lib, gob.entry, removed))
        return Status::Error(ErrorCode::Conflict, libPath.string(),
                             "holds a gob named " + std::string(gob.entry.Name()) + " already");

    // The gob's entry is passed only when a gob file was given; otherwise it holds just its
    // default values.
    const auto plan = PlanReplace(lib.Header(), removed, gobPath ? &gob.entry : nullptr);
    if (!plan)
        return Status::Error(ErrorCode::Invalid, libPath.string(),
                             "the library would grow past 4 GiB with the gob added");
    platform::AtomicWriter writer;
    // The chain stops at the first failure, before the commit.
    if (!writer.Open(libPath) || !WriteHeader(writer, plan->header) ||
        !WriteReplacedDirectory(writer, lib, *plan) ||
        !WriteReplacedData(writer, lib, gobPath ? &gob : nullptr, *plan))
        return ExplainWriteFailure(libPath.string(), errno);
    // Windows renames nothing over a file that is still open: every reader is
    // closed before the new library takes the old one's place.
    lib.File().Close();
    gob.file.Close();
    if (!writer.Commit()) return ExplainWriteFailure(libPath.string(), errno);
    return Status::Ok();
}

Status AddGob(std::string_view gobPath, std::string_view libraryPath) {
    return ReplaceGob(std::nullopt, gobPath, libraryPath);
}

Status RemGob(std::string_view name, std::string_view libraryPath) {
    return ReplaceGob(name, std::nullopt, libraryPath);
}

Status GetGob(std::string_view name, std::string_view libraryPath, std::string_view outPath) {
    const platform::Path libPath = platform::ResolvePath(libraryPath);
    const platform::Path gobPath = platform::ResolvePath(outPath);
    if (platform::SameFile(libPath, gobPath))
        return Status::Error(ErrorCode::Invalid, gobPath.string(),
                             "is the library itself, not a gob file to write");

    platform::AtomicWriter writer;
    LibraryFile lib;
    // This first open only tells a library that cannot be opened from one that is malformed. The
    // open that follows does the checks, and a malformed library leaves the output untouched.
    if (!lib.File().Open(libPath)) {
        // The output is created, empty, even when the library cannot be read.
        if (writer.Open(gobPath)) writer.Commit();
        return Status::Error(ErrorCode::Unreadable, libPath.string(), "cannot be opened");
    }
    if (!lib.Open(libPath)) return lib.Problem();

    std::optional<DirectoryEntry> found;
    lib.ForEachEntry([&](std::uint32_t, const DirectoryEntry& e) {
        if (e.Name() != name || name.size() >= kNameSize) return true;
        found = e;
        return false;
    });
    if (!found) {
        if (writer.Open(gobPath)) writer.Commit();
        return Status::Error(ErrorCode::NotFound, libPath.string(),
                             "holds no gob named " + std::string(name) + " (letter case counts)");
    }
    // The extracted length is dataSize2, while opening the library checked dataSize. The range
    // therefore needs its own test here, along with the limit on the new file's data end.
    const std::uint64_t size = found->dataSize2;
    if (found->dataOffset + size > lib.File().Size() || kGobDataOffset + size > kMaxLibrarySize)
        return Status::Error(ErrorCode::Malformed, libPath.string(),
                             "the data of its gob " + std::string(name) + " run past the end of the file");

    LibraryHeader h;
    h.entryCount = 1;
    h.dataEnd = static_cast<std::uint32_t>(kGobDataOffset + size);
    DirectoryEntry e = *found;
    // The old offset is saved before the entry is pointed at 64, as the copy below still reads
    // from it.
    const std::uint32_t from = e.dataOffset;
    e.dataOffset = kGobDataOffset;
    // Header, entry and eight zeros make 24 + 32 + 8 = 64 bytes, the offset the entry now states.
    if (!writer.Open(gobPath) || !WriteHeader(writer, h) || !WriteEntry(writer, e) ||
        !writer.WriteZeros(8) || !lib.File().CopyRangeTo(writer, from, from + size) || !writer.Commit())
        return Status::Error(ErrorCode::WriteFailed, gobPath.string(),
                             std::string("cannot be written") + (errno ? std::string(": ") + std::strerror(errno) : ""));
    return Status::Ok();
}

// Header and entry are read as one block of 56 bytes, so a short input leaves head unchanged.
bool ReadGobHead(platform::ByteReader& in, GobHead& head) {
    unsigned char b[kHeaderSize + kEntrySize];
    if (!in.Bytes(b, sizeof b, "the header and entry of a gob file")) return false;
    head = {DecodeHeader(b), DecodeEntry(b + kHeaderSize)};
    return true;
}

std::optional<GobHead> ReadGobHead(std::string_view gob) {
    platform::InFile in;
    in.OpenBytes(gob);
    platform::ByteReader reader(in);
    GobHead head;
    if (!ReadGobHead(reader, head)) return std::nullopt;
    return head;
}

std::uint32_t ReadEntryCount(std::string_view path) {
    platform::InFile in(platform::ResolvePath(path));
    if (!in.IsOpen()) return 0;
    platform::ByteReader reader(in);
    std::uint32_t count = 0;
    // The count sits at byte 12 of the header. A file too short to hold it gives 0 as well, the
    // same answer as an empty library.
    if (!reader.Seek(12, "the entry count") || !reader.U32(count, "the entry count")) return 0;
    return count;
}

std::optional<std::string> ReadEntryName(std::uint32_t index, std::string_view path) {
    platform::InFile in(platform::ResolvePath(path));
    if (!in.IsOpen()) return std::nullopt;
    platform::ByteReader reader(in);
    char b[kNameSize];
    // 36 is the 24-byte header plus the 12 bytes before the name in an entry; the name of entry 2
    // is at 100.
    if (!reader.Seek(36 + std::uint64_t{kEntrySize} * index, "an entry's name") ||
        !reader.Bytes(b, sizeof b, "an entry's name"))
        return std::nullopt;
    return std::string(b, strnlen(b, sizeof b));
}

bool WriteGobPrefix(platform::ByteSink& sink, std::string_view name, std::uint32_t dataSize) {
    DirectoryEntry e;
    // Both tests come before the first write, so a refusal leaves the sink untouched. The size
    // test also keeps the 32-bit sum for dataEnd from wrapping.
    if (!e.SetName(name) || kGobDataOffset + std::uint64_t{dataSize} > kMaxLibrarySize) return false;
    e.dataOffset = kGobDataOffset;
    e.dataSize = e.dataSize2 = dataSize;
    LibraryHeader h;
    h.entryCount = 1;
    h.dataEnd = kGobDataOffset + dataSize;
    return WriteHeader(sink, h) && WriteEntry(sink, e) && sink.WriteZeros(8);
}

bool WriteGobFile(platform::ByteSink& sink, std::string_view name, std::string_view data) {
    // The size must be tested before it is narrowed to 32 bits: data of 4 GiB plus 5 bytes would
    // otherwise be recorded as 5.
    if (data.size() > kMaxLibrarySize - kGobDataOffset) return false;
    return WriteGobPrefix(sink, name, static_cast<std::uint32_t>(data.size())) && sink.Write(data);
}

bool WriteGobFile(std::string_view path, std::string_view name, std::string_view data) {
    platform::AtomicWriter writer;
    // The commit is reached only when the whole gob has been written.
    return writer.Open(platform::ResolvePath(path)) && WriteGobFile(writer, name, data) &&
           writer.Commit();
}

}  // namespace layer

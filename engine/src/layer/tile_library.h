// The tile library (global_layer\gsl.lib) and gob files.
//
//   offset 0   LibraryHeader (24 bytes)
//              +--------+-----------+------------+---------+-----------+
//              | magic  | reservedA | entryCount | dataEnd | reservedB |
//              | 8      | u32 (100) | u32        | u32     | u32 (2560)|
//              +--------+-----------+------------+---------+-----------+
//   offset 24  entryCount DirectoryEntry records, sorted by name (32 bytes)
//              +------------+----------+-----------+---------------------+
//              | dataOffset | dataSize | dataSize2 | name (20, NUL-term) |
//              +------------+----------+-----------+---------------------+
//   then       the data area, up to dataEnd; every gob this engine places
//              starts at a multiple of 32, with zero bytes between gobs.
//
// A gob file is a library of one entry: header, entry with dataOffset 64,
// eight zero bytes, then the gob's data at 64.
//
// Every operation checks the header, the directory and every entry against
// the file's size before it writes anything; a malformed library is refused
// (the Status says what is wrong) and every file is left as it was. All integers are little-endian; offsets are
// computed in 64 bits and a library never grows past 4 GiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layer/status.h"
#include "platform/byte_reader.h"
#include "platform/file.h"

namespace layer {

inline constexpr std::uint32_t kHeaderSize = 24;
inline constexpr std::uint32_t kEntrySize = 32;
inline constexpr std::uint32_t kNameSize = 20;
inline constexpr std::uint32_t kGobDataOffset = 64;
inline constexpr std::uint32_t kReservedA = 100;
inline constexpr std::uint32_t kReservedB = 2560;

struct LibraryHeader {
    unsigned char magic[8] = {'B', 'S', 'G', 'I', 'A', 'B', '3', 0};
    std::uint32_t reservedA = kReservedA;
    std::uint32_t entryCount = 0;
    std::uint32_t dataEnd = 0;
    std::uint32_t reservedB = kReservedB;
};

struct DirectoryEntry {
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t dataSize2 = 0;
    char name[kNameSize] = {};

    // The name up to its terminating zero (at most 20 bytes).
    std::string_view Name() const;
    // Sets the name; false when it does not fit in 19 characters.
    bool SetName(std::string_view text);
};

void EncodeHeader(const LibraryHeader& h, unsigned char out[kHeaderSize]);
LibraryHeader DecodeHeader(const unsigned char in[kHeaderSize]);
void EncodeEntry(const DirectoryEntry& e, unsigned char out[kEntrySize]);
DirectoryEntry DecodeEntry(const unsigned char in[kEntrySize]);

// Names compared as zero-terminated byte strings of unsigned bytes.
int CompareNames(std::string_view a, std::string_view b);

// Where one entry's data lie: [offset, offset + size), and its place in the
// directory.
// Twelve bytes an entry: a directory of any size is checked in memory of a
// third of its own size.
struct EntryExtent {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t index = 0;
};

// The first pair of entries (by data offset) whose data share a byte, or
// whose empty data lie inside another entry's data: such a library cannot be
// rewritten without one entry taking another's bytes. Nothing when the
// entries keep apart. Sorts `extents` by offset.
std::optional<std::pair<std::uint32_t, std::uint32_t>> FindSharedData(
    std::vector<EntryExtent>& extents);

// An open, checked tile library whose directory is read in blocks.
class LibraryFile {
public:
    // Opens and checks the whole library: false when it cannot be opened or is
    // malformed (a directory beyond the file, dataEnd outside the data area,
    // an entry whose data lie beyond dataEnd, two entries whose data share
    // bytes). Problem() then tells why.
    bool Open(const platform::Path& path);
    // The same checks on a library's bytes in memory, which must outlive it.
    bool OpenBytes(std::string_view bytes);
    const Status& Problem() const { return problem_; }
    const LibraryHeader& Header() const { return header_; }
    std::uint64_t DirectoryEnd() const {
        return kHeaderSize + std::uint64_t{kEntrySize} * header_.entryCount;
    }
    platform::InFile& File() { return file_; }

    // Calls f(index, entry) for every entry in directory order; stops early and
    // returns false when f returns false or the directory cannot be read.
    template <class F>
    bool ForEachEntry(F&& f);

private:
    bool ReadBlock(std::uint32_t first, std::uint32_t count, unsigned char* out);
    bool Refuse(ErrorCode code, std::string reason);
    bool CheckOpened();
    // "3 (2a6000.gob)": an entry's place and name, for reasons.
    std::string EntryLabel(std::uint32_t index);
    platform::Path path_;
    platform::InFile file_;
    LibraryHeader header_;
    Status problem_;
    std::string readFailure_;  // the last directory read that came up short
};

template <class F>
bool LibraryFile::ForEachEntry(F&& f) {
    constexpr std::uint32_t kBlock = 2048;
    unsigned char buffer[kBlock * kEntrySize];
    for (std::uint32_t first = 0; first < header_.entryCount; first += kBlock) {
        std::uint32_t n = std::min(kBlock, header_.entryCount - first);
        if (!ReadBlock(first, n, buffer)) return false;
        for (std::uint32_t k = 0; k < n; ++k) {
            if (!f(first + k, DecodeEntry(buffer + k * kEntrySize))) return false;
        }
    }
    return true;
}

// The three library operations: Ok when done; else nothing changed and the
// Status names the file and the reason.
Status AddGob(std::string_view gobPath, std::string_view libraryPath);
Status GetGob(std::string_view name, std::string_view libraryPath, std::string_view outPath);
Status RemGob(std::string_view name, std::string_view libraryPath);

// Removes the gob `removeName` (when given) and adds the gob file `gobPath`
// (when given) in one rewrite of the library: the result is byte for byte
// that of RemGob followed by AddGob, and either both happen or neither does.
// A named gob that is not in the library is refused (NotFound).
Status ReplaceGob(std::optional<std::string_view> removeName,
                  std::optional<std::string_view> gobPath, std::string_view libraryPath);

// The header and the first entry that open a gob file (a library of one
// entry), read at the reader's offset: the one parser of a gob file's head,
// on disk or in memory. False, with the reader's failure, when the bytes end
// before them; the values are not checked.
struct GobHead {
    LibraryHeader header;
    DirectoryEntry entry;
};
bool ReadGobHead(platform::ByteReader& in, GobHead& head);
// The same on a gob file's bytes in memory; nothing when they are too few.
std::optional<GobHead> ReadGobHead(std::string_view gob);

// entryCount of a library or gob file; 0 when it cannot be opened.
std::uint32_t ReadEntryCount(std::string_view path);
// The name of entry `index`; nothing when the file cannot be opened or holds
// no such entry.
std::optional<std::string> ReadEntryName(std::uint32_t index, std::string_view path);

// Writes the 64 bytes that open a gob file of `name` whose data, `dataSize`
// bytes, follow at offset 64. False when the name does not fit.
bool WriteGobPrefix(platform::ByteSink& sink, std::string_view name, std::uint32_t dataSize);
// Writes a complete gob file holding `name` with `data`.
bool WriteGobFile(platform::ByteSink& sink, std::string_view name, std::string_view data);
bool WriteGobFile(std::string_view path, std::string_view name, std::string_view data);

}  // namespace layer

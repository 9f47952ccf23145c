/*
 * Edits facility records in a tile library. Adding and removing work on copies: the tile is
 * fetched into a work file, the record is inserted or cut on the way to a second work file, and
 * that one replaces the tile in the library. Insert and cut shift the same three size fields of
 * the gob head by the record's size, so that head and data stay in step. Renaming rewrites the
 * library first and the layer index after it.
 */
#include "facility.h"

#include "facility_record.h"
#include "game_files.h"
#include "layer_index.h"
#include "library_maintenance.h"
#include "gob_tile.h"
#include "platform/byte_order.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "tile_library.h"
#include "values.h"
#include "work_scope.h"

namespace layer {
namespace {

// The largest value that a 32-bit size or offset field holds. Sums are formed in 64 bits and
// compared with it before they are stored back.
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull;

// The one gob of a gob file: header and entry, checked to be a gob file
// whose data lie inside it.
struct GobHead {
    LibraryHeader header;
    DirectoryEntry entry;
};

std::optional<GobHead> ReadGobHead(platform::InFile& in) {
    unsigned char b[kHeaderSize + kEntrySize];
    if (!in.IsOpen() || in.Size() < sizeof b || !in.Seek(0) || !in.ReadExact(b, sizeof b))
        return std::nullopt;
    GobHead g{DecodeHeader(b), DecodeEntry(b + kHeaderSize)};
    // Offset plus size is summed in 64 bits: in 32 bits a size near the limit would wrap to a
    // small number and pass the test.
    if (g.header.entryCount != 1 || g.entry.dataOffset != kGobDataOffset ||
        g.header.dataEnd > in.Size() || g.header.dataEnd < kGobDataOffset ||
        std::uint64_t{g.entry.dataOffset} + g.entry.dataSize > in.Size())
        return std::nullopt;
    return g;
}

bool WriteHead(platform::ByteSink& out, const GobHead& g) {
    unsigned char b[kHeaderSize + kEntrySize];
    EncodeHeader(g.header, b);
    EncodeEntry(g.entry, b + kHeaderSize);
    return out.Write(b, sizeof b);
}

bool ValidRecordValues(std::string_view facility, std::string_view id) {
    return IsUsableId(id) && facility.size() <= kMaxRecordText && IsSafeFacilityName(facility);
}

bool ValidPlacement(double lat, double lon, double heading) {
    return CheckPosition(lat, lon).ok() && CheckHeading(heading).ok();
}

}  // namespace

std::string GameTileLibraryPath(std::string_view gameFolder) {
    return GameFilePath(gameFolder, kTileLibraryFile);
}

std::string GameLayerIndexPath(std::string_view gameFolder) {
    return GameFilePath(gameFolder, kLayerIndexFile);
}

// Returns 1 when the new gob file was committed, else 0. Every refusal and every failed write
// returns before the commit.
int InsertFacilityRecord(std::string_view in, std::string_view out, std::string_view facility,
                         std::string_view id, double lat, double lon, std::int32_t elevation,
                         double heading) {
    if (!ValidRecordValues(facility, id) || !ValidPlacement(lat, lon, heading)) return 0;
    const platform::Path inPath = platform::ResolvePath(in);
    const platform::Path outPath = platform::ResolvePath(out);
    // The input is still being copied while the output is written, so the two must be different
    // files.
    if (platform::SameFile(inPath, outPath)) return 0;
    platform::InFile a(inPath);
    auto gob = ReadGobHead(a);
    if (!gob) return 0;
    // The data area must end in the closing zero, which the new record goes before.
    const std::uint32_t oldEnd = gob->header.dataEnd;
    unsigned char closing[2];
    // The first test guards the subtraction: with less than two bytes of data, oldEnd - 2 would
    // point in front of the data area.
    if (oldEnd < kGobDataOffset + 2 || !a.Seek(oldEnd - 2) || !a.ReadExact(closing, 2) ||
        closing[0] != 0 || closing[1] != 0)
        return 0;
    const std::uint32_t s = FacilityRecordSize(facility.size(), id.size());
    // For example, a dataEnd of 0xFFFFFFF0 and a record of 0x20 bytes give 0x100000010, which no
    // longer fits the field, so the insert is refused.
    if (std::uint64_t{oldEnd} + s > kMaxFileSize ||
        std::uint64_t{gob->entry.dataSize} + s > kMaxFileSize ||
        std::uint64_t{gob->entry.dataSize2} + s > kMaxFileSize)
        return 0;
    gob->header.dataEnd += s;
    gob->entry.dataSize += s;
    gob->entry.dataSize2 += s;

    platform::AtomicWriter b;
    // The old closing zero is left out of the copy and written again after the record. The output
    // is therefore (oldEnd - 2) + s + 2 bytes long, which is exactly the new dataEnd.
    if (!b.Open(outPath) || !WriteHead(b, *gob) || !a.CopyRangeTo(b, kHeaderSize + kEntrySize, oldEnd - 2) ||
        !WriteFacilityRecord(b, facility, id, lat, lon, elevation, heading) || !b.WriteU16(0))
        return 0;
    a.Close();
    return b.Commit() ? 1 : 0;
}

// An ID without a record is no failure: the output is then a plain copy, the result is 1 and *cut
// stays false. Callers must look at cut to tell the two apart. The record is found by its ID
// alone; the facility name plays no part.
int CutFacilityRecord(std::string_view in, std::string_view out, std::string_view /*facility*/,
                      std::string_view id, bool* cut) {
    if (cut) *cut = false;
    if (!IsUsableId(id)) return 0;
    const platform::Path inPath = platform::ResolvePath(in);
    const platform::Path outPath = platform::ResolvePath(out);
    if (platform::SameFile(inPath, outPath)) return 0;
    LibraryFile lib;
    if (!lib.Open(inPath)) return 0;
    auto gob = ReadGobHead(lib.File());
    if (!gob) return 0;
    auto found = FindFacilityId(lib, id, TileScope::FirstEntry);
    platform::InFile& a = lib.File();
    if (!found) {
        platform::AtomicWriter b;
        if (!b.Open(outPath) || !a.CopyRangeTo(b, 0, a.Size())) return 0;
        lib.File().Close();
        return b.Commit() ? 1 : 0;
    }
    const std::uint32_t s = found->size;
    // The fields are unsigned, so taking a record of 60 bytes from a size of 40 would wrap to
    // 4294967276 instead of going negative.
    if (gob->header.dataEnd < s || gob->entry.dataSize < s || gob->entry.dataSize2 < s) return 0;
    gob->header.dataEnd -= s;
    gob->entry.dataSize -= s;
    gob->entry.dataSize2 -= s;
    platform::AtomicWriter b;
    // The second copy runs to the end of the file and not just to dataEnd, so bytes behind the
    // data area are kept too.
    if (!b.Open(outPath) || !WriteHead(b, *gob) ||
        !a.CopyRangeTo(b, kHeaderSize + kEntrySize, found->offset) ||
        !a.CopyRangeTo(b, found->offset + s, a.Size()))
        return 0;
    a.Close();
    if (!b.Commit()) return 0;
    if (cut) *cut = true;
    return 1;
}

int AddFacility(std::string_view library, std::string_view facility, std::string_view id,
                double lat, double lon, std::int32_t elevation, double heading) {
    if (!ValidRecordValues(facility, id) || !ValidPlacement(lat, lon, heading)) return 0;
    WorkScope work;
    const std::string tile = FacilityTileName(lat, lon);
    // Any other result than 1 starts from an empty tile, and no old tile is then named for removal
    // below.
    const bool existing = GetGob(tile, library, work.Paths().gob0) == 1;
    if (!existing && WriteEmptyGob(tile, work.Paths().gob0) != 1) return 0;
    if (InsertFacilityRecord(work.Paths().gob0, work.Paths().gob1, facility, id, lat, lon, elevation,
                             heading) != 1)
        return 0;
    // Old tile out, new tile in, in one rewrite of the library.
    std::optional<std::string_view> removed;
    if (existing) removed = tile;
    return ReplaceGob(removed, work.Paths().gob1, library);
}

// The position picks the one tile that is searched, so it must lead to the same tile as the
// position the record was added with.
int RemoveFacility(std::string_view library, std::string_view facility, std::string_view id,
                   double lat, double lon) {
    if (!IsUsableId(id) || !CheckPosition(lat, lon)) return 0;
    WorkScope work;
    const std::string tile = FacilityTileName(lat, lon);
    if (GetGob(tile, library, work.Paths().gob0) != 1) return 0;
    bool cut = false;
    if (CutFacilityRecord(work.Paths().gob0, work.Paths().gob1, facility, id, &cut) != 1) return 0;
    if (!cut) return 1;  // the tile holds no record of the ID: nothing to rewrite
    return ReplaceGob(tile, work.Paths().gob1, library);
}

// Returns nothing for an unusable ID, for a library that cannot be opened and for an ID without a
// record alike.
std::optional<std::string> FacilityNameOf(std::string_view gameFolder, std::string_view id) {
    if (!IsUsableId(id)) return std::nullopt;
    LibraryFile lib;
    if (!lib.Open(platform::ResolvePath(GameTileLibraryPath(gameFolder)))) return std::nullopt;
    auto found = FindFacilityId(lib, id, TileScope::FacilityTiles);
    if (!found) return std::nullopt;
    return ReportedFacilityName(*found);
}

// Result: 0 when a value is refused, the library cannot be read or rewritten,
// or no index row of the ID was rewritten; 1 when the ID is not in the
// library (nothing changed) or the library and the rows were rewritten.
int ModifyFacilityName(std::string_view gameFolder, std::string_view id, std::string_view name) {
    // The name also goes into a comma-separated row of the layer index, so commas and line breaks
    // are refused before anything is written.
    if (!IsUsableId(id) || name.empty() || name.size() > kMaxFacilityFieldsName ||
        name.find('\0') != std::string_view::npos || HasComma(name) || HasLineBreak(name))
        return 0;
    WorkScope work;
    const platform::Path libPath = platform::ResolvePath(GameTileLibraryPath(gameFolder));
    LibraryFile lib;
    if (!lib.Open(libPath)) return 0;
    auto found = FindFacilityId(lib, id, TileScope::FacilityTiles);
    if (!found) return 1;
    platform::InFile& in = lib.File();
    if (name.size() == found->name.size()) {
        // Same length: the name is overwritten in place, in one rewrite.
        platform::AtomicWriter w;
        // No size or offset of the library changes here, so everything around the name is copied
        // as it is.
        if (!w.Open(libPath) || !in.CopyRangeTo(w, 0, found->NameOffset()) || !w.Write(name) ||
            !in.CopyRangeTo(w, found->NameOffset() + name.size(), in.Size()))
            return 0;
        in.Close();
        if (!w.Commit()) return 0;
    } else {
        // Another length: the tile is rebuilt with the record's new length and
        // replaces the old tile in one rewrite.
        const DirectoryEntry& tile = found->tile;
        const std::uint64_t tileEnd = std::uint64_t{tile.dataOffset} + tile.dataSize;
        // The old name is part of dataSize and is taken off first: 200 bytes with a name going
        // from 10 to 14 characters become 204.
        const std::uint64_t newSize = std::uint64_t{tile.dataSize} - found->name.size() + name.size();
        if (newSize + kGobDataOffset > kMaxFileSize) return 0;
        platform::AtomicWriter w;
        // For a record at 1000 the old bytes are copied up to 1028, then come the two-byte name
        // length and the new name. Copying resumes two bytes before the ID and runs to the end of
        // the tile.
        if (!w.Open(platform::ResolvePath(work.Paths().gob0)) ||
            !WriteGobPrefix(w, tile.Name(), static_cast<std::uint32_t>(newSize)) ||
            !in.CopyRangeTo(w, tile.dataOffset, found->offset + 28) ||
            !w.WriteU16(static_cast<std::uint16_t>(name.size())) || !w.Write(name) ||
            !in.CopyRangeTo(w, found->IdOffset() - 2, tileEnd) || !w.Commit())
            return 0;
        // ReplaceGob rewrites this same library, so it is closed first.
        in.Close();
        if (ReplaceGob(tile.Name(), work.Paths().gob0, libPath.string()) != 1) return 0;
    }
    // Reached only once the library holds the new name; the result is that of the index rows
    // alone.
    return ReplaceFacilityFields(GameLayerIndexPath(gameFolder), id, FacilityFields(name));
}

}  // namespace layer

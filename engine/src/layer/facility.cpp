/*
 * Adds, removes, looks up and renames facility records inside the tiles of a tile library. Adding
 * and removing take the same path: the position gives the tile name, GetGob copies that tile to a
 * work file, the record is put in or cut out in memory, the result goes to a second work file, and
 * ReplaceGob rewrites the library with it. Renaming finds the record by its ID instead, edits the
 * library directly when the name keeps its length, and then updates the layer index. The in-memory
 * edits must keep the header's data end and both entry sizes in step with the bytes.
 */
#include "layer/facility.h"

#include "layer/facility_record.h"
#include "layer/game_files.h"

#include <cerrno>
#include <functional>

#include "layer/fac_diagnosis.h"
#include "layer/gob_tile.h"
#include "layer/layer_index.h"
#include "layer/library_maintenance.h"
#include "layer/tile_library.h"
#include "layer/values.h"
#include "layer/work_scope.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace layer {
namespace {

// The largest value a 32-bit offset or size can hold; data ends and entry sizes are kept in such
// fields, so anything larger could not be recorded.
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull;

bool WriteHead(platform::ByteSink& out, const GobHead& g) {
    unsigned char b[kHeaderSize + kEntrySize];
    EncodeHeader(g.header, b);
    EncodeEntry(g.entry, b + kHeaderSize);
    return out.Write(b, sizeof b);
}

// Applies the same rules as CheckRecordValues but without a reason, for the in-memory insert; a
// rule changed in one must be changed in the other.
bool ValidRecordValues(std::string_view facility, std::string_view id) {
    return IsUsableId(id) && facility.size() <= kMaxRecordText && IsSafeFacilityName(facility);
}

Status RefuseValue(std::string reason) { return Status::Error(ErrorCode::Invalid, "", std::move(reason)); }

// Why a record's values are refused; Ok when they are not.
Status CheckRecordValues(std::string_view facility, std::string_view id) {
    if (!IsUsableId(id)) return RefuseValue("the ID \"" + std::string(id) + "\" is empty or unusable");
    if (facility.size() > kMaxRecordText || !IsSafeFacilityName(facility))
        return RefuseValue("the facility name \"" + std::string(facility) + "\" is too long or unusable");
    return Status::Ok();
}

Status CheckPlacementValues(double lat, double lon, double heading) {
    if (Status s = CheckPosition(lat, lon); !s) return s;
    return CheckHeading(heading);
}

Status NotFacilityTile(const platform::Path& path) {
    return Status::Error(ErrorCode::Malformed, path.string(),
                         "not a facility tile gob file (one entry at 64 whose data end in the closing zero)");
}

Status WriteFailed(const platform::Path& path) {
    return Status::Error(ErrorCode::WriteFailed, path.string(), "cannot be written");
}

}  // namespace

std::string GameTileLibraryPath(std::string_view gameFolder) {
    return GameFilePath(gameFolder, kTileLibraryFile);
}

std::string GameLayerIndexPath(std::string_view gameFolder) {
    return GameFilePath(gameFolder, kLayerIndexFile);
}

namespace {

// The one gob of a gob file: header and entry, checked to be a gob file
// whose data lie inside it.
std::optional<GobHead> CheckedGobHead(std::string_view gob) {
    std::optional<GobHead> g = ReadGobHead(gob);
    if (!g) return std::nullopt;
    // The sum is made in 64 bits because a damaged entry could wrap in 32: offset 64 plus size
    // 0xFFFFFFF0 would come to 48 and pass as lying inside the file.
    if (g->header.entryCount != 1 || g->entry.dataOffset != kGobDataOffset ||
        g->header.dataEnd > gob.size() || g->header.dataEnd < kGobDataOffset ||
        std::uint64_t{g->entry.dataOffset} + g->entry.dataSize > gob.size())
        return std::nullopt;
    return g;
}

std::string EncodeHead(const GobHead& g) {
    platform::MemorySink out;
    WriteHead(out, g);
    return std::move(out.bytes);
}

// A gob file read whole (a facility tile is small), or nothing.
std::optional<std::string> ReadGobFile(const platform::Path& path) {
    platform::InFile in(path);
    // The size is tested before the buffer is allocated, and a file that yields fewer bytes than
    // its size gives nothing rather than a zero-padded tile.
    if (!in.IsOpen() || in.Size() > kMaxFileSize) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(in.Size()), '\0');
    if (!in.ReadExact(bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}

bool WriteWhole(const platform::Path& path, std::string_view bytes) {
    platform::AtomicWriter out;
    return out.Open(path) && out.Write(bytes) && out.Commit();
}

}  // namespace

// Appends a record as the last one of the tile. The new bytes are built apart and moved into `gob`
// at the end, so a false return leaves the caller's bytes as they were. The ID is not looked up
// first: a record that already has it stays, and the new one follows it.
bool InsertRecordInGob(std::string& gob, std::string_view facility, std::string_view id,
                       double lat, double lon, std::int32_t elevation, double heading) {
    if (!ValidRecordValues(facility, id) || !AllFinite({lat, lon, heading})) return false;
    auto g = CheckedGobHead(gob);
    if (!g) return false;
    // The data area must end in the closing zero, which the new record goes before.
    const std::uint32_t oldEnd = g->header.dataEnd;
    if (oldEnd < kGobDataOffset + 2 || gob[oldEnd - 2] != 0 || gob[oldEnd - 1] != 0) return false;
    const std::uint32_t s = FacilityRecordSize(facility.size(), id.size());
    // Each field is tested on its own, since the second size is read from the file and need not
    // equal the first; past this point the 32-bit additions cannot wrap.
    if (std::uint64_t{oldEnd} + s > kMaxFileSize ||
        std::uint64_t{g->entry.dataSize} + s > kMaxFileSize ||
        std::uint64_t{g->entry.dataSize2} + s > kMaxFileSize)
        return false;
    g->header.dataEnd += s;
    g->entry.dataSize += s;
    g->entry.dataSize2 += s;
    platform::MemorySink out;
    out.Write(EncodeHead(*g));
    // Copies what lies between the head and the closing zero, which is written again after the
    // record. With a data end of 200 and a record of 50 bytes, the output holds 198 bytes here,
    // 248 after the record and 250 after the zero, which matches the new data end. Bytes beyond
    // the old data end are dropped.
    out.Write(std::string_view(gob).substr(kHeaderSize + kEntrySize,
                                           oldEnd - 2 - (kHeaderSize + kEntrySize)));
    if (!WriteFacilityRecord(out, facility, id, lat, lon, elevation, heading)) return false;
    out.WriteU16(0);
    gob = std::move(out.bytes);
    return true;
}

// False means the bytes are not a usable tile or the ID is unusable; a tile without the ID is a
// success with `cut` false and `gob` unchanged. Callers need both answers to tell a bad tile from
// nothing to do.
bool CutRecordFromGob(std::string& gob, std::string_view id, bool& cut) {
    cut = false;
    if (!IsUsableId(id)) return false;
    // Checked as a library of one entry, then as a gob file.
    const std::optional<GobHead> head = ReadGobHead(gob);
    if (!head) return false;
    const LibraryHeader& h = head->header;
    const DirectoryEntry& first = head->entry;
    const std::uint64_t dirEnd = kHeaderSize + std::uint64_t{kEntrySize} * h.entryCount;
    if (dirEnd > gob.size() || h.dataEnd < dirEnd || h.dataEnd > gob.size() ||
        first.dataOffset < dirEnd || std::uint64_t{first.dataOffset} + first.dataSize > h.dataEnd)
        return false;
    auto g = CheckedGobHead(gob);
    if (!g) return false;
    std::optional<StoredFacility> found;
    // Returning true goes on to the next record and false stops, so when several records share the
    // ID only the first is cut.
    ForEachRecordInGob(gob, [&](const StoredFacility& r) {
        if (r.id != id) return true;
        found = r;
        return false;
    });
    if (!found) return true;
    const std::uint32_t s = found->size;
    // The sizes are unsigned: taking a record from a smaller value would wrap to a huge one.
    if (g->header.dataEnd < s || g->entry.dataSize < s || g->entry.dataSize2 < s) return false;
    g->header.dataEnd -= s;
    g->entry.dataSize -= s;
    g->entry.dataSize2 -= s;
    std::string out = EncodeHead(*g);
    // A gob held in memory: its offsets fit a size_t (also on 32-bit builds).
    const auto recordAt = static_cast<std::size_t>(found->offset);
    // Joins the bytes before the record to those after it. A record of 40 bytes at offset 100 in a
    // 200-byte gob leaves bytes 0 to 99 and 140 to 199, 160 in all; the closing zero comes along
    // with the second part.
    out.append(gob, kHeaderSize + kEntrySize, recordAt - (kHeaderSize + kEntrySize));
    out.append(gob, recordAt + s, std::string::npos);
    gob = std::move(out);
    cut = true;
    return true;
}

Status InsertFacilityRecord(std::string_view in, std::string_view out, std::string_view facility,
                            std::string_view id, double lat, double lon, std::int32_t elevation,
                            double heading) {
    if (Status s = CheckRecordValues(facility, id); !s) return s;
    if (Status s = CheckPlacementValues(lat, lon, heading); !s) return s;
    const platform::Path inPath = platform::ResolvePath(in);
    const platform::Path outPath = platform::ResolvePath(out);
    if (platform::SameFile(inPath, outPath))
        return Status::Error(ErrorCode::Invalid, outPath.string(), "is the gob file read, not a file to write");
    auto gob = ReadGobFile(inPath);
    if (!gob) return Status::Error(ErrorCode::Unreadable, inPath.string(), "cannot be read");
    // The values have passed their checks above, so a refusal here is put down to the file that
    // was read.
    if (!InsertRecordInGob(*gob, facility, id, lat, lon, elevation, heading)) return NotFacilityTile(inPath);
    return WriteWhole(outPath, *gob) ? Status::Ok() : WriteFailed(outPath);
}

// Finds the record by ID alone; the facility name plays no part. The output is written even when
// the ID is absent, then as an unchanged tile. `cut` may be null; it is cleared first and set only
// once the output is written, so no failure leaves it true.
Status CutFacilityRecord(std::string_view in, std::string_view out, std::string_view /*facility*/,
                         std::string_view id, bool* cut) {
    if (cut) *cut = false;
    if (!IsUsableId(id)) return RefuseValue("the ID \"" + std::string(id) + "\" is empty or unusable");
    const platform::Path inPath = platform::ResolvePath(in);
    const platform::Path outPath = platform::ResolvePath(out);
    if (platform::SameFile(inPath, outPath))
        return Status::Error(ErrorCode::Invalid, outPath.string(), "is the gob file read, not a file to write");
    auto gob = ReadGobFile(inPath);
    if (!gob) return Status::Error(ErrorCode::Unreadable, inPath.string(), "cannot be read");
    bool taken = false;
    if (!CutRecordFromGob(*gob, id, taken)) return NotFacilityTile(inPath);
    if (!WriteWhole(outPath, *gob)) return WriteFailed(outPath);
    if (cut) *cut = taken;
    return Status::Ok();
}

Status AddFacility(std::string_view library, std::string_view facility, std::string_view id,
                   double lat, double lon, std::int32_t elevation, double heading) {
    if (Status s = CheckRecordValues(facility, id); !s) return s;
    if (Status s = CheckPlacementValues(lat, lon, heading); !s) return s;
    WorkScope work;
    const std::string tile = FacilityTileName(lat, lon);
    // The first work file holds the tile as it was and the second the tile with the record; they
    // must differ, because InsertFacilityRecord refuses to write over its input.
    const Status got = GetGob(tile, library, work.Paths().gob0);
    // Without its tile the library is given a new one; a library that cannot
    // be read is refused.
    if (!got && got.code() != ErrorCode::NotFound) return got;
    const bool existing = got.ok();
    if (!existing)
        if (Status s = WriteEmptyGob(tile, work.Paths().gob0); !s) return s;
    if (Status s = InsertFacilityRecord(work.Paths().gob0, work.Paths().gob1, facility, id, lat, lon,
                                        elevation, heading);
        !s)
        return s.WithContext("the facility tile " + tile);
    // Old tile out, new tile in, in one rewrite of the library.
    std::optional<std::string_view> removed;
    // A view into `tile`, which must outlive the ReplaceGob call. It stays empty for a new tile,
    // as there is no old entry to take out.
    if (existing) removed = tile;
    return ReplaceGob(removed, work.Paths().gob1, library);
}

// The tile is chosen from the position, so `lat` and `lon` must lead to the tile the record was
// put in. Unlike AddFacility, a missing tile is returned as an error, not replaced by an empty
// one.
Status RemoveFacility(std::string_view library, std::string_view facility, std::string_view id,
                      double lat, double lon) {
    if (!IsUsableId(id)) return RefuseValue("the ID \"" + std::string(id) + "\" is empty or unusable");
    if (Status s = CheckPosition(lat, lon); !s) return s;
    WorkScope work;
    const std::string tile = FacilityTileName(lat, lon);
    if (Status s = GetGob(tile, library, work.Paths().gob0); !s) return s;
    bool cut = false;
    if (Status s = CutFacilityRecord(work.Paths().gob0, work.Paths().gob1, facility, id, &cut); !s)
        return s.WithContext("the facility tile " + tile);
    if (!cut) return Status::Ok();  // the tile holds no record of the ID: nothing to rewrite
    return ReplaceGob(tile, work.Paths().gob1, library);
}

// An unusable ID, a library that does not open and an ID that is not found all give nothing; the
// caller cannot tell them apart.
std::optional<std::string> FacilityNameOf(std::string_view gameFolder, std::string_view id) {
    if (!IsUsableId(id)) return std::nullopt;
    LibraryFile lib;
    if (!lib.Open(platform::ResolvePath(GameTileLibraryPath(gameFolder)))) return std::nullopt;
    auto found = FindFacilityId(lib, id, TileScope::FacilityTiles);
    if (!found) return std::nullopt;
    return ReportedFacilityName(*found);
}

// Result: refused when a value is refused, the library cannot be read or
// rewritten, or no index row of the ID was rewritten; Ok when the ID is not in
// the library (nothing changed) or the library and the rows were rewritten.
Status ModifyFacilityName(std::string_view gameFolder, std::string_view id, std::string_view name) {
    if (!IsUsableId(id)) return RefuseValue("the ID \"" + std::string(id) + "\" is empty or unusable");
    // The name also goes into the layer index, where a comma or a line break would be taken for
    // the end of a field or a row.
    if (name.empty() || name.size() > kMaxFacilityFieldsName ||
        name.find('\0') != std::string_view::npos || HasComma(name) || HasLineBreak(name))
        return RefuseValue("the facility name \"" + std::string(name) +
                           "\" is empty, too long, or holds a comma or a line break");
    WorkScope work;
    const platform::Path libPath = platform::ResolvePath(GameTileLibraryPath(gameFolder));
    LibraryFile lib;
    if (!lib.Open(libPath)) return lib.Problem();
    auto found = FindFacilityId(lib, id, TileScope::FacilityTiles);
    if (!found) return Status::Ok();
    platform::InFile& in = lib.File();
    if (name.size() == found->name.size()) {
        // Same length: the name is overwritten in place, in one rewrite.
        platform::AtomicWriter w;
        // No size or offset changes, so everything around the name is copied as it is. For a
        // 5-character name at offset 1000, bytes 0 to 999 are copied, the new name is written, and
        // copying goes on from 1005.
        if (!w.Open(libPath) || !in.CopyRangeTo(w, 0, found->NameOffset()) || !w.Write(name) ||
            !in.CopyRangeTo(w, found->NameOffset() + name.size(), in.Size()))
            return ExplainWriteFailure(libPath.string(), errno);
        // Commit replaces the very file that is being read, and Windows can refuse to replace a
        // file that is still open.
        in.Close();
        if (!w.Commit()) return ExplainWriteFailure(libPath.string(), errno);
    } else {
        // Another length: the tile is rebuilt with the record's new length and
        // replaces the old tile in one rewrite.
        const DirectoryEntry& tile = found->tile;
        const std::uint64_t tileEnd = std::uint64_t{tile.dataOffset} + tile.dataSize;
        // Only the name changes the tile's size: 500 bytes with a name going from 4 to 9
        // characters become 505.
        const std::uint64_t newSize = std::uint64_t{tile.dataSize} - found->name.size() + name.size();
        if (newSize + kGobDataOffset > kMaxFileSize)
            return Status::Error(ErrorCode::Invalid, libPath.string(), "the tile " + std::string(tile.Name()) +
                                                                           " would pass 4 GiB");
        platform::AtomicWriter w;
        // Writes a one-entry gob around the tile's data: the part up to the name's length field,
        // the new length and name, then the rest from two bytes before the ID to the tile's end.
        // Offsets in `found` count from the start of the library, as the copied ranges do.
        if (!w.Open(platform::ResolvePath(work.Paths().gob0)) ||
            !WriteGobPrefix(w, tile.Name(), static_cast<std::uint32_t>(newSize)) ||
            !in.CopyRangeTo(w, tile.dataOffset, found->offset + 28) ||
            !w.WriteU16(static_cast<std::uint16_t>(name.size())) || !w.Write(name) ||
            !in.CopyRangeTo(w, found->IdOffset() - 2, tileEnd) || !w.Commit())
            return Status::Error(ErrorCode::TempFolder, platform::ResolvePath(work.Paths().gob0).string(),
                                 "the work file cannot be written");
        in.Close();
        if (Status s = ReplaceGob(tile.Name(), work.Paths().gob0, libPath.string()); !s) return s;
    }
    // Runs last, once the library holds the new name; a failure here is returned, but nothing in
    // this method puts the old name back.
    return ReplaceFacilityFields(GameLayerIndexPath(gameFolder), id, FacilityFields(name));
}

}  // namespace layer

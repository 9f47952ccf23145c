/*
 * Writes facility records and finds them again by walking a tile's chain. Records are read by one
 * loop, WalkRecords, which steps on by the stored lengths and hands each record to a callback; the
 * other walkers differ in where the bytes come from: a file, a tile read into memory or a gob
 * file. The ID lookups collect tiles from the directory, order them by data offset and walk them
 * with that same loop. Walkers that return nothing drop the Status, so a broken tile yields just
 * the records before the break.
 */
#include "layer/facility_record.h"

#include <algorithm>
#include <vector>

#include "layer/gob_tile.h"
#include "platform/byte_reader.h"
#include "platform/numbers.h"

namespace layer {

// 45 degrees give 10001750 x 64 = 640112000; 90 degrees give 1280224000, which still fits the
// signed field.
std::uint32_t FacilityLatitude(double lat) { return TruncateLow32(lat * 10001750 * 128 / 90); }

// The factor is 2^32 / 360, so a full circle wraps to 0 and negative angles land in the upper
// half: 90 gives 0x40000000, -90 gives 0xC0000000.
std::uint32_t FacilityAngle(double degrees) { return TruncateLow32(degrees * 11930464.711111112); }

bool WriteFacilityRecord(platform::ByteSink& out, std::string_view facility, std::string_view id,
                         double lat, double lon, std::int32_t elevation, double heading) {
    // Checked before the first write: a text that is too long leaves `out` untouched, and the
    // 16-bit casts below lose nothing.
    if (facility.size() > kMaxRecordText || id.size() > kMaxRecordText) return false;
    // The chain stops at the first write that fails, after the earlier fields have gone to `out`.
    // The fields before the name length take 2 + 2 + 4 + 4 + 2 + 4 + 10 = 28 bytes, which puts the
    // name at byte 30, as NameOffset() expects.
    return out.WriteU16(2) && out.WriteU16(0) && out.WriteU32(FacilityLatitude(lat)) &&
           out.WriteU32(FacilityAngle(lon)) && out.WriteU16(0) &&
           out.WriteU32(FacilityAngle(heading)) && out.WriteZeros(10) &&
           out.WriteU16(static_cast<std::uint16_t>(facility.size())) && out.Write(facility) &&
           out.WriteU16(static_cast<std::uint16_t>(id.size())) && out.Write(id) &&
           out.WriteZeros(6) && out.WriteU32(static_cast<std::uint32_t>(elevation));
}

namespace {

// The walk of WalkFacilityRecords over a reader whose byte 0 is byte `shift`
// of the file (a tile's data read into memory: `shift` its data offset).
Status WalkRecords(platform::ByteReader& in, const DirectoryEntry& tile, std::uint64_t shift,
                   const std::function<bool(const StoredFacility&)>& f) {
    // `end` and `pos` are file offsets, also when the reader holds just a part of the file; a tile
    // whose entry claims more than the file has is cut at the file's end.
    const std::uint64_t end = std::min<std::uint64_t>(
        std::uint64_t{tile.dataOffset} + tile.dataSize, in.Size() + shift);
    std::uint64_t pos = tile.dataOffset;
    // One object is refilled for each record, so a callback that keeps a record must copy it.
    StoredFacility rec;
    rec.tile = tile;
    const std::string tileName(tile.Name());
    // Where a record starts, counted from the start of the tile's data.
    auto at = [&] { return static_cast<unsigned long long>(pos - tile.dataOffset); };
    auto malformed = [&](const std::string& reason) {
        return Status::Error(ErrorCode::Malformed, "", "facility tile " + tileName + ": " + reason);
    };
    auto unreadable = [&] {
        return Status::Error(ErrorCode::Unreadable, "",
                             "facility tile " + tileName + " cannot be read: " + in.Failure());
    };
    Status firstOddity;  // a record that still fits but breaks the format
    // The records follow each other: one seek, then reads in sequence.
    if (pos + 2 > end)
        return malformed("its data end before the closing zero of its records");
    // The one place where `shift` is taken off: with data offset 1000 and a window from 400, the
    // reader seeks to 600. The window must not start after the tile's data, or the subtraction
    // wraps.
    if (!in.Seek(pos - shift, "the first facility record")) return unreadable();
    while (pos + 2 <= end) {
        std::uint16_t kind = 0;
        if (!in.U16(kind, "the kind of a facility record")) return unreadable();
        if (kind == 0) return firstOddity;  // the closing zero
        if (kind != 2 && firstOddity)
            firstOddity = malformed(platform::FormatC("the record at data byte %llu has kind %u, not 2",
                                                      at(), unsigned{kind}));
        // 32 bytes are the fixed fields up to and including the ID length, counted with an empty
        // name.
        if (pos + 32 > end)
            return malformed(platform::FormatC("the record at data byte %llu runs past the end of "
                                               "the tile", at()));
        std::uint16_t nameLength = 0, idLength = 0;
        if (!in.Skip(26, "the position and heading of a facility record") ||
            !in.U16(nameLength, "the name length of a facility record"))
            return unreadable();
        const std::uint32_t n = nameLength;
        if (pos + 32 + n > end)
            return malformed(platform::FormatC("the record at data byte %llu has a name of %u bytes "
                                               "that does not fit", at(), n));
        if (!in.Text(rec.name, n, "the name of a facility record") ||
            !in.U16(idLength, "the ID length of a facility record"))
            return unreadable();
        const std::uint32_t m = idLength;
        // A name of 5 and an ID of 8 bytes make 55, so the next record starts 55 bytes on. Two
        // lengths of 65535 give 131112, which fits the 32-bit size.
        const std::uint64_t size = std::uint64_t{kFacilityRecordFixedSize} + n + m;
        if (pos + size > end)
            return malformed(platform::FormatC("the record at data byte %llu has an ID of %u bytes "
                                               "that does not fit", at(), m));
        if ((n > kMaxRecordText || m > kMaxRecordText) && firstOddity)
            firstOddity = malformed(platform::FormatC(
                "the record at data byte %llu has a name of %u and an ID of %u bytes; each stays "
                "below 256", at(), n, m));
        if (!in.Text(rec.id, m, "the ID of a facility record") ||
            !in.Skip(10, "the elevation of a facility record"))
            return unreadable();
        rec.offset = pos;
        rec.size = static_cast<std::uint32_t>(size);
        // A stop by the callback is no fault, but an oddity met up to here is still returned.
        if (!f(rec)) return firstOddity;
        pos += size;
    }
    // The loop ends with no byte or a single byte left, hence the two messages.
    return malformed(pos == end ? "its records run to the end of its data without the closing zero"
                                : platform::FormatC("its data end inside the two bytes at %llu", at()));
}

}  // namespace

Status WalkFacilityRecords(platform::ByteReader& in, const DirectoryEntry& tile,
                          const std::function<bool(const StoredFacility&)>& f) {
    return WalkRecords(in, tile, 0, f);
}

Status WalkFacilityRecords(platform::InFile& in, const DirectoryEntry& tile,
                          const std::function<bool(const StoredFacility&)>& f) {
    platform::ByteReader reader(in);
    return WalkFacilityRecords(reader, tile, f);
}

void ForEachFacilityRecord(platform::InFile& in, const DirectoryEntry& tile,
                           const std::function<bool(const StoredFacility&)>& f) {
    // The tile's data in one read, into a block kept for the next tile, and
    // walked there: the bytes of the file around it are never read.
    const std::uint64_t begin = tile.dataOffset;
    const std::uint64_t end = std::min<std::uint64_t>(begin + tile.dataSize, in.Size());
    // The buffer is shared by all calls on this thread, so `f` must not call this overload again
    // during the walk.
    thread_local std::string data;
    if (begin < end) {
        data.resize(static_cast<std::size_t>(end - begin));
        // A short read falls through to the walk on the file, which still delivers the records
        // ahead of the unreadable spot. Nothing has reached `f` yet, so no record comes twice.
        if (in.ReadAt(begin, data.data(), data.size()) == data.size()) {
            ForEachFacilityRecord(data, begin, tile, f);
            return;
        }
    }
    (void)WalkFacilityRecords(in, tile, f);
}

void ForEachFacilityRecord(std::string_view window, std::uint64_t windowOffset, const DirectoryEntry& tile,
                           const std::function<bool(const StoredFacility&)>& f) {
    platform::InFile bytes;
    bytes.OpenBytes(window);
    platform::ByteReader reader(bytes);
    (void)WalkRecords(reader, tile, windowOffset, f);
}

void ForEachRecordInGob(std::string_view gob, const std::function<bool(const StoredFacility&)>& f) {
    platform::InFile in;
    in.OpenBytes(gob);
    platform::ByteReader reader(in);
    GobHead head;
    if (!ReadGobHead(reader, head)) return;
    (void)WalkFacilityRecords(reader, head.entry, f);
}

// The extension is all lower or all upper case: "0a3F1.gob" passes, "0a3F1.Gob" does not.
bool IsFacilityTileName(std::string_view name) {
    if (name.size() != 9) return false;
    for (std::size_t i = 0; i < 5; ++i) {
        char c = name[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    std::string_view ext = name.substr(5);
    return ext == ".gob" || ext == ".GOB";
}

std::unordered_map<std::string, StoredFacility> FindFacilityIds(
    LibraryFile& file, const std::unordered_set<std::string>& ids, TileScope scope) {
    std::unordered_map<std::string, StoredFacility> found;
    // Counts the IDs still to be found. The empty ID is left out since it never matches and would
    // keep the count above zero.
    std::size_t wanted = ids.size() - ids.count(std::string());
    if (wanted == 0) return found;
    std::vector<DirectoryEntry> tiles;
    file.ForEachEntry([&](std::uint32_t, const DirectoryEntry& e) {
        if (scope == TileScope::FirstEntry) {
            tiles.push_back(e);
            return false;
        }
        if (IsFacilityTileName(e.Name())) tiles.push_back(e);
        return true;
    });
    // The first match in file order, as a scan of the file from its start finds it.
    std::stable_sort(tiles.begin(), tiles.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        // Entries that share a data offset keep their directory order, as the sort is stable.
        return a.dataOffset < b.dataOffset;
    });
    for (const DirectoryEntry& tile : tiles) {
        ForEachFacilityRecord(file.File(), tile, [&](const StoredFacility& r) {
            if (r.id.empty() || !ids.count(r.id)) return true;
            auto [it, added] = found.try_emplace(r.id, r);
            // A repeated ID normally keeps its first record; a lower offset can turn up later when
            // the data of two tiles overlap.
            if (!added && r.offset < it->second.offset) it->second = r;
            if (added) --wanted;
            return true;
        });
        // Tested between tiles: the callback returns true throughout, so a tile once begun is
        // walked on for lower offsets.
        if (wanted == 0) break;
    }
    return found;
}

std::string ReportedFacilityName(const StoredFacility& record) {
    std::string name = record.name;
    const std::size_t zero = name.rfind('\0');
    // The zero is handled before the length: "AB", a zero and "CD" give "CD", and a name ending in
    // a zero gives an empty one. Of 70 bytes left, the first 6 go.
    if (zero != std::string::npos) name.erase(0, zero + 1);
    if (name.size() > 64) name.erase(0, name.size() - 64);
    return name;
}

std::optional<StoredFacility> FindFacilityId(LibraryFile& file, std::string_view id,
                                             TileScope scope) {
    auto found = FindFacilityIds(file, {std::string(id)}, scope);
    if (found.empty()) return std::nullopt;
    return std::move(found.begin()->second);
}

}  // namespace layer

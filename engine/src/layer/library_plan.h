// A tile library changed in memory: a sequence of tile replacements is
// planned on the library's directory and on a list of byte ranges (of the
// old file, of new tiles, of zeros), then the new library is written in one
// pass. The result is byte for byte that of the same ReplaceGob calls made
// one after another, but the library is read once and written once, and
// memory holds only the directory and the changed tiles.
//
// A replacement costs the logarithm of the directory, not the directory:
// gobs are found by name (a binary search of the opened directory, a map of
// the added gobs), and each gob's data offset is its
// offset when it was placed, moved by the changes of directory size since
// (one running sum) and by the data dropped before it (a Fenwick tree over
// the gobs in data order). The directory is written out when it is asked
// for. A library whose directory is not sorted, or whose gobs share an
// offset, is planned entry by entry on the directory itself, as ReplaceGob
// does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layer/tile_library.h"
#include "platform/file.h"

namespace layer {

class LibraryPlan {
public:
    // Opens and checks the library (see LibraryFile::Open).
    bool Open(const platform::Path& path);
    LibraryFile& File() { return file_; }
    const std::vector<DirectoryEntry>& Directory() const;

    // The gob file GetGob would write for the tile `name` of the planned
    // library; nothing when it holds no such gob.
    std::optional<std::string> GobImage(std::string_view name) const;
    // What ReplaceGob(removeName, gob file `gobImage`) does, on the plan;
    // false (the plan unchanged) where ReplaceGob would refuse.
    bool Replace(std::optional<std::string_view> removeName,
                 std::optional<std::string_view> gobImage);
    bool Changed() const { return changed_; }
    // Writes the planned library. With `opened`, every byte of the library
    // as it was opened goes there too, once and in order (its fingerprint is
    // taken as it is copied, with no read of its own).
    bool WriteTo(platform::ByteSink& sink, platform::ByteSink* opened = nullptr);

private:
    enum class Source { Original, Added, Zeros };
    struct Piece {
        Source source;
        std::uint64_t from;    // offset in the old file, or in added_[index]
        std::uint64_t length;
        std::size_t index = 0;
    };
    std::vector<Piece> Slice(std::uint64_t from, std::uint64_t to) const;
    std::uint64_t DirectoryEnd() const { return kHeaderSize + std::uint64_t{kEntrySize} * header_.entryCount; }

    // A gob of the indexed plan. Its data offset is `base` + shift_ - the
    // data dropped before its place in data order (`rank`).
    struct Gob {
        std::int64_t base = 0;
        std::uint32_t rank = 0;
    };
    // The entry of a gob of the indexed plan, as it was placed.
    const DirectoryEntry& EntryOf(std::size_t number) const {
        return number < opened_ ? dir_[number] : addedEntries_[number - opened_];
    }
    // Calls f with each entry of the planned directory, in its order.
    template <class F>
    void ForEachPlanned(F&& f) const;
    bool IndexDirectory();
    std::uint32_t OffsetOf(const Gob& g) const;
    std::int64_t DroppedBefore(std::size_t rank) const;
    void Drop(std::size_t rank, std::int64_t bytes);
    // The number of the gob of that name in the directory.
    std::optional<std::size_t> Lookup(std::string_view name) const;
    bool ReplaceIndexed(std::optional<std::string_view> removeName, const DirectoryEntry* gob,
                        std::optional<std::string_view> gobImage);
    bool ReplaceInDirectory(std::optional<std::string_view> removeName, const DirectoryEntry* gob,
                            std::optional<std::string_view> gobImage);
    // The data area after the change: [dirEnd, removeOffset) and
    // [removeOffset + dropped, dataEnd), then the new gob's data at newOffset.
    void Repiece(bool removed, std::uint64_t removeOffset, std::uint64_t dropped, bool added,
                 std::uint64_t endAfterRemove, std::uint64_t newOffset, std::string_view gobData);

    LibraryFile file_;
    LibraryHeader header_;
    // The directory as opened (for the indexed plan; else as planned).
    std::vector<DirectoryEntry> dir_;
    mutable std::vector<DirectoryEntry> planned_;  // the indexed plan's: made when asked for
    mutable bool plannedStale_ = true;
    bool indexed_ = false;
    std::vector<Gob> gobs_;                        // every gob placed, by number
    std::size_t opened_ = 0;                       // gobs_[0, opened_): the opened directory, in its order
    std::vector<DirectoryEntry> addedEntries_;     // gobs_[opened_ + i]'s entry: addedEntries_[i]
    std::vector<bool> gone_;                       // by gob number: taken out
    std::map<std::string, std::size_t> addedByName_;  // the gobs added and still in: name -> number
    std::vector<std::uint32_t> gobOfRank_;
    std::vector<std::int64_t> tree_;               // a Fenwick tree of the data dropped at each rank
    std::int64_t shift_ = 0;
    std::vector<Piece> pieces_;  // the bytes from DirectoryEnd() to end_
    std::uint64_t end_ = 0;      // the planned file's size
    std::vector<std::string> added_;
    bool changed_ = false;
};

}  // namespace layer

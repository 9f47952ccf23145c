// A tile library changed in memory: a sequence of tile replacements is
// planned on the library's directory and on a list of byte ranges (of the
// old file, of new tiles, of zeros), then the new library is written in one
// pass. The result is byte for byte that of the same ReplaceGob calls made
// one after another, but the library is read once and written once, and
// memory holds only the directory and the changed tiles.
#pragma once

#include <cstdint>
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
    const std::vector<DirectoryEntry>& Directory() const { return dir_; }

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
    std::uint64_t DirectoryEnd() const { return kHeaderSize + std::uint64_t{kEntrySize} * dir_.size(); }

    LibraryFile file_;
    LibraryHeader header_;
    std::vector<DirectoryEntry> dir_;
    std::vector<Piece> pieces_;  // the bytes from DirectoryEnd() to end_
    std::uint64_t end_ = 0;      // the planned file's size
    std::vector<std::string> added_;
    bool changed_ = false;
};

}  // namespace layer

// What an addon package holds, read in one order: a folder whose tree mirrors
// the game folder, or an archive (.zip, .7z) read with libarchive. The reader
// is a seam: a build without libarchive (the Windows build) reads folders
// alone and refuses an archive with a message that says so. The Linux build
// loads libarchive when it opens its first archive; where it is not
// installed, an archive is refused the same way and folders still work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file.h"

namespace quarvel {

// One entry of a package as its source names it.
struct PackageItem {
    enum class Kind { File, Folder, Link, Other };
    std::string name;  // as the source spells it, '/' separated (a folder's entries: relative to it)
    Kind kind = Kind::File;
    std::uint64_t size = 0;  // as the source declares it (a file's bytes decide)
};

class PackageReader {
public:
    virtual ~PackageReader() = default;
    // The next entry; nothing at the end or when the source cannot be read
    // further (`error` then says why).
    virtual std::optional<PackageItem> Next(std::string& error) = 0;
    // The bytes of the file Next returned last, into `sink`. False when they
    // cannot be read whole (`error` says why) or the sink refuses them.
    virtual bool ReadData(layer::platform::ByteSink& sink, std::string& error) = 0;

    // True when the bytes of every entry can be read again later, in any
    // order (a folder's files): a file's bytes may then wait until they are
    // needed, and are read once.
    virtual bool ReadsAgain() const { return false; }
    // Only where ReadsAgain: whether the file of the `ordinal`-th entry Next
    // returned (from 0) opens (`error` says why not), and its bytes, into `sink`.
    virtual bool Opens(std::size_t ordinal, std::string& error);
    virtual bool ReadDataOf(std::size_t ordinal, layer::platform::ByteSink& sink, std::string& error);
};

// True when this build reads archives (not only folders); libarchive itself
// is only looked for when an archive is opened.
bool ReadsArchives();

// The folder a package is, resolved; nothing for an archive or a source
// that is not there. A folder package's file `name` (as Next gives it) is
// the file at folder / name.
std::optional<std::filesystem::path> PackageFolder(const std::string& source);

// Opens a package: a folder, or an archive file. Nothing, with `error`
// naming the source and the cause, when it cannot be read.
std::unique_ptr<PackageReader> OpenPackage(const std::string& source, std::string& error);
// The same with libarchive loaded from `archiveLibrary` (a file name that
// dlopen looks up) in place of the installed libarchive.so.13; empty: that one.
std::unique_ptr<PackageReader> OpenPackage(const std::string& source,
                                           const std::string& archiveLibrary, std::string& error);

}  // namespace quarvel

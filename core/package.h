// Addon packages: an archive (.zip, .7z) or a folder whose tree mirrors the
// game folder, perhaps under one top folder of its own, carrying catalogue
// files (Quarvel\*.cfg) and the files their entries need. A package is added
// as one transaction of the journal (kind "package-add"): every file copied,
// the catalogue files last, the files it replaces kept byte for byte, and a
// record of the package in Quarvel\Packages written with them; `undo` takes
// it back. Removing it (kind "package-remove") takes its installed entries
// out of the layer, its files away and puts back what it replaced, again as
// one transaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/game_paths.h"
#include "layer/status.h"
#include "layer/transaction.h"
#include "platform/folder_lock.h"

namespace quarvel {

inline constexpr std::uint64_t kPackageByteLimit = 4ull << 30;  // unpacked
inline constexpr std::size_t kPackageFileLimit = 100000;

using layer::platform::Fingerprint;

// One file of a package and where it goes.
struct PackageFile {
    std::string from;    // the entry's name in the package
    std::string file;    // game-folder relative, '/' separated, spelled as on disk where it exists
    Fingerprint bytes;   // the package's version
    Fingerprint before;  // what the game folder holds there now; not present: nothing
    bool catalogue = false;
    // A file new to the game folder, from a folder: its bytes are read once,
    // as they are copied, and hashed then (`bytes` holds its size alone till then).
    bool hashedOnCopy = false;
    std::string broughtBy;  // the added package whose file is there now, if any
    // A file of the game folder with other bytes that the package replaces.
    bool Collides() const { return before.present && !(before == bytes); }
};

// What adding a package would do, worked out before anything is copied. An
// archive is read through whole once: one that cannot be read whole is
// refused here. Of a folder, the files that meet one of the game folder's and
// the catalogue files are read here; the others when they are copied.
struct PackagePlan {
    layer::Status status;  // a refusal: nothing may be copied
    std::string name;      // the package's name (its record's)
    std::string source;    // the archive or folder, as given
    std::vector<PackageFile> files;       // in the order copied: catalogue files last
    std::vector<SceneryEntry> entries;    // every catalogue entry it brings
    std::vector<std::string> foldersMade;  // game-folder relative, parents first

    // For the copy: each file's place in the source, and the catalogue
    // files' bytes (held from the first reading).
    std::vector<std::size_t> ordinals;
    std::vector<std::string> catalogueBytes;  // by file, empty but for catalogue files
};

// The most a package may hold.
struct PackageLimits {
    std::uint64_t bytes = kPackageByteLimit;
    std::size_t files = kPackageFileLimit;
};

PackagePlan PlanPackage(const GamePaths& paths, const std::string& source, const PackageLimits& limits = {});

// Adds a planned package as one transaction, installing `install` (entries
// of the package, checked by the caller) in the same one.
layer::BatchResult AddPackage(const GamePaths& paths, const PackagePlan& plan,
                              const std::vector<SceneryEntry>& install = {},
                              const std::function<void(const layer::BatchProgress&)>& progress = {});

// An added package, as its record in Quarvel\Packages holds it.
struct AddedPackage {
    struct File {
        std::string file;  // game-folder relative
        Fingerprint bytes, before;
        bool Replaced() const { return before.present; }
    };
    std::string name, source, time;
    int order = 0;  // packages are numbered as they are added
    std::vector<File> files;
    std::vector<std::string> entries;  // the IDs its catalogue files bring
    std::vector<std::string> folders;  // the folders it made
    std::string problem;               // a record that cannot be read: why
};

// Every added package, by name; the folder's packages' records.
std::vector<AddedPackage> ReadPackages(const GamePaths& paths);

// The package each entry came from, by its ID, as the records of the added
// packages say: the one added last where two bring the same ID; empty for
// an entry no package brought.
std::function<std::string(const std::string& id)> PackageRecords(const GamePaths& paths);

// Which of `ids` are installed (the layer index or the tile library holds them).
std::vector<bool> InstalledIds(const GamePaths& paths, const std::vector<std::string>& ids);

struct PackageRemoval {
    layer::BatchResult result;
    std::vector<std::string> kept;     // files left in place, each with why
    std::vector<std::string> entries;  // the IDs taken out of the layer
};

// Removes an added package as one transaction: its installed entries out of
// the layer, then its files, each replaced one put back. A file changed since
// the package copied it is kept (named in `kept`) unless `force`; a file the
// next package added after it also carries stays that package's, which then
// puts back, on its own removal, what this one replaced.
PackageRemoval RemovePackage(const GamePaths& paths, const std::string& name, bool force,
                             const std::function<void(const layer::BatchProgress&)>& progress = {});

// The files every added package brought, as full paths: a copy of a layer
// file among them is the package's own, not a stray copy.
std::vector<std::filesystem::path> PackagedFiles(const std::filesystem::path& gameFolder);
// The same as game-folder relative names, '/' separated.
std::vector<std::string> PackagedFileNames(const std::filesystem::path& gameFolder);

}  // namespace quarvel

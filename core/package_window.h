// What Quarvel's windows show of addon packages, without a toolkit: the
// preview of a package before it is added (the facts `package add --dry-run`
// prints: each file and where it goes, each catalogue entry with its ID,
// position, problems and conflicts, each collision with the package that
// brought the file), the rows of the Packages dialog, and the questions and
// messages around adding and removing one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/game_paths.h"
#include "core/package.h"

namespace quarvel {

// One catalogue entry a package brings, as the preview shows it.
struct PackagePreviewEntry {
    SceneryEntry entry;
    std::string line;                    // `ID "Title" at LAT, LON (facility F, FILE.cfg)`
    std::vector<std::string> problems;   // why it cannot be installed; it can be added all the same
    std::vector<std::string> conflicts;  // facilities of the layer (or of the package) it would meet
};

// The preview of a package: the plan and what it means for this game folder.
struct PackagePreview {
    PackagePlan plan;
    std::string caption;  // "Add the package NAME"
    std::string summary;  // "Package NAME from SOURCE: 3 files, 1 catalogue entry"
    std::vector<std::string> files;       // "FROM -> FILE (SIZE, new)", in the order copied
    std::vector<PackagePreviewEntry> entries;
    std::vector<std::string> collisions;  // "FILE: there already with other bytes, brought by ...; replaced, ..."

    bool InstallRefused() const;
    bool HasConflicts() const;
    // The entry lines with their problems and conflicts indented below each.
    std::vector<std::string> EntryLines() const;
    // The whole preview as text, section by section (for a copy, a log or a test).
    std::string Text() const;
};

// Works out the preview of a planned package: `table` is the catalogue as it
// is now (large collections in, no defaults), `radiusKm` the conflict distance.
PackagePreview DescribePackage(const GamePaths& paths, PackagePlan plan, const EntryTable& table, double radiusKm);

// "70 KiB", "512 bytes", "12 MiB".
std::string PackageSizeText(std::uint64_t bytes);

// The question before "Install" adds a package whose entries would be
// conflicts; the message when an entry cannot be installed at all.
std::string PackageConflictQuestion(const PackagePreview& preview);
std::string PackageInstallRefusal(const PackagePreview& preview);

// One added package as the Packages dialog lists it.
struct PackageRow {
    std::string name;
    std::string source, time;
    std::string summary;  // "3 files (1 replaced), 1 entry (1 installed)"; the problem of a damaged record
    std::vector<std::string> files;    // "FILE" or "FILE (replaced a file)"
    std::vector<std::string> entries;  // "ID installed" / "ID not installed"
    int installedEntries = 0;
    bool damaged = false;
};
std::vector<PackageRow> PackageRows(const GamePaths& paths);

// The files of an added package that changed since it copied them (that a
// removal keeps unless forced), game-folder relative; the package's own
// files only, not those a later package carries too.
std::vector<std::string> ChangedPackageFiles(const GamePaths& paths, const std::string& name);

// The questions before a package is removed: whether to remove it, and
// (when some of its files changed since it copied them) whether those go too.
std::string PackageRemoveQuestion(const PackageRow& row);
std::string PackageForceQuestion(const std::string& name, const std::vector<std::string>& changed);

// Whether the game folder still holds, at each file of the plan, what the
// plan found there; the first file that changed since, when not.
std::optional<std::string> PlanOutdated(const GamePaths& paths, const PackagePlan& plan);

}  // namespace quarvel

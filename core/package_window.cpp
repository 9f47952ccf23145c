/*
 * Works out what the user is shown and asked about packages, as plain text and rows, without
 * changing a file. For adding, DescribePackage turns a plan into a preview, whose problems feed
 * the refusal text and whose conflicts feed the question; PlanOutdated then tells whether the plan
 * still matches the disk. For removing, PackageRows lists what was added, and ChangedPackageFiles
 * finds the files the force question names. The state on disk is read afresh by each of these
 * calls, with nothing kept between them.
 */
#include "core/package_window.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "core/entry_record.h"
#include "core/install_remove.h"
#include "core/sites.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace quarvel {
namespace {

using layer::platform::EntryKind;
using layer::platform::FormatC;
using layer::platform::KindAt;
using layer::platform::ResolvePath;

// Changes A to Z alone, whatever the locale, so the bytes of UTF-8 letters outside ASCII stay as
// they are and compare exactly.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Lines of a message, each indented, at most `most` of them.
std::string Listed(const std::vector<std::string>& lines, std::size_t most = 15) {
    // With 20 lines and a limit of 15, the first 15 are shown, then "... and 5 more".
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < most; ++i) text += "    " + lines[i] + "\n";
    if (lines.size() > most) text += "    ... and " + std::to_string(lines.size() - most) + " more\n";
    return text;
}

// The fingerprint of what is at the place now. Anything but a file gives the empty fingerprint,
// which stands for nothing there. The two names are joined as they are, so gameFolder has to end
// in its own separator.
Fingerprint Now(const GamePaths& paths, const std::string& file) {
    const auto target = ResolvePath(paths.gameFolder + file);
    return KindAt(target) == EntryKind::File ? layer::platform::FingerprintOf(target) : Fingerprint{};
}

}  // namespace

// The unit changes at 10 of the next one, and fractions are dropped: 10239 stays "10239 bytes",
// 10240 becomes "10 KiB", and one byte under 10 MiB is "10239 KiB".
std::string PackageSizeText(std::uint64_t bytes) {
    if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
    if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes >> 20) + " MiB";
}

// One entry with a problem refuses the install of them all; a package without entries is not
// refused.
bool PackagePreview::InstallRefused() const {
    return std::any_of(entries.begin(), entries.end(), [](const PackagePreviewEntry& e) { return !e.problems.empty(); });
}

// Conflicts, unlike problems, do not refuse the install: they lead to a question the user can
// answer with yes.
bool PackagePreview::HasConflicts() const {
    return std::any_of(entries.begin(), entries.end(), [](const PackagePreviewEntry& e) { return !e.conflicts.empty(); });
}

std::vector<std::string> PackagePreview::EntryLines() const {
    std::vector<std::string> lines;
    for (const PackagePreviewEntry& e : entries) {
        lines.push_back(e.line);
        for (const std::string& p : e.problems) lines.push_back("    problem: " + p);
        for (const std::string& c : e.conflicts) lines.push_back("    conflict: " + c);
    }
    return lines;
}

std::string PackagePreview::Text() const {
    std::string text = summary + "\n";
    text += "Files (each copied to its place in the game folder, the catalogue files last):\n";
    for (const std::string& f : files) text += "  " + f + "\n";
    text += entries.empty() ? "Entries: none\n" : "Entries:\n";
    for (const std::string& e : EntryLines()) text += "  " + e + "\n";
    text += collisions.empty() ? "Collisions: none\n" : "Collisions:\n";
    for (const std::string& c : collisions) text += "  " + c + "\n";
    return text;
}

// Takes the plan by value and moves it into the preview at the end, so that the preview carries
// the very plan its text describes.
PackagePreview DescribePackage(const GamePaths& paths, PackagePlan plan, const EntryTable& table, double radiusKm) {
    PackagePreview p;
    p.caption = "Add the package " + plan.name;
    p.summary = "Package " + plan.name + " from " + plan.source + ": " +
                Count(plan.files.size(), "file", "files") + ", " +
                Count(plan.entries.size(), "catalogue entry", "catalogue entries");
    for (const PackageFile& f : plan.files) {
        // Presence is tested first: a file new to the game folder may not be hashed yet, and only
        // its size, shown below, is known.
        const char* state = !f.before.present ? "new"
                            : f.Collides()    ? "replaces a file with other bytes"
                                              : "there already with the same bytes";
        p.files.push_back(f.from + " -> " + f.file + " (" + PackageSizeText(f.bytes.size) + ", " + state + ")");
        if (f.Collides())
            p.collisions.push_back(f.file + ": there already with other bytes" +
                                   (f.broughtBy.empty() ? "" : ", brought by the package " + f.broughtBy) +
                                   "; replaced, and kept to be put back when the package is removed");
    }
    // The facility definitions the package brings.
    std::set<std::string> facilities;
    for (const PackageFile& f : plan.files) {
        const std::string l = Lower(f.file);
        // The prefix has 11 characters and the ending 4, so a length over 15 leaves a name between
        // them: "facilities/hangar.xml" has 21 and gives the 6 characters "hangar".
        if (l.rfind("facilities/", 0) == 0 && l.size() > 15 && l.compare(l.size() - 4, 4, ".xml") == 0)
            facilities.insert(l.substr(11, l.size() - 15));
    }
    const auto rows = LayerIndexRows::Read(paths);  // read once for the preview
    const LayerConflictCheck nearby(rows, table);
    const LayerIndexPositions positions(rows);
    // The package's entries already gone through. An entry joins only after its own check, so it
    // is never held against itself: the third is checked with the first two, the first with none.
    std::vector<SceneryEntry> along;
    for (const SceneryEntry& e : plan.entries) {
        PackagePreviewEntry shown;
        shown.entry = e;
        shown.line = e.id + " \"" + e.title + "\" at " + FormatC("%.6f, %.6f", e.latitude, e.longitude) +
                     " (facility " + e.facility + ", " + e.fileName + ")";
        // The same ID in a catalogue file of the same name is no problem, since the package brings
        // that file itself. Each row in another file adds its own line, so the loop does not stop
        // at the first.
        for (std::size_t r = 0; r < table.Count(); ++r)
            if (table.Row(r).id == e.id && Lower(table.Row(r).fileName) != Lower(e.fileName))
                shown.problems.push_back("the ID " + e.id + " is an entry of Quarvel/" + table.Row(r).fileName +
                                         " already");
        if (auto clash = positions.RowElsewhere(e))
            shown.problems.push_back("the layer index holds a row of the ID " + e.id + " at another place (" +
                                     *clash + ")");
        if (auto problem = CheckFacRecord(e))
            shown.problems.push_back("the value of " + problem->field + " (\"" + problem->value + "\") " +
                                     problem->reason);
        // A facility the package brings is not in the game folder yet, so the set is asked before
        // the disk. Its names are in lower case, hence the Lower.
        if (!facilities.count(Lower(e.facility)) && !FileOpens(paths.FacilityDefinition(e.facility)))
            shown.problems.push_back("its facility " + e.facility +
                                     " is not installed in CFS3 and the package does not bring it");
        shown.conflicts = InstallConflictLines(nearby, e, radiusKm, along);
        along.push_back(e);
        p.entries.push_back(std::move(shown));
    }
    // Only now, as the loops above read the plan's files and entries in place.
    p.plan = std::move(plan);
    return p;
}

std::string PackageConflictQuestion(const PackagePreview& preview) {
    std::vector<std::string> lines;
    for (const PackagePreviewEntry& e : preview.entries)
        for (const std::string& c : e.conflicts) lines.push_back(c);
    return "Installing the entries of the package " + preview.plan.name + " would make conflicts:\n\n" +
           Listed(lines) + "\nAdd the package and install its entries all the same?";
}

std::string PackageInstallRefusal(const PackagePreview& preview) {
    std::vector<std::string> lines;
    for (const PackagePreviewEntry& e : preview.entries)
        for (const std::string& p : e.problems) lines.push_back(e.entry.title + " (" + e.entry.id + "): " + p);
    return "The entries of the package " + preview.plan.name + " cannot be installed:\n\n" + Listed(lines, 20) +
           "\nNo file was changed. \"Add only\" adds the package without installing its entries.\n";
}

std::vector<PackageRow> PackageRows(const GamePaths& paths) {
    std::vector<PackageRow> rows;
    for (const AddedPackage& p : ReadPackages(paths)) {
        PackageRow row;
        row.name = p.name;
        // A record that cannot be read still gets its row, with the reason as its summary; its
        // lists stay empty and its count is not worked out.
        if (!p.problem.empty()) {
            row.damaged = true;
            row.summary = p.problem;
            rows.push_back(std::move(row));
            continue;
        }
        row.source = p.source;
        row.time = p.time;
        std::size_t replaced = 0;
        for (const AddedPackage::File& f : p.files) {
            row.files.push_back(f.Replaced() ? f.file + " (replaced a file)" : f.file);
            replaced += f.Replaced() ? 1 : 0;
        }
        // The answers are in the order of the IDs asked for, so one index serves both lists below.
        const std::vector<bool> installed = InstalledIds(paths, p.entries);
        for (std::size_t i = 0; i < p.entries.size(); ++i) {
            row.entries.push_back(p.entries[i] + (installed[i] ? " installed" : " not installed"));
            row.installedEntries += installed[i] ? 1 : 0;
        }
        // 12 files of which 2 replaced others, and 3 entries with 1 installed, give "12 files (2
        // replaced), 3 entries (1 installed)"; with none replaced, the first bracket is left out.
        row.summary = Count(p.files.size(), "file", "files") +
                      (replaced ? " (" + std::to_string(replaced) + " replaced)" : std::string()) + ", " +
                      Count(p.entries.size(), "entry", "entries") + " (" + std::to_string(row.installedEntries) +
                      " installed)";
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> ChangedPackageFiles(const GamePaths& paths, const std::string& name) {
    const std::vector<AddedPackage> packages = ReadPackages(paths);
    std::vector<std::string> changed;
    std::set<std::string> later;  // lower-cased files a package added after it carries too
    const AddedPackage* package = nullptr;
    for (const AddedPackage& p : packages) {
        if (p.name == name) {
            package = &p;
            continue;
        }
        if (package && p.problem.empty())
            for (const AddedPackage::File& f : p.files) later.insert(Lower(f.file));
    }
    // An unknown name and a damaged record both give an empty list, which therefore does not prove
    // that the package is there and unchanged.
    if (!package || !package->problem.empty()) return changed;
    for (const AddedPackage::File& f : package->files)
        if (!later.count(Lower(f.file)) && !(Now(paths, f.file) == f.bytes)) changed.push_back(f.file);
    return changed;
}

std::string PackageRemoveQuestion(const PackageRow& row) {
    std::string text = "Remove the package " + row.name + "?\n\n";
    if (row.installedEntries > 0)
        text += "Its installed entries are taken out of the layer (" +
                Count(static_cast<std::size_t>(row.installedEntries), "entry", "entries") + "), then ";
    else
        text += "Then ";
    text += "its files go away (" + Count(row.files.size(), "file", "files") +
            ") and each file it replaced is put back. All of it is one change, which \"Undo last change\" "
            "takes back.";
    return text;
}

// The yes and no of this question match the `force` of RemovePackage.
std::string PackageForceQuestion(const std::string& name, const std::vector<std::string>& changed) {
    return "These files of the package " + name + " changed since it copied them:\n\n" + Listed(changed) +
           "\nRemove them too? No keeps them as they are.";
}

// Names the first thing that no longer fits the plan, or nothing when it still holds. Each target
// must be just as it was when planned, so a file that has since appeared where none was counts
// too. A package added meanwhile under the same name, in whatever case, is reported by its record.
std::optional<std::string> PlanOutdated(const GamePaths& paths, const PackagePlan& plan) {
    for (const PackageFile& f : plan.files)
        if (!(Now(paths, f.file) == f.before)) return f.file;
    for (const AddedPackage& p : ReadPackages(paths))
        if (Lower(p.name) == Lower(plan.name)) return "Quarvel/Packages/" + p.name + ".package";
    return std::nullopt;
}

}  // namespace quarvel

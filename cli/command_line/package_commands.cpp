// package add, list and remove: addon packages (an archive or a folder laid
// out as the game folder) copied into a game folder as one transaction.
#include <algorithm>
#include <ostream>
#include <set>

#include "command_line/commands.h"
#include "command_line/output.h"
#include "command_line/site_commands.h"
#include "core/entry_record.h"
#include "core/install_remove.h"
#include "core/package.h"
#include "core/package_source.h"
#include "core/refresh.h"
#include "core/sites.h"
#include "layer/transaction.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace cli {
namespace {

using layer::platform::FormatC;
using layer::platform::ResolvePath;

std::string Title(const quarvel::SceneryEntry& e) { return "\"" + e.title + "\" (" + e.id + ")"; }

// Changes the ASCII letters alone, whatever the locale; bytes of UTF-8 or Latin-1 letters pass as
// they are, so names that differ in the case of such a letter still compare as different.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Rounds down to whole units and moves to the next unit at ten of it: 10239 stays in bytes, 10240
// becomes 10 KiB, and one MiB still shows as 1024 KiB.
std::string Size(std::uint64_t bytes) {
    if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
    if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes >> 20) + " MiB";
}

// Prints what adding the package does; true when an entry to install is refused.
class PackageAddRun {
public:
    PackageAddRun(Invocation& inv, const quarvel::GamePaths& paths) : inv_(inv), paths_(paths) {}

    // Everything is planned and printed before anything is written: the package, its files, its
    // entries, its collisions. A dry run leaves after that preview; a real run goes on to
    // AddPackage unless an entry was refused, since one refused entry stops the whole package.
    int Run(const std::string& source) {
        std::ostream& out = inv_.console.out;
        const bool install = inv_.Has("install"), dryRun = inv_.Has("dry-run");
        quarvel::PackagePlan plan;
        {
            Ticker ticker(inv_.console, "Reading the package");
            plan = quarvel::PlanPackage(paths_, source);
        }
        if (!plan.status.ok()) {
            inv_.Error(plan.status.Message());
            return kFailure;
        }
        {
            // Filled before Entries runs, which looks up the IDs of the plan in this table and
            // hands it to the conflict checks.
            Ticker ticker(inv_.console, "Reading the catalogue");
            quarvel::ReadCatalogue(paths_, {true, false}, table_);
        }
        out << "Package " << plan.name << " from " << plan.source << FormatC(": %zu files, %zu catalogue entries\n",
                                                                             plan.files.size(), plan.entries.size());
        out << "Files (each copied to its place in the game folder, the catalogue files last):\n";
        const std::string game = ShowPath(paths_.gameFolder);
        for (const quarvel::PackageFile& f : plan.files) {
            const char* state = !f.before.present ? "new" : f.Collides() ? "replaces a file with other bytes"
                                                                          : "there already with the same bytes";
            out << "  " << f.from << " -> " << InGame(game, f.file) << " (" << Size(f.bytes.size)
                << ", " << state << ")\n";
        }
        // Without --install this stays 0: problems and conflicts are printed, but they do not stop
        // the files from being copied.
        const int refused = Entries(plan, install);
        std::vector<const quarvel::PackageFile*> collisions;
        // The pointers lead into plan.files, so the plan must not change while the collisions are
        // being listed.
        for (const quarvel::PackageFile& f : plan.files)
            if (f.Collides()) collisions.push_back(&f);
        out << "Collisions:" << (collisions.empty() ? " none\n" : "\n");
        for (const quarvel::PackageFile* f : collisions)
            out << "  " << InGame(game, f->file) << ": there already with other bytes"
                << (f->broughtBy.empty() ? "" : ", brought by the package " + f->broughtBy)
                << "; replaced, and kept to be put back when the package is removed\n";
        // Placed ahead of the refusal message, so a dry run ends with its own closing line; its
        // exit code still tells whether a real run would have been refused.
        if (dryRun) {
            out << "Dry run: no file was changed.\n";
            return refused > 0 ? kFailure : kSuccess;
        }
        if (refused > 0) {
            inv_.Error(ShowPath(paths_.gameFolder) +
                       FormatC(": %d entr%s refused, so the package was not added; no file changed", refused,
                               refused == 1 ? "y was" : "ies were"));
            return kFailure;
        }
        layer::BatchResult result;
        {
            Ticker ticker(inv_.console, "Adding the package");
            // Without --install an empty list of entries goes along, so the package's files are
            // added and none of its entries is installed.
            result = quarvel::AddPackage(paths_, plan, install ? plan.entries : std::vector<quarvel::SceneryEntry>{});
        }
        // Refusals are reported even when the transaction as a whole succeeded; the status alone
        // decides whether the command fails here.
        for (const layer::Status& refusal : result.refusals) inv_.Error(refusal.Message());
        if (!result.status.ok()) {
            inv_.Error(result.status.Message());
            return kFailure;
        }
        if (install) {
            quarvel::ClearReadOnly(paths_);
            // Reports are matched to the plan's entries by position, and the loop stops at the
            // shorter list, so a missing report cannot cause a read past the end.
            for (std::size_t i = 0; i < result.entries.size() && i < plan.entries.size(); ++i) {
                out << "Installed " << Title(plan.entries[i]) << "\n";
                for (const std::string& change : result.entries[i].changes) out << "  " << change << '\n';
            }
        }
        out << "Added the package " << plan.name << FormatC(": %zu files copied", plan.files.size());
        // Without a positive transaction number there is nothing for undo to name, so the sentence
        // closes without the hint.
        if (result.number > 0)
            out << FormatC(" as transaction %d; '", result.number) << kProgram << " undo' takes it back";
        out << ".\n";
        return kSuccess;
    }

private:
    // ShowPath(game folder + file) for a file of the plan, spelled as the
    // folder spells it already: where the game folder is shown as `game`.
    std::string InGame(const std::string& game, const std::string& file) const {
#if defined(_WIN32)
        (void)game;
        return ShowPath(paths_.gameFolder + file);
#else
        // Joins the file onto the folder path that Run resolved once, instead of resolving the
        // whole path again for every file.
        return (layer::platform::Path(game) / file).string();
#endif
    }

    // Prints each entry with its place and conflicts; the number refused
    // (only when installing).
    int Entries(const quarvel::PackagePlan& plan, bool install) {
        std::ostream& out = inv_.console.out;
        out << "Entries:" << (plan.entries.empty() ? " none\n" : "\n");
        // RunAdd has already ended with a usage error when the radius has no value, so the default
        // is a fallback that this path does not count on.
        const double radius = ConflictRadius(inv_).value_or(quarvel::kDefaultConflictRadiusKm);
        // The layer index is read once, for every check of every entry.
        const auto layerIndex = quarvel::LayerIndexRows::Read(paths_);
        std::optional<quarvel::LayerConflictCheck> layer;
        // Each mode builds its own checker: InstallConflictCheck decides on refusals when
        // installing, LayerConflictCheck supplies lines to print otherwise. With no entries this
        // one stays unset, which is fine because the loop that dereferences it then has no rounds.
        if (!install && !plan.entries.empty()) layer.emplace(layerIndex, table_);
        std::optional<InstallConflictCheck> check;
        if (install) check.emplace(inv_, paths_, table_, radius, layerIndex);
        std::set<std::string> facilities;  // the facility definitions the package brings
        for (const quarvel::PackageFile& f : plan.files) {
            // The prefix has 11 characters and the ending 4, so a path must be longer than 15 to
            // hold a name. For "facilities/Base.xml", 19 characters long, substr(11, 4) stores
            // "base"; the lower case must match the lookup by facility further down.
            const std::string l = Lower(f.file);
            if (l.rfind("facilities/", 0) == 0 && l.size() > 15 && l.compare(l.size() - 4, 4, ".xml") == 0)
                facilities.insert(l.substr(11, l.size() - 15));
        }
        const quarvel::LayerIndexPositions positions(layerIndex);
        // Holds the entries that came before the current one. Each is added after its own conflict
        // lines are made, so the third entry is held against the first two and not against itself.
        std::vector<quarvel::SceneryEntry> along;
        int refused = 0;
        for (const quarvel::SceneryEntry& e : plan.entries) {
            // The ID already opens the line, so it is cut off the title again. Searching from the
            // end keeps brackets within the title: "Base (north)" (A1) gives "Base (north)".
            out << "  " << e.id << " " << Title(e).substr(0, Title(e).rfind(" (")) << " at "
                << FormatC("%.6f, %.6f", e.latitude, e.longitude) << " (facility " << e.facility << ", "
                << e.fileName << ")\n";
            std::vector<std::string> problems;
            // An ID found under the same file name, letter case aside, is no problem, as when a
            // package brings a newer copy of its own catalogue file. HasId spares the walk over
            // the table for IDs it does not hold.
            if (table_.HasId(e.id)) {
                for (std::size_t r = 0; r < table_.Count(); ++r)
                    if (table_.Row(r).id == e.id && Lower(table_.Row(r).fileName) != Lower(e.fileName))
                        problems.push_back("the ID " + e.id + " is an entry of Quarvel/" + table_.Row(r).fileName +
                                           " already");
            }
            if (auto clash = positions.RowElsewhere(e))
                problems.push_back("the layer index holds a row of the ID " + e.id + " at another place (" + *clash +
                                   ")");
            // These two checks concern installing alone, so a plain add does not mention an
            // unusable value or a missing facility.
            if (install) {
                if (auto problem = quarvel::CheckFacRecord(e))
                    problems.push_back("the value of " + problem->field + " (\"" + problem->value + "\") " +
                                       problem->reason);
                // The package's files are not copied yet at this point, so a definition it brings
                // would not open in the game folder; the set collected above stands in for it.
                if (!facilities.count(Lower(e.facility)) && !quarvel::FileOpens(paths_.FacilityDefinition(e.facility)))
                    problems.push_back("its facility " + e.facility +
                                       " is not installed in CFS3 and the package does not bring it");
            }
            for (const std::string& p : problems) out << "    problem: " << p << "\n";
            if (install) {
                // Problems go to the error stream as well as into the listing, so they are still
                // seen when the listing is redirected.
                for (const std::string& p : problems) inv_.Error(Title(e) + ": " + p);
                // Called before the problems are looked at, not inside the condition below, where
                // a short circuit would skip it; an entry with problems is thus still checked for
                // conflicts. Whatever is found, it counts as one refusal.
                const bool conflict = check->Refuses(e);
                refused += (conflict || !problems.empty()) ? 1 : 0;
            } else {
                for (const std::string& line : quarvel::InstallConflictLines(*layer, e, radius, along))
                    out << "    conflict: " << line << "\n";
                along.push_back(e);
            }
        }
        return refused;
    }

    Invocation& inv_;
    const quarvel::GamePaths& paths_;
    quarvel::EntryTable table_;
};

// The radius is checked first, so a usage error is reported before any game folder is looked up.
// The folder or paths object found here must outlive the run, which keeps a reference to the
// paths.
int RunAdd(Invocation& inv, const std::string& source) {
    if (!ConflictRadius(inv)) return kUsage;
    if (inv.Has("dry-run")) {
        auto folder = GameFolderToRead(inv);
        if (!folder) return kFailure;
        return PackageAddRun(inv, folder->paths).Run(source);
    }
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    // The folder stays as the preview saw it until the package is in.
    layer::GameFolderLock lock(paths->gameFolder);
    // The lock object lives until this function returns, so planning, preview, copying and the
    // closing report all run under it. Without it the folder could change between the plan and the
    // copying.
    if (!lock.Held()) {
        inv.Error(lock.status().Message());
        return kFailure;
    }
    return PackageAddRun(inv, *paths).Run(source);
}

// One loop serves both forms of output: text is printed package by package, while JSON is gathered
// in j and printed once at the end. A damaged package does not stop the others, but it makes the
// command fail.
int RunList(Invocation& inv) {
    auto folder = GameFolderToRead(inv);
    if (!folder) return kFailure;
    const quarvel::GamePaths& paths = folder->paths;
    const std::vector<quarvel::AddedPackage> packages = quarvel::ReadPackages(paths);
    std::ostream& out = inv.console.out;
    Json j;
    if (inv.Has("json")) j.BeginObject().Key("packages").BeginArray();
    int damaged = 0;
    for (const quarvel::AddedPackage& p : packages) {
        // Left out before its object is begun, so the JSON stays well formed; the problem shows on
        // the error stream and in the exit code.
        if (!p.problem.empty()) {
            inv.Error(p.problem);
            ++damaged;
            continue;
        }
        // Both outputs below read this by the index of p.entries, so they rely on one flag for
        // each ID, in the same order.
        const std::vector<bool> installed = quarvel::InstalledIds(paths, p.entries);
        if (inv.Has("json")) {
            j.BeginObject().Field("name", p.name).Field("source", p.source).Field("time", p.time);
            j.Key("files").BeginArray();
            for (const auto& f : p.files) {
                j.BeginObject().Field("file", f.file).Key("size").Integer(static_cast<long long>(f.bytes.size));
                // Written as text of 16 hexadecimal digits, since many JSON readers hold numbers
                // as doubles and would round a 64-bit value above 2^53. A hash of 255 gives
                // 00000000000000ff, the same form as in the text listing.
                j.Field("hash", FormatC("%016llx", static_cast<unsigned long long>(f.bytes.hash)));
                j.Field("replaced", f.Replaced());
                j.EndObject();
            }
            j.EndArray().Key("entries").BeginArray();
            for (std::size_t i = 0; i < p.entries.size(); ++i)
                j.BeginObject().Field("id", p.entries[i]).Field("installed", static_cast<bool>(installed[i])).EndObject();
            j.EndArray().EndObject();
            continue;
        }
        std::size_t replaced = 0;
        for (const auto& f : p.files) replaced += f.Replaced() ? 1 : 0;
        out << p.name << " (from " << p.source << ", added " << p.time << FormatC("): %zu files", p.files.size());
        if (replaced > 0) out << FormatC(", %zu of them replaced a file that was there", replaced);
        out << "\n";
        for (const auto& f : p.files)
            out << "  " << f.file << FormatC("  %llu bytes  XXH3 %016llx", static_cast<unsigned long long>(f.bytes.size),
                                             static_cast<unsigned long long>(f.bytes.hash))
                << (f.Replaced() ? "  (replaced a file)" : "") << "\n";
        for (std::size_t i = 0; i < p.entries.size(); ++i)
            out << "  entry " << p.entries[i] << (installed[i] ? "  installed" : "  not installed") << "\n";
    }
    if (inv.Has("json")) {
        j.EndArray().EndObject();
        // With no packages this is still a whole document, {"packages":[]}, so a reader needs no
        // special case; the sentence below belongs to the text form.
        out << j.Text() << "\n";
    } else if (packages.empty()) {
        out << "No package is added.\n";
    }
    return damaged > 0 ? kFailure : kSuccess;
}

// Reports follow the removal rather than precede it: RemovePackage does the work in one call and
// hands back the entries it took out and the files it kept.
int RunRemove(Invocation& inv, const std::string& name) {
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    quarvel::PackageRemoval removal;
    {
        Ticker ticker(inv.console, "Removing the package");
        removal = quarvel::RemovePackage(*paths, name, inv.Has("force"));
    }
    for (const layer::Status& refusal : removal.result.refusals) inv.Error(refusal.Message());
    if (!removal.result.status.ok()) {
        inv.Error(removal.result.status.Message());
        return kFailure;
    }
    std::ostream& out = inv.console.out;
    for (const std::string& id : removal.entries) out << "Removed the entry " << id << " from the layer\n";
    // A kept file is named on the error stream, yet the command still succeeds, since the removal
    // itself went through.
    for (const std::string& kept : removal.kept) inv.Error(ShowPath(paths->gameFolder) + ": " + kept);
    out << "Removed the package " << name;
    if (removal.result.number > 0)
        out << FormatC(" as transaction %d; '", removal.result.number) << kProgram << " undo' takes it back";
    out << ".\n";
    // Needed only when entries left the layer; a package with none of its entries installed skips
    // it.
    if (!removal.entries.empty()) quarvel::ClearReadOnly(*paths);
    return kSuccess;
}

// An absent second argument and an empty one are treated alike: add and remove refuse both, and
// list accepts both.
int RunPackage(Invocation& inv) {
    const std::string action = inv.args.at(0);
    const std::string what = inv.args.size() > 1 ? inv.args[1] : std::string();
    if (action == "add") {
        if (what.empty()) return inv.UsageError("package add needs an ARCHIVE or FOLDER");
        return RunAdd(inv, what);
    }
    if (action == "list") {
        if (!what.empty()) return inv.UsageError("package list takes no further argument");
        return RunList(inv);
    }
    if (action == "remove") {
        if (what.empty()) return inv.UsageError("package remove needs the NAME of an added package");
        return RunRemove(inv, what);
    }
    return inv.UsageError("unknown action \"" + action + "\" (add, list or remove)");
}

}  // namespace

// One spec covers all three actions, which is why the help of an option or argument starts with
// the action it belongs to; RunPackage tells the actions apart at run time. ReadsArchives is asked
// while the text is put together, so the help matches what this build can read.
std::vector<CommandSpec> PackageCommands() {
    std::vector<CommandSpec> c;
    c.push_back(
        {"package", "Commands on a game folder",
         "Add, list or remove addon packages (an archive or a folder laid out as the game folder).",
         {{"ACTION", "add, list or remove"},
          {"SOURCE|NAME", "add: the archive (.zip, .7z) or folder; remove: the package's name", true}},
         {GameFolderOption(), JsonOption(),
          {"install", "", "add: install the package's entries in the same transaction"},
          {"dry-run", "", "add: show what would be copied and installed; change nothing"},
          {"force", "", "remove: remove files changed since the package copied them too"},
          AllowConflictsOption(), ConflictRadiusOption()},
         std::string("A package carries one or more catalogue files (Quarvel/NAME.cfg) and the files their\n"
                     "entries need (facilities/NAME.xml, models, textures...), laid out as in the game\n"
                     "folder, at its top or under one top folder of its own. ") +
             (quarvel::ReadsArchives() ? "Archives are read with libarchive.\n"
                                       : "This build adds packages from folders; unpack an archive first.\n") +
             "\n'package add' shows every file and where it goes, every entry with its position and\n"
             "conflicts, and every file it would replace, then copies it all as one transaction\n"
             "(the catalogue files last) that 'undo' takes back; the files it replaces are kept and\n"
             "put back by 'package remove'. --install installs its entries in the same transaction.\n"
             "Refused, with nothing written: an entry with an absolute path, \"..\", a drive letter,\n"
             "a link, or one that would land outside the game folder or replace a game file, a file\n"
             "of Quarvel/Transactions, Quarvel/Backup or Quarvel/Packages, or one of our programs;\n"
             "an archive that cannot be read whole; more than 4 GiB or 100,000 files; names that\n"
             "differ only in letter case; a package without a catalogue file.\n"
             "'package list' names the added packages, their files and entries (installed or not);\n"
             "'package remove NAME' takes its installed entries out of the layer, its files away\n"
             "and puts back what it replaced, as one transaction; a file changed since the package\n"
             "copied it is named and kept unless --force.\n",
         RunPackage});
    return c;
}

}  // namespace cli

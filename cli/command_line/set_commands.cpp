// The set command: addon sets saved from what is installed, listed, shown,
// applied as one transaction and removed, with the manager core's sets.
#include <algorithm>
#include <array>
#include <optional>
#include <ostream>
#include <set>

#include "command_line/commands.h"
#include "command_line/output.h"
#include "command_line/set_commands.h"
#include "command_line/site_commands.h"
#include "core/addon_sets.h"
#include "core/install_remove.h"
#include "core/package.h"
#include "layer/journal.h"
#include "layer/transaction.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace cli {

using layer::platform::FormatC;

namespace {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string Title(const quarvel::SceneryEntry& e) { return "\"" + e.title + "\" (" + e.id + ")"; }

// The separator goes in front of a part once the text holds something, so a single part stands
// alone and an empty list gives an empty string: {"a", "b"} becomes "a, b".
std::string Join(const std::vector<std::string>& parts) {
    std::string s;
    for (const std::string& p : parts) s += (s.empty() ? "" : ", ") + p;
    return s;
}

// The name argument of a command that needs one, checked; reported as a
// usage error, and nothing returned, otherwise.
std::optional<std::string> NameArgument(Invocation& inv, int& status) {
    // args[0] is the action and args[1] the name, so exactly two arguments pass. The counts are
    // tested first because the check below reads args[1]. Each failure leaves the usage status in
    // `status` for RunSet to return.
    if (inv.args.size() < 2) {
        status = inv.UsageError("set " + inv.args[0] + " needs the set's NAME");
        return std::nullopt;
    }
    if (inv.args.size() > 2) {
        status = inv.UsageError("too many arguments: " + inv.args[2] + " is one more than ACTION NAME");
        return std::nullopt;
    }
    // SetNameProblem gives the reason a name is unfit, or nothing for a good one. The name later
    // goes into a file path (SetFilePath), so it is checked before a command receives it.
    if (auto problem = quarvel::SetNameProblem(inv.args[1])) {
        status = inv.UsageError(Quoted(inv.args[1]) + " cannot name a set: " + *problem);
        return std::nullopt;
    }
    return inv.args[1];
}

// Builds a set from the addon IDs installed now and the package records, then hands it to SaveSet,
// which gets --replace and decides whether the save goes ahead. What is left here is wording the
// outcome.
int RunSave(Invocation& inv, const std::string& name) {
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    // What is installed and the set written from it are read and written
    // under one hold of the folder's lock.
    layer::GameFolderLock lock(paths->gameFolder);
    if (!lock.Held()) {
        inv.Error(lock.status().Message());
        return kFailure;
    }
    const quarvel::EntryTable addons = quarvel::ReadAddonCatalogue(*paths);
    const std::vector<std::string> ids = quarvel::InstalledAddonIds(*paths, addons);
    quarvel::AddonSet existing;
    // A failed read counts as not replacing, whether the set is absent or unreadable. When the
    // read succeeds, the name stored in the set is kept over the one typed, so saving again does
    // not change how the set spells its name.
    const bool replacing = quarvel::ReadSet(*paths, name, existing).ok();
    const quarvel::AddonSet set =
        quarvel::SetOfInstalled(replacing ? existing.name : name, ids, quarvel::PackageRecords(*paths),
                                layer::journal::UtcNow());
    const layer::BatchResult saved = quarvel::SaveSet(*paths, set, inv.Has("replace"));
    if (const layer::Status& s = saved.status; !s.ok()) {
        // The hint is added when the failure is a conflict and a readable set was found under the
        // name; other failures show their reason alone.
        inv.Error(ShowPath(s.file()) + ": " + s.reason() +
                  (s.code() == layer::ErrorCode::Conflict && replacing ? " (--replace saves over it)" : ""));
        return kFailure;
    }
    // Nothing here refuses a folder without installed addons: with no IDs the text reads "0
    // installed addon entries".
    inv.console.out << (replacing ? "Replaced set " : "Saved set ") << Quoted(set.name) << ": "
                    << FormatC("%zu installed addon entr%s", ids.size(), ids.size() == 1 ? "y" : "ies") << " ("
                    << ShowPath(quarvel::SetFilePath(*paths, set.name)) << ")\n";
    // Without a positive number there is no transaction to name, so the undo hint is left out.
    if (saved.number > 0)
        inv.console.out << FormatC("Transaction %d (set-save); '", saved.number) << kProgram
                        << " undo' takes it back.\n";
    return kSuccess;
}

// Compares the readable sets with what is installed and prints the result as text or JSON. A set
// that cannot be read does not end the listing: it is reported, its name is kept in `damaged`, and
// the command returns kFailure after printing the rest, so scripts notice it in both formats.
int RunList(Invocation& inv) {
    auto folder = GameFolderToRead(inv);
    if (!folder) return kFailure;
    const quarvel::GamePaths& paths = folder->paths;
    std::vector<quarvel::AddonSet> sets;
    std::vector<std::string> damaged;
    for (const std::string& name : quarvel::ListSetNames(paths)) {
        quarvel::AddonSet s;
        if (layer::Status st = quarvel::ReadSet(paths, name, s); st.ok()) {
            sets.push_back(std::move(s));
        } else {
            inv.Error(ShowPath(st.file()) + ": " + st.reason());
            damaged.push_back(name);
        }
    }
    const quarvel::EntryTable addons = quarvel::ReadAddonCatalogue(paths);
    const std::vector<std::string> installed = quarvel::InstalledAddonIds(paths, addons);
    // The candidates are the sets read above, without the damaged ones. The last set's name is
    // passed along so that the result can also say that the entries changed since that set.
    const quarvel::CurrentSet current =
        quarvel::FindCurrentSet(installed, sets, quarvel::LastSetName(paths));
    // The kind is tested as well as the name, because a set the installed entries have moved away
    // from (ChangedSince) must not be marked as the current one.
    auto isCurrent = [&](const quarvel::AddonSet& s) {
        return current.kind == quarvel::CurrentSet::Kind::Matches && s.name == current.name;
    };
    std::ostream& out = inv.console.out;
    // The JSON branch returns before the text lines, so the two formats never mix on the output.
    // Read errors were already reported through inv.Error; the "damaged" array repeats the names
    // for programs.
    if (inv.Has("json")) {
        const char* state = current.kind == quarvel::CurrentSet::Kind::Matches        ? "matches"
                            : current.kind == quarvel::CurrentSet::Kind::ChangedSince ? "changed"
                                                                                     : "none";
        Json j;
        j.BeginObject()
            .Field("gameFolder", paths.gameFolder)
            .Field("installedCount", installed.size())
            .Key("current").BeginObject().Field("state", state).Field("name", current.name)
            .Field("text", current.Text()).EndObject()
            .Key("sets").BeginArray();
        for (const quarvel::AddonSet& s : sets)
            j.BeginObject().Field("name", s.name).Field("entryCount", s.entries.size())
                .Field("saved", s.saved).Field("current", isCurrent(s)).EndObject();
        j.EndArray().Key("damaged").BeginArray();
        for (const std::string& name : damaged) j.String(name);
        j.EndArray().EndObject();
        out << j.Text() << '\n';
        return damaged.empty() ? kSuccess : kFailure;
    }
    // Both lists must be empty: with a damaged set present, a set file was found and this sentence
    // would be untrue.
    if (sets.empty() && damaged.empty()) out << "No set is saved in " << ShowPath(quarvel::SetsFolder(paths)) << ".\n";
    for (const quarvel::AddonSet& s : sets)
        out << (isCurrent(s) ? "* " : "  ") << s.name << FormatC("  %zu entr%s", s.entries.size(),
                                                                  s.entries.size() == 1 ? "y" : "ies")
            << (s.saved.empty() ? "" : ", saved " + s.saved) << '\n';
    out << current.Text() << FormatC(" (%zu addon entr%s installed)\n", installed.size(),
                                     installed.size() == 1 ? "y" : "ies");
    return damaged.empty() ? kSuccess : kFailure;
}

// Reads the set, reporting why it cannot be read.
std::optional<quarvel::AddonSet> LoadSet(Invocation& inv, const quarvel::GamePaths& paths, const std::string& name) {
    quarvel::AddonSet set;
    if (layer::Status s = quarvel::ReadSet(paths, name, set); !s.ok()) {
        inv.Error(ShowPath(s.file()) + ": " + s.reason());
        return std::nullopt;
    }
    return set;
}

// Sets the entries of one saved set against the catalogue and the installed IDs. It opens the
// folder with GameFolderToRead, as RunList does, and takes no GameFolderLock of its own.
int RunShow(Invocation& inv, const std::string& name) {
    auto folder = GameFolderToRead(inv);
    if (!folder) return kFailure;
    const quarvel::GamePaths& paths = folder->paths;
    const auto set = LoadSet(inv, paths, name);
    if (!set) return kFailure;
    const quarvel::EntryTable addons = quarvel::ReadAddonCatalogue(paths);
    const std::vector<std::string> installed = quarvel::InstalledAddonIds(paths, addons);
    const std::set<std::string> now(installed.begin(), installed.end());
    std::ostream& out = inv.console.out;
    out << "Set " << Quoted(set->name) << " (" << ShowPath(quarvel::SetFilePath(paths, set->name)) << ")"
        << (set->saved.empty() ? "" : ", saved " + set->saved) << FormatC(", %zu entr%s:\n", set->entries.size(),
                                                                          set->entries.size() == 1 ? "y" : "ies");
    // The ID column is as wide as the longest ID, and at least 2. As no ID is longer than idWidth,
    // the unsigned subtraction in the padding cannot wrap. With IDs of 4 and 7 characters, idWidth
    // is 7 and they are followed by 5 and 2 spaces, so the titles line up.
    std::size_t idWidth = 2;
    for (const quarvel::AddonSetEntry& e : set->entries) idWidth = std::max(idWidth, e.id.size());
    for (const quarvel::AddonSetEntry& e : set->entries) {
        // The catalogue is asked first, so an ID it does not carry shows as missing even if it is
        // among the installed ones. The three texts are padded to 13 characters to keep the
        // columns straight.
        const char* state = !addons.HasId(e.id) ? "missing      " : now.count(e.id) ? "installed    " : "not installed";
        std::string title;
        // The loop runs to the end without a break, so if several rows share the ID, the title of
        // the last one is shown.
        for (const quarvel::SceneryEntry& row : addons.Rows())
            if (row.id == e.id) title = row.title;
        out << "  " << state << "  " << e.id << std::string(idWidth - e.id.size() + 2, ' ')
            << (title.empty() ? "(no catalogue entry carries it)" : title)
            << (e.package.empty() ? "" : "  [package " + e.package + "]") << '\n';
    }
    // This overload gets no set name: the closing line tells how the installed entries stand to
    // the saved sets in general, and may name another set than the one shown.
    const quarvel::CurrentSet current = quarvel::FindCurrentSet(paths, installed);
    out << current.Text() << '\n';
    return kSuccess;
}

// The game file an engine report line names, as messages show it; each of
// the three is looked up once (`shown`, by role) while the lines are printed.
const std::string& ReportedFile(const quarvel::GamePaths& paths, const std::string& change,
                                std::array<std::optional<std::string>, 3>& shown) {
    // A report line starts with the file name and a colon, so "global_layer/gsl.lib: ..." yields
    // "global_layer/gsl.lib" and role 0. Without a colon, find returns npos and the whole line is
    // taken. Any name other than the two compared falls to role 2, the qcLocations file; a further
    // game file in the reports would need a role and a slot here.
    const std::string file = change.substr(0, change.find(':'));
    const int role = file == "global_layer/gsl.lib" ? 0 : file == "global_layer/global_layer.csv" ? 1 : 2;
    if (!shown[role])
        shown[role] = ShowPath(role == 0 ? paths.tileLibrary : role == 1 ? paths.layerIndex : paths.qcLocations);
    // The reference points into the caller's array, so it is valid as long as that array lives; a
    // filled slot is not written again.
    return *shown[role];
}

// An ID of the set that no catalogue entry carries, with the package it came from where the set names one.
std::string MissingEntry(const quarvel::AddonSet& set, const std::string& id) {
    // An entry with the ID but no package does not end the search, since a later one with the same
    // ID may name a package. If none does, the bare ID is returned.
    for (const quarvel::AddonSetEntry& e : set.entries)
        if (e.id == id && !e.package.empty()) return id + " (package " + e.package + ")";
    return id;
}

// Shared by the real apply and the dry run: load the set, plan, report what stands in the way,
// then apply or simulate. It takes no lock itself; for a real apply RunApply must hold the
// folder's lock around the call, so that the plan still fits the folder when it is carried out.
int ApplyOn(Invocation& inv, const quarvel::GamePaths& paths, const std::string& name, double radiusKm) {
    const bool dryRun = inv.Has("dry-run");
    const auto set = LoadSet(inv, paths, name);
    if (!set) return kFailure;
    quarvel::SetApplyPlan plan;
    {
        // The ticker lives for this block and is destroyed before the messages below are printed.
        // `plan` is declared outside for that reason.
        Ticker ticker(inv.console, "Reading the catalogue");
        plan = quarvel::PlanSetApply(paths, quarvel::ReadAddonCatalogue(paths), *set, radiusKm);
    }
    const std::string setFile = ShowPath(quarvel::SetFilePath(paths, set->name));
    std::ostream& out = inv.console.out;
    // Everything that stops the apply is named before it stops.
    int stops = 0;
    // These options turn a stop into a warning. Missing entries and conflicts are printed either
    // way, with "warning: " in front when the option is given.
    const bool skipMissing = inv.Has("skip-missing"), allowConflicts = inv.Has("allow-conflicts");
    for (const std::string& id : plan.missing)
        inv.Error(std::string(skipMissing ? "warning: " : "") + setFile + ": " + MissingEntry(*set, id) +
                  " is in the set but no catalogue entry carries it" + (skipMissing ? "; left out" : ""));
    if (!plan.missing.empty() && !skipMissing) {
        inv.Error(setFile + FormatC(": %zu entr%s of the set %s missing from the catalogue (--skip-missing "
                                    "applies the rest)",
                                    plan.missing.size(), plan.missing.size() == 1 ? "y" : "ies",
                                    plan.missing.size() == 1 ? "is" : "are"));
        // The missing entries add one stop however many they are, and so do the conflicts below.
        // The count serves as a test for more than zero, not as a total to show.
        ++stops;
    }
    for (const std::string& refusal : plan.refusals) inv.Error(refusal);
    // Refusals come from the plan and no option lifts them, unlike missing entries and conflicts.
    stops += static_cast<int>(plan.refusals.size());
    for (const std::string& line : plan.conflicts)
        inv.Error(std::string(allowConflicts ? "warning: " : "") + line);
    if (!plan.conflicts.empty() && !allowConflicts) {
        inv.Error(FormatC("%zu conflict%s (--allow-conflicts applies the set all the same)", plan.conflicts.size(),
                          plan.conflicts.size() == 1 ? "" : "s"));
        ++stops;
    }
    // What the engine would refuse is not planned further, not even in a dry run.
    if (stops > 0 && (!dryRun || !plan.refusals.empty())) {
        // A real apply ends here on any stop. A dry run ends here on a refusal, but goes on past
        // missing entries and conflicts to show the changes: with 2 missing IDs and no
        // --skip-missing, stops is 1, refusals is empty and planning continues.
        inv.Error("set " + Quoted(set->name) + (dryRun ? " would not be applied" : " not applied") + "; no file changed");
        return kFailure;
    }
    if (plan.NothingToDo()) {
        out << "The installed addon entries are those of set " << Quoted(set->name) << " already; nothing to do.\n";
        return kSuccess;
    }
    layer::BatchResult result;
    {
        Ticker ticker(inv.console, dryRun ? "Planning" : "Applying the set");
        // The same call serves both modes; dryRun is what keeps it from changing files.
        result = quarvel::ApplySetPlan(paths, plan, dryRun);
    }
    // Refusals are printed before the overall status is tested, so the details are already on the
    // error stream when the command fails below.
    for (const layer::Status& refusal : result.refusals) inv.Error(refusal.Message());
    if (!result.status.ok()) {
        inv.Error(result.status.Message());
        return kFailure;
    }
    std::array<std::optional<std::string>, 3> shown;  // the game files as messages show them
    // Lines up with result.entries by position: removals first, then installs. With 2 removals and
    // 3 installs, index 2 is the first install. Another order here would put the wrong titles on
    // the reports. The pointers refer into `plan`, whose vectors must not change while they are in
    // use.
    std::vector<const quarvel::SceneryEntry*> entries;
    for (const quarvel::SceneryEntry& e : plan.removals) entries.push_back(&e);
    for (const quarvel::SceneryEntry& e : plan.installs) entries.push_back(&e);
    // The loop ends with the shorter of the two lists, so a result with fewer reports than planned
    // entries never reads past either.
    for (std::size_t i = 0; i < result.entries.size() && i < entries.size(); ++i) {
        const layer::ChangeReport& report = result.entries[i];
        const bool install = report.kind == layer::LayerChange::Kind::Install;
        if (dryRun) {
            out << (install ? "Would install " : "Would remove ") << Title(*entries[i]) << ":\n";
        } else {
            // Several changes may fall in one file, so a name is added when it is not there yet:
            // changes in files A, A and B are reported as "A, B", in order of first appearance.
            std::vector<std::string> files;
            for (const std::string& change : report.changes) {
                const std::string& file = ReportedFile(paths, change, shown);
                if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
            }
            out << (install ? "Installed " : "Removed ") << Title(*entries[i]) << ": changed "
                << (files.empty() ? std::string("nothing") : Join(files)) << '\n';
        }
        for (const std::string& change : report.changes) out << "  " << change << '\n';
    }
    if (dryRun) {
        out << FormatC("Dry run of set \"%s\": %zu to install, %zu to remove; no file was changed.\n",
                       set->name.c_str(), plan.installs.size(), plan.removals.size());
        // A dry run that showed its changes despite a stop still fails, since the same apply
        // without --dry-run would have been stopped.
        return stops > 0 ? kFailure : kSuccess;
    }
    // Without a positive number no transaction is named, and the steps tied to one are passed
    // over.
    if (result.number > 0) {
        quarvel::ClearReadOnly(paths);
        out << FormatC("Transaction %d (set-apply of \"%s\"): ", result.number, set->name.c_str())
            << Join(result.changedFiles) << " replaced together; '" << kProgram << " undo' takes it back.\n";
    }
    return kSuccess;
}

int RunApply(Invocation& inv, const std::string& name) {
    // The option is read before any folder is opened, so a bad radius ends as a usage error,
    // already reported by ConflictRadius, without touching the game folder.
    const auto radius = ConflictRadius(inv);
    if (!radius) return kUsage;
    if (inv.Has("dry-run")) {  // reads only
        // `folder` must stay alive during the call, because ApplyOn receives its paths by
        // reference. No GameFolderLock is taken on this branch.
        auto folder = GameFolderToRead(inv);
        if (!folder) return kFailure;
        return ApplyOn(inv, folder->paths, name, *radius);
    }
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    // The plan and its transaction under one hold of the folder's lock.
    layer::GameFolderLock lock(paths->gameFolder);
    if (!lock.Held()) {
        inv.Error(lock.status().Message());
        return kFailure;
    }
    // `lock` is a local, so it is released after ApplyOn has returned, with the transaction
    // finished.
    return ApplyOn(inv, *paths, name, *radius);
}

// Deletes the saved set and leaves the installed entries alone. The set is read first to learn
// whether it exists and how it spells its name.
int RunRemove(Invocation& inv, const std::string& name) {
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    quarvel::AddonSet set;
    // NotFound is the one read error that stops here. A set that exists but cannot be read goes on
    // to DeleteSet, so a damaged file can still be removed with this command.
    if (layer::Status s = quarvel::ReadSet(*paths, name, set); !s.ok() && s.code() == layer::ErrorCode::NotFound) {
        inv.Error(ShowPath(s.file()) + ": " + s.reason());
        return kFailure;
    }
    const layer::BatchResult deleted = quarvel::DeleteSet(*paths, name);
    if (const layer::Status& s = deleted.status; !s.ok()) {
        inv.Error(ShowPath(s.file()) + ": " + s.reason());
        return kFailure;
    }
    // After a failed read the set may have no name, and the name typed stands in for it.
    inv.console.out << "Removed set " << Quoted(set.name.empty() ? name : set.name)
                    << "; the installed entries are left as they are.\n";
    if (deleted.number > 0)
        inv.console.out << FormatC("Transaction %d (set-delete); '", deleted.number) << kProgram
                        << " undo' takes it back.\n";
    return kSuccess;
}

// Checks the line from the outside in: the action, then the options against it, then the name. The
// actions thus start with arguments that fit them, and a usage error comes before any folder is
// opened.
int RunSet(Invocation& inv) {
    const std::string action = inv.args[0];
    // Each option applies to the actions that name it.
    const std::pair<const char*, std::vector<std::string>> optionActions[] = {
        {"json", {"list"}},
        {"replace", {"save"}},
        {"dry-run", {"apply"}},
        {"skip-missing", {"apply"}},
        {"allow-conflicts", {"apply"}},
        {"conflict-radius", {"apply"}},
    };
    // A new action needs an entry here, in the message below, in the option table where it takes
    // options, and in the dispatch at the end.
    static const std::vector<std::string> actions = {"save", "list", "show", "apply", "remove"};
    if (std::find(actions.begin(), actions.end(), action) == actions.end())
        return inv.UsageError("no action " + Quoted(action) + " (save, list, show, apply or remove)");
    // An option given to the wrong action is an error instead of being ignored: --json with show
    // finds no "show" in {"list"} and is refused. Options absent from the table, such as the game
    // folder, pass for all actions.
    for (const auto& [option, allowed] : optionActions)
        if (inv.Has(option) && std::find(allowed.begin(), allowed.end(), action) == allowed.end())
            return inv.UsageError(std::string("--") + option + " does not apply to set " + action);
    // Handled before NameArgument, which would demand a name that list does not take.
    if (action == "list") {
        if (inv.args.size() > 1) return inv.UsageError("set list takes no NAME");
        return RunList(inv);
    }
    int status = kUsage;
    const auto name = NameArgument(inv, status);
    if (!name) return status;
    if (action == "save") return RunSave(inv, *name);
    if (action == "show") return RunShow(inv, *name);
    if (action == "apply") return RunApply(inv, *name);
    // Remove needs no test of its own: the action was checked against the list above, and the
    // other four have returned by now.
    return RunRemove(inv, *name);
}

}  // namespace

// One CommandSpec covers the five actions, with RunSet as its handler. The conflict options come
// from the site commands, so their names and help match what ConflictRadius reads.
std::vector<CommandSpec> SetCommands() {
    std::vector<CommandSpec> c;
    c.push_back({"set", "Commands on a game folder",
                 "Save, list, show, apply and remove addon sets (the addon entries installed together).",
                 {{"ACTION", "save, list, show, apply or remove"},
                  {"NAME", "the set's name (not for list)", true}},
                 {GameFolderOption(), JsonOption(),
                  {"replace", "", "save: replace a saved set of that name"},
                  {"dry-run", "", "apply: show what would be installed and removed, and change nothing"},
                  {"skip-missing", "", "apply: leave out entries of the set that no catalogue entry carries"},
                  AllowConflictsOption(), ConflictRadiusOption()},
                 "set save NAME     keeps the IDs of the installed addon entries as the set NAME,\n"
                 "                  in Quarvel/Sets/NAME.set (a small text file; --replace saves\n"
                 "                  over an existing set).\n"
                 "set list          the saved sets, the one the installed entries match marked\n"
                 "                  with \"*\", and whether they changed since the set applied or\n"
                 "                  saved last (--json).\n"
                 "set show NAME     the set's entries, each installed, not installed or missing\n"
                 "                  from the catalogue.\n"
                 "set apply NAME    installs what the set holds and is not installed, and removes\n"
                 "                  the installed addon entries it does not hold, as one\n"
                 "                  transaction (history kind set-apply; undo takes it back).\n"
                 "                  The game's default airbases and targets are never removed.\n"
                 "                  Entries of the set that no catalogue entry carries stop it\n"
                 "                  unless --skip-missing; a conflict stops it unless\n"
                 "                  --allow-conflicts. --dry-run shows each change file by file.\n"
                 "set remove NAME   removes the saved set; nothing is installed or removed.\n"
                 "A name holds 1 to 64 characters of plain ASCII, no \\ / : * ? \" < > |, no \"..\",\n"
                 "and is no device name of Windows (CON, NUL, COM1, ...); letter case aside.\n",
                 RunSet});
    return c;
}

}  // namespace cli

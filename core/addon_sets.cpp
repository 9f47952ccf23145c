/*
 * Keeps named sets of addon entries as small text files and works out how to bring the game's
 * layer into line with one of them. A set is built from the installed IDs, written and parsed as
 * text, then compared with the catalogue and the layer index to give a plan of removals and
 * installs. Planning changes nothing; saving, deleting and applying hand their changes to the
 * engine's batch call. The record of the last set, kept beside the sets, decides between sets with
 * equal contents and shows when the layer has moved on from a set.
 */
#include "core/addon_sets.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <unordered_set>

#include "core/entry_record.h"
#include "core/install_remove.h"
#include "core/layer_index_rows.h"
#include "core/refresh.h"
#include "core/sites.h"
#include "layer/journal.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace quarvel {

namespace fs = std::filesystem;
using layer::ErrorCode;
using layer::Status;
using layer::platform::EqualsNoCase;
using layer::platform::ResolvePath;

namespace {

// Stands in the Sets folder beside the set files and holds a note and one "Last=NAME" line.
constexpr const char* kLastSetFile = "last-set.txt";

// Changes ASCII letters alone, whatever the locale, so the bytes of other characters in UTF-8 text
// pass through as they are.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string UpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Upper(c);
    return out;
}

// Names that differ only in letter case are ordered by their bytes, so two different strings never
// count as equal and a sorted list has one order: "Alpha" comes before "alpha".
bool LessNoCase(const std::string& a, const std::string& b) {
    const std::string ua = UpperCase(a), ub = UpperCase(b);
    return ua != ub ? ua < ub : a < b;
}

// The lines of a text without their LF or CR LF.
std::vector<std::string_view> Lines(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": an LF at
    // the very end starts no further line.
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t lf = text.find('\n', pos);
        // A last line without an LF runs to the end of the text; `pos` then passes the size and
        // the loop ends.
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = lf + 1;
    }
    return lines;
}

std::string Described(const SceneryEntry& e) { return e.title + " (" + e.id + ")"; }

// Titles that are equal but for letter case are ordered by ID, so the result does not depend on
// the order in which the entries were collected.
void SortByTitle(std::vector<SceneryEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const SceneryEntry& a, const SceneryEntry& b) {
        if (!EqualsNoCase(a.title, b.title)) return LessNoCase(a.title, b.title);
        return a.id < b.id;
    });
}

// A set's ID must stand alone on its line as the key: no "=", no line end,
// and no start that reads as a note or a section.
bool StorableId(const std::string& id) {
    if (id.empty() || id.front() == ';' || id.front() == '[') return false;
    // ParseSetFile splits at the first "=", so the ID "A=1" with package "P" would be written as
    // "A=1=P" and come back as ID "A" with package "1=P".
    for (char c : id)
        if (c == '=' || static_cast<unsigned char>(c) < 32) return false;
    return true;
}

// An "=" is allowed here, because everything after the first one on the line is read back as the
// package. An LF would cut the line in two, so control characters are refused. An empty package
// passes and means that it is not known.
bool StorablePackage(const std::string& package) {
    for (char c : package)
        if (static_cast<unsigned char>(c) < 32) return false;
    return true;
}

}  // namespace

std::vector<std::string> AddonSet::Ids() const {
    std::vector<std::string> ids;
    for (const AddonSetEntry& e : entries) ids.push_back(e.id);
    return ids;
}

// Returns the first reason against the name, or nothing when it can be used. ReadSet, SaveSet and
// DeleteSet call it before they build a path, and ListSetNames leaves out files whose names fail
// it.
std::optional<std::string> SetNameProblem(std::string_view name) {
    if (name.empty()) return "a set needs a name";
    if (name.size() > kMaxSetNameLength)
        return "a set's name holds at most " + std::to_string(kMaxSetNameLength) + " characters";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126)
            return "a set's name holds letters, digits, spaces and punctuation of plain ASCII only";
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            return std::string("a set's name cannot hold \"") + c + "\" (no path, no folder)";
    }
    if (name.find("..") != std::string_view::npos) return "a set's name cannot hold \"..\"";
    // An empty name has returned at the top, so there is a first and a last character to look at.
    if (name.front() == ' ' || name.back() == ' ' || name.front() == '.' || name.back() == '.')
        return "a set's name cannot begin or end with a space or a dot";
    // Windows opens a device for these names, whatever the extension.
    std::string stem = UpperCase(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    // The comparison uses the part before the first dot, in capitals and without trailing spaces,
    // so "nul.old" and "con .x" are both refused.
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
    bool device = std::find(std::begin(devices), std::end(devices), stem) != std::end(devices);
    // Covers COM1 to COM9 and LPT1 to LPT9. "COM0" passes because of its digit and "COM10" because
    // of its length.
    if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
        stem[3] <= '9')
        device = true;
    if (device) return "\"" + std::string(name) + "\" is the name of a device on Windows";
    return std::nullopt;
}

// Writes the entries in the order the set holds them and does not check them; SaveSet tests each
// ID and package first, so that ParseSetFile can read the text back.
std::string SetFileText(const AddonSet& set) {
    layer::platform::MemorySink sink;
    layer::platform::TextWriter out(sink);
    out.Line("; Quarvel addon set, format 1: the addon entries installed together.");
    out.Line("; One entry a line in [entries]: ID=PACKAGE, the package the entry came");
    out.Line("; from (empty when not known). Lines starting with \";\" are notes.");
    out.Line("[set]");
    out.Line("Format=" + std::to_string(kSetFormat));
    out.Line("Saved=" + set.saved);
    out.Line("");
    out.Line("[entries]");
    for (const AddonSetEntry& e : set.entries) out.Line(e.id + "=" + e.package);
    return sink.bytes;
}

// The current section decides what a KEY=VALUE line means. The first fault ends the parse with its
// line number in `problem`; a set is returned only when a [set] section gave the supported format.
// Lines in unknown sections must still have the KEY=VALUE form, but their values are ignored. The
// set's name comes from the caller, not from the text.
std::optional<AddonSet> ParseSetFile(std::string_view text, const std::string& name, std::string& problem) {
    AddonSet set;
    set.name = name;
    enum class Section { None, Set, Entries, Other } section = Section::None;
    // Stays 0 until a Format line is read; a value that is not a single digit from 1 to 9 becomes
    // -1 and is refused on the spot.
    int format = 0;
    std::set<std::string> seen;
    int number = 0;
    for (std::string_view line : Lines(text)) {
        // Counted before empty lines and notes are skipped, so the number in a message is the one
        // an editor shows.
        ++number;
        if (line.empty() || line.front() == ';') continue;
        const std::string where = "line " + std::to_string(number);
        if (line.front() == '[') {
            // A lone "[" is refused here as well, so a line that gets past this test has at least
            // two characters and size() - 2 cannot wrap around.
            if (line.back() != ']') {
                problem = where + ": a section's name is not closed by \"]\"";
                return std::nullopt;
            }
            const std::string_view title = line.substr(1, line.size() - 2);
            section = EqualsNoCase(title, "set")       ? Section::Set
                      : EqualsNoCase(title, "entries") ? Section::Entries
                                                       : Section::Other;
            continue;
        }
        // The first "=" divides the line: "ID1=a=b" gives the key "ID1" and the value "a=b". An
        // empty key is refused, an empty value is not.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            problem = where + ": \"" + std::string(line) + "\" is no KEY=VALUE line";
            return std::nullopt;
        }
        const std::string key(line.substr(0, eq)), value(line.substr(eq + 1));
        if (section == Section::Set) {
            if (EqualsNoCase(key, "Format")) {
                format = value.size() == 1 && value[0] >= '1' && value[0] <= '9' ? value[0] - '0' : -1;
                if (format != kSetFormat) {
                    problem = where + ": format \"" + value + "\" is not one this program reads (format " +
                              std::to_string(kSetFormat) + ")";
                    return std::nullopt;
                }
            } else if (EqualsNoCase(key, "Saved")) {
                set.saved = value;
            }
        } else if (section == Section::Entries) {
            // For a repeated ID the package on its first line is the one kept. IDs that differ in
            // letter case are different IDs.
            if (!seen.insert(key).second) continue;  // each ID once
            set.entries.push_back({key, value});
        } else if (section == Section::None) {
            problem = where + ": a value before the [set] section";
            return std::nullopt;
        }
    }
    // An empty text, one with notes only, or a [set] section without a Format line ends up here.
    if (format == 0) {
        problem = "no [set] section with Format=" + std::to_string(kSetFormat) + ": not a set file";
        return std::nullopt;
    }
    // Sorted by ID as in SetOfInstalled, so the order of lines in a file edited by hand has no
    // effect.
    std::sort(set.entries.begin(), set.entries.end(),
              [](const AddonSetEntry& a, const AddonSetEntry& b) { return a.id < b.id; });
    return set;
}

// A game path with backslashes, which goes through ResolvePath before the disk is touched. The
// batches name the same folder as "Quarvel/Sets/" below the game folder, so the two spellings have
// to be changed together.
std::string SetsFolder(const GamePaths& paths) { return paths.catalogueFolder + "\\Sets"; }

// Puts the name into the path unchecked; SetNameProblem must have passed it, or a separator in it
// would lead to another folder.
std::string SetFilePath(const GamePaths& paths, const std::string& name) {
    return SetsFolder(paths) + "\\" + name + kSetFileExtension;
}

// A missing folder gives an empty list. An error while stepping through the folder ends the walk
// and keeps the names found so far.
std::vector<std::string> ListSetNames(const GamePaths& paths) {
    std::vector<std::string> names;
    std::error_code ec;
    const fs::path folder = ResolvePath(SetsFolder(paths));
    if (!fs::is_directory(folder, ec)) return names;
    const std::string ext = kSetFileExtension;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // is_regular_file follows a link to its target, so the second test is what leaves links
        // out.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const std::string file = it->path().filename().string();
        // The extension matches in any letter case, and a file called by the extension alone is
        // skipped because no name would be left.
        if (file.size() <= ext.size() || !EqualsNoCase(file.substr(file.size() - ext.size()), ext)) continue;
        const std::string name = file.substr(0, file.size() - ext.size());
        if (!SetNameProblem(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), LessNoCase);
    return names;
}

// `set` is assigned only on success and otherwise keeps what it held. The error code tells the
// cases apart: a bad name, no such file, a file that cannot be read, and a text that does not
// parse.
Status ReadSet(const GamePaths& paths, const std::string& name, AddonSet& set) {
    if (auto problem = SetNameProblem(name)) return Status::Error(ErrorCode::Invalid, "", *problem);
    // The name as its file spells it: names are the same whatever their
    // letter case, on every file system.
    std::string stored = name;
    for (const std::string& saved : ListSetNames(paths))
        if (EqualsNoCase(saved, name)) stored = saved;
    const fs::path file = ResolvePath(SetFilePath(paths, stored));
    std::string problem;
    const auto text = layer::platform::ReadSmallRegularFile(file, kMaxSetFileBytes, problem);
    if (!text) {
        // No text and no reason is taken to mean that there is no file; a reason means that the
        // read itself was refused or failed.
        if (problem.empty())
            return Status::Error(ErrorCode::NotFound, file.string(), "no set \"" + name + "\" is saved");
        return Status::Error(ErrorCode::Unreadable, file.string(), problem);
    }
    auto parsed = ParseSetFile(*text, stored, problem);
    if (!parsed) return Status::Error(ErrorCode::Malformed, file.string(), problem);
    set = std::move(*parsed);
    return Status::Ok();
}

namespace {

// The set file and the last set's record, as the journal names them.
std::string SetFileInFolder(const std::string& name) { return "Quarvel/Sets/" + name + kSetFileExtension; }

// LastSetRecorded compares the whole file with this text, so a change to either line makes records
// already on disk count as different until they are written again.
std::string LastSetText(const std::string& name) {
    layer::platform::MemorySink sink;
    layer::platform::TextWriter text(sink);
    text.Line("; Quarvel: the addon set applied or saved last");
    text.Line("Last=" + name);
    return std::move(sink.bytes);
}

// The function owns its copy of the text, so it does not depend on `name` still existing when the
// batch calls it.
layer::FileChange LastSetChange(const std::string& name) {
    return {std::string("Quarvel/Sets/") + kLastSetFile,
            [bytes = LastSetText(name)](layer::platform::ByteSink& out) { return out.Write(bytes); }};
}

// True when the record of the last set names `name` already, byte for byte:
// a transaction need not carry it.
// The record of the last set as it stands; nothing when there is none.
std::optional<std::string> LastSetFile(const GamePaths& paths) {
    // The reason is dropped: a record that cannot be read counts the same as none.
    std::string problem;
    return layer::platform::ReadSmallRegularFile(ResolvePath(SetsFolder(paths) + "\\" + kLastSetFile), 4096,
                                                 problem);
}

// False for a missing record and also when only the letter case of the name differs; in both cases
// the next apply writes it again.
bool LastSetRecorded(const GamePaths& paths, const std::string& name) {
    const auto text = LastSetFile(paths);
    return text && *text == LastSetText(name);
}

// The result for a request stopped before the engine is called: only the status is set, the other
// fields keep their defaults.
layer::BatchResult Refused(Status status) {
    layer::BatchResult result;
    result.status = std::move(status);
    return result;
}

}  // namespace

// Checks the name and the entries first, then takes the lock, looks at what stands at the path and
// runs a batch without layer changes. The set file and the last-set record travel in that one
// batch, so the record names the set just saved. `replace` permits overwriting a regular file
// only; anything else at the path is refused either way.
layer::BatchResult SaveSet(const GamePaths& paths, const AddonSet& set, bool replace) {
    if (auto problem = SetNameProblem(set.name)) return Refused(Status::Error(ErrorCode::Invalid, "", *problem));
    for (const AddonSetEntry& e : set.entries) {
        if (!StorableId(e.id))
            return Refused(Status::Error(ErrorCode::Invalid, "", "the ID \"" + e.id + "\" cannot be kept in a set file"));
        if (!StorablePackage(e.package))
            return Refused(Status::Error(ErrorCode::Invalid, "", "the package name of " + e.id + " holds a line break"));
    }
    // What stands at the set's name is looked at under the same hold of the
    // lock as the transaction that replaces it.
    layer::GameFolderLock lock(paths.gameFolder);
    if (!lock.Held()) return Refused(lock.status());
    const fs::path file = ResolvePath(SetFilePath(paths, set.name));
    const auto kind = layer::platform::KindAt(file);
    if (kind != layer::platform::EntryKind::Missing && kind != layer::platform::EntryKind::File)
        return Refused(Status::Error(ErrorCode::Conflict, file.string(),
                                     layer::platform::DescribeEntry(file) + " stands at the set's name; nothing was saved"));
    if (kind == layer::platform::EntryKind::File && !replace)
        return Refused(Status::Error(ErrorCode::Conflict, file.string(), "a set of this name is saved already"));
    layer::BatchOptions options;
    options.kind = kSetSaveKind;
    options.files.push_back({SetFileInFolder(set.name),
                             [text = SetFileText(set)](layer::platform::ByteSink& out) { return out.Write(text); }});
    options.files.push_back(LastSetChange(set.name));
    layer::BatchResult result = layer::RunBatch(paths.gameFolder, {}, options);
    // Code and file stay the same and only the reason grows, so a caller that tests the code
    // notices no difference.
    if (!result.status.ok())
        result.status = Status::Error(result.status.code(), result.status.file(),
                                      result.status.reason() + " (the set was not saved; the old one stays)");
    return result;
}

// The lock is held from the look at the file to the end of the batch. The last-set record is left
// alone, since LastSetName ignores a name that is no longer saved.
layer::BatchResult DeleteSet(const GamePaths& paths, const std::string& name) {
    if (auto problem = SetNameProblem(name)) return Refused(Status::Error(ErrorCode::Invalid, "", *problem));
    layer::GameFolderLock lock(paths.gameFolder);
    if (!lock.Held()) return Refused(lock.status());
    const fs::path file = ResolvePath(SetFilePath(paths, name));
    if (layer::platform::KindAt(file) != layer::platform::EntryKind::File)
        return Refused(Status::Error(ErrorCode::NotFound, file.string(), "no set \"" + name + "\" is saved"));
    layer::BatchOptions options;
    options.kind = kSetDeleteKind;
    // An entry with an empty writer stands for the removal of the file.
    options.files.push_back({SetFileInFolder(name), {}});
    return layer::RunBatch(paths.gameFolder, {}, options);
}

// The first line that starts with "Last=" decides. The name is checked again because the file may
// have been edited; a missing record, a bad name or a set no longer saved all give an empty
// string.
std::string LastSetName(const GamePaths& paths) {
    const auto text = LastSetFile(paths);
    if (!text) return {};
    for (std::string_view line : Lines(*text)) {
        if (line.rfind("Last=", 0) != 0) continue;
        const std::string name(line.substr(5));
        if (SetNameProblem(name)) return {};
        // Only a set that is still saved, as its file spells it.
        for (const std::string& saved : ListSetNames(paths))
            if (EqualsNoCase(saved, name)) return saved;
        return {};
    }
    return {};
}

bool IsAddonEntry(const SceneryEntry& entry) {
    return !(entry.copyright == kAutogeneratedCopyright && IsAutoCatalogueName(entry.fileName));
}

EntryTable ReadAddonCatalogue(const GamePaths& paths) {
    EntryTable table;
    ReadCatalogue(paths, {true, false}, table);
    return table;
}

// Walks the catalogue and not the layer, so a row whose ID has no catalogue entry is not reported.
// Entries with `globalLayer` 0 have no row to look for and are tested against the tile library
// instead. PlanSetApply passes the index it has already read, which saves a second read.
std::vector<std::string> InstalledAddonIds(const GamePaths& paths, const EntryTable& table,
                                           const LayerIndexPositions* given) {
    InstalledTests tests(paths, table);  // the tile library's, for entries without a row
    std::optional<LayerIndexPositions> read;
    // The optional keeps an index read here alive for as long as the reference below uses it.
    if (!given) read.emplace(paths);
    const LayerIndexPositions& index = given ? *given : *read;
    std::vector<std::string> ids;
    for (std::size_t row = 0; row < table.Count(); ++row) {
        const SceneryEntry& e = table.Row(row);
        if (!IsAddonEntry(e)) continue;
        if (e.globalLayer == 0 ? !tests.IsInstalled(row, false) : !index.HasRow(e.id)) continue;
        if (index.RowElsewhere(e)) continue;  // the row of its ID is another facility's
        ids.push_back(e.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Works in memory only; SaveSet does the checking and writing. Without a `packageOf` function
// every package stays empty.
AddonSet SetOfInstalled(const std::string& name, const std::vector<std::string>& installedIds,
                        const PackageOfEntry& packageOf, const std::string& time) {
    AddonSet set;
    set.name = name;
    set.saved = time;
    for (const std::string& id : installedIds) set.entries.push_back({id, packageOf ? packageOf(id) : std::string()});
    std::sort(set.entries.begin(), set.entries.end(),
              [](const AddonSetEntry& a, const AddonSetEntry& b) { return a.id < b.id; });
    return set;
}

namespace {

// The layer index without the rows of `ids`: the layer once they are removed.
std::shared_ptr<const LayerIndexRows> WithoutIds(const LayerIndexRows& index,
                                                 const std::unordered_set<std::string>& ids) {
    // Copies the stretches between the removed rows; `at` is the first byte not yet dealt with.
    // Removing the second row of "r1\nr2\nr3\n" copies "r1\n", moves `at` from 0 to 6 and then
    // copies "r3\n". This relies on the rows coming in file order.
    const std::string_view text = index.Text();
    std::string kept;
    kept.reserve(text.size());
    std::size_t at = 0;
    for (std::uint32_t r = 0; r < index.Count(); ++r) {
        if (!ids.count(std::string(index.Id(r)))) continue;
        const std::string_view line = index.Line(r);
        // The line is a view into the same text, so the difference of the two pointers is its
        // position.
        const auto begin = static_cast<std::size_t>(line.data() - text.data());
        kept.append(text.substr(at, begin - at));
        // A last row without an LF would put `at` one past the end, where substr throws: for
        // "r1\nr2" the sum is 6 and is held to 5.
        at = std::min(text.size(), begin + line.size() + 1);  // with its LF
    }
    kept.append(text.substr(at));
    return std::make_shared<const LayerIndexRows>(std::move(kept));
}

}  // namespace

// Looks only at addon entries of the catalogue, so default entries and rows unknown to the
// catalogue never enter the lists. Refusals and conflicts are collected as lines for the caller to
// weigh; no entry is dropped from the lists because of them.
SetApplyPlan PlanSetApply(const GamePaths& paths, const EntryTable& addons, const AddonSet& set,
                          double conflictRadiusKm) {
    SetApplyPlan plan;
    plan.setName = set.name;
    const auto rows = LayerIndexRows::Read(paths);  // read once for the plan
    const LayerIndexPositions index(rows);
    const std::vector<std::string> installed = InstalledAddonIds(paths, addons, &index);
    const std::unordered_set<std::string> isInstalled(installed.begin(), installed.end());
    std::unordered_set<std::string> wanted;
    for (const AddonSetEntry& e : set.entries) wanted.insert(e.id);
    for (const SceneryEntry& e : addons.Rows()) {
        if (!IsAddonEntry(e)) continue;
        // An entry that is both wanted and installed enters neither list and is left as it stands.
        // A set of A and B with B and C installed gives the install of A and the removal of C.
        if (wanted.count(e.id) && !isInstalled.count(e.id)) plan.installs.push_back(e);
        if (!wanted.count(e.id) && isInstalled.count(e.id)) plan.removals.push_back(e);
    }
    for (const AddonSetEntry& e : set.entries)
        if (!addons.HasId(e.id)) plan.missing.push_back(e.id);
    // Sorted before the checks, so the refusals and conflicts follow the order of the lists.
    SortByTitle(plan.installs);
    SortByTitle(plan.removals);

    // What the window and install refuse before the engine is called.
    for (const auto* list : {&plan.removals, &plan.installs}) {
        // The record check applies to both lists, while a row at another place or a missing
        // facility file stands in the way of an install only. The chain gives each entry one
        // refusal at most, the first that applies.
        const bool install = list == &plan.installs;
        for (const SceneryEntry& e : *list) {
            if (auto problem = CheckFacRecord(e)) {
                plan.refusals.push_back(Described(e) + ": the value of " + problem->field + " (\"" +
                                        problem->value + "\") " + problem->reason);
            } else if (auto clash = index.RowElsewhere(e); clash && install) {
                plan.refusals.push_back(Described(e) + ": the layer index holds a row of its ID at another place (" +
                                        *clash + "), another facility's");
            } else if (install && !FileOpens(paths.FacilityDefinition(e.facility))) {
                plan.refusals.push_back(Described(e) + ": its facility " + e.facility +
                                        " is not installed (facilities/" + e.facility + ".xml is missing)");
            }
        }
    }
    // Conflicts with the layer as the set leaves it: the removals' sites go
    // first; each install meets the layer and the installs before it.
    if (!plan.installs.empty()) {
        // Otherwise an addon that takes the place of a removed one would be reported as in
        // conflict with it.
        std::unordered_set<std::string> removed;
        for (const SceneryEntry& e : plan.removals) removed.insert(e.id);
        // The sites of the layer without those of the removals' IDs.
        const LayerConflictCheck layer(removed.empty() ? rows : WithoutIds(*rows, removed), addons);
        // Two installs that are too close are met once, when the later one is tested: with A
        // before B, A does not see B, but B sees A.
        std::vector<SceneryEntry> before;
        for (const SceneryEntry& e : plan.installs) {
            for (const std::string& line : InstallConflictLines(layer, e, conflictRadiusKm, before))
                plan.conflicts.push_back(line);
            before.push_back(e);
        }
    }
    return plan;
}

// Sends the whole plan as one batch with the removals first, the order the plan's conflict check
// assumes. The refusals, missing IDs and conflicts are not looked at here, so a caller that wants
// to stop on them must do so before the call.
layer::BatchResult ApplySetPlan(const GamePaths& paths, const SetApplyPlan& plan, bool dryRun,
                                const std::function<void(const layer::BatchProgress&)>& progress) {
    std::vector<layer::LayerChange> batch;
    for (const SceneryEntry& e : plan.removals) batch.push_back(ToLayerChange(e, false));
    for (const SceneryEntry& e : plan.installs) batch.push_back(ToLayerChange(e, true));
    layer::BatchOptions options;
    options.makeBackups = true;
    options.checkFacilities = true;
    // A dry run also leaves the last-set record out of the batch.
    options.dryRun = dryRun;
    options.kind = kSetApplyKind;
    options.progress = progress;
    // The record of the last set, in the same transaction where it changes.
    if (!dryRun && !LastSetRecorded(paths, plan.setName)) options.files.push_back(LastSetChange(plan.setName));
    return layer::RunBatch(paths.gameFolder, batch, options);
}

std::string CurrentSet::Text() const {
    switch (kind) {
    case Kind::None: break;
    case Kind::Matches: return "Set: " + name;
    case Kind::ChangedSince: return "Changed since set " + name;
    }
    return "No saved set";
}

// Compares sorted ID lists without repeats, so neither order nor packages matter. When no set
// matches but the last one is among `sets`, the answer is that the layer has changed since it;
// otherwise there is no current set.
CurrentSet FindCurrentSet(const std::vector<std::string>& installedIds, const std::vector<AddonSet>& sets,
                          const std::string& lastSet) {
    std::vector<std::string> now = installedIds;
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());
    CurrentSet current;
    bool lastSaved = false;
    for (const AddonSet& s : sets) {
        const bool last = !lastSet.empty() && EqualsNoCase(s.name, lastSet);
        // Noted before the IDs are compared, because ChangedSince is for the case where the last
        // set's IDs differ and the loop moves on.
        lastSaved = lastSaved || last;
        std::vector<std::string> ids = s.Ids();
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        if (ids != now) continue;
        // The first match holds unless the last set matches too. With equal sets Day and Night and
        // Night recorded, Day is taken first and Night replaces it; without a record Day stays.
        if (current.kind != CurrentSet::Kind::Matches || last) current = {CurrentSet::Kind::Matches, s.name};
        if (last) return current;
    }
    if (current.kind == CurrentSet::Kind::None && lastSaved) {
        for (const AddonSet& s : sets)
            if (EqualsNoCase(s.name, lastSet)) current = {CurrentSet::Kind::ChangedSince, s.name};
    }
    return current;
}

// A set that cannot be read or parsed is skipped, so it does not hide the others. If it is the
// last set, its name finds no partner in `sets` and ChangedSince cannot result.
CurrentSet FindCurrentSet(const GamePaths& paths, const std::vector<std::string>& installedIds) {
    std::vector<AddonSet> sets;
    for (const std::string& name : ListSetNames(paths)) {
        AddonSet s;
        if (ReadSet(paths, name, s).ok()) sets.push_back(std::move(s));
    }
    return FindCurrentSet(installedIds, sets, LastSetName(paths));
}

}  // namespace quarvel

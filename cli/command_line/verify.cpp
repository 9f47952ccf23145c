/*
 * Checks the game files, their backups and the catalogue, and gathers the results as Problem, Note
 * and Ok findings in one VerifyReport. Verify runs the checks in a fixed order and each appends to
 * the same report. Apart from the conflict check, which pushes its findings directly, they write
 * through a Check object that limits how many problems are shown and adds its closing count when
 * it is destroyed. CheckGameFile and CheckGameBytes lead files on disk and bytes in memory to the
 * same checks by kind, so a backup is held to the same rules as the live file.
 */
#include "command_line/verify.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <tuple>
#include <system_error>
#include <unordered_set>

#include "command_line/output.h"
#include "core/catalogue.h"
#include "core/installed.h"
#include "core/package.h"
#include "core/refresh.h"
#include "core/sites.h"
#include "layer/facility_record.h"
#include "layer/game_files.h"
#include "layer/layer_index.h"
#include "layer/text_fields.h"
#include "layer/tile_library.h"
#include "layer/values.h"
#include "layer/xml_layout.h"
#include "platform/byte_order.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

#if defined(_WIN32)
#else
#include <unistd.h>
#endif

namespace cli {

namespace fs = std::filesystem;
using layer::platform::EqualsNoCase;
using layer::platform::FormatC;
using layer::platform::LoadU16LE;
using layer::platform::LoadU32LE;
using layer::platform::ResolvePath;
using Kind = Finding::Kind;

// Adds up `count` rather than the number of findings, because the closing line of a Check stands
// for several problems. With 13 problems in one check, ten are listed and the eleventh finding
// carries a count of 3.
int VerifyReport::Problems() const {
    int n = 0;
    for (const Finding& f : findings)
        if (f.kind == Kind::Problem) n += f.count;
    return n;
}

namespace {

// The messages of CheckLayerIndexIn spell out 21 and 61 as text, so a change to these constants
// has to be made there as well.
constexpr int kIndexFields = 21;
constexpr std::size_t kMaxId = 61;
// Problems of one kind shown one by one before the rest are counted.
constexpr int kShownPerCheck = 10;

// Collects the findings of one check on one file, showing at most
// kShownPerCheck problems and counting the rest.
class Check {
public:
    // Keeps a reference to the report, which must therefore outlive the Check.
    Check(VerifyReport& report, std::string check, std::string file)
        : report_(report), check_(std::move(check)), file_(std::move(file)) {}
    // The closing line is written here because only the end of the check tells how many problems
    // were held back. A finding that must come after that line has to wait until the Check is out
    // of scope.
    ~Check() {
        if (hidden_ > 0) {
            Add(Kind::Problem, FormatC("and %d more problem%s like these", hidden_,
                                       hidden_ == 1 ? "" : "s"));
            // Add has just appended the closing line, so back() is that finding; nothing may be
            // pushed between the two statements.
            report_.findings.back().count = hidden_;
        }
    }
    // The first ten problems are listed; from the eleventh on only hidden_ grows. problems_ counts
    // both sorts, so Ok stays silent either way.
    void Problem(const std::string& text) {
        ++problems_;
        if (problems_ > kShownPerCheck) {
            ++hidden_;
            return;
        }
        Add(Kind::Problem, text);
    }
    void Note(const std::string& text) { Add(Kind::Note, text); }
    // Does nothing once a problem was recorded, so a check can call it unconditionally as its last
    // step. Notes do not hold it back.
    void Ok(const std::string& text) {
        if (problems_ == 0) Add(Kind::Ok, text);
    }
    int Problems() const { return problems_; }

private:
    void Add(Kind kind, const std::string& text) {
        report_.findings.push_back({kind, check_, file_, text});
    }
    VerifyReport& report_;
    std::string check_, file_;
    int problems_ = 0, hidden_ = 0;
};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Works from the outside in: header, directory bounds, data end, then entry by entry. It returns
// early where the next step would have nothing sound to read, and otherwise goes on to collect
// further problems.
void CheckTileLibraryIn(Check& check, layer::platform::InFile& in) {
    const std::uint64_t size = in.Size();
    unsigned char head[layer::kHeaderSize];
    if (size < layer::kHeaderSize || !in.ReadExact(head, sizeof head))
        return check.Problem(FormatC("is %llu bytes long, shorter than its 24-byte header",
                                     static_cast<unsigned long long>(size)));
    const layer::LibraryHeader header = layer::DecodeHeader(head);
    const std::uint64_t entries = header.entryCount;
    // Computed in 64 bits and compared with the file size before the directory is allocated, so a
    // wild entry count in a damaged header ends in a problem instead of a huge allocation.
    const std::uint64_t dirEnd = layer::kHeaderSize + layer::kEntrySize * entries;
    if (dirEnd > size)
        return check.Problem(FormatC(
            "its directory of %llu entries would end at byte %llu, past the end of the file "
            "(%llu bytes)",
            static_cast<unsigned long long>(entries), static_cast<unsigned long long>(dirEnd),
            static_cast<unsigned long long>(size)));
    std::uint64_t dataEnd = header.dataEnd;
    if (dataEnd < dirEnd || dataEnd > size) {
        check.Problem(FormatC("its data end %llu lies outside %llu..%llu (the end of the directory "
                              "and the size of the file)",
                              static_cast<unsigned long long>(dataEnd),
                              static_cast<unsigned long long>(dirEnd),
                              static_cast<unsigned long long>(size)));
        // With the stated data end out of range, the file size takes its place, so the entries can
        // still be checked against a real limit.
        dataEnd = size;
    }
    std::vector<unsigned char> directory(static_cast<std::size_t>(dirEnd - layer::kHeaderSize));
    // Reads on from where the header ended, so no other read may come between the two.
    if (!in.ReadExact(directory.data(), directory.size()))
        return check.Problem("its directory cannot be read");

    std::string previous;
    int facilityTiles = 0, records = 0;
    std::vector<layer::EntryExtent> extents;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const layer::DirectoryEntry e = layer::DecodeEntry(directory.data() + i * layer::kEntrySize);
        const std::string name(e.Name());
        const auto index = static_cast<unsigned long long>(i);
        // A name that fills the whole field leaves no room for its terminating zero.
        if (name.size() >= layer::kNameSize)
            check.Problem(FormatC("entry %llu has a name without its closing zero", index));
        if (i > 0) {
            // A positive result means the previous name sorts after this one, zero means the same
            // name twice. Only neighbours are compared: in a sorted directory equal names stand
            // side by side.
            const int order = layer::CompareNames(previous, name);
            if (order > 0)
                check.Problem(FormatC("the directory is not sorted: entry %llu (%s) follows %s",
                                      index, name.c_str(), previous.c_str()));
            else if (order == 0)
                check.Problem(FormatC("entry %llu repeats the name %s", index, name.c_str()));
        }
        // Set before the range check below can skip the entry, so the next name is compared with
        // its true predecessor.
        previous = name;
        // Widened before adding, because a 32-bit sum could wrap: offset 4294967295 with size 2
        // gives 4294967297 here instead of 1, which would pass as in range.
        const std::uint64_t end = std::uint64_t{e.dataOffset} + e.dataSize;
        if (e.dataOffset < dirEnd || end > dataEnd) {
            check.Problem(FormatC("entry %llu (%s): its data at offset %u, %u bytes, lie outside "
                                  "the data area %llu..%llu",
                                  index, name.c_str(), e.dataOffset, e.dataSize,
                                  static_cast<unsigned long long>(dirEnd),
                                  static_cast<unsigned long long>(dataEnd)));
            continue;
        }
        // Only entries that lie within the data area get here, so the overlap search and the
        // record walk never work with an extent already reported as out of range.
        extents.push_back({e.dataOffset, e.dataSize, static_cast<std::uint32_t>(i)});
        if (!layer::IsFacilityTileName(name)) continue;
        ++facilityTiles;
        // The callback counts a record and returns true to go on to the next. A failed walk is
        // reported with its own reason, and the loop continues with the next entry.
        const layer::Status walked =
            layer::WalkFacilityRecords(in, e, [&](const layer::StoredFacility&) {
                ++records;
                return true;
            });
        if (!walked) check.Problem(walked.reason());
    }
    if (auto shared = layer::FindSharedData(extents)) {
        // The extents carry only the entry's index, so the name is decoded again from the
        // directory, which is still in memory.
        auto label = [&](std::uint32_t i) {
            return FormatC("entry %u (%s)", i,
                           std::string(layer::DecodeEntry(directory.data() + std::size_t{i} *
                                                                                 layer::kEntrySize)
                                           .Name())
                               .c_str());
        };
        check.Problem(label(shared->first) + " and " + label(shared->second) +
                      " share data bytes: removing either would hand one gob's bytes to another");
    }
    check.Ok(FormatC("%llu gobs, directory sorted, offsets and sizes in range; %d facility tiles "
                     "with %d facility records that parse",
                     static_cast<unsigned long long>(entries), facilityTiles, records));
}

// Treats the first line as the header row and checks each later line that is not blank for its
// field count and its ID.
void CheckLayerIndexIn(Check& check, layer::platform::InFile& in) {
    std::string line;
    if (!in.ReadLine(line)) return check.Problem("is empty: it lacks even its header row");
    // Starts at 1 for the header already read, so the numbers in the messages match the lines of
    // the file. Blank lines raise `number` but not `rows`.
    int number = 1, rows = 0;
    std::map<std::string, int> firstRowOf;
    while (in.ReadLine(line)) {
        ++number;
        // Drops a carriage return and what follows it. Without one, find gives npos and min keeps
        // the full length.
        line.resize(std::min(line.find('\r'), line.size()));
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        ++rows;
        // One more than the number of commas, so 20 commas make 21 fields. Quotes are not looked
        // at: a comma inside a quoted text counts as well.
        const int fields = static_cast<int>(std::count(line.begin(), line.end(), ',')) + 1;
        if (fields != kIndexFields) {
            check.Problem(FormatC("line %d has %d fields, not 21", number, fields));
            // A row of the wrong length still has its ID checked, unless it is too short to reach
            // that field.
            if (fields <= layer::kIndexIdField) continue;
        }
        const std::string id(layer::RowField(line, layer::kIndexIdField));
        if (id.empty()) {
            check.Problem(FormatC("line %d has an empty ID (field 9)", number));
        } else if (id.size() > kMaxId) {
            check.Problem(FormatC("line %d has an ID of %zu characters, more than 61", number,
                                  id.size()));
        } else if (auto [it, added] = firstRowOf.emplace(id, number); !added) {
            check.Note(FormatC("line %d repeats the ID %s of line %d", number, id.c_str(),
                               it->second));
        }
    }
    check.Ok(FormatC("%d rows of 21 fields, each with an ID", rows));
}

// The block checks line by line, for a list that does not read as XML: its
// lines tell where a block was left open.
void CheckQuickCombatLines(Check& check, layer::platform::InFile& in) {
    struct Block {
        std::string name;
        int line = 0;
    };
    // At most one country and one city are open at a time; an empty optional means that none is.
    // Each carries its opening line so the message can point back to it.
    std::optional<Block> country, city;
    int number = 0, countries = 0, cities = 0, airbases = 0;
    bool ended = false;
    auto unclosed = [&](const char* what, const Block& b, const std::string& where) {
        check.Problem(FormatC("the %s block %s opened at line %d is not closed", what,
                              Quoted(b.name).c_str(), b.line) +
                      where);
    };
    std::string line;
    // Stops at the closing tag of the list, so whatever follows it is not checked.
    while (!ended && in.ReadLine(line)) {
        ++number;
        const std::string at = FormatC(" (line %d)", number);
        if (layer::StartsWithNoCase(line, "</Locations>")) {
            if (city) unclosed("city", *city, " at </Locations>" + at);
            if (country) unclosed("country", *country, " at </Locations>" + at);
            ended = true;
        } else if (layer::StartsWithNoCase(line, "<Country Name=")) {
            if (city) unclosed("city", *city, " before the next country" + at);
            if (country) unclosed("country", *country, " before the next country" + at);
            // The open city was reported just above. Clearing it keeps it from being reported
            // again later, for example at the end of the file.
            city.reset();
            country = Block{layer::GetQuoted(line), number};
            ++countries;
        } else if (layer::StartsWithNoCase(line, "</Country>")) {
            if (city) unclosed("city", *city, " at the end of its country" + at);
            if (!country) check.Problem(FormatC("line %d closes a country block that is not open", number));
            city.reset();
            country.reset();
        } else if (layer::StartsWithNoCase(line, "<City Name=")) {
            // The city is opened even outside a country, so its airbases do not each add a problem
            // of their own.
            if (!country)
                check.Problem(FormatC("line %d opens the city block %s outside any country block",
                                      number, Quoted(layer::GetQuoted(line)).c_str()));
            if (city) unclosed("city", *city, " before the next city" + at);
            city = Block{layer::GetQuoted(line), number};
            ++cities;
        } else if (layer::StartsWithNoCase(line, "</City>")) {
            if (!city) check.Problem(FormatC("line %d closes a city block that is not open", number));
            // Cleared whether or not a city was open, so a stray closing tag is reported once and
            // the state stays valid.
            city.reset();
        } else if (layer::StartsWithNoCase(line, "<Airbase")) {
            ++airbases;
            if (!city) check.Problem(FormatC("line %d holds an Airbase outside any city block", number));
        }
    }
    // Without the closing tag no branch above has reported the blocks still open at the end of the
    // file, so that is done here.
    if (!ended) {
        if (city) unclosed("city", *city, " at the end of the file");
        if (country) unclosed("country", *country, " at the end of the file");
        check.Problem("has no </Locations> line, so no new country can be added");
    }
    check.Ok(FormatC("%d countries, %d cities, %d airbases; blocks balanced", countries, cities,
                     airbases));
}

// The list as the engine edits it: as XML, element by element.
void CheckQuickCombatListIn(Check& check, layer::platform::InFile& in) {
    std::string text(static_cast<std::size_t>(in.Size()), '\0');
    if (!in.ReadExact(text.data(), text.size())) return check.Problem("cannot be read");
    layer::XmlLayout xml;
    if (const layer::Status parsed = xml.Parse(text); !parsed) {
        check.Problem("is not well-formed XML, so no airbase can be added or removed: " +
                      parsed.reason());
        // Reading the text moved the position to the end of the file, so the line check has to
        // start over from the beginning.
        if (in.Seek(0)) CheckQuickCombatLines(check, in);
        return;
    }
    using Kind = layer::XmlTag::Kind;
    int countries = 0, cities = 0, airbases = 0;
    bool ended = false;
    std::vector<std::string> open;  // the names of the open elements, lower case
    auto inside = [&](const char* name) { return std::find(open.begin(), open.end(), name) != open.end(); };
    // Names are lowered before comparing, so Country and COUNTRY count alike, and the names pushed
    // on `open` match the lower-case ones that `inside` looks for.
    for (const layer::XmlTag& t : xml.Tags()) {
        std::string name(t.name);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const int line = xml.LineOf(t.begin);
        if (t.kind == Kind::End) {
            if (name == "locations") ended = true;
            if (!open.empty()) open.pop_back();
            continue;
        }
        if (t.kind != Kind::Start && t.kind != Kind::Empty) continue;
        // An element without a Name attribute is shown as an empty pair of quotes.
        const std::string quoted = Quoted(t.Attribute("Name", true).value_or(""));
        if (name == "country") {
            ++countries;
        } else if (name == "city") {
            ++cities;
            if (!inside("country"))
                check.Problem(FormatC("line %d opens the city block %s outside any country block",
                                      line, quoted.c_str()));
            if (t.kind == Kind::Empty)
                check.Note(FormatC("line %d: the city block %s is an empty element; an airbase "
                                   "cannot be added to it",
                                   line, quoted.c_str()));
        } else if (name == "airbase") {
            ++airbases;
            if (!inside("city"))
                check.Problem(FormatC("line %d holds an Airbase outside any city block", line));
        }
        // An empty element has no end tag, so pushing it would leave it open for good and misplace
        // everything after it.
        if (t.kind == Kind::Start) open.push_back(name);
    }
    if (!ended) check.Problem("has no </Locations> line, so no new country can be added");
    check.Ok(FormatC("%d countries, %d cities, %d airbases; blocks balanced", countries, cities,
                     airbases));
}

// Joins the two ways in, a file on disk and bytes in memory. A new GameFileKind needs its case
// here.
void CheckGameFileIn(GameFileKind kind, Check& check, layer::platform::InFile& in) {
    switch (kind) {
        case GameFileKind::TileLibrary: return CheckTileLibraryIn(check, in);
        case GameFileKind::LayerIndex: return CheckLayerIndexIn(check, in);
        case GameFileKind::QuickCombatList: return CheckQuickCombatListIn(check, in);
    }
}

// This and the next two give the file checks the signature that the table in Verify calls through;
// each picks the path and the name shown in the report.
void CheckTileLibrary(const quarvel::GamePaths& paths, VerifyReport& report) {
    CheckGameFile(GameFileKind::TileLibrary, paths.tileLibrary, "tile library", report);
}
void CheckLayerIndex(const quarvel::GamePaths& paths, VerifyReport& report) {
    CheckGameFile(GameFileKind::LayerIndex, paths.layerIndex, "layer index", report);
}
void CheckQuickCombatList(const quarvel::GamePaths& paths, VerifyReport& report) {
    CheckGameFile(GameFileKind::QuickCombatList, paths.qcLocations, "quick-combat list", report);
}

// True when this user may write `path`.
bool Writable(const fs::path& path) {
#if defined(_WIN32)
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // On Windows the standard library derives the write permission from the read-only attribute,
    // so access lists are not consulted here.
    return !ec && (st.permissions() & fs::perms::owner_write) != fs::perms::none;
#else
    // Asks the system for the rights of the real user, which takes in group rights and read-only
    // mounts as well as the permission bits.
    return ::access(path.c_str(), W_OK) == 0;
#endif
}

// True when the file carries the read-only mark (no write permission for its
// owner), which the window clears after a command; the administrator may
// still write such a file, the game's own tools may not.
bool MarkedReadOnly(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // When the status cannot be read the answer is false, so a file that cannot be examined is not
    // called read-only.
    return !ec && (st.permissions() & fs::perms::owner_write) == fs::perms::none;
}

// Tests each game file that exists and then its folder, because the files are replaced in their
// folder and not just written in place.
void CheckWritable(const quarvel::GamePaths& paths, VerifyReport& report) {
    int checked = 0;
    Check check(report, "read-only files", ShowPath(paths.gameFolder));
    std::vector<fs::path> folders;
    for (const std::string* game : {&paths.tileLibrary, &paths.layerIndex, &paths.qcLocations}) {
        const fs::path path = ResolvePath(*game);
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) continue;  // reported by its own check
        ++checked;
        if (MarkedReadOnly(path))
            check.Problem(path.string() + " is marked read-only");
        else if (!Writable(path))
            check.Problem(path.string() + " cannot be written by this user");
        // A bare file name has an empty parent path, which stands for the current folder.
        const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        // Game files may share a folder; it is tested once, so one locked folder gives one problem
        // instead of three.
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(folder);
        if (!Writable(folder))
            check.Problem("the folder " + folder.string() +
                          " cannot be written, so the engine cannot replace the files in it");
    }
    // `checked` leaves out files that do not exist, so the number can be below 3.
    check.Ok(FormatC("%d game files and their folders can be written", checked));
}

// Compares each catalogue entry with the two places that tell whether it is installed, the layer
// index and the tile library, and also checks its position and its facility definition.
void CheckCatalogueAgainstLayer(const quarvel::GamePaths& paths, VerifyReport& report) {
    Check check(report, "catalogue and layer", ShowPath(paths.catalogueFolder));
    quarvel::EntryTable table;
    const quarvel::CatalogueReport read = quarvel::ReadCatalogue(paths, {true, false}, table);
    for (const std::string& name : read.unreadable)
        check.Problem(name + ": the catalogue file cannot be read");
    for (const auto& [name, count] : read.leftOut)
        check.Problem(name + FormatC(": %d entries left out, the window's list holds %zu", count,
                                     quarvel::kEntryCapacity));
    // Returns after the unreadable and left-out files were reported, so an empty table does not
    // hide those problems.
    if (table.Count() == 0) return check.Note("holds no catalogue entries");
    const fs::path index = ResolvePath(paths.layerIndex), library = ResolvePath(paths.tileLibrary);
    if (!layer::platform::InFile(index).IsOpen() || !layer::platform::InFile(library).IsOpen())
        return check.Note("not compared: a game file cannot be opened");
    const auto indexIds = quarvel::ReadLayerIndexIds(index);
    std::vector<std::string> ids;
    for (const quarvel::SceneryEntry& e : table.Rows()) ids.push_back(e.id);
    // All the IDs are looked up with one call for the whole catalogue, so the loop below only has
    // to test for membership.
    const auto libraryIds = quarvel::FindInstalledFacilities(library, ids);
    int installed = 0;
    std::map<std::string, bool> definitionOpens;  // by facility: many entries share one
    for (const quarvel::SceneryEntry& e : table.Rows()) {
        const std::string who = "ID " + e.id + " (" + Quoted(e.title) + ", " + e.fileName + ")";
        const bool inIndex = indexIds.count(e.id) != 0, inLibrary = libraryIds.count(e.id) != 0;
        // Being in one place only is a problem, with one exception: an entry whose globalLayer is
        // 0 may lack its index row and gets a note. With globalLayer 1 the same state is a
        // problem.
        if (inIndex && !inLibrary)
            check.Problem(who + ": the layer index has its row, but the tile library holds no "
                                "facility record of it");
        else if (inLibrary && !inIndex && e.globalLayer != 0)
            check.Problem(who + ": the tile library holds its facility record, but the layer "
                                "index has no row of it");
        else if (inLibrary && !inIndex)
            check.Note(who + ": installed without a layer index row (GlobalLayer=0), so the quick "
                             "check shows it as not installed");
        // The tile library alone decides this count, so an entry without an index row is included.
        if (inLibrary) ++installed;
        // A position off the globe, or an elevation the record cannot hold.
        for (const auto& [field, value, limit] :
             {std::tuple{"Latitude", e.latitude, layer::kMaxLatitude},
              std::tuple{"Longitude", e.longitude, layer::kMaxLongitude},
              std::tuple{"Elevation", e.elevationFeet, layer::kMaxElevationFeet}})
            if (const std::string why = layer::RangeProblem(value, limit); !why.empty())
                check.Problem(who + ": its " + field + " " + FormatC("%.17g", value) + " " + why +
                              ", so it cannot be installed");
        // emplace adds the facility only on first sight, and only then is the file opened. Ten
        // entries of one facility cost one attempt, but each of them still gets its own note when
        // the definition is missing.
        auto [known, added] = definitionOpens.emplace(e.facility, false);
        if (added) known->second = quarvel::FileOpens(paths.FacilityDefinition(e.facility));
        if (!known->second)
            check.Note(who + ": its facility definition " +
                       ShowPath(paths.FacilityDefinition(e.facility)) + " is missing");
    }
    check.Ok(FormatC("%zu catalogue entries (%d installed): the layer index and the tile library "
                     "agree on each",
                     table.Count(), installed));
}

// A backup that restore would put back must itself be whole.
void CheckBackups(const quarvel::GamePaths& paths, VerifyReport& report) {
    int present = 0;
    for (const BackupFile& f : BackupFiles(paths)) {
        std::error_code ec;
        // A backup that does not exist is passed over without a finding; only when all are absent
        // does the note below say so.
        if (!fs::is_regular_file(ResolvePath(f.backup), ec)) continue;
        ++present;
        // Each backup gets a Check of its own inside this call, so the limit of ten shown problems
        // applies to each separately.
        CheckGameFile(f.kind, f.backup, "backup", report);
    }
    if (present == 0) Check(report, "backup", ShowPath(paths.catalogueFolder)).Note("no backup made yet");
}

void CheckStrayCopies(const quarvel::GamePaths& paths, VerifyReport& report) {
    Check check(report, "stray copies", ShowPath(paths.gameFolder));
    const auto strays = FindStrayLayerFiles(ResolvePath(paths.gameFolder));
    // A copy among an added package's own files is the package's.
    const auto packaged = quarvel::PackagedFiles(ResolvePath(paths.gameFolder));
    for (const fs::path& p : strays) {
        // Compares in generic form and without regard to case, so a different slash or capital
        // letter does not turn a package's own file into a stray.
        if (std::any_of(packaged.begin(), packaged.end(), [&](const fs::path& own) {
                return layer::platform::EqualsNoCase(own.generic_string(), p.generic_string());
            }))
            continue;
        check.Problem(p.string() + " is a stray copy that the game may read instead of the right one");
    }
    check.Ok("no other copies of qclocations.xml, gsl.lib or global_layer.csv in the folder tree");
}

}  // namespace

// Pairs each live file with its backup and its kind, so that CheckBackups can choose the right
// check for each.
std::vector<BackupFile> BackupFiles(const quarvel::GamePaths& p) {
    return {{GameFileKind::TileLibrary, p.tileLibrary, p.tileLibraryBackup},
            {GameFileKind::LayerIndex, p.layerIndex, p.layerIndexBackup},
            {GameFileKind::QuickCombatList, p.qcLocations, p.qcLocationsBackup}};
}

// The Check lives for this call only, so its closing count is already in the report when the
// caller goes on.
void CheckGameFile(GameFileKind kind, const std::string& file, const std::string& check,
                   VerifyReport& report) {
    Check c(report, check, ShowPath(file));
    layer::platform::InFile in(ResolvePath(file));
    if (!in.IsOpen()) return c.Problem("cannot be opened");
    CheckGameFileIn(kind, c, in);
}

// `shown` goes into the findings where CheckGameFile puts the path, since bytes in memory have
// none.
void CheckGameBytes(GameFileKind kind, std::string_view bytes, const std::string& shown,
                    const std::string& check, VerifyReport& report) {
    Check c(report, check, shown);
    layer::platform::InFile in;
    in.OpenBytes(bytes);
    CheckGameFileIn(kind, c, in);
}

std::vector<fs::path> FindStrayLayerFiles(const fs::path& folder) {
    return layer::FindStrayGameFiles(folder);
}

namespace {

// Every conflict, each named in full (not counted away like the problems of
// the other checks: each asks for its own decision).
void CheckConflicts(const quarvel::GamePaths& paths, double radiusKm, VerifyReport& report) {
    quarvel::EntryTable table;
    quarvel::ReadCatalogue(paths, {true, false}, table);
    const auto sites = quarvel::CollectSites(paths, table);
    const auto conflicts = quarvel::FindConflicts(sites, radiusKm);
    const std::string file = ShowPath(paths.layerIndex);
    for (const quarvel::Conflict& c : conflicts) {
        // A conflict names its two sites by their index, so `sites` must keep its order from the
        // search to this loop.
        const quarvel::Site &a = sites[c.addon], &b = sites[c.other];
        // A conflict is a problem only when both sites are in the layer. If either is not, it is a
        // note marked "(when installed)" and does not add to the number of problems.
        const bool inLayer = a.InLayer() && b.InLayer();
        report.findings.push_back(
            {inLayer ? Kind::Problem : Kind::Note, "conflicts", file,
             quarvel::DescribeConflict(a, b, c) + (inLayer ? "" : " (when installed)")});
    }
    if (conflicts.empty())
        report.findings.push_back(
            {Kind::Ok, "conflicts", file,
             FormatC("no addon within %.2f km of another facility, no two IDs at one position",
                     radiusKm)});
}

}  // namespace

// Runs all the checks even when an early one finds problems, so one call gives the full picture.
// onCheck may be empty; otherwise it is called with the name of each check just before that check
// starts, which suits a progress display.
VerifyReport Verify(const quarvel::GamePaths& paths,
                    const std::function<void(const std::string&)>& onCheck,
                    double conflictRadiusKm) {
    VerifyReport report;
    // The order here is the order of the findings in the report. The conflict check stands outside
    // the table because it also takes the radius and so does not fit the function pointer.
    const struct {
        const char* name;
        void (*run)(const quarvel::GamePaths&, VerifyReport&);
    } checks[] = {{"tile library", CheckTileLibrary},
                  {"layer index", CheckLayerIndex},
                  {"quick-combat list", CheckQuickCombatList},
                  {"read-only files", CheckWritable},
                  {"catalogue and layer", CheckCatalogueAgainstLayer},
                  {"backups", CheckBackups},
                  {"stray copies", CheckStrayCopies}};
    for (const auto& c : checks) {
        if (onCheck) onCheck(c.name);
        c.run(paths, report);
    }
    if (onCheck) onCheck("conflicts");
    CheckConflicts(paths, conflictRadiusKm, report);
    return report;
}

}  // namespace cli

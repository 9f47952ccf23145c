/*
 * Turns rows of the layer index into catalogue entries and writes them as one generated catalogue
 * file. HarvestDefaults drives the work: it deletes the old file, has HarvestDefaultEntries
 * collect the entries and commits the new text through an atomic writer. The helpers cut fields to
 * length and convert coordinates and elevations to the units an entry holds.
 */
#include "core/default_harvest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "layer/layer_index.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace quarvel {

namespace {

using layer::platform::FormatC;
using layer::platform::ParseDouble;

using namespace layer_index_fields;

std::string Cut(std::string text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

double ParsePart(std::string_view text) {
    // Up to 15 digits are a whole number that a double holds exactly, the
    // value the full parse gives them too.
    if (!text.empty() && text.size() <= 15 && std::all_of(text.begin(), text.end(), IsDigit)) {
        std::uint64_t value = 0;
        for (char c : text) value = value * 10 + static_cast<std::uint64_t>(c - '0');
        return static_cast<double>(value);
    }
    return ParseDouble(std::string(text).c_str());
}

}  // namespace

std::string CsvField(std::string_view line, int n) {
    return Cut(std::string(layer::RowField(line, n)), kMaxCsvField);
}

// Expects a hemisphere letter, degrees, "*", minutes, any other non-digit and then seconds.
// "N50*30'36" is 50 + 30/60 + 36/3600 = 50.51, and the same text with "S" gives -50.51. An empty
// text gives 0.
double ParseDmsCoordinate(std::string_view text) {
    if (text.empty()) return 0.0;
    const char hemisphere = text[0];
    std::size_t star = std::string_view::npos;
    std::size_t separator = text.size();
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '*') {
            star = i;
        } else if (!IsDigit(text[i])) {
            separator = i;
            break;
        }
    }
    std::string_view degrees, minutes, seconds;
    if (star == std::string_view::npos) {
        degrees = text.substr(1, separator - 1);
    } else {
        degrees = text.substr(1, star - 1);
        minutes = text.substr(star + 1, separator - star - 1);
    }
    if (separator < text.size()) seconds = text.substr(separator + 1);
    const long double value = static_cast<long double>(ParsePart(degrees)) +
                              static_cast<long double>(ParsePart(minutes)) * (1.0L / 60) +
                              static_cast<long double>(ParsePart(seconds)) * (1.0L / 3600);
    const double result = static_cast<double>(value);
    // Subtracting from 0.0 keeps a zero coordinate positive, where a plain minus would give -0.0.
    return hemisphere == 'S' || hemisphere == 'W' ? 0.0 - result : result;
}

// Rounds away from zero to whole feet: 100 m is about 328.08 feet and gives 329, and -100 m gives
// -329.
double ElevationFeetFor(double metres) {
    return metres >= 0 ? std::ceil(metres / 0.3048) : std::floor(metres / 0.3048);
}

std::string AutoCataloguePath(const GamePaths& paths) {
    return paths.catalogueFolder + "\\" + kAutoCatalogueName;
}

// Returns nothing when the index cannot be opened, but an empty list when no row qualifies. A row
// is skipped when its ID is unusable or already in the table, when its kind was not chosen, or
// when its name is empty or starts with a quote.
std::optional<std::vector<SceneryEntry>> HarvestDefaultEntries(const GamePaths& paths,
                                                                const EntryTable& table,
                                                                HarvestChoice choice) {
    layer::platform::InFile in(layer::platform::ResolvePath(paths.layerIndex));
    if (!in.IsOpen()) return std::nullopt;
    std::vector<SceneryEntry> entries;
    std::string line;
    in.ReadLine(line);  // the header row is never harvested
    // The limit is tested before the read, so collecting stops at `kSectionCount` entries and
    // later rows are ignored.
    while (entries.size() < static_cast<std::size_t>(kSectionCount) && in.ReadLine(line)) {
        if (line.size() < 5) continue;
        // Gives a short row empty fields at its end.
        line += ",,,,,";
        SceneryEntry e;
        e.id = CsvField(line, layer::kIndexIdField);
        // An empty ID cannot be read back; a longer one does not fit the entry.
        if (e.id.empty() || e.id.size() > kMaxHarvestText) continue;
        if (table.HasId(e.id)) continue;  // the catalogue entry stands for it
        const std::string type = CsvField(line, kTypeField);
        const bool airbase = type == "airbase";
        if (airbase ? !choice.airbases : !choice.targets) continue;
        e.facility = Cut(type + "_" + CsvField(line, 1) + "_" + CsvField(line, 2),
                         kMaxHarvestFacility);
        e.name = Cut(CsvField(line, kNameField), kMaxHarvestText);
        e.country = Cut(CsvField(line, kCountryField), kMaxHarvestText);
        e.town = Cut(CsvField(line, kTownField), kMaxHarvestText);
        if (e.name.empty() || e.name.front() == '"') continue;
        // An airbase in France named Lille becomes "Default France - Lille"; other rows carry the
        // facility and the ID to tell like-named targets apart.
        e.title = Cut(airbase ? "Default " + e.country + " - " + e.name
                              : e.name + " - " + e.facility + " (" + e.id + ")",
                      kMaxHarvestText);
        e.quickCombat = airbase ? 1 : 0;
        e.latitude = ParseDmsCoordinate(CsvField(line, kLatitudeField));
        e.longitude = ParseDmsCoordinate(CsvField(line, kLongitudeField));
        e.elevationFeet = ElevationFeetFor(ParseDouble(CsvField(line, kElevationField).c_str()));
        e.heading = ParseDouble(CsvField(line, kHeadingField).c_str());
        e.theatre = "CFS3Europe";
        entries.push_back(std::move(e));
    }
    return entries;
}

// Returns the number of entries written, or -1 when no new file was made. The old file is deleted
// before anything is tested, so choosing neither kind clears it, and a failure later on does not
// bring it back.
int HarvestDefaults(const GamePaths& paths, const EntryTable& table, HarvestChoice choice) {
    using layer::platform::ResolvePath;
    const std::filesystem::path target = ResolvePath(AutoCataloguePath(paths));
    layer::platform::RemoveFileQuietly(target);
    if (!choice.airbases && !choice.targets) return -1;
    const auto entries = HarvestDefaultEntries(paths, table, choice);
    if (!entries) return -1;
    layer::platform::AtomicWriter out;
    if (!out.Open(target)) return -1;
    if (!out.Write(CatalogueText(kAutogeneratedCopyright, *entries))) return -1;
    return out.Commit() ? static_cast<int>(entries->size()) : -1;
}

}  // namespace quarvel

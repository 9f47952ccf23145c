/*
 * Turns one entry into the thirteen text lines of its record, checks them, and writes them to a
 * file. CheckFacRecord and WriteFacRecord both take their text from FormatFacRecord, so the
 * strings that are checked are the strings that are written. WriteFacRecord does not look at the
 * values itself, so a caller runs CheckFacRecord first and writes when it returns nothing.
 */
#include "fac_record.h"

#include <cmath>
#include <string_view>

#include "platform/file.h"
#include "platform/numbers.h"
#include "values.h"

namespace quarvel {

using layer::platform::FormatC;
using layer::platform::ParseDouble;

namespace {

// The order matches the lines FormatFacRecord fills, index for index: CheckFacRecord names line i
// by kFieldNames[i], so the two must change together.
constexpr const char* kFieldNames[13] = {"Country",   "Town",      "Name",     "ID",
                                          "Gob",       "Facility",  "QCLocations",
                                          "GlobalLayer", "Latitude", "Longitude",
                                          "Elevation", "Heading",   "Theatre"};

}  // namespace

FacRecordLines FormatFacRecord(const TSceneryEntry& e) {
    FacRecordLines r;
    r.lines[0] = e.country;
    r.lines[1] = e.town;
    r.lines[2] = e.name;
    r.lines[3] = e.id;
    r.lines[4] = "12345.gob";
    r.lines[5] = e.facility;
    r.lines[6] = FormatC("%d", e.quickCombat);
    r.lines[7] = FormatC("%d", e.globalLayer);
    // Six decimals are kept, so 51.5 becomes "51.500000"; a very large number grows past 30
    // characters and fails the length check.
    r.lines[8] = FormatC("%f", e.latitude);
    r.lines[9] = FormatC("%f", e.longitude);
    r.lines[10] = FormatC("%f", e.elevation);
    r.lines[11] = FormatC("%f", e.heading);
    r.lines[12] = e.theatre;
    return r;
}

// Returns the first problem found, so the order of the checks decides which one the user reads.
std::optional<RecordProblem> CheckFacRecord(const TSceneryEntry& entry) {
    const FacRecordLines r = FormatFacRecord(entry);
    if (entry.id.empty()) return RecordProblem{"ID", entry.id, "is empty"};
    if (entry.facility.empty()) return RecordProblem{"Facility", entry.facility, "is empty"};
    for (int i = 0; i < 13; ++i) {
        const std::string& v = r.lines[i];
        if (v.size() > kMaxRecordValue)
            return RecordProblem{kFieldNames[i], v, "is longer than 30 characters"};
        // The explicit length 3 makes the zero byte part of the searched set; without it the view
        // would stop before that byte.
        if (v.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return RecordProblem{kFieldNames[i], v, "holds a line end"};
    }
    for (int i : {8, 9, 10, 11})
        if (!std::isfinite(ParseDouble(r.lines[i].c_str())))
            return RecordProblem{kFieldNames[i], r.lines[i], "is not a number"};
    // Positions on the globe, an elevation the record holds, a heading that is a number.
    const struct {
        int line;
        double value, limit;
    } ranges[] = {{8, entry.latitude, layer::kMaxLatitude},
                  {9, entry.longitude, layer::kMaxLongitude},
                  {10, entry.elevation, layer::kMaxElevationFeet},
                  {11, entry.heading, layer::kMaxHeading}};
    // An empty answer from RangeProblem lets the value pass; any other text becomes the reason
    // shown.
    for (const auto& range : ranges)
        if (std::string why = layer::RangeProblem(range.value, range.limit); !why.empty())
            return RecordProblem{kFieldNames[range.line], r.lines[range.line], why};
    if (!layer::IsSafeFacilityName(entry.facility))
        return RecordProblem{"Facility", entry.facility,
                             "holds a path separator or \"..\", so it would name a file outside "
                             "the facilities folder"};
    // Country, town, name, ID and facility become fields of the layer index row.
    if (entry.globalLayer != 0)
        for (int i : {0, 1, 2, 3, 5})
            if (r.lines[i].find(',') != std::string::npos)
                return RecordProblem{kFieldNames[i], r.lines[i],
                                     "holds a comma, which the layer index cannot carry"};
    return std::nullopt;
}

bool WriteFacRecord(const TSceneryEntry& entry, const std::string& path) {
    if (path.empty()) return false;
    const FacRecordLines r = FormatFacRecord(entry);
    layer::platform::AtomicWriter out{layer::platform::Path(path)};
    if (!out.IsOpen()) return false;
    for (const std::string& line : r.lines) {
        out.Write(line);
        out.Write("\n", 1);
    }
    return out.Commit();
}

}  // namespace quarvel

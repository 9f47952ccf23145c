/*
 * Turns an entry into the thirteen lines of its record, checks them and writes them to a file. The
 * check and the writer both format through FormatFacRecord, so the lines that were checked are the
 * lines that are written. WriteFacRecord checks no values itself, so CheckFacRecord has to come
 * first.
 */
#include "core/entry_record.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "layer/fac_record.h"
#include "layer/values.h"
#include "platform/file.h"
#include "platform/numbers.h"

namespace quarvel {

using layer::platform::FormatC;
using layer::platform::ParseDouble;

namespace {

// Indexed by the record's line number, so the order has to match the formatted lines. The checks
// below pick lines by the same numbers: 5 is the facility, 8 the latitude.
constexpr const char* kFieldNames[13] = {"Country",   "Town",      "Name",     "ID",
                                          "Gob",       "Facility",  "QCLocations",
                                          "GlobalLayer", "Latitude", "Longitude",
                                          "Elevation", "Heading",   "Theatre"};

}  // namespace

FacRecordLines FormatFacRecord(const SceneryEntry& e) {
    const auto values = layer::FacRecordValueLines(e);
    FacRecordLines r;
    std::copy(values.begin(), values.end(), r.lines);
    return r;
}

std::optional<RecordProblem> CheckFacRecord(const SceneryEntry& entry) {
    const FacRecordLines r = FormatFacRecord(entry);
    // Only the first problem is returned. An empty ID or facility comes before the checks of the
    // lines, so it is the one reported even when other values are wrong too.
    if (entry.id.empty()) return RecordProblem{"ID", entry.id, "is empty"};
    if (entry.facility.empty()) return RecordProblem{"Facility", entry.facility, "is empty"};
    for (int i = 0; i < 13; ++i) {
        const std::string& v = r.lines[i];
        if (v.size() > kMaxRecordValue)
            return RecordProblem{kFieldNames[i], v,
                                 FormatC("is longer than %zu characters", kMaxRecordValue)};
        // The length is given because the text holds a NUL, where a plain C string would end. A
        // NUL inside a value is refused like a CR or LF.
        if (v.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return RecordProblem{kFieldNames[i], v, "holds a line end"};
    }
    // Decided on the values: how a NaN or an infinity prints depends on the C
    // library ("nan" here, "1.#QNAN0" on Windows, which reads back as 1).
    const struct {
        int line;
        double value;
    } numbers[] = {{8, entry.latitude}, {9, entry.longitude}, {10, entry.elevationFeet}, {11, entry.heading}};
    // Both the value and its printed text, read back, have to be finite; either one alone is
    // enough to refuse the entry.
    for (const auto& number : numbers)
        if (!std::isfinite(number.value) || !std::isfinite(ParseDouble(r.lines[number.line].c_str())))
            return RecordProblem{kFieldNames[number.line], r.lines[number.line], "is not a number"};
    // Positions on the globe, an elevation the record holds, a heading that is a number.
    const struct {
        int line;
        double value, limit;
    } ranges[] = {{8, entry.latitude, layer::kMaxLatitude},
                  {9, entry.longitude, layer::kMaxLongitude},
                  {10, entry.elevationFeet, layer::kMaxElevationFeet},
                  {11, entry.heading, layer::kMaxHeading}};
    // An empty text from RangeProblem means that the value is within its limit. The same four
    // values have passed the finite check above, so no NaN or infinity gets here.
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

bool WriteFacRecord(const SceneryEntry& entry, const std::string& path) {
    if (path.empty()) return false;
    const FacRecordLines r = FormatFacRecord(entry);
    layer::platform::AtomicWriter out{layer::platform::Path(path)};
    if (!out.IsOpen()) return false;
    for (const std::string& line : r.lines) {
        out.Write(line);
        out.Write("\n", 1);
    }
    // The answer is that of Commit alone, so the record at `path` may be handed on only when this
    // is true.
    return out.Commit();
}

}  // namespace quarvel

#include "fac_record.h"

#include "platform/file.h"
#include "platform/numbers.h"

namespace quarvel {

using layer::platform::FormatC;

namespace {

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
    r.lines[8] = FormatC("%f", e.latitude);
    r.lines[9] = FormatC("%f", e.longitude);
    r.lines[10] = FormatC("%f", e.elevation);
    r.lines[11] = FormatC("%f", e.heading);
    r.lines[12] = e.theatre;
    return r;
}

std::optional<RecordProblem> CheckFacRecord(const TSceneryEntry& entry) {
    const FacRecordLines r = FormatFacRecord(entry);
    if (entry.id.empty()) return RecordProblem{"ID", entry.id, "is empty"};
    for (int i = 0; i < 13; ++i) {
        const std::string& v = r.lines[i];
        if (v.size() > kMaxRecordValue)
            return RecordProblem{kFieldNames[i], v, "is longer than 30 characters"};
        const bool textLine = i <= 5 || i == 12;
        if (textLine && v.find_first_of(",\"\r\n") != std::string::npos)
            return RecordProblem{kFieldNames[i], v,
                                 "holds a character the layer files cannot carry (comma, "
                                 "double quote or line end)"};
    }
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

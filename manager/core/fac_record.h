// The FAC record: thirteen values of one entry, one per line, each line ending
// in a single LF, that the engine's install and remove read. The engine reads
// every line into 32 bytes, so no value may be longer than 30 characters.
#pragma once

#include <optional>
#include <string>

#include "catalogue.h"

namespace quarvel {

inline constexpr std::size_t kMaxRecordValue = 30;

// The thirteen lines of the record, without their line ends.
struct FacRecordLines {
    std::string lines[13];
};

FacRecordLines FormatFacRecord(const TSceneryEntry& entry);

// Why an entry cannot be handed to the engine.
struct RecordProblem {
    std::string field;   // catalogue key of the value ("ID", "Town", ...)
    std::string value;
    std::string reason;  // "is longer than 30 characters", ...
};

// Checks every value before any file is touched: each must fit 30
// characters; the values that go into the layer index and the quick-combat
// list (country, town, name, ID, facility, theatre) may hold no comma, double
// quote, CR or LF; the ID may not be empty.
std::optional<RecordProblem> CheckFacRecord(const TSceneryEntry& entry);

// Writes the record of `entry` to `path` (replacing any previous record).
// False when it cannot be written.
bool WriteFacRecord(const TSceneryEntry& entry, const std::string& path);

}  // namespace quarvel

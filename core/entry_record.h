// The FAC record: thirteen values of one entry, one per line, each line ending
// in a single LF, that the engine's install and remove read. The engine reads
// every line into 32 bytes, so no value may be longer than 30 characters.
#pragma once

#include <optional>
#include <string>

#include "core/catalogue.h"
#include "layer/fac_record.h"

namespace quarvel {

inline constexpr std::size_t kMaxRecordValue = layer::kMaxFacValue;

// The thirteen lines of the record, without their line ends, as the engine's
// record formatter writes them.
struct FacRecordLines {
    std::string lines[layer::kFacLineCount];
};

FacRecordLines FormatFacRecord(const SceneryEntry& entry);

// Why an entry cannot be handed to the engine.
struct RecordProblem {
    std::string field;   // catalogue key of the value ("ID", "Town", ...)
    std::string value;
    std::string reason;  // "is longer than 30 characters", ...
};

// Checks every value before any file is touched, refusing what the engine
// would misread or refuse: a value over 30 characters, a line end, a number
// that is not finite, an empty ID or facility, and (when the entry goes into
// the layer index) a comma in a value of the index row.
std::optional<RecordProblem> CheckFacRecord(const SceneryEntry& entry);

// Writes the record of `entry` to `path` (replacing any previous record).
// False when it cannot be written.
bool WriteFacRecord(const SceneryEntry& entry, const std::string& path);

}  // namespace quarvel

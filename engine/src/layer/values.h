// Checks on the values that operations write into the game's files. A value
// that would break a file (a line break inside a line, a comma inside a
// field, an ID that does not fit its 64-byte key) is refused, never written.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "layer/status.h"
#include "platform/numbers.h"

namespace layer {

// IDs are keyed in 64-byte buffers (",ID," and "\"ID\"" with a zero).
inline constexpr std::size_t kMaxIdLength = 61;
// Facility names become the first three fields of an index row in a 64-byte buffer.
inline constexpr std::size_t kMaxFacilityFieldsName = 61;

// An ID that an operation may look for or write: not empty, at most 61 bytes,
// and without a zero byte.
inline bool IsUsableId(std::string_view id) {
    return !id.empty() && id.size() <= kMaxIdLength && id.find('\0') == std::string_view::npos;
}

inline bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

inline bool HasComma(std::string_view text) { return text.find(',') != std::string_view::npos; }

inline bool AllFinite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// ------------------------------------------------ positions and heights
//
// Each check names the field as catalogues and FAC records name it
// ("Latitude") and gives the reason; Ok when the value can be written.

inline constexpr double kMaxLatitude = 90.0;
inline constexpr double kMaxLongitude = 180.0;
// Elevations in feet, as a FAC record carries them: read as a whole number of
// feet (a C int) and stored as whole metres in the record's 32-bit field.
inline constexpr double kMaxElevationFeet = std::numeric_limits<int>::max();
// Headings become a 32-bit angle whatever their size: only a value that is no
// number is refused.
inline constexpr double kMaxHeading = std::numeric_limits<double>::max();

// Why `value` cannot be written where -limit..limit is allowed ("lies outside
// -90..90", "is not a finite number"); empty when it can.
inline std::string RangeProblem(double value, double limit) {
    if (!std::isfinite(value)) return "is not a finite number";
    if (value < -limit || value > limit) return platform::FormatC("lies outside -%.17g..%.17g", limit, limit);
    return {};
}

inline Status CheckInRange(std::string_view field, double value, double limit) {
    const std::string why = RangeProblem(value, limit);
    if (why.empty()) return Status::Ok();
    return Status::Error(ErrorCode::Invalid, std::string(),
                         std::string(field) + " " + platform::FormatC("%.17g", value) + " " + why);
}

inline Status CheckPosition(double lat, double lon) {
    Status s = CheckInRange("Latitude", lat, kMaxLatitude);
    return s ? CheckInRange("Longitude", lon, kMaxLongitude) : s;
}

inline Status CheckHeading(double heading) { return CheckInRange("Heading", heading, kMaxHeading); }

// Everything an airbase is placed with: position, elevation in feet, heading.
inline Status CheckPlacement(double lat, double lon, double elevationFeet, double heading) {
    for (Status s : {CheckPosition(lat, lon), CheckInRange("Elevation", elevationFeet, kMaxElevationFeet),
                     CheckHeading(heading)})
        if (!s) return s;
    return Status::Ok();
}

// A facility name becomes the file name facilities/<name>.xml: it may hold no
// path separator and no "..", so that it can name no file outside that folder.
inline bool IsSafeFacilityName(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

}  // namespace layer

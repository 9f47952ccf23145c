// Checks on the values that operations write into the game's files. A value
// that would break a file (a line break inside a line, a comma inside a
// field, an ID that does not fit its 64-byte key) is refused, never written.
#pragma once

#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <string_view>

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

}  // namespace layer

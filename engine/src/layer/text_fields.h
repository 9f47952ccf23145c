// Small text routines with which the readers of text formats pick values out
// of lines. They never fail: a value that is not found is the empty string.
#pragma once

#include <string>
#include <string_view>

namespace layer {

// Field `n` (from 0) of a line whose fields are separated by commas and
// blanks, each separator counting by itself; a field ends at a separator, CR,
// LF or the end of the line. Empty when the line has fewer than n separators.
std::string GetField(std::string_view line, int n);

// The text between the first double quote and the next (or the line's end).
std::string GetQuoted(std::string_view line);

// The quoted value after the n-th equals sign: one character (the opening
// quote) is skipped unseen, then characters up to the next double quote.
std::string GetAttrValue(std::string_view line, int n);

// True when `line`, after its leading bytes of signed value 32 or less,
// begins with `prefix`; bytes are equal when equal with bit 0x20 set in both.
bool StartsWithNoCase(std::string_view line, std::string_view prefix);

// Cuts `line` at its first CR or LF.
void StripEol(std::string& line);

}  // namespace layer

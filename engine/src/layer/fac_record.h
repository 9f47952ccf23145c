// The FAC record: thirteen values, one per line (LF, or CR LF on reading),
// that describe one airbase, and the install and remove sequences that work
// from it on the three game files.
//
//   1 country   2 town   3 name   4 ID   5 gob name ("12345.gob", not used)
//   6 facility  7 quick-combat switch (%d)   8 global layer switch (%d)
//   9 latitude (%f)   10 longitude (%f)   11 elevation in feet (%f, read as
//   a whole number)   12 heading (%f)   13 theatre (empty: CFS3Europe)
//
// Every value holds at most 30 characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "layer/airbase.h"
#include "layer/status.h"

namespace layer {

inline constexpr std::size_t kFacLineCount = 13;
inline constexpr std::size_t kMaxFacValue = 30;
inline constexpr std::string_view kDefaultTheatre = "CFS3Europe";
inline constexpr std::string_view kFacGobName = "12345.gob";

// A record as read: its airbase (an empty theatre read as CFS3Europe), the
// gob name line, the elevation's whole feet in metres, and the three game
// paths built from the game folder.
struct FacRecord : Airbase {
    std::string gobName;
    std::int32_t elevationMetres = 0;
    std::string tileLibraryPath, quickCombatListPath, layerIndexPath;
};

// The thirteen values of a record as they are written, without line ends:
// the switches as whole numbers, the other numbers with six decimals ("%f").
std::array<std::string, kFacLineCount> FacRecordValueLines(const Airbase& values);

// The text of a record: thirteen lines, each ending in a single LF. Nothing
// when a value would not read back as written (longer than 30 characters,
// or holding a line break).
std::optional<std::string> FormatFacRecord(const Airbase& values);

// True when `text` is a finite decimal number (blanks around it allowed).
bool IsFiniteDecimal(std::string_view text);

// Feet (a whole number) to whole metres, truncated toward zero.
std::int32_t FeetToMetres(int feet);

// Reads a record. Refused when the file is missing or cannot be opened, holds
// fewer than 12 lines, a value longer than 30 characters, a number that is
// not a finite decimal or out of its range, or an unusable facility name; the
// Status names the record and the line. Then `record` is not to be used.
Status ReadFacRecord(FacRecord& record, std::string_view recordPath, std::string_view gameFolder);

// Installs (3 steps) and removes (4 steps) the airbase of a record; the
// value is the number of steps that succeeded, 0 when the record or the
// transaction is refused, and the status then tells why.
Counted AddFac(std::string_view gameFolder, std::string_view recordPath);
Counted RemoveFac(std::string_view gameFolder, std::string_view recordPath);

}  // namespace layer

// The single-entry export: one scenery entry written as a catalogue file of
// its own, "<title>.cfg" in the catalogue folder, with the copyright
// "Exported", and a first copy of it kept under the catalogue folder's
// "Default" subfolder. Refreshes read the exported file as an addon catalogue
// file; they do not look into subfolders.
#pragma once

#include <string>
#include <string_view>

#include "core/catalogue.h"
#include "core/game_paths.h"

namespace quarvel {

inline constexpr const char* kExportedCopyright = "Exported";

// A real in the properties dialog's general format: at most 15 significant
// digits, no trailing zeros, with a decimal point (50.0 -> "50").
std::string GeneralNumber(double value);

// True when "<title>.cfg" names a file directly in the catalogue folder: no
// path separator, no "..", and no character that a file name cannot hold
// (control characters and < > : " / \ | ? *).
bool IsExportableTitle(std::string_view title);

// The text of the exported catalogue file (CR LF line ends); the reals in the
// general format.
std::string ExportedCatalogue(const SceneryEntry& entry);

// Writes the exported catalogue file for `entry`, replacing an earlier one of
// the same title, then creates the "Default" subfolder and copies the file
// into it unless a copy of that name exists already (an earlier copy is never
// replaced). False when the file was not written (a title that cannot name a
// file there, or a failed write); the copy's failure does not count.
bool ExportSingleEntry(const GamePaths& paths, const SceneryEntry& entry);

// The message shown after an export.
std::string ExportedMessage(const std::string& title);

}  // namespace quarvel

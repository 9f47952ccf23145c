// Between Qt text and the scan's paths and texts (bytes on POSIX, UTF-16 on
// Windows), so that names that are not valid UTF-8 survive the round trip.
#pragma once

#include <QString>

#include <filesystem>
#include <string>

#include "trellick/layer_scan.h"

namespace checker {

fs::path ToPath(const QString& text);
QString ToText(const fs::path& path);
// A text of the scan (UTF-8) as Qt text.
QString ToText(const std::string& text);

// The folder of a program file, as an absolute path.
fs::path FolderOf(const QString& programFile);

// A name lower-cased as Qt lower-cases it (every script's letters).
std::string QtLowered(const fs::path& name);

inline int ParseSettingNumber(const QString& text, int fallback) {
    return ParseSettingNumber(std::string_view(text.toStdString()), fallback);
}

}  // namespace checker

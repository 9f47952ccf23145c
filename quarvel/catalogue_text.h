// Catalogue texts are single-byte; the windows show them as Latin-1.
#pragma once

#include <QString>
#include <string>

inline QString FromCatalogue(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

/*
 * Converts between QString and the scan's paths and UTF-8 text, using wide strings for paths on
 * Windows and QFile's file name encoding elsewhere.
 */
#include "trellick/scan_text.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

namespace checker {

fs::path ToPath(const QString& text) {
#ifdef _WIN32
    return fs::path(text.toStdWString());
#else
    return fs::path(QFile::encodeName(text).toStdString());
#endif
}

QString ToText(const fs::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

QString ToText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

fs::path FolderOf(const QString& programFile) {
    return ToPath(QFileInfo(programFile).absolutePath());
}

// Has the signature of NameLowering, so it can replace AsciiLowered in a scan.
std::string QtLowered(const fs::path& name) {
    return ToText(name).toLower().toStdString();
}

}  // namespace checker

/*
 * Converts paths to Qt strings and hands the files to other programs without waiting for them.
 */
#include "quarvel/file_opener.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QUrl>

namespace {

QString ToText(const std::filesystem::path& file) {
#if defined(_WIN32)
    return QString::fromStdWString(file.native());
#else
    // File names are plain bytes here, so Qt's file-name decoding is used.
    return QFile::decodeName(QByteArray::fromStdString(file.native()));
#endif
}

}  // namespace

void DesktopFileOpener::OpenInTextEditor(const std::filesystem::path& file) {
#if defined(_WIN32)
    // Started detached, the editor keeps running after the manager exits.
    QProcess::startDetached(QStringLiteral("notepad.exe"), {ToText(file)});
#else
    // The desktop's handler for the file's type: its text editor for text.
    QDesktopServices::openUrl(QUrl::fromLocalFile(ToText(file)));
#endif
}

void DesktopFileOpener::OpenDocument(const std::filesystem::path& file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(ToText(file)));
}

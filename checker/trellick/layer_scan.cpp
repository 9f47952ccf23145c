/*
 * Searches a folder for copies of three named files, writes their paths to a result file in that
 * folder and marks the copies that stand at their expected places. Scan drives this: it drops the
 * old result file, gathers paths through FindLayerFiles, writes them with ResultLines and compares
 * each with ExpectedPath. ScanResult::Problems then picks out the copies to act on.
 * DeleteProblemFile and MoveAside change one path at a time and leave an existing ScanResult as it
 * was, so a new Scan is needed afterwards.
 */
#include "trellick/layer_scan.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace checker {

// Goes straight to the platform's native path form, wide characters on Windows and bytes
// elsewhere. ToText is the way back and has to use the matching conversion.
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

fs::path FolderOf(const QString& programFile) {
    return ToPath(QFileInfo(programFile).absolutePath());
}

fs::path ResultPath(const fs::path& folder) { return folder / kResultName; }

// `index` is not checked here; Scan passes 0 to 2. An empty folder entry puts the file directly in
// `folder`.
fs::path ExpectedPath(const fs::path& folder, std::size_t index) {
    fs::path p = folder;
    if (!kExpectedFolders[index].empty()) p /= kExpectedFolders[index];
    return p / kSearchedNames[index];
}

namespace {

bool SameNameNoCase(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Opening the file tests the permission, which the file type alone does not tell. A link to a
// regular file counts, and an error while asking for the type gives false.
bool IsReadableFile(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    std::ifstream in(p, std::ios::binary);
    return in.is_open();
}

}  // namespace

// The exact name is tried first; the walk over the folder finds other letter cases where the file
// system tells them apart. A matching entry that cannot be read does not end the search.
bool MarkerPresent(const fs::path& folder) {
    if (IsReadableFile(folder / kMarkerName)) return true;
    std::error_code ec;
    // With the error code, a folder that cannot be opened or read to its end gives false instead
    // of an exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (SameNameNoCase(ToText(it->path().filename()), kMarkerName) &&
            IsReadableFile(it->path())) {
            return true;
        }
    }
    return false;
}

std::array<std::vector<fs::path>, 3> FindLayerFiles(const fs::path& folder) {
    // Names ordered and matched by their lower case as Qt gives it.
    return layer::FindGameFileCopies(folder, [](const fs::path& name) {
        return ToText(name).toLower().toStdString();
    });
}

// Each path ends in CR LF on every platform, which is why Scan opens the file in binary mode.
// Outside Windows the path's own bytes are written, so a name that does not decode as text still
// comes out unchanged. No paths give an empty text.
std::string ResultLines(const std::vector<fs::path>& paths) {
    std::string text;
    for (const fs::path& p : paths) {
#ifdef _WIN32
        text += ToText(p).toStdString();
#else
        text += p.native();
#endif
        text += "\r\n";
    }
    return text;
}

// The pointers lead into `found`, so they last only as long as this ScanResult lives and `found`
// is not changed. Without duplicates the list is empty, even when a file stands at an unexpected
// place.
std::vector<const FoundFile*> ScanResult::Problems() const {
    std::vector<const FoundFile*> problems;
    if (!Duplicated()) return problems;
    for (const FoundFile& f : found) {
        if (!f.expected) problems.push_back(&f);
    }
    return problems;
}

// `ok` is set only at the very end. When the result file cannot be written, the scan stops with
// `error` filled in and no entries in `found`.
ScanResult Scan(const fs::path& folder) {
    ScanResult result;
    const fs::path resultPath = ResultPath(folder);
    std::error_code ec;
    // The previous result goes first, so lines never pile up across scans.
    // A folder of that name is left alone (and then reported below).
    if (!fs::is_directory(fs::symlink_status(resultPath, ec))) fs::remove(resultPath, ec);

    std::vector<fs::path> all;
    for (auto& group : FindLayerFiles(folder)) {
        all.insert(all.end(), group.begin(), group.end());
    }

    const std::string text = ResultLines(all);
    // A stream need not set errno when it fails. Clearing it first keeps an older error out of the
    // message, and EIO stands in when it is still 0.
    errno = 0;
    std::ofstream out(resultPath, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a full disk may show only here; the stream is therefore
    // tested again afterwards.
    if (out) out.close();
    if (!out) {
        const int err = errno;
        result.error = QStringLiteral("Cannot open file \"%1\". %2")
                           .arg(ToText(resultPath),
                                QString::fromLocal8Bit(std::strerror(err ? err : EIO)));
        return result;
    }

    // Both sides are compared as lower-case text and not resolved on disk, so a found path must
    // begin with `folder` spelled the same way, letter case aside.
    QString expected[3];
    for (std::size_t i = 0; i < 3; ++i) expected[i] = ToText(ExpectedPath(folder, i)).toLower();
    result.found.reserve(all.size());
    for (fs::path& p : all) {
        QString line = ToText(p);
        const QString lowered = line.toLower();
        const bool isExpected =
            lowered == expected[0] || lowered == expected[1] || lowered == expected[2];
        // `line` and `lowered` were made from `p` above, before its content is moved away here.
        result.found.push_back({std::move(p), std::move(line), isExpected});
    }
    result.ok = true;
    return result;
}

bool DeleteProblemFile(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    // The status is that of a link itself, not its target, so a link is removed and its target
    // stays. Folders are refused because fs::remove would delete an empty one.
    if (ec || !fs::exists(st) || fs::is_directory(st)) return false;
    return fs::remove(path, ec) && !ec;
}

bool MoveWithoutReplacing(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
#else
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // These codes mean that the kernel or file system lacks the no-replace rename. Every other
    // error, an existing `to` included, is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // A file system without the no-replace rename: a hard link fails when
    // `to` exists, and then the old name is dropped.
    if (::link(from.c_str(), to.c_str()) == 0) {
        // If the old name cannot be dropped, the new one is taken away again, so the file is not
        // left under two names.
        if (::unlink(from.c_str()) == 0) return true;
        ::unlink(to.c_str());
        return false;
    }
    if (errno == EEXIST) return false;
    // No hard links either (FAT and the like): test, then rename.
    std::error_code ec;
    // rename() would replace an existing `to`, hence the test before it. Asking for the link's own
    // status makes a dangling link count as existing too.
    if (fs::exists(fs::symlink_status(to, ec))) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Appends to the whole name: a.lib becomes a.lib.ba0, or a.lib.ba1 when .ba0 is taken, up to .ba9.
// Any failed move leads to the next number, so false means that all ten failed.
bool MoveAside(const fs::path& path) {
    for (int n = 0; n <= 9; ++n) {
        fs::path to = path;
        to += ".ba" + std::to_string(n);
        if (MoveWithoutReplacing(path, to)) return true;
    }
    return false;
}

// Accepts decimal or 0x text that fits 32 bits and gives `fallback` for everything else. Hex is
// read as a bit pattern: 0xFFFFFFFF gives -1, while 0x100000000 is too large. A bare "0x" falls to
// the decimal check and is refused at the x.
int ParseSettingNumber(const QString& text, int fallback) {
    bool ok = false;
    long long value = 0;
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x")) ||
                            text.startsWith(QLatin1String("0X")))) {
        const QString digits = text.mid(2);
        // Hex digits only: no second sign or prefix after "0x".
        for (QChar c : digits) {
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                  (c >= u'A' && c <= u'F'))) {
                return fallback;
            }
        }
        const qulonglong u = digits.toULongLong(&ok, 16);
        if (!ok || u > 0xFFFFFFFFull) return fallback;
        return static_cast<int>(static_cast<quint32>(u));  // 32-bit, as the registry keeps it
    }
    // Qt would skip spaces around a number; this loop refuses them and allows a sign only in
    // front. Empty text and a lone sign pass the loop but fail in the conversion below.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'-' || c == u'+'))) {
            return fallback;
        }
    }
    value = text.toLongLong(&ok, 10);
    if (!ok || value < INT32_MIN || value > INT32_MAX) return fallback;
    return static_cast<int>(value);
}

}  // namespace checker

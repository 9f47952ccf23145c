/*
 * Walks a game folder for copies of the searched files, writes their paths to the result file and
 * sorts them into expected, packaged and stray copies. Scan does this in that order, and its
 * ScanResult answers Duplicated and Problems from the flags set there. DeleteProblemFile and
 * MoveAside act on one path each, so after either succeeds an earlier ScanResult no longer matches
 * the disk. Comparisons use lowered text, while file operations use the path as it was found.
 */
#include "trellick/layer_scan.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/package.h"

namespace checker {

std::string PathText(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

// Bytes outside A to Z stay as they are, so the result does not depend on the locale and
// multi-byte UTF-8 letters are not damaged.
std::string AsciiLowered(const fs::path& name) {
    std::string text = PathText(name);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

fs::path ResultPath(const fs::path& folder) { return folder / kResultName; }

// `index` is not checked and must be below 3. An empty folder entry means the file is expected
// directly in `folder`.
fs::path ExpectedPath(const fs::path& folder, std::size_t index) {
    fs::path p = folder;
    if (!kExpectedFolders[index].empty()) p /= kExpectedFolders[index];
    return p / kSearchedNames[index];
}

namespace {

// Only `name` is lowered, so `b` must already be in lower case.
bool SameNameNoCase(const fs::path& name, std::string_view b) {
    return AsciiLowered(name) == b;
}

bool IsReadableFile(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    std::ifstream in(p, std::ios::binary);
    return in.is_open();
}

}  // namespace

bool MarkerPresent(const fs::path& folder) {
    if (IsReadableFile(folder / kMarkerName)) return true;
    std::error_code ec;
    // On a file system that tells letter case apart, the direct test misses a name such as
    // COMMON.DLL, so the folder's entries are compared one by one. An unreadable folder ends the
    // loop and counts as having no marker.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (SameNameNoCase(it->path().filename(), kMarkerName) &&
            IsReadableFile(it->path())) {
            return true;
        }
    }
    return false;
}

std::array<std::vector<fs::path>, 3> FindLayerFiles(const fs::path& folder,
                                                    const NameLowering& lowering) {
    // Names ordered and matched by their lower case.
    return layer::FindGameFileCopies(folder, lowering);
}

std::string ResultLines(const std::vector<fs::path>& paths) {
    std::string text;
    for (const fs::path& p : paths) {
        text += PathText(p);
        text += "\r\n";
    }
    return text;
}

// With 5 files found and 1 of them packaged, 4 > 3 gives true. Three unpackaged files give false
// even when one of them is not at its expected place, and Problems is then empty.
bool ScanResult::Duplicated() const {
    const auto own = std::count_if(found.begin(), found.end(), [](const FoundFile& f) { return f.packaged; });
    return found.size() - static_cast<std::size_t>(own) > kSearchedNames.size();
}

// The pointers lead into `found`, so they hold only while this ScanResult lives and `found` is not
// changed.
std::vector<const FoundFile*> ScanResult::Problems() const {
    std::vector<const FoundFile*> problems;
    if (!Duplicated()) return problems;
    for (const FoundFile& f : found) {
        if (!f.expected && !f.packaged) problems.push_back(&f);
    }
    return problems;
}

ScanResult Scan(const fs::path& folder, const NameLowering& lowering, const ScanWatch& watch) {
    ScanResult result;
    bool stopped = false;
    // Notes that the watch asked to stop, because the groups alone do not show whether the walk
    // was cut short. Without a watch the walk runs to its end.
    const ScanWatch heard = [&](const ScanProgress& progress) {
        if (!watch || watch(progress)) return true;
        stopped = true;
        return false;
    };
    auto groups = layer::FindGameFileCopies(folder, lowering, heard);
    if (stopped) {
        result.cancelled = true;
        return result;
    }
    std::vector<fs::path> all;
    for (auto& group : groups) all.insert(all.end(), group.begin(), group.end());

    const fs::path resultPath = ResultPath(folder);
    // symlink_status looks at a link itself, so a result name that is a link is removed as a link
    // and its target is not overwritten.
    std::error_code ec;
    // The previous result goes first, so lines never pile up across scans.
    // A folder of that name is left alone (and then reported below).
    if (!fs::is_directory(fs::symlink_status(resultPath, ec))) fs::remove(resultPath, ec);

    const std::string text = ResultLines(all);
    // Cleared so that an older error is not reported as the reason; if the stream fails without
    // setting errno, EIO stands in.
    errno = 0;
    std::ofstream out(resultPath, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a write that fails only at that point is still caught by the
    // test below.
    if (out) out.close();
    if (!out) {
        const int err = errno;
        result.error = "Cannot open file \"" + PathText(resultPath) + "\". " +
                       std::strerror(err ? err : EIO);
        return result;
    }

    std::string expected[3];
    for (std::size_t i = 0; i < 3; ++i) expected[i] = lowering(ExpectedPath(folder, i));
    // Compared below the folder, as the records name them.
    std::set<std::string> packaged;
    for (const std::string& name : quarvel::PackagedFileNames(folder)) packaged.insert(lowering(fs::path(name)));
    result.found.reserve(all.size());
    for (fs::path& p : all) {
        std::string line = PathText(p);
        const std::string lowered = lowering(p);
        const bool isExpected =
            lowered == expected[0] || lowered == expected[1] || lowered == expected[2];
        // Records are matched by the path relative to `folder` with forward slashes. An expected
        // path is never marked as packaged.
        const bool isPackaged =
            !isExpected && packaged.count(lowering(fs::path(p.lexically_relative(folder).generic_string()))) > 0;
        // `p` is moved from here, so its text and both flags have to be worked out first.
        result.found.push_back({std::move(p), std::move(line), isExpected, isPackaged});
    }
    result.ok = true;
    return result;
}

bool DeleteProblemFile(const fs::path& path) {
    std::error_code ec;
    // The link itself is examined, so a symbolic link to a folder, or one whose target is gone,
    // can be deleted without touching the target.
    const fs::file_status st = fs::symlink_status(path, ec);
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
    // These codes mean that the flag or the call is not supported. Other errors, including EEXIST
    // for a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    // A file system without the no-replace rename: a hard link fails when
    // `to` exists, and then the old name is dropped.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return true;
        ::unlink(to.c_str());
        // The old name could not be dropped, so the new one was withdrawn and the file keeps its
        // single old name.
        return false;
    }
    if (errno == EEXIST) return false;
    // No hard links either (FAT and the like): test, then rename.
    std::error_code ec;
    // A dangling link at `to` counts as taken too, since the link is not followed.
    if (fs::exists(fs::symlink_status(to, ec))) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool MoveAside(const fs::path& path) {
    for (int n = 0; n <= 9; ++n) {
        fs::path to = path;
        to += ".ba" + std::to_string(n);
        // A failure for whatever reason leads to the next number, so a file that cannot be moved
        // is tried ten times before the answer is false.
        if (MoveWithoutReplacing(path, to)) return true;
    }
    return false;
}

int ParseSettingNumber(std::string_view text, int fallback) {
    const auto digit = [](char c, int base) {
        if (c >= '0' && c <= '9') return c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Hex digits only: no second sign or prefix after "0x".
        unsigned long long u = 0;
        for (char c : text.substr(2)) {
            const int d = digit(c, 16);
            if (d < 0) return fallback;
            u = u * 16 + static_cast<unsigned>(d);
            // Testing after each digit keeps `u` within 32 bits, so the next multiplication by 16
            // cannot overflow.
            if (u > 0xFFFFFFFFull) return fallback;
        }
        // "0xFFFFFFFF" gives -1 and "0x10" gives 16.
        return static_cast<int>(static_cast<std::uint32_t>(u));  // 32-bit, as the registry keeps it
    }
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
    if (at == text.size()) return fallback;  // no digits
    long long value = 0;
    for (; at < text.size(); ++at) {
        const int d = digit(text[at], 10);
        if (d < 0) return fallback;
        value = value * 10 + d;
        // The limit is one above INT32_MAX so that "-2147483648" gets through; the same digits
        // without the minus are turned down by the range test below.
        if (value > 2147483648LL) return fallback;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return fallback;
    return static_cast<int>(value);
}

}  // namespace checker

/*
 * Converts the engine's byte paths to paths of this platform. Windows only needs the bytes turned
 * into UTF-16. Elsewhere the path is split into components, and the Resolve template walks them
 * from the left, asking a matcher how each name is spelled in the folder reached so far.
 * ResolvePath's matcher reads the disk each time; PathResolver's answers from two maps that no
 * lock guards, so one resolver serves one thread at a time.
 */
#include "platform/paths.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace layer::platform {
namespace fs = std::filesystem;

namespace {

// Folds ASCII letters and leaves other bytes alone, so the bytes of a UTF-8 sequence are never
// altered.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

#if defined(_WIN32)
// The text of a byte path in UTF-16: UTF-8 when the bytes are valid UTF-8,
// else text of the ANSI code page (CP_ACP), as a tool built for ANSI passes
// its paths; nothing when neither reads.
std::wstring WideText(std::string_view path) {
    if (path.empty()) return {};
    const int size = static_cast<int>(path.size());
    for (const UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        // With this flag bytes that are not UTF-8 make the call return 0, and the loop goes on to
        // the ANSI page.
        const DWORD flags = page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int n = MultiByteToWideChar(page, flags, path.data(), size, nullptr, 0);
        if (n <= 0) continue;
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        if (MultiByteToWideChar(page, flags, path.data(), size, wide.data(), n) == n) return wide;
    }
    return {};
}
#endif

#if !defined(_WIN32)
// (Windows' file system matches names without regard to case itself.)

std::vector<std::string> SplitComponents(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            // Empty components are dropped, so "a//b\" gives a and b. A leading separator is lost
            // too, which is why Resolve checks for it itself.
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

// The name in `folder` that equals `name` without regard to case, preferring
// an exact match; empty when there is none.
std::string MatchInFolder(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    if (fs::symlink_status(folder / name, ec).type() != fs::file_type::not_found && !ec)
        return name;
    std::string best;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        // Folders are listed in no fixed order; taking the smallest spelling in byte order ("Data"
        // before "data") makes the result repeatable.
        if (EqualsNoCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
    }
    return best;
}
#endif

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because std::equal is given no end for `b` and would read
    // past a shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

std::string PathText(const fs::path& path) {
#if defined(_WIN32)
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

bool EndsInSeparator(std::string_view path) {
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

std::string WithTrailingSeparator(std::string folder) {
    // The separator added is a backslash on every platform. An empty folder becomes a lone
    // backslash, which Resolve reads as the root, so callers check for empty first.
    if (!EndsInSeparator(folder)) folder.push_back('\\');
    return folder;
}

namespace {

#if !defined(_WIN32)
// ResolvePath's walk, each name matched in its folder by `match`, which
// gives the name as spelled there (empty: none) and whether it is a folder.
template <class Match>
fs::path Resolve(std::string_view path, Match&& match) {
    fs::path result;
    bool absolute = !path.empty() && (path.front() == '/' || path.front() == '\\');
    if (absolute) result = "/";
    bool exists = true;  // whether `result` is a folder that exists
    for (const std::string& part : SplitComponents(path)) {
        if (part == ".") continue;
        if (part == "..") {
            // Kept for the system to resolve: dropping the name before it would lead to another
            // folder when that name is a link.
            result /= part;
            continue;
        }
        if (exists) {
            auto [found, folder] = match(result, part);
            if (!found.empty()) {
                result /= found;
                exists = folder;
                continue;
            }
            // From here on `exists` stays false and the rest is appended as spelled. With only
            // data/Maps on disk, "DATA\maps\New\A.txt" gives data/Maps/New/A.txt.
            exists = false;
        }
        result /= part;
    }
    if (result.empty()) result = ".";
    return result;
}
#endif

}  // namespace

fs::path ResolvePath(std::string_view path) {
#if defined(_WIN32)
    return fs::path(WideText(path));
#else
    return Resolve(path, [](const fs::path& folder, const std::string& name) {
        std::string found = MatchInFolder(folder, name);
        std::error_code ec;
        const bool isFolder = !found.empty() && fs::is_directory(folder / found, ec);
        return std::pair<std::string, bool>(std::move(found), isFolder);
    });
#endif
}

fs::path PathResolver::Resolve(std::string_view path) {
#if defined(_WIN32)
    return fs::path(WideText(path));
#else
    return platform::Resolve(path, [this](const fs::path& folder, const std::string& name) {
        // The entry is made first and filled in below; map iterators stay valid through later
        // inserts. A name without a match is remembered too, so it is not looked up again.
        auto [known, fresh] = matched_.try_emplace({folder, name});
        if (!fresh) return known->second;
        std::string found;
        std::error_code ec;
        if (fs::symlink_status(folder / name, ec).type() != fs::file_type::not_found && !ec) {
            found = name;
        } else {
            auto [it, first] = listed_.try_emplace(folder);
            if (first) {
                fs::directory_iterator d(folder.empty() ? fs::path(".") : folder, ec);
                for (; !ec && d != fs::directory_iterator(); d.increment(ec)) {
                    std::string candidate = d->path().filename().string();
                    std::string folded = candidate;
                    for (char& c : folded) c = FoldCase(c);
                    // `candidate` is passed as a copy because the next line still needs it when
                    // the folded key is already there.
                    auto [best, added] = it->second.emplace(std::move(folded), candidate);
                    if (!added && candidate < best->second) best->second = std::move(candidate);
                }
            }
            std::string folded = name;
            for (char& c : folded) c = FoldCase(c);
            if (const auto match = it->second.find(folded); match != it->second.end()) found = match->second;
        }
        const bool isFolder = !found.empty() && fs::is_directory(folder / found, ec);
        known->second = {std::move(found), isFolder};
        return known->second;
    });
#endif
}

}  // namespace layer::platform

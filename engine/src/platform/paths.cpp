#include "platform/paths.h"

#include <algorithm>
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

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

#if defined(_WIN32)
// The text of a byte path in UTF-16: UTF-8 when the bytes are valid UTF-8,
// else text of the ANSI code page (CP_ACP), as a tool built for ANSI passes
// its paths; nothing when neither reads.
std::wstring WideText(std::string_view path) {
    if (path.empty()) return {};
    const int size = static_cast<int>(path.size());
    for (const UINT page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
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
        if (EqualsNoCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
    }
    return best;
}
#endif

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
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
    if (!EndsInSeparator(folder)) folder.push_back('\\');
    return folder;
}

fs::path ResolvePath(std::string_view path) {
#if defined(_WIN32)
    return fs::path(WideText(path));
#else
    fs::path result;
    bool absolute = !path.empty() && (path.front() == '/' || path.front() == '\\');
    if (absolute) result = "/";
    bool exists = true;  // whether `result` is a folder that exists
    for (const std::string& part : SplitComponents(path)) {
        if (part == ".") continue;
        if (part == "..") {
            result /= part;
            continue;
        }
        if (exists) {
            std::string match = MatchInFolder(result, part);
            if (!match.empty()) {
                result /= match;
                std::error_code ec;
                exists = fs::is_directory(result, ec);
                continue;
            }
            exists = false;
        }
        result /= part;
    }
    if (result.empty()) result = ".";
    return result;
#endif
}

}  // namespace layer::platform

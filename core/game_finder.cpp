/*
 * Collects the Wine prefixes that exist, then walks drive_c of each for folders that hold the
 * game's marker files. The starting folders come in through WineSearch, so only FromEnvironment
 * reads the environment. File system errors are taken as error codes: a folder that cannot be read
 * counts as absent or ends the walk there, and the search goes on with what is left.
 */
#include "core/game_finder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace quarvel {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
    // The inner cast is needed because tolower is undefined for negative values, which bytes above
    // 127 are where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The entry of `folder` named `name` in any letter case, if there is one.
std::optional<fs::path> ChildNoCase(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    // The exact spelling is tried first, which saves listing the folder.
    if (fs::exists(folder / name, ec)) return folder / name;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Only the entry's own name is lowered, so `name` has to be passed in lower case or
        // nothing matches here.
        if (Lower(it->path().filename().string()) == name) return it->path();
    }
    return std::nullopt;
}

bool IsDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

fs::path FromVariable(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value && *value ? fs::path(value) : fs::path();
}

}  // namespace

WineSearch WineSearch::FromEnvironment() {
    return {FromVariable("HOME"), FromVariable("WINEPREFIX"), FromVariable("XDG_DATA_HOME")};
}

std::vector<fs::path> WinePrefixes(const WineSearch& where) {
    std::vector<fs::path> prefixes;
    auto add = [&](const fs::path& p) {
        if (p.empty() || !IsDirectory(p / "drive_c")) return;
        // Paths are compared as written, so one prefix under two spellings can stay twice.
        // FindGameFolders drops the doubles this causes by comparing resolved paths.
        if (std::find(prefixes.begin(), prefixes.end(), p) == prefixes.end()) prefixes.push_back(p);
    };
    // Every folder below `parent` (plus `tail`) that is a prefix.
    auto addEach = [&](const fs::path& parent, const fs::path& tail) {
        std::error_code ec;
        std::vector<fs::path> found;
        for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
            found.push_back(tail.empty() ? it->path() : it->path() / tail);
        // A directory is listed in no particular order; sorting gives the same result on each run.
        std::sort(found.begin(), found.end());
        for (const fs::path& p : found) add(p);
    };
    // WINEPREFIX comes first and needs no home folder, so it is looked at even when the home is
    // empty.
    add(where.winePrefix);
    if (where.home.empty()) return prefixes;
    const fs::path data = where.dataHome.empty() ? where.home / ".local" / "share" : where.dataHome;
    add(where.home / ".wine");
    addEach(data / "wineprefixes", {});
    addEach(data / "bottles" / "bottles", {});
    addEach(where.home / ".var" / "app" / "com.usebottles.bottles" / "data" / "bottles" / "bottles", {});
    addEach(where.home / ".PlayOnLinux" / "wineprefix", {});
    addEach(where.home / "Games", {});
    addEach(data / "Steam" / "steamapps" / "compatdata", "pfx");
    addEach(where.home / ".steam" / "steam" / "steamapps" / "compatdata", "pfx");
    return prefixes;
}

bool IsGameFolder(const fs::path& folder) {
    const auto marker = ChildNoCase(folder, "common.dll");
    if (!marker || !IsRegularFile(*marker)) return false;
    const auto layer = ChildNoCase(folder, "global_layer");
    if (!layer || !IsDirectory(*layer)) return false;
    const auto library = ChildNoCase(*layer, "gsl.lib");
    return library && IsRegularFile(*library);
}

std::vector<fs::path> FindGameFolders(const WineSearch& where) {
    constexpr int kDepth = 5;
    std::vector<fs::path> games;
    for (const fs::path& prefix : WinePrefixes(where)) {
        std::error_code ec;
        const fs::path driveC = prefix / "drive_c";
        fs::recursive_directory_iterator it(driveC, fs::directory_options::skip_permission_denied, ec);
        for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code entryError;
            // is_directory follows links, so a link to a folder passes the first test and is
            // caught by the second.
            if (!it->is_directory(entryError) || it->is_symlink(entryError)) {
                if (it->is_symlink(entryError)) it.disable_recursion_pending();
                continue;
            }
            // Only the folder directly in drive_c is left out; one named "windows" further down is
            // searched like any other.
            if (it.depth() == 0 && Lower(it->path().filename().string()) == "windows") {
                it.disable_recursion_pending();
                continue;
            }
            if (IsGameFolder(it->path())) {
                // Links in the path are resolved, so a game reached through two prefixes gives the
                // same path twice and is kept once below.
                const fs::path real = fs::weakly_canonical(it->path(), entryError);
                games.push_back(entryError ? it->path() : real);
                it.disable_recursion_pending();
            } else if (it.depth() + 1 >= kDepth) {
                // depth() is 0 for the folders directly in drive_c, so a folder at depth 4 is on
                // the fifth level: it is tested itself but not entered.
                it.disable_recursion_pending();
            }
        }
    }
    std::sort(games.begin(), games.end());
    // unique drops equal neighbours only, so the sort has to come first.
    games.erase(std::unique(games.begin(), games.end()), games.end());
    return games;
}

}  // namespace quarvel

/*
 * Finds copies of the three game files by name anywhere below a folder. FindGameFileCopies walks
 * the tree with its own stack and sorts matches into one group per name; FindStrayGameFiles runs
 * that walk with the default key and keeps the paths whose parent is not the folder their name
 * belongs in.
 */
#include "layer/game_files.h"

#include <algorithm>
#include <system_error>

namespace layer {

namespace fs = std::filesystem;

namespace {

std::string AsciiLower(const fs::path& name) {
    std::string text = name.string();
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::array<std::vector<fs::path>, 3> FindGameFileCopies(const fs::path& folder,
                                                        const NameKey& key,
                                                        const WalkWatch& watch) {
    // A large folder is told in steps of this many entries, so that a stop
    // is heard before its end.
    constexpr std::size_t kEntriesBetweenWatches = 256;
    WalkProgress progress;
    const NameKey& keyOf = key ? key : NameKey(AsciiLower);
    std::array<std::vector<fs::path>, 3> groups;
    struct Item {
        std::string key;  // the order within a folder
        fs::path path;
        bool folder;
    };
    // Depth first, the files of a folder before its subfolders, without
    // recursion so that no depth of folders can exhaust the stack.
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::vector<Item> items;
        std::error_code ec;
        for (fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            std::error_code ignored;
            // is_directory follows links, so a link to a folder also counts as one here and must
            // be dropped by the next test; entering it could loop or leave the tree.
            const bool isFolder = it->is_directory(ignored);
            if (isFolder && it->is_symlink(ignored)) continue;  // never followed
            items.push_back({keyOf(it->path().filename()), it->path(), isFolder});
            if (!isFolder) ++progress.files;
            // Stopping here returns before this folder's entries are matched, so groups holds
            // matches from the folders finished earlier.
            if (items.size() % kEntriesBetweenWatches == 0 && watch && !watch(progress))
                return groups;
        }
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            if (a.key != b.key) return a.key < b.key;
            // Names that differ only in letter case share a key; the native path settles their
            // order, so the result does not depend on the directory's own order.
            return a.path.native() < b.path.native();
        });
        for (const Item& item : items) {
            if (item.folder) continue;
            for (std::size_t g = 0; g < kGameFileNames.size(); ++g) {
                if (item.key == kGameFileNames[g]) {
                    groups[g].push_back(item.path);
                    break;
                }
            }
        }
        // Pushed in reverse because the stack gives back the last one first: for a, b, c it pushes
        // c, b, a and enters a next.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            if (it->folder) pending.push_back(it->path);
        }
        ++progress.folders;
        if (watch && !watch(progress)) return groups;
    }
    return groups;
}

std::vector<fs::path> FindStrayGameFiles(const fs::path& folder) {
    std::vector<fs::path> strays;
    fs::path base = folder;
    if (!base.has_filename() && base.has_relative_path()) base = base.parent_path();  // "dir/"
    const auto groups = FindGameFileCopies(folder);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const fs::path& p : groups[g]) {
            // A file directly in the game folder has the relative parent ".", which becomes "" to
            // match kGameFileFolders. With base g, g/Global_Layer/gsl.lib is in place, while
            // g/gsl.lib compares "" with "global_layer" and is a stray.
            const fs::path parent = p.parent_path().lexically_relative(base);
            const std::string relative = parent == "." ? std::string() : parent.generic_string();
            if (AsciiLower(relative) != kGameFileFolders[g]) strays.push_back(p);
        }
    }
    std::sort(strays.begin(), strays.end());
    return strays;
}

}  // namespace layer

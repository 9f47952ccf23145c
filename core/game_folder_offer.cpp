/*
 * Picks the game folder to start with, builds the list to offer, and keeps and stores the folders
 * chosen before. Folders are compared by their text through FolderKey, without looking at the
 * disk; IsGameFolder is what looks at the disk. The kept list is newest first, and storing and
 * parsing preserve that order.
 */
#include "core/game_folder_offer.h"

#include <algorithm>

#include "core/game_finder.h"

namespace quarvel {

namespace fs = std::filesystem;

namespace {

// The folder's text for comparing: normalised, without a trailing separator.
std::string FolderKey(const fs::path& p) {
    fs::path normal = p.lexically_normal();
    // Normalising keeps a final separator, which leaves an empty file name: "/games/cfs3/" becomes
    // "/games/cfs3" here. A bare root has no relative path and stays as it is.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    const std::u8string text = normal.generic_u8string();
    std::string key(text.begin(), text.end());
#ifdef _WIN32
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
    return key;
}

}  // namespace

std::optional<fs::path> GameFolderWithoutAsking(const fs::path& programFolder, const fs::path& current) {
    if (!programFolder.empty() && IsGameFolder(programFolder)) return programFolder;
    if (!current.empty() && IsGameFolder(current)) return current;
    return std::nullopt;
}

bool SameFolder(const fs::path& a, const fs::path& b) {
    return FolderKey(a) == FolderKey(b);
}

std::vector<fs::path> KeepChosenGameFolder(std::vector<fs::path> kept, const fs::path& chosen) {
    // Earlier mentions go before the insertion below, so the chosen folder ends up in the list
    // once, spelt as it was chosen this time.
    std::erase_if(kept, [&](const fs::path& p) { return p.empty() || SameFolder(p, chosen); });
    kept.insert(kept.begin(), chosen);
    // With eight folders kept and a new one chosen the list has nine, and the last, the oldest,
    // goes.
    if (kept.size() > kKeptGameFolders) kept.resize(kKeptGameFolders);
    return kept;
}

std::vector<fs::path> GameFoldersToOffer(const std::vector<fs::path>& kept,
                                         const std::vector<fs::path>& found) {
    std::vector<fs::path> offer;
    const auto add = [&](const fs::path& p) {
        for (const fs::path& o : offer)
            if (SameFolder(o, p)) return;
        // The first mention stays, so a kept folder that is also found keeps its place and its
        // spelling.
        offer.push_back(p);
    };
    for (const fs::path& p : kept)
        if (!p.empty() && IsGameFolder(p)) add(p);
    for (const fs::path& p : found) add(p);
    return offer;
}

std::string KeptGameFoldersText(const std::vector<fs::path>& kept) {
    std::string text;
    for (const fs::path& p : kept) {
        const std::u8string line = p.u8string();
        // A path that holds a line feed would read back as two, so it is left out.
        if (line.empty() || line.find(u8'\n') != std::u8string::npos) continue;
        text.append(line.begin(), line.end());
        text += '\n';
    }
    return text;
}

std::vector<fs::path> ParseKeptGameFolders(std::string_view text) {
    std::vector<fs::path> kept;
    while (!text.empty()) {
        // Without a line feed find gives npos, and min makes that the text's length. The last line
        // thus needs no line feed, and end + 1 below cannot wrap to 0, which would leave the text
        // as long as it was and the loop without an end.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        kept.emplace_back(std::u8string(line.begin(), line.end()));
        if (kept.size() == kKeptGameFolders) break;
    }
    return kept;
}

}  // namespace quarvel

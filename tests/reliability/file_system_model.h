// A folder tree as a crash leaves it. The model is fed the steps the platform
// layer reports (layer::platform::SetFileSystemRecorder) and can then give
// the tree as each kind of crash would leave it after the steps so far:
//
//   process kill   every step took effect (the kernel keeps everything);
//   power cut      POSIX at its most sparing: a file's bytes are there only
//                  up to its last sync (a file never synced comes back empty)
//                  and a name made, changed or removed in a folder only once
//                  that folder was synced afterwards;
//   power cut, folders independent
//                  bytes as in a power cut, but each folder whose names changed
//                  since its last sync keeps either its synced names or all of
//                  them, independently of the others.
//
// Folders are maps from names to nodes (inodes), so that a file with two
// names (a hard link) and a renamed file keep their bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.h"

namespace reliability {

using layer::platform::FileSystemEvent;

// One file or folder of a rebuilt tree, relative to its root ("a/b", '/'
// separated), parents before their contents.
struct ImageEntry {
    std::string path;
    bool folder = false;
    int node = 0;  // entries of one node are names of one file
    std::string bytes;
};
using Image = std::vector<ImageEntry>;

// Equal for trees with the same names, links and bytes.
std::uint64_t ImageKey(const Image& image);
// Makes the tree below `root`, which must not exist yet.
void BuildImage(const Image& image, const std::filesystem::path& root);

class FileSystemModel {
public:
    FileSystemModel() = default;
    // The tree below `root` as it is now, everything in it durable.
    explicit FileSystemModel(const std::filesystem::path& root);

    // `path` relative to the root ('/' separated, "" for the root itself), or
    // nothing when it lies outside.
    std::optional<std::string> Relative(const std::filesystem::path& path) const;
    // True when the step concerns the tree (steps elsewhere are not modelled).
    bool Concerns(const FileSystemEvent& event) const;
    // Takes one step. A step that does not fit the tree (a name that is not
    // there) is noted in Errors().
    void Apply(const FileSystemEvent& event);
    const std::vector<std::string>& Errors() const { return errors_; }

    // The steps that bring the model in line with the real tree below the root
    // when something changed it without telling the recorder (a folder made or
    // a tree removed by the standard library directly): names only, compared
    // folder by folder; files found are made with their bytes, unsynced. Names
    // at or below `skip` (relative) are left out: the step being told of has
    // already changed them.
    std::vector<FileSystemEvent> StepsNotTold(const std::vector<std::string>& skip) const;

    Image AfterKill() const;
    Image AfterPowerCut() const { return AfterPowerCut({}); }
    // A power cut in which the folders in `keepAllNames` (nodes from
    // FoldersWithUnsyncedNames) keep all their names.
    Image AfterPowerCut(const std::set<int>& keepAllNames) const;
    // Folders whose names changed since their last sync, reachable through
    // synced or unsynced names.
    std::vector<int> FoldersWithUnsyncedNames() const;
    // A folder's path by its current names (for reports).
    std::string FolderPath(int node) const;

private:
    struct Node {
        bool folder = false;
        std::string bytes, syncedBytes;
        std::map<std::string, int> names, syncedNames;
    };
    // The node a relative path names now, or -1.
    int Find(const std::string& relative) const;
    // The folder node holding `relative` and the last name, or -1.
    std::pair<int, std::string> Parent(const std::string& relative) const;
    int NewNode(bool folder);
    void Forget(int node);  // a removed tree's folders lose their names
    void AddReal(const std::filesystem::path& real, const std::string& relative,
                 const std::vector<std::string>& skip, std::vector<FileSystemEvent>& steps) const;
    void CompareFolder(int node, const std::filesystem::path& real, const std::string& relative,
                       const std::vector<std::string>& skip, std::vector<FileSystemEvent>& steps) const;
    Image Tree(bool kill, const std::set<int>& keepAllNames) const;

    std::filesystem::path root_;
    std::string rootText_;
    std::vector<Node> nodes_;  // [0] is the root
    std::vector<std::string> errors_;
};

}  // namespace reliability

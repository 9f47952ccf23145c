/*
 * Replays file-system events onto an in-memory tree in which a file node holds current and synced
 * bytes, and a folder node current and synced names. The constructor loads the real folder and
 * marks it all durable; from then on Apply changes the current side, and its two sync events copy
 * that to the synced side, so events must arrive in the order they happened. Two kinds of Image
 * are read from this state: the current side for a killed process, the synced side for a power
 * cut. BuildImage writes an image to disk and ImageKey hashes one for comparison. StepsNotTold
 * compares the tree with the real folder to find changes that no event reported.
 */
#include "reliability/file_system_model.h"

#include <fstream>
#include <functional>
#include <iterator>

namespace reliability {

namespace fs = std::filesystem;

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// True for `top` itself and for what lies below it. The check for '/' keeps siblings apart: "a/b"
// is within "a", "ab" is not.
bool Within(const std::string& path, const std::string& top) {
    return path == top || (path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
                           path[top.size()] == '/');
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

FileSystemEvent Step(FileSystemEvent::Kind kind, const fs::path& path, std::string data = {}) {
    FileSystemEvent e;
    e.kind = kind;
    e.path = path;
    e.data = std::move(data);
    return e;
}

}  // namespace

// Depends on the order of the entries as well as their content, so images are comparable when they
// were listed in the same order.
std::uint64_t ImageKey(const Image& image) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    auto add = [&](std::string_view bytes) {
        for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
        // Ends each field with an extra byte, so that "ab","c" and "a","bc" do not hash alike.
        h = (h ^ 0xff) * 1099511628211ull;
    };
    std::map<int, std::size_t> firstName;
    for (std::size_t i = 0; i < image.size(); ++i) {
        const ImageEntry& e = image[i];
        // Node numbers differ between models, so a node is hashed as the index of its first entry.
        // Nodes 7, 9, 7 become 0, 1, 0: which names share a file counts, the numbers themselves do
        // not.
        const std::size_t group = firstName.emplace(e.node, i).first->second;
        add(e.path);
        add(e.folder ? "d" : "f");
        add(std::to_string(group));
        add(e.bytes);
    }
    return h;
}

// Needs each folder listed before its contents, as Tree does, because create_directory makes one
// level only.
void BuildImage(const Image& image, const fs::path& root) {
    fs::create_directories(root);
    std::map<int, fs::path> firstName;
    for (const ImageEntry& e : image) {
        const fs::path p = root / fs::path(e.path);
        if (e.folder) {
            fs::create_directory(p);
            continue;
        }
        auto [it, fresh] = firstName.emplace(e.node, p);
        std::error_code ec;
        // A node seen before is a second name of the same file, so it becomes a hard link. If the
        // link cannot be made, the code below writes a separate copy with the same bytes.
        if (!fresh) {
            fs::create_hard_link(it->second, p, ec);
            if (!ec) continue;
        }
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(e.bytes.data(), static_cast<std::streamsize>(e.bytes.size()));
    }
}

FileSystemModel::FileSystemModel(const fs::path& root) {
    root_ = root.lexically_normal();
    // A trailing separator leaves an empty last component; "x/game/" becomes "x/game", so that
    // paths compare against one form of the root.
    if (!root_.has_filename()) root_ = root_.parent_path();
    rootText_ = root_.generic_string();
    // Node 0 is the root folder. Find and the tree walks start from it.
    nodes_.push_back({true, {}, {}, {}, {}});
    std::vector<FileSystemEvent> steps;
    // Against an empty root, every file and folder found on disk comes out as a creation step, so
    // loading uses the same code as later changes.
    CompareFolder(0, root_, "", {}, steps);
    for (const FileSystemEvent& e : steps) Apply(e);
    // Everything found is durable.
    for (Node& n : nodes_) {
        n.syncedBytes = n.bytes;
        n.syncedNames = n.names;
    }
}

// Gives nullopt for a path outside the root and an empty string for the root itself; callers must
// keep the two apart. With root "/g", "/g/a/../b" gives "b" and "/h" gives nullopt. Works on the
// text of the path alone, so the file need not exist.
std::optional<std::string> FileSystemModel::Relative(const fs::path& path) const {
    if (path.empty()) return std::nullopt;
    const fs::path rel = path.lexically_normal().lexically_relative(root_);
    if (rel.empty()) return std::nullopt;
    std::string s = rel.generic_string();
    while (!s.empty() && s.back() == '/') s.pop_back();
    if (s == "." || s.empty()) return std::string();
    // Compares with "../" rather than "..", so a name such as "..a" inside the root is still
    // accepted.
    if (s == ".." || s.compare(0, 3, "../") == 0) return std::nullopt;
    return s;
}

bool FileSystemModel::Concerns(const FileSystemEvent& event) const {
    // Tests whether the optionals hold a value, not their text, so an event on the root itself
    // counts.
    return Relative(event.path) || Relative(event.to);
}

// Walks the current names from the root and returns -1 if a part is missing or a file stands where
// a folder is needed. An empty path gives 0, the root.
int FileSystemModel::Find(const std::string& relative) const {
    int node = 0;
    std::size_t pos = 0;
    while (pos < relative.size()) {
        std::size_t slash = relative.find('/', pos);
        if (slash == std::string::npos) slash = relative.size();
        const Node& n = nodes_[static_cast<std::size_t>(node)];
        auto it = n.names.find(relative.substr(pos, slash - pos));
        if (!n.folder || it == n.names.end()) return -1;
        node = it->second;
        // After the last part `slash` is the length of the path, so this steps past the end and
        // stops the loop.
        pos = slash + 1;
    }
    return node;
}

// Splits "a/b/c" into the node of "a/b" and the name "c"; the name itself need not exist. The node
// is -1 when the folder is missing or is a file, and for the root, which has no parent.
std::pair<int, std::string> FileSystemModel::Parent(const std::string& relative) const {
    const std::size_t slash = relative.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const int node = relative.empty() ? -1 : Find(folder);
    if (node < 0 || !nodes_[static_cast<std::size_t>(node)].folder) return {-1, name};
    return {node, name};
}

int FileSystemModel::NewNode(bool folder) {
    nodes_.push_back({folder, {}, {}, {}, {}});
    return static_cast<int>(nodes_.size() - 1);
}

// Empties the current names of a removed folder and of the folders below it. The synced names
// stay, so a power cut before the parent is synced brings the tree back with its durable contents.
// Files are left alone, since another link may still name them.
void FileSystemModel::Forget(int node) {
    Node& n = nodes_[static_cast<std::size_t>(node)];
    if (!n.folder) return;
    // A copy, because the folder's own names are cleared before the recursion goes through them.
    const auto names = n.names;
    nodes_[static_cast<std::size_t>(node)].names.clear();
    for (const auto& [name, child] : names) Forget(child);
}

// An event that does not fit the tree adds a line to errors_ and changes nothing, so later events
// are still applied to a consistent state.
void FileSystemModel::Apply(const FileSystemEvent& e) {
    const auto rel = Relative(e.path);
    const auto to = Relative(e.to);
    const std::string what = std::string(layer::platform::FileSystemEventName(e.kind)) + " " +
                             e.path.generic_string();
    if (!rel) {
        // An event with both ends outside is ignored; one that brings something in is an error,
        // because the model does not know its content.
        if (to) errors_.push_back(what + ": a step from outside the folder into it");
        return;
    }
    // Looks the node up by number on each use, since NewNode may move the nodes when it grows
    // nodes_.
    auto node = [&](int id) -> Node& { return nodes_[static_cast<std::size_t>(id)]; };
    switch (e.kind) {
        case FileSystemEvent::Create:
        case FileSystemEvent::MakeFolder: {
            const auto [parent, name] = Parent(*rel);
            if (parent < 0) return errors_.push_back(what + ": its folder is not there");
            if (node(parent).names.count(name)) return errors_.push_back(what + ": the name is taken");
            const int made = NewNode(e.kind == FileSystemEvent::MakeFolder);
            node(parent).names[name] = made;
            return;
        }
        case FileSystemEvent::Write:
        case FileSystemEvent::SyncFile: {
            const int n = Find(*rel);
            if (n < 0 || node(n).folder) return errors_.push_back(what + ": no such file");
            // Data is appended, so the writes to a file must come in file order.
            if (e.kind == FileSystemEvent::Write)
                node(n).bytes += e.data;
            else
                node(n).syncedBytes = node(n).bytes;
            return;
        }
        case FileSystemEvent::Rename:
        case FileSystemEvent::Link: {
            if (!to) return errors_.push_back(what + ": a step from the folder to outside it");
            const auto [from, fromName] = Parent(*rel);
            const auto [into, intoName] = Parent(*to);
            if (from < 0 || into < 0 || !node(from).names.count(fromName))
                return errors_.push_back(what + " -> " + *to + ": a name is missing");
            const int n = node(from).names[fromName];
            // A link refuses a taken name, while a rename replaces it.
            if (e.kind == FileSystemEvent::Link) {
                if (node(into).names.count(intoName))
                    return errors_.push_back(what + " -> " + *to + ": the new name is taken");
            } else {
                // Erased before the new name is set, so that renaming a file to its own name keeps
                // it. A replaced file stays reachable through the synced names until the folder is
                // synced.
                node(from).names.erase(fromName);
            }
            node(into).names[intoName] = n;
            return;
        }
        case FileSystemEvent::Unlink:
        case FileSystemEvent::RemoveTree: {
            const auto [parent, name] = Parent(*rel);
            if (parent < 0 || !node(parent).names.count(name))
                return errors_.push_back(what + ": no such name");
            const int n = node(parent).names[name];
            node(parent).names.erase(name);
            if (e.kind == FileSystemEvent::RemoveTree) Forget(n);
            return;
        }
        case FileSystemEvent::SyncFolder: {
            const int n = Find(*rel);
            if (n < 0 || !node(n).folder) return errors_.push_back(what + ": no such folder");
            // Makes this folder's own entries durable, not the contents of its files or the names
            // in its subfolders; those need their own syncs.
            node(n).syncedNames = node(n).names;
            return;
        }
    }
}

// Adds the steps that create `real` and what is below it, a folder before its contents so that
// Apply finds each parent. Symbolic links and special files are left out.
void FileSystemModel::AddReal(const fs::path& real, const std::string& relative,
                              const std::vector<std::string>& skip,
                              std::vector<FileSystemEvent>& steps) const {
    for (const std::string& s : skip)
        if (Within(relative, s)) return;
    std::error_code ec;
    const auto type = fs::symlink_status(real, ec).type();
    if (type == fs::file_type::directory) {
        steps.push_back(Step(FileSystemEvent::MakeFolder, root_ / fs::path(relative)));
        for (fs::directory_iterator it(real, ec), end; !ec && it != end; it.increment(ec))
            AddReal(it->path(), Join(relative, it->path().filename().generic_string()), skip, steps);
    } else if (type == fs::file_type::regular) {
        steps.push_back(Step(FileSystemEvent::Create, root_ / fs::path(relative)));
        steps.push_back(Step(FileSystemEvent::Write, root_ / fs::path(relative), ReadAll(real)));
    }
}

// Compares names and kinds, not contents: a file present on both sides gives no step even if its
// bytes differ.
void FileSystemModel::CompareFolder(int node, const fs::path& real, const std::string& relative,
                                    const std::vector<std::string>& skip,
                                    std::vector<FileSystemEvent>& steps) const {
    auto skipped = [&](const std::string& r) {
        for (const std::string& s : skip)
            if (Within(r, s)) return true;
        return false;
    };
    std::map<std::string, bool> here;  // name -> is a folder
    std::error_code ec;
    for (fs::directory_iterator it(real, ec), end; !ec && it != end; it.increment(ec)) {
        const auto type = it->symlink_status(ec).type();
        if (type == fs::file_type::directory || type == fs::file_type::regular)
            here[it->path().filename().generic_string()] = type == fs::file_type::directory;
    }
    const Node& n = nodes_[static_cast<std::size_t>(node)];
    for (const auto& [name, child] : n.names) {
        const std::string r = Join(relative, name);
        if (skipped(r)) continue;
        const bool folder = nodes_[static_cast<std::size_t>(child)].folder;
        auto it = here.find(name);
        // A name that changed kind is removed here and added again by the second loop. Removals
        // come first because Apply rejects a creation while the name is taken.
        if (it == here.end() || it->second != folder)
            steps.push_back(Step(folder ? FileSystemEvent::RemoveTree : FileSystemEvent::Unlink,
                                 root_ / fs::path(r)));
        else if (folder)
            CompareFolder(child, real / name, r, skip, steps);
    }
    for (const auto& [name, folder] : here) {
        const std::string r = Join(relative, name);
        if (skipped(r)) continue;
        auto known = n.names.find(name);
        if (known != n.names.end() && nodes_[static_cast<std::size_t>(known->second)].folder == folder)
            continue;
        AddReal(real / name, r, skip, steps);
    }
}

// Leaves the model as it is; the caller can pass the steps to Apply to bring it up to date.
std::vector<FileSystemEvent> FileSystemModel::StepsNotTold(const std::vector<std::string>& skip) const {
    std::vector<FileSystemEvent> steps;
    CompareFolder(0, root_, "", skip, steps);
    return steps;
}

// With `kill`, takes current names and bytes. Otherwise takes synced bytes and synced names,
// except that folders in `keepAllNames` show their current names. A file whose name is durable but
// whose data was never synced therefore appears empty.
Image FileSystemModel::Tree(bool kill, const std::set<int>& keepAllNames) const {
    Image image;
    std::set<int> seen{0};
    std::function<void(int, const std::string&)> walk = [&](int node, const std::string& relative) {
        const Node& n = nodes_[static_cast<std::size_t>(node)];
        const auto& names = kill || keepAllNames.count(node) ? n.names : n.syncedNames;
        for (const auto& [name, child] : names) {
            const Node& c = nodes_[static_cast<std::size_t>(child)];
            const std::string r = Join(relative, name);
            if (c.folder) {
                // A moved folder can be named by its old parent's synced names and its new
                // parent's kept ones; the first one reached wins.
                if (!seen.insert(child).second) continue;  // a folder has one name
                image.push_back({r, true, child, {}});
                walk(child, r);
            } else {
                // Files are not filtered by `seen`: each hard link gets an entry with the same
                // node number, which BuildImage turns back into links.
                image.push_back({r, false, child, kill ? c.bytes : c.syncedBytes});
            }
        }
    };
    walk(0, "");
    return image;
}

Image FileSystemModel::AfterKill() const { return Tree(true, {}); }

Image FileSystemModel::AfterPowerCut(const std::set<int>& keepAllNames) const {
    return Tree(false, keepAllNames);
}

// Returns node numbers that can be passed to AfterPowerCut as `keepAllNames`.
std::vector<int> FileSystemModel::FoldersWithUnsyncedNames() const {
    std::vector<int> found;
    std::set<int> seen{0};
    std::function<void(int)> walk = [&](int node) {
        const Node& n = nodes_[static_cast<std::size_t>(node)];
        if (n.names != n.syncedNames) found.push_back(node);
        // Follows both sets of names, so folders just created and folders removed but still
        // durable are both found; `seen` stops a folder in both from being visited twice.
        for (const auto* names : {&n.names, &n.syncedNames})
            for (const auto& [name, child] : *names)
                if (nodes_[static_cast<std::size_t>(child)].folder && seen.insert(child).second) walk(child);
    };
    walk(0);
    return found;
}

// Searches current names only, so a folder that survives just in synced names gets the placeholder
// text. The root is shown as ".".
std::string FileSystemModel::FolderPath(int node) const {
    std::string found = "(a removed folder)";
    std::function<bool(int, const std::string&)> walk = [&](int at, const std::string& relative) {
        if (at == node) {
            found = relative.empty() ? "." : relative;
            return true;
        }
        for (const auto& [name, child] : nodes_[static_cast<std::size_t>(at)].names)
            if (nodes_[static_cast<std::size_t>(child)].folder && walk(child, Join(relative, name)))
                return true;
        return false;
    };
    walk(0, "");
    return found;
}

}  // namespace reliability

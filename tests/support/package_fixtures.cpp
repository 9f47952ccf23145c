/*
 * Writes package files to disk and reads a folder back into a sorted map of path to bytes. A test
 * takes one tree before a change and one after it, and the comparison turns the two into text with
 * a line for each path that differs. File contents are written and compared as raw bytes, so CR LF
 * line ends count.
 */
#include "support/package_fixtures.h"

#include <fstream>

#include "support/temp_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

GameTree TreeOf(const fs::path& root, bool withFolders) {
    GameTree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // The generic form has forward slashes on Windows too, which the comparison below and the
        // keys callers look up rely on.
        const std::string rel = it->path().lexically_relative(root).generic_string();
        if (rel == "Quarvel/Transactions" || rel == "Quarvel/Backup") {
            // Must come before the loop's ++it, which would otherwise step into the folder and
            // list its files.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) {
            if (withFolders) tree[rel] = "<folder>";
        } else {
            tree[rel] = ReadFile(it->path());
        }
    }
    return tree;
}

std::string Differences(const GameTree& before, const GameTree& after) {
    std::string text;
    // Changed files are reported in this pass only, so the second pass looks just for new paths
    // and names none twice.
    for (const auto& [path, bytes] : before)
        if (!after.count(path)) text += "only before: " + path + "\n";
        else if (after.at(path) != bytes) text += "changed: " + path + "\n";
    for (const auto& [path, bytes] : after)
        if (!before.count(path)) text += "only after: " + path + "\n";
    return text;
}

void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so the file is closed before Put returns and can be read at once.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Scrambled(std::size_t size, int seed) {
    std::string s(size, '\0');
    unsigned v = 2166136261u ^ static_cast<unsigned>(seed);
    for (char& c : s) {
        v = v * 16777619u + 7u;
        // Takes the top byte because the low byte of v depends only on the low byte before it and
        // would repeat within 256 steps.
        c = static_cast<char>(v >> 24);
    }
    return s;
}

std::string AddonCatalogue(const std::string& id, const std::string& facility, double lat, double lon) {
    return "[quarvel]\r\nVersion=1.0\r\nCopyright=Packager\r\n\r\n[scenery.0]\r\nTitle=Field " + id +
           "\r\nCountry=England\r\nTown=Town " + id + "\r\nName=Field " + id + "\r\nID=" + id +
           "\r\nFacility=" + facility + "\r\nLatitude=" + std::to_string(lat) +
           "\r\nLongitude=" + std::to_string(lon) + "\r\nElevation=30\r\nHeading=90\r\n";
}

PackageFiles KestrelPackage() {
    return {{"Kestrel/Quarvel/Kestrel Field.cfg", AddonCatalogue("QV_KESTREL", "airbase_kestrel", 51.40, 0.76)},
            {"Kestrel/facilities/airbase_kestrel.xml", "<Facility name=\"airbase_kestrel\"/>\r\n"},
            {"Kestrel/facilities/airbase_grass_1.xml", "<Facility name=\"airbase_grass_1\" version=\"2\"/>\r\n"},
            {"Kestrel/addons/kestrel/textures/runway.dds", Scrambled(70000, 1)}};
}

fs::path WriteFolder(const fs::path& root, const PackageFiles& files) {
    for (const auto& [name, bytes] : files) Put(root / name, bytes);
    return root;
}

}  // namespace testing_support

#include "layer/library_maintenance.h"

#include <unordered_map>
#include <vector>

#include "layer/facility_record.h"
#include "layer/text_fields.h"
#include "layer/tile_library.h"
#include "layer/work_scope.h"
#include "layer/workfiles.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace layer {
namespace {

// The names of a checked library in directory order; nothing when it cannot
// be read or is malformed.
std::optional<std::vector<std::string>> EntryNames(std::string_view path) {
    LibraryFile lib;
    if (!lib.Open(platform::ResolvePath(path))) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(lib.Header().entryCount);
    if (!lib.ForEachEntry([&](std::uint32_t, const DirectoryEntry& e) {
            names.emplace_back(e.Name());
            return true;
        }))
        return std::nullopt;
    return names;
}

}  // namespace

std::string EmptyFacilityTileData() {
    platform::MemorySink data;
    WriteFacilityRecord(data, "bridge", "", 0, 0, -9999, 0);
    data.WriteU16(0);
    return data.bytes;
}

std::optional<std::string> ListedGobName(std::string line) {
    StripEol(line);
    if (line.size() != 10) return std::nullopt;
    return line;
}

int WriteEmptyGob(std::string_view name, std::string_view gobPath) {
    DirectoryEntry check;
    if (!check.SetName(name)) return 0;
    return WriteGobFile(gobPath, name, EmptyFacilityTileData()) ? 1 : 0;
}

int CreateEmptyGob(std::string_view name, std::string_view gobPath) {
    WorkScope work;
    return WriteEmptyGob(name, gobPath);
}

int Merge(std::string_view source, std::string_view target) {
    WorkScope work;
    auto names = EntryNames(source);
    if (!names) return 0;
    // The merged library is built in a work copy of the target and replaces
    // the target in one rewrite at the end: a merge cut short at any point
    // leaves the target as it was, never with some gobs merged.
    const platform::Path targetPath = platform::ResolvePath(target);
    const std::string& merged = work.Paths().gsl;
    if (merged.empty() || !LibraryFile().Open(targetPath) ||
        !platform::ReplaceWithCopy(targetPath, merged))
        return 0;
    for (const std::string& name : *names) {
        // A gob that cannot be taken from the source or put into the copy (a
        // source changed or gone since its directory was read, a work file
        // that cannot be written) ends the merge with the target unchanged.
        if (GetGob(name, source, work.Paths().gob0) != 1) return 0;
        // Replace the gob of that name in one rewrite; without one, add it.
        if (ReplaceGob(name, work.Paths().gob0, merged) != 1 &&
            ReplaceGob(std::nullopt, work.Paths().gob0, merged) != 1)
            return 0;
    }
    if (!platform::ReplaceWithCopy(merged, targetPath)) return 0;
    return static_cast<int>(names->size());
}

int Split(std::string_view source, std::string_view target) {
    WorkScope work;
    auto names = EntryNames(source);
    if (!names) return 0;
    // As a merge: the gobs are taken out of a work copy of the target, which
    // replaces the target in one rewrite at the end.
    const platform::Path targetPath = platform::ResolvePath(target);
    const std::string& split = work.Paths().gsl;
    auto held = EntryNames(targetPath.string());
    if (split.empty() || !held || !platform::ReplaceWithCopy(targetPath, split)) return 0;
    // How many gobs of each name the copy still holds: a removal that finds
    // one and fails is a failure, one that finds none is passed over.
    std::unordered_map<std::string, int> inTarget;
    for (const std::string& name : *held) ++inTarget[name];
    bool changed = false;
    for (const std::string& name : *names) {
        if (GetGob(name, source, work.Paths().gob0) != 1) return 0;
        auto it = inTarget.find(name);
        if (it == inTarget.end() || it->second == 0) continue;
        if (RemGob(name, split) != 1) return 0;
        --it->second;
        changed = true;
    }
    if (changed && !platform::ReplaceWithCopy(split, targetPath)) return 0;
    return static_cast<int>(names->size());
}

int SplitList(std::string_view list, std::string_view target) {
    WorkScope work;
    platform::InFile in(platform::ResolvePath(list));
    if (!in.IsOpen()) return 0;
    std::string line;
    while (in.ReadLine(line)) {
        if (auto name = ListedGobName(line)) RemGob(*name, target);
    }
    return 0;
}

int ExtractList(std::string_view list, std::string_view source, std::string_view target) {
    WorkScope work;
    platform::InFile in(platform::ResolvePath(list));
    if (!in.IsOpen()) return 0;
    int result = 0;
    bool first = true;
    std::string line;
    while (in.ReadLine(line)) {
        auto name = ListedGobName(line);
        if (!name) continue;
        if (first) {
            // The target becomes a gob file holding just this gob.
            result = GetGob(*name, source, target);
            first = false;
        } else {
            result = GetGob(*name, source, work.Paths().gob0);
            if (result == 1) result = AddGob(work.Paths().gob0, target);
        }
        if (result != 1) break;
    }
    return result;
}

}  // namespace layer

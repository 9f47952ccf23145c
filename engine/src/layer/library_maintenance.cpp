#include "layer/library_maintenance.h"

#include <cerrno>
#include <unordered_map>
#include <vector>

#include "layer/fac_diagnosis.h"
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
// be read or is malformed, and `why` says which.
std::optional<std::vector<std::string>> EntryNames(std::string_view path, Status& why) {
    LibraryFile lib;
    const platform::Path resolved = platform::ResolvePath(path);
    if (!lib.Open(resolved)) {
        why = lib.Problem();
        return std::nullopt;
    }
    std::vector<std::string> names;
    names.reserve(lib.Header().entryCount);
    if (!lib.ForEachEntry([&](std::uint32_t, const DirectoryEntry& e) {
            names.emplace_back(e.Name());
            return true;
        })) {
        why = Status::Error(ErrorCode::Unreadable, resolved.string(), "its directory cannot be read");
        return std::nullopt;
    }
    return names;
}

Status WorkFileFailed(const std::string& path) {
    return Status::Error(ErrorCode::TempFolder, path, "the work file cannot be written");
}

Status ListUnreadable(std::string_view list) {
    return Status::Error(ErrorCode::Unreadable, platform::ResolvePath(list).string(), "cannot be opened");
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

Status WriteEmptyGob(std::string_view name, std::string_view gobPath) {
    DirectoryEntry check;
    if (!check.SetName(name))
        return Status::Error(ErrorCode::Invalid, "",
                             "the gob name \"" + std::string(name) + "\" does not fit in 19 characters");
    if (!WriteGobFile(gobPath, name, EmptyFacilityTileData()))
        return Status::Error(ErrorCode::WriteFailed, platform::ResolvePath(gobPath).string(), "cannot be written");
    return Status::Ok();
}

Status CreateEmptyGob(std::string_view name, std::string_view gobPath) {
    WorkScope work;
    return WriteEmptyGob(name, gobPath);
}

Counted Merge(std::string_view source, std::string_view target) {
    WorkScope work;
    Status why;
    auto names = EntryNames(source, why);
    if (!names) return {0, why};
    // The merged library is built in a work copy of the target and replaces
    // the target in one rewrite at the end: a merge cut short at any point
    // leaves the target as it was, never with some gobs merged.
    const platform::Path targetPath = platform::ResolvePath(target);
    const std::string& merged = work.Paths().gsl;
    if (merged.empty()) return {0, WorkFileFailed(merged)};
    if (LibraryFile lib; !lib.Open(targetPath)) return {0, lib.Problem()};
    if (!platform::ReplaceWithCopy(targetPath, merged)) return {0, WorkFileFailed(merged)};
    for (const std::string& name : *names) {
        // A gob that cannot be taken from the source or put into the copy (a
        // source changed or gone since its directory was read, a work file
        // that cannot be written) ends the merge with the target unchanged.
        if (Status s = GetGob(name, source, work.Paths().gob0); !s) return {0, s};
        // Replace the gob of that name in one rewrite; without one, add it.
        if (Status s = ReplaceGob(name, work.Paths().gob0, merged); !s) {
            if (Status added = ReplaceGob(std::nullopt, work.Paths().gob0, merged); !added)
                return {0, s.code() == ErrorCode::NotFound ? added : s};
        }
    }
    if (!platform::ReplaceWithCopy(merged, targetPath))
        return {0, ExplainWriteFailure(targetPath.string(), errno)};
    return {static_cast<int>(names->size()), Status::Ok()};
}

Counted Split(std::string_view source, std::string_view target) {
    WorkScope work;
    Status why;
    auto names = EntryNames(source, why);
    if (!names) return {0, why};
    // As a merge: the gobs are taken out of a work copy of the target, which
    // replaces the target in one rewrite at the end.
    const platform::Path targetPath = platform::ResolvePath(target);
    const std::string& split = work.Paths().gsl;
    auto held = EntryNames(targetPath.string(), why);
    if (!held) return {0, why};
    if (split.empty() || !platform::ReplaceWithCopy(targetPath, split)) return {0, WorkFileFailed(split)};
    // How many gobs of each name the copy still holds: a removal that finds
    // one and fails is a failure, one that finds none is passed over.
    std::unordered_map<std::string, int> inTarget;
    for (const std::string& name : *held) ++inTarget[name];
    bool changed = false;
    for (const std::string& name : *names) {
        if (Status s = GetGob(name, source, work.Paths().gob0); !s) return {0, s};
        auto it = inTarget.find(name);
        if (it == inTarget.end() || it->second == 0) continue;
        if (Status s = RemGob(name, split); !s) return {0, s};
        --it->second;
        changed = true;
    }
    if (changed && !platform::ReplaceWithCopy(split, targetPath))
        return {0, ExplainWriteFailure(targetPath.string(), errno)};
    return {static_cast<int>(names->size()), Status::Ok()};
}

Counted SplitList(std::string_view list, std::string_view target) {
    WorkScope work;
    platform::InFile in(platform::ResolvePath(list));
    if (!in.IsOpen()) return {0, ListUnreadable(list)};
    // Each listed gob is taken out on its own; the first that cannot be
    // (other than one the target does not hold) is the reason reported.
    Status first;
    std::string line;
    while (in.ReadLine(line)) {
        if (auto name = ListedGobName(line)) {
            Status s = RemGob(*name, target);
            if (!s && s.code() != ErrorCode::NotFound && first.ok()) first = s;
        }
    }
    return {0, first};
}

Counted ExtractList(std::string_view list, std::string_view source, std::string_view target) {
    WorkScope work;
    platform::InFile in(platform::ResolvePath(list));
    if (!in.IsOpen()) return {0, ListUnreadable(list)};
    Status result = Status::Error(ErrorCode::NotFound, platform::ResolvePath(list).string(),
                                  "names no gob (a line of ten characters, such as 2a6000.gob)");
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
            if (result) result = AddGob(work.Paths().gob0, target);
        }
        if (!result) break;
    }
    return Counted::Of(result);
}

}  // namespace layer

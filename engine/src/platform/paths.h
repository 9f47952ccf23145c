// Game paths. Paths arrive as byte strings with `\` or `/` separators and in
// whatever letter case the caller used ("Global_Layer" and "global_layer" are
// one folder on Windows). ResolvePath turns them into a path of this platform,
// matching each component without regard to case against what exists (an
// exact match first). A component that does not exist keeps its spelling.
// On Windows the bytes are UTF-8 when they are valid UTF-8, else text of the
// ANSI code page (a tool built for ANSI passes its paths so); there the file
// system matches letter case itself.
#pragma once

#include <filesystem>
#include <map>
#include <utility>
#include <string>
#include <string_view>

namespace layer::platform {

std::filesystem::path ResolvePath(std::string_view path);

// Resolves paths as ResolvePath does, listing each folder's names once: for
// many paths below the same folders while nothing there changes (a name made
// or removed after its folder was listed is not seen).
class PathResolver {
public:
    std::filesystem::path Resolve(std::string_view path);

private:
    // folder -> its names with letter case folded -> the smallest spelling
    std::map<std::filesystem::path, std::map<std::string, std::string>> listed_;
    // (folder, name) -> the name as spelled there (empty: none), and whether it is a folder
    std::map<std::pair<std::filesystem::path, std::string>, std::pair<std::string, bool>> matched_;
};

// True when `path` ends in `\` or `/`.
bool EndsInSeparator(std::string_view path);

// `folder` with a separator appended when it does not end in one.
std::string WithTrailingSeparator(std::string folder);

// The path as the engine's byte strings hold paths: UTF-8 on Windows (where
// ResolvePath reads them as UTF-8), the bytes themselves elsewhere.
std::string PathText(const std::filesystem::path& path);

// ASCII comparison without regard to case.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace layer::platform

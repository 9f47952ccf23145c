#include "core/game_paths.h"

#include <filesystem>
#include <system_error>

#include "layer/game_files.h"
#include "layer/transaction.h"
#include "platform/engine_lock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

namespace quarvel {

namespace fs = std::filesystem;
using layer::platform::EndsInSeparator;
using layer::platform::ResolvePath;

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string WithSeparator(std::string folder) {
    if (!EndsInSeparator(folder)) folder.push_back(kSeparator);
    return folder;
}

}  // namespace

GamePaths GamePaths::From(const std::string& programDir, const std::string& argument) {
    GamePaths p;
    p.gameFolder = WithSeparator(argument.empty() ? programDir : argument);
    p.catalogueFolder = p.gameFolder + "Quarvel";
    p.tileLibrary = layer::GameFilePath(p.gameFolder, layer::kTileLibraryFile);
    p.layerIndex = layer::GameFilePath(p.gameFolder, layer::kLayerIndexFile);
    p.qcLocations = layer::GameFilePath(p.gameFolder, layer::kQuickCombatListFile);
    p.tileLibraryBackup = p.catalogueFolder + "\\backup\\gsl.bak";
    p.layerIndexBackup = p.catalogueFolder + "\\backup\\global_layer.bak";
    p.qcLocationsBackup = p.catalogueFolder + "\\backup\\qclocations.bak";
    return p;
}

std::string GamePaths::FacilityDefinition(const std::string& facility) const {
    return gameFolder + "facilities\\" + facility + ".xml";
}

void MakeBackups(const GamePaths& paths) {
    std::error_code ec;
    if (!fs::is_directory(ResolvePath(paths.catalogueFolder), ec)) return;
    // Under the game folder's lock, each backup durable before any change.
    (void)layer::MakeBackups(paths.gameFolder, /*makeCatalogueFolder=*/false);
}

void ClearReadOnly(const GamePaths& paths) {
    // Only the file in the folder: a link may lead to a file outside it.
    for (const std::string* p : {&paths.tileLibrary, &paths.layerIndex, &paths.qcLocations})
        layer::platform::AddOwnerWrite(ResolvePath(*p));
}

void RemoveStaleTemporaries(const GamePaths& paths) {
    // While no writer of ours runs, in any process, every temporary file of a
    // game file was left by a run that was killed. While one runs (the lock
    // is not had within a moment), only files untouched for an hour go.
    layer::platform::EngineLock lock(std::chrono::milliseconds(500));
    std::optional<std::chrono::seconds> unchangedFor;
    if (!lock.Held()) unchangedFor = std::chrono::hours(1);
    for (const std::string* p : {&paths.tileLibrary, &paths.layerIndex, &paths.qcLocations})
        layer::platform::RemoveStaleTemporaries(ResolvePath(*p), unchangedFor);
}

std::string ChooseTempFolder() {
    std::optional<std::string> candidate = layer::platform::Environment("TEMP");
    if (!candidate) candidate = layer::platform::Environment("TMP");
    if (candidate) {
        std::error_code ec;
        fs::create_directory(*candidate, ec);
        if (fs::is_directory(*candidate, ec)) return WithSeparator(*candidate);
    }
    std::string fallback = layer::platform::PrivateFolder();
    return fallback.empty() ? std::string() : WithSeparator(fallback);
}

bool FileOpens(const std::string& path) {
    layer::platform::InFile in(ResolvePath(path));
    return in.IsOpen();
}

}  // namespace quarvel

/*
 * Fills the entry table from the catalogue files and tells which of its rows are installed.
 * ReadCatalogue comes first, because the first full test collects the IDs of the whole table and
 * later answers rest on that set.
 */
#include "core/refresh.h"

#include "core/installed.h"
#include "platform/paths.h"

namespace quarvel {

using layer::platform::ResolvePath;

CatalogueReport ReadCatalogue(const GamePaths& paths, const CatalogueOptions& options,
                              EntryTable& table,
                              const std::function<void(const std::string&)>& onFile) {
    table.Clear();
    CatalogueReport report;
    const std::filesystem::path folder = ResolvePath(paths.catalogueFolder);
    for (const std::string& name : ListCatalogueFiles(folder)) {
        // Told before the load, so a progress display names the file being worked on.
        if (onFile) onFile(name);
        LoadCatalogueFile(folder / name, name, options, table, &report);
    }
    return report;
}

bool InstalledTests::IsInstalled(std::size_t row, bool quick) {
    const std::string& id = table_.Row(row).id;
    if (quick) {
        // The quick test looks for the ID in the layer index alone.
        if (!indexIds_) indexIds_ = ReadLayerIndexIds(ResolvePath(paths_.layerIndex));
        return indexIds_->count(id) != 0;
    }
    if (!libraryIds_) {
        std::vector<std::string> ids;
        ids.reserve(table_.Count());
        // All IDs are asked for together, so the tile library is searched once and not once per
        // row.
        for (const SceneryEntry& e : table_.Rows()) ids.push_back(e.id);
        libraryIds_ = FindInstalledFacilities(ResolvePath(paths_.tileLibrary), ids);
    }
    return libraryIds_->count(id) != 0;
}

}  // namespace quarvel

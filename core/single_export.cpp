/*
 * Writes one entry as a catalogue file named after its title and keeps a first copy in the Default
 * subfolder. The title is checked before it becomes part of a path, and the copy is made from the
 * file just written, so it comes only after a successful commit.
 */
#include "core/single_export.h"

#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace quarvel {

using layer::platform::FormatC;
using layer::platform::ResolvePath;

std::string GeneralNumber(double value) { return FormatC("%.15g", value); }

bool IsExportableTitle(std::string_view title) {
    if (title.find("..") != std::string_view::npos) return false;
    for (const char c : title) {
        // Compared as unsigned, since a signed char would make bytes from 128 up negative and
        // refuse accented letters.
        if (static_cast<unsigned char>(c) < 32) return false;
        switch (c) {
            case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?':
            case '*':
                return false;
            default:
                break;
        }
    }
    return true;
}

std::string ExportedCatalogue(const SceneryEntry& e) {
    return CatalogueText(kExportedCopyright, {e}, {CatalogueNumbers::General});
}

bool ExportSingleEntry(const GamePaths& paths, const SceneryEntry& entry) {
    if (!IsExportableTitle(entry.title)) return false;
    const std::filesystem::path file =
        ResolvePath(paths.catalogueFolder + "\\" + entry.title + ".cfg");
    layer::platform::AtomicWriter out;
    // The chain stops at the first step that fails, so nothing is committed after a failed write.
    if (!out.Open(file) || !out.Write(ExportedCatalogue(entry)) || !out.Commit()) return false;

    std::error_code ec;
    // The error code is not looked at: a folder that exists already is no error, and other
    // failures only cost the copy.
    std::filesystem::create_directory(ResolvePath(paths.catalogueFolder + "\\Default\\"), ec);
    const std::filesystem::path copy =
        ResolvePath(paths.catalogueFolder + "\\Default\\" + entry.title + ".cfg");
    // symlink_status does not follow links, so even a link whose target is gone counts as an
    // existing copy and is left alone.
    if (std::filesystem::symlink_status(copy, ec).type() == std::filesystem::file_type::not_found)
        layer::platform::CopyWithoutReplacing(file, copy);
    return true;
}

std::string ExportedMessage(const std::string& title) {
    return "Airbase Data exported to file\n\n" + title +
           ".cfg\n\nYou will need to switch back to showing\naddon bases only before editing, "
           "installing\nor uninstalling the airbase\n\n";
}

}  // namespace quarvel

/*
 * Writes one entry as a catalogue file of its own, named after its title. ExportSingleEntry first
 * lets IsExportableTitle judge the title, then writes the text from ExportedCatalogue into the
 * catalogue folder, and last puts a copy into the Default folder if none is there. The copy is an
 * extra: its failure does not change the result.
 */
#include "single_export.h"

#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace quarvel {

using layer::platform::FormatC;
using layer::platform::ResolvePath;

// Fifteen significant digits without trailing zeros: 50.5 stays "50.5", where "%f" would give
// "50.500000".
std::string GeneralNumber(double value) { return FormatC("%.15g", value); }

bool IsExportableTitle(std::string_view title) {
    // Two dots are refused anywhere in the title, so "A..B" fails as well.
    if (title.find("..") != std::string_view::npos) return false;
    for (const char c : title) {
        // The cast keeps letters above 127 from turning negative where char is signed, which would
        // refuse them as control characters.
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

std::string ExportedCatalogue(const TSceneryEntry& e) {
    std::string text;
    auto line = [&text](const std::string& l) { text += l + "\r\n"; };
    line("[quarvel]");
    line("Version=1.0");
    line(std::string("Copyright=") + kExportedCopyright);
    line("");
    line("[scenery.0]");
    line("Title=" + e.title);
    line("Country=" + e.country);
    line("Town=" + e.town);
    line("Name=" + e.name);
    line("ID=" + e.id);
    line("Facility=" + e.facility);
    line(FormatC("QCLocations=%d", e.quickCombat));
    line("Latitude=" + GeneralNumber(e.latitude));
    line("Longitude=" + GeneralNumber(e.longitude));
    line("Elevation=" + GeneralNumber(e.elevation));
    line("Heading=" + GeneralNumber(e.heading));
    line("Theatre=" + e.theatre);
    line("");
    return text;
}

bool ExportSingleEntry(const GamePaths& paths, const TSceneryEntry& entry) {
    if (!IsExportableTitle(entry.title)) return false;
    const std::filesystem::path file =
        ResolvePath(paths.catalogueFolder + "\\" + entry.title + ".cfg");
    layer::platform::AtomicWriter out;
    // The chain stops at the first failure, so Commit runs only after a full write.
    if (!out.Open(file) || !out.Write(ExportedCatalogue(entry)) || !out.Commit()) return false;

    std::error_code ec;
    // The error is ignored, since the folder may exist already.
    std::filesystem::create_directory(ResolvePath(paths.catalogueFolder + "\\Default\\"), ec);
    const std::filesystem::path copy =
        ResolvePath(paths.catalogueFolder + "\\Default\\" + entry.title + ".cfg");
    // The test does not follow links, so a link that leads nowhere also counts as present and is
    // left alone.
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

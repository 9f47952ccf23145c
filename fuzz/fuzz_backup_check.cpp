// The check restore makes of a backup before it puts the backup back, on
// bytes in memory: each input is checked as a tile library, a layer index
// and a quick-combat list. Every check ends in a finding; a backup that
// passes as a library must also open as one for the engine.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "command_line/verify.h"
#include "layer/tile_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (cli::GameFileKind kind : {cli::GameFileKind::TileLibrary, cli::GameFileKind::LayerIndex,
                                   cli::GameFileKind::QuickCombatList}) {
        cli::VerifyReport report;
        cli::CheckGameBytes(kind, bytes, "gsl.bak", "backup", report);
        if (report.findings.empty()) std::abort();
        if (kind == cli::GameFileKind::TileLibrary && report.Problems() == 0) {
            layer::LibraryFile lib;
            if (!lib.OpenBytes(bytes)) std::abort();  // restore would put back what the engine refuses
        }
    }
    return 0;
}

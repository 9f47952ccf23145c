// Writes a large game folder for trying the tools as a player with many
// addons would: a 64 MiB tile library of 20,000 gobs with 10,000 facility
// records, a layer index of 10,000 rows, and 2,048 catalogue entries in 16
// catalogue files, 490 of them installed.
//   write_large_game [--library-mib N] DIR
// --library-mib sets the size of the tile library's data (the gobs grow,
// their number stays).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "synthetic.h"

int main(int argc, char** argv) {
    bench_support::LargeGame shape;
    const char* folder = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library-mib") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long mib = std::strtoul(argv[++i], &end, 10);
            if (*end != '\0' || mib < 1 || mib > 3000) {
                std::fprintf(stderr, "write_large_game: --library-mib takes 1 to 3000\n");
                return 2;
            }
            shape.libraryBytes = std::uint64_t{mib} << 20;
        } else if (!folder && argv[i][0] != '-') {
            folder = argv[i];
        } else {
            folder = nullptr;
            break;
        }
    }
    if (!folder) {
        std::fprintf(stderr, "usage: write_large_game [--library-mib N] DIR\n");
        return 2;
    }
    const std::filesystem::path dir = folder;
    std::error_code ec;
    if (std::filesystem::exists(dir / "global_layer", ec)) {
        std::fprintf(stderr, "write_large_game: %s holds a game folder already; left alone\n", folder);
        return 1;
    }
    bench_support::WriteLargeGameFolder(dir, shape);
    std::printf("wrote a large game folder in %s\n", folder);
    return 0;
}

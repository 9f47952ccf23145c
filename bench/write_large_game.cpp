// Writes a large game folder for trying the tools as a player with many
// addons would: a 64 MiB tile library of 20,000 gobs with 10,000 facility
// records, a layer index of 10,000 rows, and 2,048 catalogue entries in 16
// catalogue files, 490 of them installed.
//   write_large_game DIR
#include <cstdio>
#include <filesystem>

#include "synthetic.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_large_game DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    if (std::filesystem::exists(dir / "global_layer", ec)) {
        std::fprintf(stderr, "write_large_game: %s holds a game folder already; left alone\n", argv[1]);
        return 1;
    }
    bench_support::WriteLargeGameFolder(dir);
    std::printf("wrote a large game folder in %s\n", argv[1]);
    return 0;
}

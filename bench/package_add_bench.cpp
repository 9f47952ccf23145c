// A timed run of `cfs3-layer package add` on the large game folder: a package
// of 200 files (20 MiB: a catalogue file, facility definitions and textures,
// in a folder laid out as the game folder) beside `cp -r` of the same tree
// followed by `sync`, measured in the same run. Each run adds the package to
// a fresh copy of the folder (backups made already); the median of the runs
// is shown as milliseconds and as the ratio to the copy.
//   package_add_bench [--library-mib N] [--runs N] [--cli PROGRAM]
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "synthetic.h"
#include "timed_run.h"


namespace {

using bench_support::Median;
using bench_support::RunQuiet;
using bench_support::Timing;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The package: 200 files, 20 MiB in all, bytes that do not compress.
void WritePackage(const fs::path& root) {
    constexpr int kFiles = 200;
    constexpr std::size_t kBytes = 20u << 20;
    fs::create_directories(root / "Quarvel");
    std::ofstream(root / "Quarvel" / "Bench Package.cfg", std::ios::binary)
        << "[quarvel]\r\nVersion=1.0\r\nCopyright=Bench\r\n\r\n[scenery.0]\r\nTitle=Bench Field\r\n"
           "Country=England\r\nTown=Bench\r\nName=Bench Field\r\nID=QV_BENCH_PKG\r\n"
           "Facility=airbase_bench_pkg\r\nLatitude=52.5\r\nLongitude=-1.5\r\nElevation=40\r\nHeading=90\r\n";
    std::uint64_t v = 0x9e3779b97f4a7c15ull;
    for (int i = 1; i < kFiles; ++i) {
        const fs::path file = i < 20 ? root / "facilities" / ("airbase_bench_" + std::to_string(i) + ".xml")
                                     : root / "addons" / "bench" / ("part" + std::to_string(i / 40)) /
                                           ("texture_" + std::to_string(i) + ".dds");
        fs::create_directories(file.parent_path());
        std::string bytes(kBytes / (kFiles - 1), '\0');
        for (char& c : bytes) {
            v ^= v << 13;
            v ^= v >> 7;
            v ^= v << 17;
            c = static_cast<char>(v);
        }
        std::ofstream(file, std::ios::binary) << bytes;
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench_support::LargeGame shape;
    bench_support::TimedRunOptions options{shape.libraryBytes, 3, CFS3_LAYER_PROGRAM};
    if (!bench_support::ParseTimedRunOptions(argc, argv, "package_add_bench", options)) return 2;
    shape.libraryBytes = options.libraryBytes;
    const int runs = options.runs;
    const std::string cli = options.cli;

    bench_support::ScratchFolder scratch;
    const fs::path source = scratch.path() / "source", game = scratch.path() / "game",
                   package = scratch.path() / "Bench-Package", copy = scratch.path() / "copy";
    bench_support::WriteLargeGameFolder(source, shape);
    WritePackage(package);
    std::printf("large game folder: %.0f MiB library; package: 200 files, 20 MiB; %d runs\n",
                static_cast<double>(fs::file_size(source / "global_layer" / "gsl.lib")) / (1 << 20), runs);

    std::vector<double> copies, adds;
    bool failed = false;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(game);
        fs::remove_all(copy);
        fs::copy(source, game, fs::copy_options::recursive);
        const std::string folder = "--game-folder=" + game.string();
        RunQuiet({cli, "backup", folder});
        ::sync();
        // The copy of the same tree, made durable.
        const auto start = Clock::now();
        if (RunQuiet({"cp", "-r", package.string(), copy.string()}) != 0) failed = true;
        ::sync();
        copies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        Timing add;
        if (RunQuiet({cli, "package", "add", package.string(), folder}, &add) != 0) {
            std::fprintf(stderr, "%s: package add failed\n", cli.c_str());
            failed = true;
        }
        adds.push_back(add.wallMs);
    }
    const double c = Median(copies), a = Median(adds);
    std::printf("cp -r and sync: %.0f ms; package add: %.0f ms; ratio %.2f (median of %d)\n", c, a, a / c, runs);
    return failed ? 1 : 0;
}

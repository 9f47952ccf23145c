// A timed run of cfs3-layer's set commands on the large game folder, each
// beside a synced copy of the tile library (a copy and its fsync) measured in
// the same run: set save, a dry run of an apply, an apply that swaps 100
// entries (50 installed ones out, 50 others in), the undo of that apply, and
// set list. Each command runs as its own process on a fresh copy of the
// folder whose backups are made already; the median of the runs is shown as
// milliseconds and as copies of the library, wall clock and CPU time. The
// disk is synced before each command and each copy.
//   set_apply_bench [--library-mib N] [--runs N] [--cli PROGRAM]
#include <sys/resource.h>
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

#include "core/addon_sets.h"
#include "synthetic.h"
#include "timed_run.h"


namespace {

using bench_support::Median;
using bench_support::RunQuiet;
using bench_support::SyncedCopyMs;
using bench_support::Timing;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kCommands[] = {"set save", "apply dry run", "apply 100", "undo", "set list"};
constexpr int kCommandCount = 5;

}  // namespace

int main(int argc, char** argv) {
    bench_support::LargeGame shape;
    bench_support::TimedRunOptions options{shape.libraryBytes, 3, CFS3_LAYER_PROGRAM};
    if (!bench_support::ParseTimedRunOptions(argc, argv, "set_apply_bench", options)) return 2;
    shape.libraryBytes = options.libraryBytes;
    const int runs = options.runs;
    const std::string cli = options.cli;

    bench_support::ScratchFolder scratch;
    const fs::path source = scratch.path() / "source", game = scratch.path() / "game";
    bench_support::WriteLargeGameFolder(source, shape);
    const fs::path library = source / "global_layer" / "gsl.lib";

    // The set to apply: the installed entries without 50 of them, and 50
    // that are not installed.
    quarvel::AddonSet swap;
    swap.name = "Swap";
    int out = 0, in = 0;
    for (std::uint32_t i = 0; i < shape.entries; ++i) {
        const bool installed = bench_support::LargeGameInstalled(shape, i);
        if (installed && out < 50) {
            ++out;
            continue;
        }
        if (!installed && in >= 50) continue;
        if (!installed) ++in;
        swap.entries.push_back({bench_support::LargeGameId(i), ""});
    }
    std::sort(swap.entries.begin(), swap.entries.end(),
              [](const quarvel::AddonSetEntry& a, const quarvel::AddonSetEntry& b) { return a.id < b.id; });
    std::printf("large game folder: %.0f MiB library, %u gobs, %u catalogue entries, %u installed; the set "
                "swaps %d out and %d in; %d runs\n",
                static_cast<double>(fs::file_size(library)) / (1 << 20), shape.gobs, shape.entries, shape.installed,
                out, in, runs);

    std::vector<double> copies;
    std::vector<std::vector<Timing>> times(kCommandCount);
    bool failed = false;
    for (int run = 0; run < runs; ++run) {
        fs::remove_all(game);
        fs::copy(source, game, fs::copy_options::recursive);
        const std::string folder = "--game-folder=" + game.string();
        RunQuiet({cli, "backup", folder});
        fs::create_directories(game / "Quarvel" / "Sets");
        std::ofstream(game / "Quarvel" / "Sets" / "Swap.set", std::ios::binary) << quarvel::SetFileText(swap);
        ::sync();
        copies.push_back(SyncedCopyMs(game / "global_layer" / "gsl.lib", scratch.path() / "copy"));
        const std::vector<std::vector<std::string>> commands = {
            {cli, "set", "save", folder, "Start"},
            {cli, "set", "apply", folder, "--dry-run", "--allow-conflicts", "Swap"},
            {cli, "set", "apply", folder, "--allow-conflicts", "Swap"},
            {cli, "undo", folder},
            {cli, "set", "list", folder},
        };
        for (int c = 0; c < kCommandCount; ++c) {
            ::sync();
            Timing t;
            const int status = RunQuiet(commands[static_cast<std::size_t>(c)], &t);
            if (status != 0) {
                std::fprintf(stderr, "%s: %s failed (exit status %d)\n", cli.c_str(), kCommands[c], status);
                failed = true;
            }
            times[static_cast<std::size_t>(c)].push_back(t);
        }
    }
    const double copy = Median(copies);
    std::printf("synced copy of the library: %.0f ms (median of %zu)\n\n", copy, copies.size());
    std::printf("%s\n  %-14s %9s %8s %9s %8s\n", cli.c_str(), "command", "wall ms", "copies", "cpu ms", "copies");
    for (int c = 0; c < kCommandCount; ++c) {
        std::vector<double> wall, cpu;
        for (const Timing& t : times[static_cast<std::size_t>(c)]) {
            wall.push_back(t.wallMs);
            cpu.push_back(t.cpuMs);
        }
        std::printf("  %-14s %9.0f %8.2f %9.0f %8.2f\n", kCommands[c], Median(wall), Median(wall) / copy, Median(cpu),
                    Median(cpu) / copy);
    }
    return failed ? 1 : 0;
}

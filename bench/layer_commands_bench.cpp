// A timed run of cfs3-layer's commands on the large game folder, each beside
// a synced copy of the tile library (a copy and its fsync) measured in the
// same run: install of 1 entry, remove of 1, install of 22, undo of those 22,
// status, verify and install of 500. Each command's peak memory (maximum
// resident set) is shown beside its time. Each command runs as its own process on a fresh copy of
// the folder whose backups are made already; the median of the runs is shown
// as milliseconds and as copies of the library, wall clock and CPU time.
// The disk is synced before each command and each copy.
//   layer_commands_bench [--library-mib N] [--runs N] [--cli PROGRAM]...
// With several --cli, each program runs the same commands in turn (an older
// build beside the new one); without, the cfs3-layer built beside this.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "synthetic.h"
#include "timed_run.h"


namespace {

using bench_support::Median;
using bench_support::RunQuiet;
using bench_support::SyncedCopyMs;
using bench_support::Timing;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kCommands[] = {"install 1", "remove 1", "install 22", "undo", "status", "verify", "install 500"};
constexpr int kCommandCount = 7;

}  // namespace

int main(int argc, char** argv) {
    bench_support::LargeGame shape;
    int runs = 3;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--library-mib" && i + 1 < argc) {
            shape.libraryBytes = std::strtoull(argv[++i], nullptr, 10) << 20;
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--cli" && i + 1 < argc) {
            programs.push_back(fs::absolute(argv[++i]).string());
        } else {
            std::fprintf(stderr, "usage: layer_commands_bench [--library-mib N] [--runs N] [--cli PROGRAM]...\n");
            return 2;
        }
    }
    if (programs.empty()) programs.push_back(CFS3_LAYER_PROGRAM);
    if (shape.libraryBytes == 0) return 2;

    bench_support::ScratchFolder scratch;
    const fs::path source = scratch.path() / "source", game = scratch.path() / "game";
    bench_support::WriteLargeGameFolder(source, shape);
    const fs::path library = source / "global_layer" / "gsl.lib";
    std::printf("large game folder: %.0f MiB library, %u gobs, %u catalogue entries, %d runs\n",
                static_cast<double>(fs::file_size(library)) / (1 << 20), shape.gobs, shape.entries, runs);

    // The entries: one not installed, one installed, 22 more not installed,
    // and 500 more.
    std::vector<std::string> notInstalled, installed;
    for (std::uint32_t i = 0; i < shape.entries; ++i)
        (bench_support::LargeGameInstalled(shape, i) ? installed : notInstalled).push_back(bench_support::LargeGameId(i));

    std::vector<double> copies;
    std::vector<std::vector<std::vector<Timing>>> times(
        programs.size(), std::vector<std::vector<Timing>>(kCommandCount));
    bool failed = false;
    for (int run = 0; run < runs; ++run) {
        for (std::size_t q = 0; q < programs.size(); ++q) {
            // The programs take turns going first.
            const std::size_t p = (q + static_cast<std::size_t>(run)) % programs.size();
            const std::string& cli = programs[p];
            fs::remove_all(game);
            fs::copy(source, game, fs::copy_options::recursive);
            const std::string folder = "--game-folder=" + game.string();
            RunQuiet({cli, "backup", folder});
            ::sync();
            copies.push_back(SyncedCopyMs(game / "global_layer" / "gsl.lib", scratch.path() / "copy"));
            std::vector<std::vector<std::string>> commands = {
                {cli, "install", folder, "--allow-conflicts", notInstalled[0]},
                {cli, "remove", folder, installed[0]},
                {cli, "install", folder, "--allow-conflicts"},
                {cli, "undo", folder},
                {cli, "status", folder},
                {cli, "verify", folder},
                {cli, "install", folder, "--allow-conflicts"},
            };
            for (int k = 1; k <= 22; ++k) commands[2].push_back(notInstalled[static_cast<std::size_t>(k)]);
            for (int k = 23; k < 523 && k < static_cast<int>(notInstalled.size()); ++k)
                commands[6].push_back(notInstalled[static_cast<std::size_t>(k)]);
            for (int c = 0; c < kCommandCount; ++c) {
                // What the last command left to write back is written before
                // the next one starts, so that no command pays for another.
                ::sync();
                Timing t;
                const int status = RunQuiet(commands[static_cast<std::size_t>(c)], &t);
                // verify names the conflicts the large folder holds: exit status 1.
                if (status != 0 && !(c == 5 && status == 1)) {
                    std::fprintf(stderr, "%s: %s failed (exit status %d)\n", cli.c_str(), kCommands[c], status);
                    failed = true;
                }
                times[p][static_cast<std::size_t>(c)].push_back(t);
            }
        }
    }
    const double copy = Median(copies);
    std::printf("synced copy of the library: %.0f ms (median of %zu)\n\n", copy, copies.size());
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::printf("%s\n  %-12s %9s %8s %9s %8s %11s\n", programs[p].c_str(), "command", "wall ms", "copies",
                    "cpu ms", "copies", "max RSS MiB");
        for (int c = 0; c < kCommandCount; ++c) {
            std::vector<double> wall, cpu, rss;
            for (const Timing& t : times[p][static_cast<std::size_t>(c)]) {
                wall.push_back(t.wallMs);
                cpu.push_back(t.cpuMs);
                rss.push_back(t.maxRssMiB);
            }
            std::printf("  %-12s %9.0f %8.2f %9.0f %8.2f %11.1f\n", kCommands[c], Median(wall), Median(wall) / copy,
                        Median(cpu), Median(cpu) / copy, *std::max_element(rss.begin(), rss.end()));
        }
        std::printf("\n");
    }
    return failed ? 1 : 0;
}

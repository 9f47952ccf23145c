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
#include <spawn.h>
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

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Timing {
    double wallMs = 0, cpuMs = 0;
};

double ChildrenCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Runs the program with its output to nowhere; its exit status.
int Run(const std::vector<std::string>& args, Timing* timing = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double cpuBefore = ChildrenCpuMs();
    const auto start = Clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (timing) {
        timing->wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        timing->cpuMs = ChildrenCpuMs() - cpuBefore;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A copy of `from` at `to`, written and synced, as the engine writes a new
// version of the library.
double SyncedCopyMs(const fs::path& from, const fs::path& to) {
    const auto start = Clock::now();
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
        if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) break;
    ::fsync(out);
    ::close(out);
    ::close(in);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    fs::remove(to);
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

const char* const kCommands[] = {"set save", "apply dry run", "apply 100", "undo", "set list"};
constexpr int kCommandCount = 5;

}  // namespace

int main(int argc, char** argv) {
    bench_support::LargeGame shape;
    int runs = 3;
    std::string cli = CFS3_LAYER_PROGRAM;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--library-mib" && i + 1 < argc) {
            shape.libraryBytes = std::strtoull(argv[++i], nullptr, 10) << 20;
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--cli" && i + 1 < argc) {
            cli = fs::absolute(argv[++i]).string();
        } else {
            std::fprintf(stderr, "usage: set_apply_bench [--library-mib N] [--runs N] [--cli PROGRAM]\n");
            return 2;
        }
    }
    if (shape.libraryBytes == 0) return 2;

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
        Run({cli, "backup", folder});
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
            const int status = Run(commands[static_cast<std::size_t>(c)], &t);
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

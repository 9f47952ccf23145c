// What the timed command benchmarks share: a program run with its output to
// nowhere and timed, a synced copy of a file (the yardstick of their ratios),
// and the median of the rounds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench_support {

struct Timing {
    double wallMs = 0, cpuMs = 0, maxRssMiB = 0;
};

// Runs the program (found on PATH when the name has no folder) with its
// output to nowhere; its exit status, and its times and peak memory.
int RunQuiet(const std::vector<std::string>& args, Timing* timing = nullptr);

// A copy of `from` at `to`, written and synced, as the engine writes a new
// version of the library; its wall time. The copy is removed after.
double SyncedCopyMs(const std::filesystem::path& from, const std::filesystem::path& to);

double Median(std::vector<double> v);

// The options of a benchmark that times one program on the large folder:
// --library-mib N, --runs N, --cli PROGRAM. False (and the usage told) when
// the command line is wrong.
struct TimedRunOptions {
    unsigned long long libraryBytes = 0;
    int runs = 3;
    std::string cli;
};
bool ParseTimedRunOptions(int argc, char** argv, const char* name, TimedRunOptions& options);

}  // namespace bench_support

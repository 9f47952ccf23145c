/*
 * Times child programs and file copies for the benchmarks and reads their command line. Wall time
 * comes from a steady clock. CPU time is the growth of the process-wide total for finished
 * children, so a child must be waited for before the second reading, and no other child may be
 * reaped in between.
 */
#include "timed_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace bench_support {

namespace {

using Clock = std::chrono::steady_clock;

// Covers only children that have ended and been waited for; user and system time are added,
// seconds and microseconds both turned into milliseconds.
double ChildrenCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

}  // namespace

int RunQuiet(const std::vector<std::string>& args, Timing* timing) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which stay alive and unchanged until the child
    // has ended.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const double cpuBefore = ChildrenCpuMs();
    const auto start = Clock::now();
    pid_t pid = 0;
    // Stays -1 when the program cannot be started. That value does not count as a normal exit, so
    // the function returns -1, as it does for a child ended by a signal.
    int status = -1;
    rusage usage{};
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    if (timing) {
        timing->wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        timing->cpuMs = ChildrenCpuMs() - cpuBefore;
        timing->maxRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux: kilobytes
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double SyncedCopyMs(const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto start = Clock::now();
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
        if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) break;
    ::fsync(out);
    ::close(out);
    ::close(in);
    // Read after the sync and before the removal, so deleting the copy does not count.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::error_code ec;
    std::filesystem::remove(to, ec);
    return ms;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
    return v.empty() ? 0 : v[v.size() / 2];
}

bool ParseTimedRunOptions(int argc, char** argv, const char* name, TimedRunOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--library-mib" && i + 1 < argc) {
            options.libraryBytes = std::strtoull(argv[++i], nullptr, 10) << 20;
        } else if (a == "--runs" && i + 1 < argc) {
            // Text that is not a number reads as 0 and so becomes one run.
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--cli" && i + 1 < argc) {
            // An absolute path contains a slash, so RunQuiet starts this very file instead of
            // searching PATH.
            options.cli = std::filesystem::absolute(argv[++i]).string();
        } else {
            std::fprintf(stderr, "usage: %s [--library-mib N] [--runs N] [--cli PROGRAM]\n", name);
            return false;
        }
    }
    // A size of 0, the default of the struct, counts as not set: the caller has to fill in a size
    // first or the option has to give one.
    return options.libraryBytes != 0;
}

}  // namespace bench_support

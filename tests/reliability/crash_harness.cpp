/*
 * Runs a crash case once unharmed to learn its write-step count and its before and after bytes,
 * then replays it from a reset state in forked children that get killed. The game folder on disk
 * is the only state parent and child share, so after each kill the parent judges the outcome by
 * reading the watched files again. Step kills come first and delay kills second, and all findings
 * gather in one report.
 */
#include "reliability/crash_harness.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace reliability {
namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> Snapshot(const std::vector<std::string>& files) {
    std::map<std::string, std::string> s;
    // A missing file gets a marker text, so that being absent compares like any other version.
    for (const std::string& f : files) s[f] = fs::exists(f) ? testing_support::ReadFile(f) : "<none>";
    return s;
}

// Runs the operation in a child; `step` >= 0 kills it at that step, else the
// parent kills it after `delay`. Returns true when the child was killed.
bool KillChild(const CrashCase& c, long long step, std::chrono::microseconds delay) {
#if defined(_WIN32)
    (void)c, (void)step, (void)delay;
    return false;  // no fork: the tests that kill this way are skipped on Windows
#else
    pid_t pid = fork();
    if (pid == 0) {
        // Killing a process does not lose what it already handed to the kernel, so syncing would
        // only slow the child.
        layer::platform::SetSyncEnabled(false);
        // Armed after the fork, so the countdown exists in the child alone and the parent's later
        // runs are not killed.
        if (step >= 0) layer::platform::CrashAfterSteps(step);
        c.run();
        _exit(0);  // ran to its end before the kill
    }
    if (step < 0) {
        std::this_thread::sleep_for(delay);
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
#endif
}

}  // namespace

std::vector<std::string> VisibleFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        std::string n = e.path().filename().string();
        if (e.is_regular_file() && n.front() != '.' &&
            e.path().string().find("/Quarvel/Transactions/") == std::string::npos)
            names.push_back(e.path().string());
    }
    // Directory iteration has no fixed order; sorting makes two listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

CrashReport RunCrashCase(const CrashCase& c, int maxStepPoints, int delayPoints) {
    CrashReport report;
    c.reset();
    const auto before = Snapshot(c.watched);
    const long long start = layer::platform::WriteStepsTaken();
    const auto began = std::chrono::steady_clock::now();
    const int result = c.run();
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - began);
    report.steps = layer::platform::WriteStepsTaken() - start;
    const auto after = Snapshot(c.watched);
    if (result == 0) report.failures.push_back(c.name + ": the operation itself failed");

    auto check = [&](const std::string& how) {
        if (c.recover) c.recover();
        const auto now = Snapshot(c.watched);
        // If the operation changes no watched file, before equals after and the kill counts as
        // old.
        if (now == before) {
            ++report.oldVersions;
        } else if (now == after) {
            ++report.newVersions;
        } else if (c.recover) {
            report.failures.push_back(c.name + " " + how + ": the files are neither all old nor all new");
        } else {
            // Each file on its own must still be old or new.
            for (const auto& [file, bytes] : now) {
                if (bytes != before.at(file) && bytes != after.at(file))
                    report.failures.push_back(c.name + " " + how + ": " + file + " is neither old nor new");
            }
        }
        if (c.reads) {
            const std::string problem = c.reads();
            if (!problem.empty()) report.failures.push_back(c.name + " " + how + ": " + problem);
        }
        ++report.killPoints;
    };

    std::vector<long long> points;
    if (report.steps <= maxStepPoints) {
        for (long long s = 0; s < report.steps; ++s) points.push_back(s);
    } else {
        // Spreads the points evenly: 100 steps with 8 points give 0, 12, 25, 37, 50, 62, 75 and
        // 87. The result stays below the step count, so each point is one the full run reached.
        for (int k = 0; k < maxStepPoints; ++k)
            points.push_back(report.steps * k / maxStepPoints);
    }
    for (long long s : points) {
        c.reset();
        if (!KillChild(c, s, {})) {
            report.failures.push_back(c.name + ": not killed at step " + std::to_string(s));
            continue;
        }
        check("killed at step " + std::to_string(s));
    }
    std::mt19937 rng(12345);
    // The delay runs from 0 to just under twice the measured time plus 2 ms: a 5000 us run gives 0
    // to 11999 us. The child may therefore finish first, which is why the result of KillChild is
    // not tested here; the files must pass the check either way.
    for (int k = 0; k < delayPoints; ++k) {
        c.reset();
        // Over the child's start-up and the operation's whole run.
        KillChild(c, -1, std::chrono::microseconds(rng() % (2 * took.count() + 2000)));
        check("killed after a delay");
    }
    return report;
}

}  // namespace reliability

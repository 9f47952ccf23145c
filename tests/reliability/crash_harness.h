// Kills engine operations part-way and checks what they leave behind.
//
// Each operation runs in a child process that is killed with SIGKILL either
// at its Nth write step (armed in the platform layer) or after a random
// delay. Afterwards every watched file must be, byte for byte, its old or its
// new version, and no temporary file may stand under a name the game reads.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace reliability {

struct CrashCase {
    std::string name;
    // Puts the game folder into its starting state.
    std::function<void()> reset;
    // The operation; returns its engine result.
    std::function<int()> run;
    // Files whose before and after versions are compared.
    std::vector<std::string> watched;
    // Optional: after each kill, empty when the files still read back, else
    // what is wrong.
    std::function<std::string()> reads = {};
    // Optional: a recovering call after each kill (what any program of ours
    // does first). With it, the files must be all old or all new together.
    std::function<void()> recover = {};
};

struct CrashReport {
    long long steps = 0;        // write steps the operation takes
    int killPoints = 0;         // distinct kills survived
    int oldVersions = 0;        // kills that left every file as before
    int newVersions = 0;        // kills that left every file as after
    std::vector<std::string> failures;
};

// Runs `c` once to learn its write steps and its result files, then kills it
// at up to `maxStepPoints` step points spread over the whole run and at
// `delayPoints` random delays.
CrashReport RunCrashCase(const CrashCase& c, int maxStepPoints, int delayPoints);

// Files of `folder` whose names a game would read (not hidden temporaries,
// not the transaction records in Quarvel/Transactions).
std::vector<std::string> VisibleFiles(const std::string& folder);

}  // namespace reliability

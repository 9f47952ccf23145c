// cfs3-layer, the command-line tool: the manager's catalogue work and every
// exported engine function, from a terminal or a script. The program's main()
// only hands its arguments and streams to Run(); tests call Run() directly.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

inline constexpr const char* kProgram = "cfs3-layer";

// Exit statuses.
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;  // the work failed or found a problem
inline constexpr int kUsage = 2;    // the command line is wrong

struct Console {
    std::ostream& out;
    std::ostream& err;
    // True when `err` is a terminal: long work then shows a progress line.
    bool terminal = false;
};

// Runs one command line (without the program name) and returns its exit status.
int Run(const std::vector<std::string>& args, Console& console);

}  // namespace cli

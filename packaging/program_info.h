// --help and --version for the window programs, answered on the terminal
// before any window (or display connection) exists, so that they work in
// scripts and for the manual pages generated at build time. The version is
// the project's, set once in the top-level CMakeLists.txt.
#pragma once

#include <cstdio>
#include <cstring>

#ifndef LAYER_VERSION
#error "LAYER_VERSION comes from the program_info target"
#endif

namespace program_info {

inline constexpr const char* kVersion = LAYER_VERSION;

// True when the first argument asked for help or the version and the answer
// was printed; the program then exits with status 0.
inline bool AnswerHelpOrVersion(int argc, char** argv, const char* program, const char* help) {
    if (argc < 2 || argv[1] == nullptr) return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", program, kVersion);
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(help, stdout);
        std::fputs("\nOptions:\n"
                   "  -h, --help     show this help and exit\n"
                   "      --version  show the version and exit\n",
                   stdout);
        return true;
    }
    return false;
}

}  // namespace program_info

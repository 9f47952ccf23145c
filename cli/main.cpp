// cfs3-layer: the program entry. Everything else lives in cli_core.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "command_line/cli.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    cli::Console console{std::cout, std::cerr, isatty(fileno(stderr)) != 0};
    const int status = cli::Run(args, console);
    std::cout.flush();
    return std::cout.good() ? status : cli::kFailure;
}

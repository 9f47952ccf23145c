// cfs3-layer: the program entry. Everything else lives in cli_core.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "command_line/cli.h"
#include "platform/file.h"
#include "platform/paths.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    layer::platform::PrepareHeapForOneCommand();
    std::vector<std::string> args;
#if defined(_WIN32)
    // The arguments as the user typed them, in UTF-8 (the engine's paths are
    // UTF-8 on Windows), not in the ANSI code page argv holds.
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) args.push_back(layer::platform::PathText(wide[i]));
        LocalFree(wide);
    } else {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    }
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
#endif
    cli::Console console{std::cout, std::cerr, isatty(fileno(stderr)) != 0};
    const int status = cli::Run(args, console);
    std::cout.flush();
    return std::cout.good() ? status : cli::kFailure;
}

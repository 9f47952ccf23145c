// Writes the demo game folder (default: demo-game) once: an existing folder
// is left as it is.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <filesystem>
#include <string>
#include <system_error>

#include "quarvel/demo_game.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("demo-game");
    std::error_code ec;
    if (fs::exists(folder, ec) && !fs::is_empty(folder, ec)) {
        std::printf("Demo game folder %s exists already; left as it is.\n", folder.string().c_str());
        return 0;
    }
    // The engine's work files go to a fresh folder of this run's own.
    std::random_device random;
    const fs::path work =
        fs::temp_directory_path(ec) / ("quarvel-demo-" + std::to_string(random()));
    if (fs::create_directory(work, ec)) {
#if defined(_WIN32)
        _putenv_s("TEMP", work.string().c_str());
#else
        setenv("TEMP", work.c_str(), 1);
#endif
    }
    std::string error;
    const bool written = quarvel::demo::WriteDemoGame(folder, &error);
    fs::remove_all(work, ec);
    if (!written) {
        std::fprintf(stderr, "Could not write the demo game folder %s: %s\n",
                     folder.string().c_str(), error.c_str());
        return 1;
    }
    std::printf("Wrote the demo game folder %s\n", folder.string().c_str());
    return 0;
}

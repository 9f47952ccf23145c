/*
 * Tries a list of locale names, on POSIX generating one in the temp folder if none can be set,
 * then formats a number to see whether the comma really appears. The locale is process-wide, so it
 * affects other threads too.
 */
#include "support/comma_locale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "support/environment.h"

namespace testing_support {
namespace fs = std::filesystem;

namespace {

bool SwitchToCommaLocale() {
#if defined(_WIN32)
    for (const char* name : {"German_Germany.1252", "de-DE", "deu"}) {
        if (std::setlocale(LC_ALL, name)) return true;
    }
    return false;
#else
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) return true;
    }
    const std::string folder = (fs::temp_directory_path() / "layertest-locales").string();
    fs::create_directories(folder);
    const std::string command =
        "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    // A failed localedef is accepted when the locale is there anyway, for instance from an earlier
    // run.
    if (std::system(command.c_str()) != 0 && !fs::exists(folder + "/de_DE.UTF-8")) return false;
    // setlocale looks in LOCPATH, so this must come first.
    testing_support::SetEnv("LOCPATH", folder.c_str());
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
#endif
}

}  // namespace

CommaLocale::CommaLocale() {
    if (SwitchToCommaLocale()) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%.1f", 2.5);
        active_ = std::string(buffer) == "2,5";
    }
}

CommaLocale::~CommaLocale() { std::setlocale(LC_ALL, "C"); }

}  // namespace testing_support

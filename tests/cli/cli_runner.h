// Runs cfs3-layer in-process on a fresh demo game folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "command_line/cli.h"
#include "quarvel/demo_game.h"
#include "support/game_folder.h"
#include "support/temp_dir.h"

namespace cli_test {

struct Ran {
    int status = -1;
    std::string out, err;
    // Error output is one line per error.
    int ErrorLines() const { return static_cast<int>(std::count(err.begin(), err.end(), '\n')); }
};

inline Ran RunCli(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    cli::Console console{out, err, false};
    Ran r;
    r.status = cli::Run(args, console);
    r.out = out.str();
    r.err = err.str();
    return r;
}

inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A demo game folder below a fresh temporary folder (TEMP points there too),
// without the stray copy of a layer file that the demo shows the checker: a
// clean game folder.
class DemoGame : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(quarvel::demo::WriteDemoGame(game_, &error)) << error;
        std::filesystem::remove(game_ / quarvel::demo::kStrayLayerFile);
    }
    // The command with --game-folder of the demo folder appended.
    Ran Run(std::vector<std::string> args) const {
        args.push_back("--game-folder");
        args.push_back(game_.string());
        return RunCli(args);
    }
    testing_support::GameFolder::Snapshot Files() const { return files_.Read(); }

    testing_support::TempDir dir_;
    std::filesystem::path game_ = dir_.path() / "game";
    testing_support::GameFolder files_{game_};
};

}  // namespace cli_test

// The command table of cfs3-layer: every command with its arguments, options
// and help text, and what one run of a command gets to work with.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line/cli.h"
#include "core/game_paths.h"
#include "layer/folder_reader.h"

namespace cli {

struct OptionSpec {
    std::string name;   // without the leading "--"
    std::string value;  // the value's name; empty for a switch
    std::string help;
};

struct ArgumentSpec {
    std::string name;  // as shown in the synopsis, such as GOB_FILE
    std::string help;
    bool optional = false;  // only the last arguments may be optional
    bool repeated = false;  // the last argument may be given several times
};

struct Invocation;

struct CommandSpec {
    std::string name;
    std::string group;    // heading in the command list
    std::string summary;  // one line
    std::vector<ArgumentSpec> arguments;
    std::vector<OptionSpec> options;  // besides --help
    std::string details;              // further paragraphs of --help
    std::function<int(Invocation&)> run;
};

// One run of a command: its arguments and options, already checked against
// its CommandSpec, and the console.
struct Invocation {
    Console& console;
    const CommandSpec& definition;
    std::vector<std::string> args;
    std::map<std::string, std::string> options;  // given options; "" for a switch

    bool Has(const std::string& option) const { return options.count(option) != 0; }
    std::optional<std::string> Value(const std::string& option) const;

    // One line on the error stream: "cfs3-layer: <text>".
    void Error(const std::string& text) const;
    // A usage error: one line naming the command and the way to its help; 2.
    int UsageError(const std::string& text) const;
};

// The commands that work on a game folder (status, list, install, ...).
std::vector<CommandSpec> GameFolderCommands();
// package add, list and remove (package_commands.cpp).
std::vector<CommandSpec> PackageCommands();
// One command per exported engine function.
std::vector<CommandSpec> EngineCommands();

// The game folder of --game-folder, else the current folder, where a change
// of ours left unfinished is completed or rolled back first; reported, and
// nothing returned, when it is no folder or that fails.
std::optional<quarvel::GamePaths> GameFolder(const Invocation& inv);

// A game folder for a command that only reads it (status, list, verify,
// history, export-geojson, every --dry-run): held for reading as long as it
// lives, without a write lock, and nothing on disk is created or changed --
// except that a change of ours left unfinished is completed or rolled back
// first where the folder can be written (and the command fails, reported,
// where it cannot), and the temporary files a killed writer of ours left
// beside the game files go where the folder lets them.
struct FolderToRead {
    quarvel::GamePaths paths;
    std::unique_ptr<layer::FolderReader> reader;
};
std::optional<FolderToRead> GameFolderToRead(const Invocation& inv);

// The option every game-folder command takes.
OptionSpec GameFolderOption();
OptionSpec JsonOption();

}  // namespace cli

// The commands on a game folder, one file per group, and the pieces they
// share (game_command_support.cpp). Inside the command line only.
#pragma once

#include <string>
#include <vector>

#include "command_line/catalogue_view.h"
#include "command_line/commands.h"
#include "command_line/output.h"
#include "core/game_paths.h"
#include "layer/transaction.h"

namespace cli {

// ------------------------------------------------------------ shared pieces

// One line on the game files since our last write.
std::string DriftLine(const layer::DriftReport& d);
// "TITLE" (ID), as messages name an entry.
std::string Title(const quarvel::SceneryEntry& e);
// "full" or "quick": the check that decided which entries are installed.
const char* CheckName(bool full);
// The files the engine changes for an entry, as messages name them.
std::vector<std::string> ChangedFiles(const quarvel::GamePaths& paths, const quarvel::SceneryEntry& e);
std::string Join(const std::vector<std::string>& parts, const char* separator);

// The options of status and list, and the view they ask for.
const std::vector<OptionSpec>& ViewOptionSpecs();
ViewOptions ViewFrom(const Invocation& inv);
// The entries that pass the filters, in the order of the window's lists.
std::vector<ViewEntry> Filtered(const Invocation& inv, const quarvel::GamePaths& paths);
void EntryJson(Json& j, const ViewEntry& v);

// ------------------------------------------------------------ the commands

int RunStatus(Invocation& inv);                        // status_commands.cpp
int RunList(Invocation& inv);
int RunInstallOrRemove(Invocation& inv, bool install);  // install_commands.cpp
int RunVerify(Invocation& inv);                        // check_commands.cpp
int RunFindGames(Invocation& inv);
int RunBackup(Invocation& inv);                        // backup_commands.cpp
int RunRestore(Invocation& inv);
int RunHistory(Invocation& inv);                       // history_commands.cpp
int RunUndo(Invocation& inv);

}  // namespace cli

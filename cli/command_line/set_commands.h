// The set command of cfs3-layer: addon sets saved, listed, shown, applied
// and removed (core/addon_sets.h).
#pragma once

#include <vector>

#include "command_line/commands.h"

namespace cli {

std::vector<CommandSpec> SetCommands();

}  // namespace cli

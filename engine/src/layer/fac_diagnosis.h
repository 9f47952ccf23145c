// The causes that stop an engine operation, found by looking at its files:
// a check a program may make before it calls (the call itself returns the
// reason it met, see exported.h), and the words for a write that failed.
#pragma once

#include <string>
#include <string_view>

#include "layer/status.h"

namespace layer {

// The engine lock not obtained in its time: the lock file and the cause.
Status EngineLockNotObtained();

// Looks, in this order, for the first cause that would stop an install or a
// removal of the record at `recordPath` in `gameFolder`: the engine lock not
// obtained in its time, the record missing, unreadable or malformed, the
// temporary folder unusable, then each game file the record touches (the tile
// library; the quick-combat list and the layer index when its switches are
// set) missing, unreadable, marked read-only, in a folder that cannot be
// written, or (the tile library) malformed. Ok when none is found. A look
// before the call: after it, the reason the call returned is the one to show
// (the files may have changed in between).
Status ExplainFacFailure(std::string_view gameFolder, std::string_view recordPath);

// The same checks for one game file that an operation rewrites. Without
// `checkFormat` a malformed tile library passes (restore puts back a whole one).
Status CheckRewritableFile(const std::string& path, bool checkFormat = true);

// Why writing or replacing `path` failed: the first cause CheckRewritableFile
// finds, else the system's own words for `error` (an errno value: "No space
// left on device"), else "the write failed".
Status ExplainWriteFailure(const std::string& path, int error);

// The temporary folder the engine's work files go to: Ok when it is a folder
// this user can write.
Status CheckTempFolder();

}  // namespace layer

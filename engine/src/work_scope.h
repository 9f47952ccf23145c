// Sets the work paths for one operation and clears the work files when the
// operation ends, on every path.
#pragma once

#include "workfiles.h"

namespace layer {

class WorkScope {
public:
    WorkScope() { SetWorkPaths(); }
    ~WorkScope() { ClearWorkFiles(); }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;
};

}  // namespace layer

// Sets the work paths for one operation and clears the work files when the
// operation ends, on every path. The paths are held as a copy: the library
// operations set the work paths again themselves, which must not pull the
// strings from under a caller's views.
#pragma once

#include "layer/workfiles.h"

namespace layer {

class WorkScope {
public:
    WorkScope() : paths_((SetWorkPaths(), Work())) {}
    ~WorkScope() { ClearWorkFiles(); }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;
    const WorkPaths& Paths() const { return paths_; }

private:
    WorkPaths paths_;
};

}  // namespace layer

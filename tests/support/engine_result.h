// An engine operation's result as the exported function that runs it gives
// it: 1 or 0 for a done-or-not operation, the number for a counting one. For
// tests that compare results with the integers the exports return.
#pragma once

#include "layer/status.h"

namespace testing_support {

inline int ResultOf(const layer::Status& s) { return s.ok() ? 1 : 0; }
inline int ResultOf(const layer::Counted& c) { return c.value; }

}  // namespace testing_support

// Rewriting a text game file line by line: every line read goes to a step
// that writes what stands in its place, and the new file replaces the old one
// only when every line was written and the steps agree.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace layer {

enum class Outcome {
    Replace,  // go on / the new file replaces the old one
    Keep,     // stop: the file stays as it is, and that is a success
    Fail,     // stop: the file stays as it is, and the result is 0
};

// 1 when the file was replaced or kept, 0 when it could not be read, written
// or replaced, or a step failed. `step` gets every line (without its line
// end) and the writer until it returns something other than Replace; `atEnd`
// decides when every line was stepped through.
int RewriteTextFile(std::string_view file,
                    const std::function<Outcome(const std::string&, platform::TextWriter&)>& step,
                    const std::function<Outcome(platform::TextWriter&)>& atEnd);

}  // namespace layer

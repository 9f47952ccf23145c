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

// The same rewrite of text held in memory: lines are cut as a file's lines
// are read (at LF, one CR before it dropped), and `text` becomes the new text
// when the outcome is Replace. Results as for a file.
int RewriteText(std::string& text,
                const std::function<Outcome(const std::string&, platform::TextWriter&)>& step,
                const std::function<Outcome(platform::TextWriter&)>& atEnd);

// Where a rewrite reads its lines and puts the new text: a file (replaced in
// one rewrite) or text held in memory (a transaction's plan).
class TextTarget {
public:
    static TextTarget File(std::string_view path) {
        TextTarget t;
        t.path_ = std::string(path);
        return t;
    }
    static TextTarget Memory(std::string& text) {
        TextTarget t;
        t.text_ = &text;
        return t;
    }
    int Rewrite(const std::function<Outcome(const std::string&, platform::TextWriter&)>& step,
                const std::function<Outcome(platform::TextWriter&)>& atEnd) const {
        return text_ ? RewriteText(*text_, step, atEnd) : RewriteTextFile(path_, step, atEnd);
    }

private:
    TextTarget() = default;
    std::string path_;
    std::string* text_ = nullptr;
};

}  // namespace layer

// Rewriting a text game file line by line: every line read goes to a step
// that writes what stands in its place, and the new file replaces the old one
// only when every line was written and the steps agree.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "layer/status.h"
#include "platform/file.h"

namespace layer {

enum class Outcome {
    Replace,  // go on / the new file replaces the old one
    Keep,     // stop: the file stays as it is, and that is a success
    Fail,     // stop: the file stays as it is, and the rewrite is refused
};

// Ok when the file was replaced or kept; else why not: it could not be read,
// written or replaced, or a step failed (then `refusal` is the reason given).
// `step` gets every line (without its line end) and the writer until it
// returns something other than Replace; `atEnd` decides when every line was
// stepped through.
Status RewriteTextFile(std::string_view file,
                       const std::function<Outcome(const std::string&, platform::TextWriter&)>& step,
                       const std::function<Outcome(platform::TextWriter&)>& atEnd,
                       const std::string& refusal = {});

// The same rewrite of text held in memory: lines are cut as a file's lines
// are read (at LF, one CR before it dropped), and `text` becomes the new text
// when the outcome is Replace. Results as for a file.
Status RewriteText(std::string& text,
                   const std::function<Outcome(const std::string&, platform::TextWriter&)>& step,
                   const std::function<Outcome(platform::TextWriter&)>& atEnd,
                   const std::string& refusal = {});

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
    Status Rewrite(const std::function<Outcome(const std::string&, platform::TextWriter&)>& step,
                   const std::function<Outcome(platform::TextWriter&)>& atEnd,
                   const std::string& refusal = {}) const {
        return text_ ? RewriteText(*text_, step, atEnd, refusal) : RewriteTextFile(path_, step, atEnd, refusal);
    }

private:
    TextTarget() = default;
    std::string path_;
    std::string* text_ = nullptr;
};

}  // namespace layer

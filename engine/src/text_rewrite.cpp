/*
 * Feeds input lines to the caller's step while the replacement is built in a separate writer, so a
 * return before the final commit gives up the new text and leaves the old file standing.
 */
#include "text_rewrite.h"

#include "platform/paths.h"

namespace layer {

int RewriteTextFile(std::string_view file,
                    const std::function<Outcome(const std::string&, platform::TextWriter&)>& step,
                    const std::function<Outcome(platform::TextWriter&)>& atEnd) {
    const platform::Path path = platform::ResolvePath(file);
    platform::InFile in(path);
    if (!in.IsOpen()) return 0;
    platform::AtomicWriter out;
    if (!out.Open(path)) return 0;
    platform::TextWriter text(out);
    std::string line;
    Outcome outcome = Outcome::Replace;
    bool stopped = false;
    while (in.ReadLine(line)) {
        outcome = step(line, text);
        if (outcome != Outcome::Replace) {
            stopped = true;
            break;
        }
        if (!out.Ok()) return 0;
    }
    // An empty file gets here without a single step call.
    if (!stopped) outcome = atEnd(text);
    if (outcome == Outcome::Fail) return 0;
    if (outcome == Outcome::Keep) return 1;  // nothing to change: the file stays as it is
    // Commit replaces the path this reader holds open, which some platforms refuse.
    in.Close();
    return out.Commit() ? 1 : 0;
}

}  // namespace layer

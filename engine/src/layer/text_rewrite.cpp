/*
 * Runs a caller's step over the lines of a text and lets the outcome decide whether the rewritten
 * text takes the old one's place. The file form writes through an atomic writer and commits at the
 * end; the memory form collects bytes in a sink and moves them over. In both, atEnd has the last
 * word only when no step stopped the loop.
 */
#include "layer/text_rewrite.h"

#include <cerrno>

#include "layer/fac_diagnosis.h"
#include "platform/paths.h"

namespace layer {

namespace {

Status Refused(const std::string& file, const std::string& refusal) {
    return Status::Error(ErrorCode::Invalid, file, refusal.empty() ? "the change was refused" : refusal);
}

}  // namespace

Status RewriteTextFile(std::string_view file,
                       const std::function<Outcome(const std::string&, platform::TextWriter&)>& step,
                       const std::function<Outcome(platform::TextWriter&)>& atEnd,
                       const std::string& refusal) {
    const platform::Path path = platform::ResolvePath(file);
    const std::string shown = path.string();
    platform::InFile in(path);
    if (!in.IsOpen()) return Status::Error(ErrorCode::Unreadable, shown, "cannot be opened");
    platform::AtomicWriter out;
    if (!out.Open(path)) return ExplainWriteFailure(shown, errno);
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
        if (!out.Ok()) return ExplainWriteFailure(shown, errno);
    }
    if (!stopped) outcome = atEnd(text);
    // A failed write is reported ahead of the refusal, since a step may fail just because its
    // writing did.
    if (outcome == Outcome::Fail) return out.Ok() ? Refused(shown, refusal) : ExplainWriteFailure(shown, errno);
    if (outcome == Outcome::Keep) return Status::Ok();  // nothing to change: the file stays as it is
    // Windows does not rename over an open file, so the input is closed before the commit.
    in.Close();
    if (!out.Commit()) return ExplainWriteFailure(shown, errno);
    return Status::Ok();
}

Status RewriteText(std::string& text,
                   const std::function<Outcome(const std::string&, platform::TextWriter&)>& step,
                   const std::function<Outcome(platform::TextWriter&)>& atEnd,
                   const std::string& refusal) {
    platform::MemorySink sink;
    platform::TextWriter writer(sink);
    std::string line;
    std::size_t pos = 0;
    Outcome outcome = Outcome::Replace;
    bool stopped = false;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const std::size_t end = lf == std::string::npos ? text.size() : lf;
        line.assign(text, pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "a\nb\n" gives two steps, as pos then equals the size; empty text goes straight to
        // atEnd.
        pos = lf == std::string::npos ? text.size() : lf + 1;
        outcome = step(line, writer);
        if (outcome != Outcome::Replace) {
            stopped = true;
            break;
        }
    }
    if (!stopped) outcome = atEnd(writer);
    if (outcome == Outcome::Fail) return Refused("", refusal);
    // The old text is still being read during the loop, so it is overwritten only here.
    if (outcome == Outcome::Replace) text = std::move(sink.bytes);
    return Status::Ok();
}

}  // namespace layer

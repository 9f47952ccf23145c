#include "layer/text_rewrite.h"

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
    if (!stopped) outcome = atEnd(text);
    if (outcome == Outcome::Fail) return 0;
    if (outcome == Outcome::Keep) return 1;  // nothing to change: the file stays as it is
    in.Close();
    return out.Commit() ? 1 : 0;
}

int RewriteText(std::string& text,
                const std::function<Outcome(const std::string&, platform::TextWriter&)>& step,
                const std::function<Outcome(platform::TextWriter&)>& atEnd) {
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
        pos = lf == std::string::npos ? text.size() : lf + 1;
        outcome = step(line, writer);
        if (outcome != Outcome::Replace) {
            stopped = true;
            break;
        }
    }
    if (!stopped) outcome = atEnd(writer);
    if (outcome == Outcome::Fail) return 0;
    if (outcome == Outcome::Replace) text = std::move(sink.bytes);
    return 1;
}

}  // namespace layer

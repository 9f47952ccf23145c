/*
 * Cuts an XML text into a flat list of tags in one forward scan, pairs start and end tags through
 * a stack, and answers line questions from a sorted list of line starts. Names, values and tag
 * texts are views into the caller's text, which must outlive the layout. Resplice builds the same
 * state after an edit by shifting the untouched tags and parsing just the inserted pieces. The
 * tags are fit for use once Parse or Resplice has succeeded, and the attribute lookup relies on
 * the syntax checked there.
 */
#include "layer/xml_layout.h"

#include <algorithm>

#include "platform/numbers.h"
#include "platform/paths.h"

namespace layer {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// A name is whatever lies between delimiters, so the bytes of UTF-8 letters pass too; the
// characters themselves are not checked against XML's naming rules.
bool IsNameChar(char c) {
    return !IsBlank(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\'';
}

// The part of `text` that `part` is of `was` (the same bytes elsewhere).
std::string_view Rebased(std::string_view part, std::string_view was, std::string_view text) {
    // Comments and the like have an empty name whose view may point nowhere, and subtracting its
    // pointer from that of another buffer would be undefined.
    if (part.empty()) return {};
    return text.substr(static_cast<std::size_t>(part.data() - was.data()), part.size());
}

}  // namespace

std::optional<std::string_view> XmlTag::Attribute(std::string_view attribute, bool anyCase) const {
    // After the name: blanks, name, blanks, '=', blanks, quoted value; Parse
    // has checked that the tag reads so.
    std::size_t i = 1 + name.size();
    // In a tag City with name="Rom" the scan starts at offset 5, the blank after the name. The key
    // runs from 6 to 9, the value starts at 12, the closing quote is at 15, and the view returned
    // covers the three bytes between.
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        const std::size_t nameStart = i;
        while (i < text.size() && IsNameChar(text[i])) ++i;
        const std::string_view key = text.substr(nameStart, i - nameStart);
        while (i < text.size() && IsBlank(text[i])) ++i;
        // This is also the usual way out when the attribute is absent: at the closing '>' or '/'
        // the key comes out empty.
        if (key.empty() || i >= text.size() || text[i] != '=') return std::nullopt;
        ++i;
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size()) return std::nullopt;
        // The value ends at the same kind of quote that opened it, so a double-quoted value may
        // hold apostrophes.
        const char quote = text[i++];
        const std::size_t close = text.find(quote, i);
        if (close == std::string_view::npos) return std::nullopt;
        // The first match wins if a tag repeats an attribute, since Parse does not refuse repeats.
        if (anyCase ? platform::EqualsNoCase(key, attribute) : key == attribute)
            return text.substr(i, close - i);
        i = close + 1;
    }
    return std::nullopt;
}

Status XmlLayout::Parse(std::string_view text) {
    text_ = text;
    tags_.clear();
    lineStarts_.assign(1, 0);
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1))
        lineStarts_.push_back(lf + 1);
    // Indices into tags_ of the elements still open, innermost last. Indices stay right when the
    // vector grows, where pointers would not.
    std::vector<std::size_t> open;
    auto fail = [&](std::size_t at, const std::string& why) {
        return Status::Error(ErrorCode::Malformed, std::string(),
                             platform::FormatC("line %d: ", LineOf(at)) + why);
    };
    std::size_t pos = 0;
    // The text between tags is passed over unchecked, so a lone '>' there does no harm.
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        XmlTag tag;
        tag.begin = pos;
        std::size_t end = std::string_view::npos;
        auto closeAfter = [&](std::string_view opener, std::string_view closer) {
            // The search begins after the opener so that its own characters cannot serve as the
            // closer: the dashes that open a comment do not also end it. A missing closer stays
            // npos instead of wrapping round when the length is added.
            const std::size_t c = text.find(closer, pos + opener.size());
            return c == std::string_view::npos ? c : c + closer.size();
        };
        // The longer openers are tested first. The general "<!" case would take a comment or CDATA
        // section too and end it at its first '>'.
        if (text.substr(pos, 4) == "<!--") {
            end = closeAfter("<!--", "-->");
        } else if (text.substr(pos, 9) == "<![CDATA[") {
            end = closeAfter("<![CDATA[", "]]>");
        } else if (text.substr(pos, 2) == "<?") {
            end = closeAfter("<?", "?>");
        } else if (text.substr(pos, 2) == "<!") {
            end = closeAfter("<!", ">");
            // Declarations inside the brackets have '>' of their own, so the first '>' would not
            // be the end of the document type.
            if (end != std::string_view::npos &&
                text.substr(pos, end - pos).find('[') != std::string_view::npos)
                return fail(pos, "a document type with its own declarations is not read");
        } else {
            // An element tag: its name, then attributes with quoted values.
            const bool closing = text.substr(pos, 2) == "</";
            std::size_t i = pos + (closing ? 2 : 1);
            const std::size_t nameStart = i;
            while (i < text.size() && IsNameChar(text[i])) ++i;
            tag.name = text.substr(nameStart, i - nameStart);
            if (tag.name.empty()) return fail(pos, "a '<' that opens no tag");
            // Each round takes one attribute or ends the tag. Blanks between attributes are
            // optional here, and an end tag may hold nothing but blanks after its name.
            for (;;) {
                while (i < text.size() && IsBlank(text[i])) ++i;
                if (i >= text.size()) return fail(pos, "the tag <" + std::string(tag.name) + "> is not closed");
                if (text[i] == '>') {
                    end = i + 1;
                    tag.kind = closing ? XmlTag::Kind::End : XmlTag::Kind::Start;
                    break;
                }
                if (!closing && text.substr(i, 2) == "/>") {
                    end = i + 2;
                    tag.kind = XmlTag::Kind::Empty;
                    break;
                }
                if (closing) return fail(pos, "the end tag </" + std::string(tag.name) + "> holds more than its name");
                const std::size_t keyStart = i;
                while (i < text.size() && IsNameChar(text[i])) ++i;
                // A '/' without '>' after it, a quote or a '<' lands here; without this return the
                // loop would not move on.
                if (i == keyStart) return fail(i, "a tag holds a stray character");
                while (i < text.size() && IsBlank(text[i])) ++i;
                if (i >= text.size() || text[i] != '=') return fail(i, "an attribute without '='");
                ++i;
                while (i < text.size() && IsBlank(text[i])) ++i;
                if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
                    return fail(i, "an attribute value without quotes");
                const std::size_t close = text.find(text[i], i + 1);
                if (close == std::string_view::npos) return fail(i, "an attribute value is not closed");
                // XML forbids '<' in a value. The check also catches a forgotten quote whose value
                // would otherwise run on into a later tag.
                if (text.substr(i, close - i).find('<') != std::string_view::npos)
                    return fail(i, "an attribute value holds '<'");
                i = close + 1;
            }
        }
        // Only the four special forms can arrive here without an end; the element branch has set
        // one or returned.
        if (end == std::string_view::npos) return fail(pos, "a comment, instruction or section is not closed");
        tag.end = end;
        tag.text = text.substr(pos, end - pos);
        const std::size_t index = tags_.size();
        if (tag.kind == XmlTag::Kind::Start) {
            open.push_back(index);
        } else if (tag.kind == XmlTag::Kind::End) {
            if (open.empty())
                return fail(pos, "</" + std::string(tag.name) + "> closes no open element");
            // The reference is used up before push_back below, which may move the vector's
            // storage.
            XmlTag& start = tags_[open.back()];
            if (start.name != tag.name)
                return fail(pos, "</" + std::string(tag.name) + "> closes <" + std::string(start.name) +
                                     "> opened at line " + std::to_string(LineOf(start.begin)));
            // Both partners learn each other's index. For a, b, end of b, end of a, the pairs are
            // 1 with 2 and 0 with 3.
            start.match = index;
            tag.match = open.back();
            open.pop_back();
        }
        tags_.push_back(tag);
        // Going on after the tag keeps a '<' inside a comment or CDATA section from being read as
        // a tag.
        pos = end;
    }
    if (!open.empty())
        return fail(tags_[open.back()].begin,
                    "<" + std::string(tags_[open.back()].name) + "> is never closed");
    return Status::Ok();
}

// Walks the old tags and the splices side by side, so both must be in text order. `before` has to
// be another layout than this one, because tags_ is emptied while the old tags are still being
// read.
bool XmlLayout::Resplice(const XmlLayout& before, const std::vector<XmlSplice>& splices,
                         std::string_view text) {
    const std::vector<XmlTag>& old = before.tags_;
    text_ = text;
    tags_.clear();
    tags_.reserve(old.size() + 8);
    std::vector<std::size_t> newIndex(old.size(), 0);
    std::vector<bool> kept(old.size(), false);
    std::size_t t = 0;          // the next tag of `before`
    // If bytes 10 to 30 give way to 5 bytes, delta becomes 5 - 20 = -15, and a tag that began at
    // 40 now begins at 25.
    std::ptrdiff_t delta = 0;   // where a byte of `before` after the last splice now lies, less where it lay
    auto keep = [&](std::size_t upto) {  // the tags of `before` ending at or before `upto`
        for (; t < old.size() && old[t].end <= upto; ++t) {
            XmlTag tag = old[t];
            tag.begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tag.begin) + delta);
            tag.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(tag.end) + delta);
            tag.text = text.substr(tag.begin, tag.end - tag.begin);
            tag.name = Rebased(old[t].name, old[t].text, tag.text);
            newIndex[t] = tags_.size();
            kept[t] = true;
            tags_.push_back(tag);
        }
    };
    std::size_t last = 0;
    for (const XmlSplice& s : splices) {
        // Splices may touch, one beginning where the last ended, but may not overlap or run past
        // the text.
        if (s.begin < last || s.end < s.begin || s.end > before.text_.size()) return false;
        keep(s.begin);
        if (t < old.size() && old[t].begin < s.begin) return false;  // a tag across the splice's start
        const std::size_t first = t;
        while (t < old.size() && old[t].end <= s.end) ++t;
        if (t < old.size() && old[t].begin < s.end) return false;    // a tag across its end
        // A partner outside the removed range would be left without its match.
        for (std::size_t k = first; k < t; ++k)                       // whole elements taken out
            if ((old[k].kind == XmlTag::Kind::Start || old[k].kind == XmlTag::Kind::End) &&
                (old[k].match < first || old[k].match >= t))
                return false;
        XmlLayout put;
        if (!put.Parse(s.text)) return false;  // whole elements put in
        // The place in the new text counts the earlier splices alone; this one's change of length
        // is added to delta after its tags are placed.
        const std::size_t at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(s.begin) + delta);
        const std::size_t base = tags_.size();
        for (XmlTag tag : put.tags_) {
            // The name is still a view into the splice's text, so the tag's old text is needed to
            // find where the name lies within it.
            const XmlTag alone = tag;
            tag.begin += at;
            tag.end += at;
            tag.text = text.substr(tag.begin, tag.end - tag.begin);
            tag.name = Rebased(alone.name, alone.text, tag.text);
            // The piece was parsed with indices from 0. With 7 tags already placed, a pair 0 and 2
            // becomes 7 and 9.
            if (tag.kind == XmlTag::Kind::Start || tag.kind == XmlTag::Kind::End) tag.match += base;
            tags_.push_back(tag);
        }
        delta += static_cast<std::ptrdiff_t>(s.text.size()) - static_cast<std::ptrdiff_t>(s.end - s.begin);
        last = s.end;
    }
    keep(before.text_.size());
    // Each old tag must have been kept or taken out, and the lengths must add up: 100 old bytes
    // with a delta of -15 need a text of 85. The bytes themselves are not compared.
    if (t != old.size() ||
        static_cast<std::ptrdiff_t>(before.text_.size()) + delta != static_cast<std::ptrdiff_t>(text.size()))
        return false;
    // The kept elements keep their partners, now at their new places.
    for (std::size_t k = 0; k < old.size(); ++k)
        if (kept[k] && (old[k].kind == XmlTag::Kind::Start || old[k].kind == XmlTag::Kind::End))
            tags_[newIndex[k]].match = newIndex[old[k].match];
    // Line starts are found afresh with one search for line feeds over the whole new text.
    lineStarts_.assign(1, 0);
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1))
        lineStarts_.push_back(lf + 1);
    return true;
}

int XmlLayout::LineOf(std::size_t offset) const {
    // The line breaks before `offset` are the line starts after 0 that lie at
    // or before it.
    if (lineStarts_.empty()) return 1;
    return static_cast<int>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) -
                            lineStarts_.begin());
}

std::size_t XmlLayout::LineStart(std::size_t offset) const {
    // The search starts one byte before `offset`, so a line feed at `offset` counts as the end of
    // its own line. At offset 0 there is no byte before, and the result is forced to 0.
    const std::size_t lf = text_.rfind('\n', offset == 0 ? 0 : offset - 1);
    return lf == std::string_view::npos || offset == 0 ? 0 : lf + 1;
}

std::size_t XmlLayout::LineEndAfterBreak(std::size_t offset) const {
    const std::size_t lf = text_.find('\n', offset);
    return lf == std::string_view::npos ? text_.size() : lf + 1;
}

bool XmlLayout::AloneOnLines(std::size_t begin, std::size_t end) const {
    for (std::size_t i = LineStart(begin); i < begin; ++i)
        if (text_[i] != ' ' && text_[i] != '\t') return false;
    // Carriage returns pass as blank here, so an element before a CRLF line end still stands
    // alone.
    for (std::size_t i = end; i < text_.size() && text_[i] != '\n'; ++i)
        if (!IsBlank(text_[i])) return false;
    return true;
}

}  // namespace layer

#include "layer/xml_layout.h"

#include <algorithm>

#include "platform/numbers.h"
#include "platform/paths.h"

namespace layer {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsNameChar(char c) {
    return !IsBlank(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\'';
}

}  // namespace

std::optional<std::string_view> XmlTag::Attribute(std::string_view attribute, bool anyCase) const {
    // After the name: blanks, name, blanks, '=', blanks, quoted value; Parse
    // has checked that the tag reads so.
    std::size_t i = 1 + name.size();
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        const std::size_t nameStart = i;
        while (i < text.size() && IsNameChar(text[i])) ++i;
        const std::string_view key = text.substr(nameStart, i - nameStart);
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (key.empty() || i >= text.size() || text[i] != '=') return std::nullopt;
        ++i;
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size()) return std::nullopt;
        const char quote = text[i++];
        const std::size_t close = text.find(quote, i);
        if (close == std::string_view::npos) return std::nullopt;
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
    std::vector<std::size_t> open;
    auto fail = [&](std::size_t at, const std::string& why) {
        return Status::Error(ErrorCode::Malformed, std::string(),
                             platform::FormatC("line %d: ", LineOf(at)) + why);
    };
    std::size_t pos = 0;
    while ((pos = text.find('<', pos)) != std::string_view::npos) {
        XmlTag tag;
        tag.begin = pos;
        std::size_t end = std::string_view::npos;
        auto closeAfter = [&](std::string_view opener, std::string_view closer) {
            const std::size_t c = text.find(closer, pos + opener.size());
            return c == std::string_view::npos ? c : c + closer.size();
        };
        if (text.substr(pos, 4) == "<!--") {
            end = closeAfter("<!--", "-->");
        } else if (text.substr(pos, 9) == "<![CDATA[") {
            end = closeAfter("<![CDATA[", "]]>");
        } else if (text.substr(pos, 2) == "<?") {
            end = closeAfter("<?", "?>");
        } else if (text.substr(pos, 2) == "<!") {
            end = closeAfter("<!", ">");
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
                if (i == keyStart) return fail(i, "a tag holds a stray character");
                while (i < text.size() && IsBlank(text[i])) ++i;
                if (i >= text.size() || text[i] != '=') return fail(i, "an attribute without '='");
                ++i;
                while (i < text.size() && IsBlank(text[i])) ++i;
                if (i >= text.size() || (text[i] != '"' && text[i] != '\''))
                    return fail(i, "an attribute value without quotes");
                const std::size_t close = text.find(text[i], i + 1);
                if (close == std::string_view::npos) return fail(i, "an attribute value is not closed");
                if (text.substr(i, close - i).find('<') != std::string_view::npos)
                    return fail(i, "an attribute value holds '<'");
                i = close + 1;
            }
        }
        if (end == std::string_view::npos) return fail(pos, "a comment, instruction or section is not closed");
        tag.end = end;
        tag.text = text.substr(pos, end - pos);
        const std::size_t index = tags_.size();
        if (tag.kind == XmlTag::Kind::Start) {
            open.push_back(index);
        } else if (tag.kind == XmlTag::Kind::End) {
            if (open.empty())
                return fail(pos, "</" + std::string(tag.name) + "> closes no open element");
            XmlTag& start = tags_[open.back()];
            if (start.name != tag.name)
                return fail(pos, "</" + std::string(tag.name) + "> closes <" + std::string(start.name) +
                                     "> opened at line " + std::to_string(LineOf(start.begin)));
            start.match = index;
            tag.match = open.back();
            open.pop_back();
        }
        tags_.push_back(tag);
        pos = end;
    }
    if (!open.empty())
        return fail(tags_[open.back()].begin,
                    "<" + std::string(tags_[open.back()].name) + "> is never closed");
    return Status::Ok();
}

int XmlLayout::LineOf(std::size_t offset) const {
    // The line breaks before `offset` are the line starts after 0 that lie at
    // or before it.
    if (lineStarts_.empty()) return 1;
    return static_cast<int>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) -
                            lineStarts_.begin());
}

std::size_t XmlLayout::LineStart(std::size_t offset) const {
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
    for (std::size_t i = end; i < text_.size() && text_[i] != '\n'; ++i)
        if (!IsBlank(text_[i])) return false;
    return true;
}

}  // namespace layer

// A small XML tokenizer for the game's XML lists: it cuts a document into
// tags and the bytes between them, keeping every byte's offset, so that an
// edit can add or drop whole elements and leave every other byte as it was.
// It checks what an edit relies on: tags that close, end tags that match
// their start tags, quoted attribute values. It does not expand entities or
// read a DTD (a DOCTYPE with an internal subset is refused).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layer/status.h"

namespace layer {

struct XmlTag {
    enum class Kind { Start, End, Empty, Other };  // Other: comment, PI, CDATA, DOCTYPE
    Kind kind = Kind::Other;
    std::size_t begin = 0, end = 0;  // the tag's bytes [begin, end), from '<' to '>'
    std::string_view name;           // element name (Start, End, Empty)
    std::size_t match = 0;           // Start: index of its End tag; End: of its Start tag
    std::string_view text;           // the tag's own bytes
    // The raw (still escaped) value of attribute `attribute`; nothing when
    // the tag has no such attribute. `anyCase` ignores the letter case of the
    // attribute's name.
    std::optional<std::string_view> Attribute(std::string_view attribute, bool anyCase = false) const;
    // The element's bytes: a Start tag's run to the end of its End tag.
    std::size_t ElementEnd(const std::vector<XmlTag>& tags) const {
        return kind == Kind::Start ? tags[match].end : end;
    }
};

// Bytes [begin, end) of a document that give way to `text`.
struct XmlSplice {
    std::size_t begin = 0, end = 0;
    std::string_view text;
};

// The tags of a document, in order. Parse fails with the line of the fault
// ("line 12: </Country> closes <City> opened at line 10").
class XmlLayout {
public:
    Status Parse(std::string_view text);
    // The layout of `text`, which is `before`'s text with `splices` (in
    // order, apart) made, as Parse would give it, without reading the text
    // outside them again: each splice must take out whole elements and put
    // in whole elements, which are parsed on their own. False (this layout
    // then undefined) where a splice does not; Parse the text then.
    bool Resplice(const XmlLayout& before, const std::vector<XmlSplice>& splices, std::string_view text);
    const std::vector<XmlTag>& Tags() const { return tags_; }
    std::string_view Text() const { return text_; }
    // Line number (from 1) of a byte offset: a binary search of the line
    // starts Parse records.
    int LineOf(std::size_t offset) const;
    // The start of the line holding `offset`, and the end of that line after
    // its line end.
    std::size_t LineStart(std::size_t offset) const;
    std::size_t LineEndAfterBreak(std::size_t offset) const;
    // True when only blanks lie between the start of the line and `begin`
    // and between `end` and the line's end: [begin, end) stands alone on its
    // line(s).
    bool AloneOnLines(std::size_t begin, std::size_t end) const;

private:
    std::string_view text_;
    std::vector<XmlTag> tags_;
    std::vector<std::size_t> lineStarts_;  // the offset of each line's first byte, from 0
};

}  // namespace layer

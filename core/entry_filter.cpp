/*
 * Compares, searches and trims Latin-1 text byte by byte, and builds the entry filter and the
 * title order on that. Both go through CompareFolded, so searching and sorting agree on which
 * letters are equal. The filter trims its text once, when it is built; the entry's fields are
 * searched as they stand.
 */
#include "core/entry_filter.h"

#include <algorithm>

namespace quarvel {

namespace {

int FoldedChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // A Latin-1 capital stands 32 below its small letter, so 0xC9 (É) becomes 0xE9. 0xD7 is the
    // multiplication sign in the middle of that range and keeps its value.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    // This value is larger than any byte, which is why the function returns int; µ sorts after
    // every other character.
    if (c == 0xB5) return 0x3BC;
    return c;
}

bool IsBlank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0;
}

}  // namespace

int CompareFolded(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = FoldedChar(static_cast<unsigned char>(a[i]));
        const int y = FoldedChar(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool HoldsFolded(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > text.size()) return false;
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at)
        if (CompareFolded(text.substr(at, needle.size()), needle) == 0) return true;
    return false;
}

std::string TrimmedBlanks(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && IsBlank(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

bool EntryFilter::Keeps(const SceneryEntry& e) const {
    if (needle_.empty()) return true;
    for (const std::string* field : {&e.title, &e.id, &e.country, &e.town, &e.name, &e.facility})
        if (HoldsFolded(*field, needle_)) return true;
    return false;
}

bool TitleBefore(const SceneryEntry& a, const SceneryEntry& b) {
    const int folded = CompareFolded(a.title, b.title);
    if (folded != 0) return folded < 0;
    // Titles that differ only in letter case still get a fixed order, by their bytes: "ABC" comes
    // before "abc".
    return a.title < b.title;
}

}  // namespace quarvel

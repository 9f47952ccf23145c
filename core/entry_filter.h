// The one filter and the one order of catalogue entries, for every front end:
// Quarvel's "Find:" box (Qt and native) and cfs3-layer's list and status.
// Letter case is set aside the way the catalogue's Latin-1 text spells it.
#pragma once

#include <string>
#include <string_view>

#include "core/catalogue.h"

namespace quarvel {

// -1, 0 or 1 as `a` sorts before, with, or after `b`, letter case aside:
// A-Z and À-Þ (but ×) as their lower case, µ as the Greek mu.
int CompareFolded(std::string_view a, std::string_view b);

// True when `needle` occurs in `text`, letter case aside; an empty needle
// occurs everywhere.
bool HoldsFolded(std::string_view text, std::string_view needle);

// The text as typed, without the blanks around it.
std::string TrimmedBlanks(std::string_view text);

// What "Find:" and `cfs3-layer list TEXT` keep: the entries whose title, ID,
// country, town, name or facility holds the text (blanks around it aside),
// letter case aside. An empty text keeps every entry.
// The "Find:" field's grey hint and tool tip, in both front ends.
inline constexpr const char* kFilterHint = "Title, ID, country, town...";
inline constexpr const char* kFilterToolTip =
    "Show only the entries whose title, ID, country, town, name or facility holds this text "
    "(letter case aside)";

class EntryFilter {
public:
    EntryFilter() = default;
    explicit EntryFilter(std::string_view text) : needle_(TrimmedBlanks(text)) {}
    bool KeepsAll() const { return needle_.empty(); }
    bool Keeps(const SceneryEntry& e) const;

private:
    std::string needle_;
};

// The order of the lists: titles letter case aside, then exactly; equal
// titles keep the order they came in (sort stably).
bool TitleBefore(const SceneryEntry& a, const SceneryEntry& b);

}  // namespace quarvel

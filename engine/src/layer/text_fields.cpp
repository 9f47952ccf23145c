/*
 * Cuts single values out of one line of text by scanning forward from its start. The Get functions
 * return copies, so a result outlives the line it came from, and a value not found comes back
 * empty.
 */
#include "layer/text_fields.h"

namespace layer {

// In "a, b" field 1 is empty, because comma and blank each count, and field 2 is "b". A zero byte
// ends a field too.
std::string GetField(std::string_view line, int n) {
    std::size_t i = 0;
    int passed = 0;
    while (passed < n) {
        if (i >= line.size()) return {};
        if (line[i] == ',' || line[i] == ' ') ++passed;
        ++i;
    }
    std::size_t end = i;
    while (end < line.size() && line[end] != ',' && line[end] != ' ' && line[end] != '\r' &&
           line[end] != '\n' && line[end] != '\0')
        ++end;
    return std::string(line.substr(i, end - i));
}

std::string GetQuoted(std::string_view line) {
    std::size_t open = line.find('"');
    if (open == std::string_view::npos) return {};
    std::string_view rest = line.substr(open + 1);
    return std::string(rest.substr(0, rest.find('"')));
}

std::string GetAttrValue(std::string_view line, int n) {
    std::size_t i = 0;
    for (int passed = 0; passed < n; ++i) {
        if (i >= line.size()) return {};
        if (line[i] == '=') ++passed;
    }
    // With '=' as the last character, i is now size + 1, where substr would throw; the check below
    // returns first.
    ++i;  // the opening quote, unseen
    if (i >= line.size()) return {};
    std::string_view rest = line.substr(i);
    return std::string(rest.substr(0, rest.find('"')));
}

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
    std::size_t start = 0;
    while (start < line.size() && static_cast<signed char>(line[start]) <= 32) ++start;
    if (line.size() - start < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        // Setting bit 0x20 folds 'A' to 'a', but also '[' to '{'.
        if ((line[start + k] | 0x20) != (prefix[k] | 0x20)) return false;
    }
    return true;
}

void StripEol(std::string& line) {
    std::size_t cut = line.find_first_of("\r\n");
    if (cut != std::string::npos) line.resize(cut);
}

}  // namespace layer

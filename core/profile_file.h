// Catalogue files are INI text read with the profile-file rules of the
// window platform: section and key names match without regard to case, the
// first occurrence of a section or of a key counts, a value is the text after
// the first "=" without surrounding blanks and without one pair of enclosing
// single or double quotes, cut to 1023 characters.
//
// A file is parsed once into a ProfileFile; every lookup then runs in memory,
// names compared without regard to case as they are, with no folded copy.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

inline constexpr std::size_t kMaxProfileValue = 1023;

class ProfileFile {
public:
    ProfileFile() = default;

    // Reads and parses a file. A file that cannot be read gives an empty
    // ProfileFile (every lookup returns its default) and false.
    bool Load(const std::filesystem::path& path);
    // Parses INI text held in memory (LF or CR LF line ends; a UTF-8
    // byte-order mark at the start is passed over).
    void Parse(std::string_view text);

    // The value of `key` in `section`, or `fallback` when either is missing.
    std::string Get(std::string_view section, std::string_view key,
                    std::string_view fallback) const;

    // The sections in file order, the first of each name; the names as
    // written (without surrounding blanks).
    std::size_t SectionCount() const { return sections_.size(); }
    std::string_view SectionName(std::size_t section) const { return View(sections_[section].name); }
    // As Get for the section of that name.
    std::string GetIn(std::size_t section, std::string_view key, std::string_view fallback) const;

private:
    // A piece of text_, as offsets: the object may be copied or moved.
    struct Span {
        std::size_t begin = 0, size = 0;
    };
    struct Key {
        Span name, value;
    };
    struct Section {
        Span name;
        std::size_t firstKey = 0, keyCount = 0;  // its keys in keys_, in file order
    };
    std::string_view View(Span span) const { return std::string_view(text_).substr(span.begin, span.size); }
    Span SpanOf(std::string_view piece) const {
        return {static_cast<std::size_t>(piece.data() - text_.data()), piece.size()};
    }
    void ParseText();
    const Section* FindSection(std::string_view name) const;
    void AddSlot(std::size_t section);  // enters sections_[section] in slots_

    std::string text_;  // the whole file; names and values are pieces of it
    std::vector<Section> sections_;  // the first occurrence of each section, in file order
    std::vector<Key> keys_;
    // An open-addressing table over sections_ by name without regard to case:
    // index plus one, 0 for an empty slot; its size is a power of two.
    std::vector<std::uint32_t> slots_;
};

// ASCII upper-casing, as names are compared on the game's file system.
std::string FoldUpper(std::string_view text);

}  // namespace quarvel

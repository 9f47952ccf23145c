// Catalogue files are INI text read with the profile-file rules of the
// window platform: section and key names match without regard to case, the
// first occurrence of a section or of a key counts, a value is the text after
// the first "=" without surrounding blanks and without one pair of enclosing
// single or double quotes, cut to 1023 characters.
//
// A file is parsed once into a ProfileFile; every lookup then runs in memory,
// names compared without regard to case as they are, with no folded copy.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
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

private:
    // ASCII letters of either case hash and compare alike.
    struct NoCaseHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const;
    };
    struct NoCaseEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using Keys = std::unordered_map<std::string, std::string, NoCaseHash, NoCaseEqual>;  // key -> value
    std::unordered_map<std::string, Keys, NoCaseHash, NoCaseEqual> sections_;          // name -> keys
};

// ASCII upper-casing, as names are compared on the game's file system.
std::string FoldUpper(std::string_view text);

}  // namespace quarvel

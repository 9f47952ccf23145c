/*
 * Builds tile libraries and gob files in memory as byte strings. Numbers are encoded low byte
 * first and joined into a 24-byte header and 32-byte directory entries, which go in front of the
 * data. Both file builders work out their offsets from those two sizes, so a change to either
 * record must reach them too.
 */
#include "support/library_builder.h"

namespace testing_support {

std::string U32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string Header(std::uint32_t entryCount, std::uint32_t dataEnd) {
    // The explicit length 8 keeps the zero after the seven characters; without it the header would
    // be 23 bytes.
    return std::string("BSGIAB3\0", 8) + U32(100) + U32(entryCount) + U32(dataEnd) + U32(2560);
}

std::string Entry(std::uint32_t offset, std::uint32_t size, const std::string& name,
                  std::uint32_t size2) {
    std::string n = name;
    // Cuts a longer name to 20 bytes and fills a shorter one with zeros.
    n.resize(20, '\0');
    return U32(offset) + U32(size) + U32(size2) + n;
}

std::string GobFile(const std::string& name, const std::string& data) {
    auto size = static_cast<std::uint32_t>(data.size());
    return Header(1, 64 + size) + Entry(64, size, name) + std::string(8, '\0') + data;
}

std::string Library(const std::vector<GobSpec>& gobs) {
    std::uint32_t dirEnd = 24 + 32 * static_cast<std::uint32_t>(gobs.size());
    std::string directory, data;
    std::uint32_t pos = dirEnd;
    for (const GobSpec& g : gobs) {
        // Rounds up to a multiple of 32: one gob gives dirEnd 56 and start 64, so eight zeros go
        // before its data.
        std::uint32_t start = (pos + 31) & ~31u;
        data.append(start - pos, '\0');
        directory += Entry(start, static_cast<std::uint32_t>(g.data.size()), g.name);
        data += g.data;
        pos = start + static_cast<std::uint32_t>(g.data.size());
    }
    return Header(static_cast<std::uint32_t>(gobs.size()), pos) + directory + data;
}

std::string Pattern(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed * 13 + 1) & 0xFF);
    return s;
}

}  // namespace testing_support

namespace testing_support {
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // When one string is the beginning of the other, i stops at the shorter length and that side
    // is reported as "end".
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    auto byte = [](const std::string& s, std::size_t k) {
        return k < s.size() ? std::to_string(static_cast<unsigned char>(s[k])) : std::string("end");
    };
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << "; first difference at "
           << i << ": " << byte(actual, i) << " against " << byte(expected, i);
}
}  // namespace testing_support

// Builds tile libraries and gob files byte by byte, independently of the
// engine's writers, so tests state their data plainly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct GobSpec {
    std::string name;
    std::string data;
};

// A gob file: header, one entry at offset 64, eight zero bytes, the data.
std::string GobFile(const std::string& name, const std::string& data);

// A library laid out as the engine lays it: directory in the given order,
// each gob at the next multiple of 32, zero padding between gobs.
std::string Library(const std::vector<GobSpec>& gobs);

// Raw pieces for malformed inputs.
std::string U32(std::uint32_t v);
std::string Header(std::uint32_t entryCount, std::uint32_t dataEnd);
std::string Entry(std::uint32_t offset, std::uint32_t size, const std::string& name,
                  std::uint32_t size2);
inline std::string Entry(std::uint32_t offset, std::uint32_t size, const std::string& name) {
    return Entry(offset, size, name, size);
}

// `n` bytes with a recognisable pattern derived from `seed`.
std::string Pattern(std::size_t n, int seed);

}  // namespace testing_support

#include <gtest/gtest.h>

namespace testing_support {
// Compares two byte strings without printing them whole: on a difference it
// names the sizes and the first differing offset.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);
}  // namespace testing_support

#define EXPECT_BYTES_EQ(actual, expected) \
    EXPECT_TRUE(::testing_support::SameBytes((actual), (expected)))

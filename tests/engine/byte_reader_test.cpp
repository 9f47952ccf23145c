#include "platform/byte_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace layer::platform {
namespace {

// The same reads over a file and over the same bytes in memory: the values
// are little-endian, and a short read names what was read, where, and how
// many bytes were wanted and there; the first failure stays.
TEST(ByteReader, ReadsAndFailsAlikeOverAFileAndOverMemory) {
    const std::string bytes("\x34\x12\x78\x56\x34\x12\xfe\xff\xff\xff" "abc" "\x05", 14);
    testing_support::TempDir dir;
    dir.Write("bytes.bin", bytes);
    InFile file(dir.path() / "bytes.bin");
    InFile memory;
    ASSERT_TRUE(memory.OpenBytes(bytes));
    for (InFile* in : {&file, &memory}) {
        SCOPED_TRACE(in == &file ? "file" : "memory");
        ByteReader r(*in);
        std::uint16_t u16 = 0;
        std::uint32_t u32 = 0;
        std::int32_t i32 = 0;
        std::string text;
        ASSERT_TRUE(r.U16(u16, "a u16") && r.U32(u32, "a u32") && r.I32(i32, "an i32") && r.Text(text, 3, "a name"));
        EXPECT_EQ(u16, 0x1234);
        EXPECT_EQ(u32, 0x12345678u);
        EXPECT_EQ(i32, -2);
        EXPECT_EQ(text, "abc");
        EXPECT_EQ(r.Offset(), 13u);
        EXPECT_FALSE(r.U16(u16, "the ID length of a facility record"));
        EXPECT_EQ(r.Failure(), "the ID length of a facility record at offset 13: 2 bytes wanted, 1 there");
        EXPECT_FALSE(r.Skip(0, "anything after it"));
        EXPECT_EQ(r.Failure(), "the ID length of a facility record at offset 13: 2 bytes wanted, 1 there");
        ByteReader past(*in);
        EXPECT_FALSE(past.Seek(15, "a tile's data"));
        EXPECT_EQ(past.Failure(), "a tile's data at offset 15: the file holds 14 bytes");
        ByteReader skip(*in);
        ASSERT_TRUE(skip.Seek(10, "a name"));
        EXPECT_FALSE(skip.Skip(5, "a record's tail"));
        EXPECT_EQ(skip.Failure(), "a record's tail at offset 10: 5 bytes wanted, 4 there");
    }
}

}  // namespace
}  // namespace layer::platform

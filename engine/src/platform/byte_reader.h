// Typed little-endian reads over a file or bytes in memory (one InFile, as
// opened by Open or OpenBytes): every binary format the engine reads is
// parsed through this one interface, whatever holds its bytes. Each read
// names what it reads; a short read fails with that name and the offset
// ("the name length of a facility record at offset 1234: 2 bytes wanted, 1
// there"). After the first failure every read fails, and Failure() keeps
// the first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace layer::platform {

class ByteReader {
public:
    // Reads `in` from its current position.
    explicit ByteReader(InFile& in);

    std::uint64_t Offset() const { return offset_; }
    std::uint64_t Size() const { return in_.Size(); }
    // Bytes from the current offset to the end.
    std::uint64_t Left() const { return offset_ < in_.Size() ? in_.Size() - offset_ : 0; }

    bool Seek(std::uint64_t offset, std::string_view what);
    bool U16(std::uint16_t& value, std::string_view what);
    bool U32(std::uint32_t& value, std::string_view what);
    bool I32(std::int32_t& value, std::string_view what);
    bool Bytes(void* out, std::size_t size, std::string_view what);
    // `size` bytes as text (any bytes, zeros too).
    bool Text(std::string& out, std::size_t size, std::string_view what);
    bool Skip(std::uint64_t size, std::string_view what);

    bool Ok() const { return failure_.empty(); }
    // The first failed read: what, where, how many bytes were wanted and there.
    const std::string& Failure() const { return failure_; }

private:
    bool Fail(std::string_view what, std::uint64_t wanted, std::uint64_t there);
    InFile& in_;
    std::uint64_t offset_ = 0;
    std::string failure_;
};

}  // namespace layer::platform

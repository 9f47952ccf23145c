/*
 * Reads numbers, text and raw bytes in sequence from an InFile and turns the first failure into a
 * message that sticks. The number reads are built on Bytes, which checks the length and moves
 * offset_ on. offset_ mirrors the file's own position, so nothing else should move the InFile
 * between reads.
 */
#include "platform/byte_reader.h"

#include "platform/byte_order.h"
#include "platform/numbers.h"

namespace layer::platform {

ByteReader::ByteReader(InFile& in) : in_(in), offset_(in.IsOpen() ? in.Tell() : 0) {}

bool ByteReader::Fail(std::string_view what, std::uint64_t wanted, std::uint64_t there) {
    if (failure_.empty())
        failure_ = std::string(what) +
                   FormatC(" at offset %llu: %llu bytes wanted, %llu there", static_cast<unsigned long long>(offset_),
                           static_cast<unsigned long long>(wanted), static_cast<unsigned long long>(there));
    return false;
}

bool ByteReader::Seek(std::uint64_t offset, std::string_view what) {
    if (!Ok()) return false;
    // Seeking to the very end is allowed; the next read of a byte then fails as a short one.
    if (offset > in_.Size() || !in_.Seek(offset)) {
        failure_ = std::string(what) + FormatC(" at offset %llu: the file holds %llu bytes",
                                               static_cast<unsigned long long>(offset),
                                               static_cast<unsigned long long>(in_.Size()));
        return false;
    }
    offset_ = offset;
    return true;
}

bool ByteReader::Bytes(void* out, std::size_t size, std::string_view what) {
    if (!Ok()) return false;
    const std::size_t got = in_.Read(out, size);
    // offset_ is left where the read began, so the message names the start of the item and not the
    // place where the bytes ran out.
    if (got != size) return Fail(what, size, got);
    offset_ += size;
    return true;
}

bool ByteReader::U16(std::uint16_t& value, std::string_view what) {
    unsigned char b[2];
    if (!Bytes(b, sizeof b, what)) return false;
    value = LoadU16LE(b);
    return true;
}

bool ByteReader::U32(std::uint32_t& value, std::string_view what) {
    unsigned char b[4];
    if (!Bytes(b, sizeof b, what)) return false;
    value = LoadU32LE(b);
    return true;
}

bool ByteReader::I32(std::int32_t& value, std::string_view what) {
    std::uint32_t u = 0;
    if (!U32(u, what)) return false;
    // The same 32 bits are taken as signed: 0xFFFFFFFF becomes -1.
    value = static_cast<std::int32_t>(u);
    return true;
}

bool ByteReader::Text(std::string& out, std::size_t size, std::string_view what) {
    out.resize(size);
    return size == 0 || Bytes(out.data(), size, what);
}

bool ByteReader::Skip(std::uint64_t size, std::string_view what) {
    if (!Ok()) return false;
    // Checking against Left() first also keeps offset_ + size below from passing the end or
    // overflowing.
    if (size > Left()) return Fail(what, size, Left());
    // A few bytes are read past, as the reads around them go; more, sought past.
    unsigned char scratch[64];
    if (size <= sizeof scratch) return Bytes(scratch, static_cast<std::size_t>(size), what);
    return Seek(offset_ + size, what);
}

}  // namespace layer::platform

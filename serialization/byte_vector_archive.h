// The archive over a byte vector in memory: settings blocks, stream-file record payloads and
// every other byte block the newer classes exchange.
//
// Encoding: numbers little-endian (floating point as IEEE 754 bits); bool one byte, 1 or 0;
// a string is a uint32 length and exactly that many bytes (embedded NULs kept); raw bytes
// carry no length. Writes always append at the end of the vector, whatever the read cursor.
// A read that would pass the end of the vector fails the archive with code 7 and
// "Tried to serialize outside block", leaving cursor and target unchanged (read_string has
// then consumed its length field and leaves its target empty). Reading never changes the
// vector.
#pragma once

#include "foundation/archive/archive.h"
#include "serialization/byte_vector.h"

#include <cstdint>
#include <limits>
#include <string>

namespace Vexlo {

class ByteVectorArchive final : public IArchive {
public:
    // The vector is not owned and must outlive the archive; the cursor starts at 0.
    explicit ByteVectorArchive(ByteVector& bytes) : bytes_(&bytes) {}

    IArchive& write_string(const std::string& value) override;
    IArchive& write_bool(bool value) override;
    IArchive& write_double(double value) override;
    IArchive& write_float(float value) override;
    IArchive& write_int64(int64_t value) override;
    IArchive& write_uint64(uint64_t value) override;
    IArchive& write_int32(int32_t value) override;
    IArchive& write_uint32(uint32_t value) override;
    IArchive& write_int16(int16_t value) override;
    IArchive& write_uint16(uint16_t value) override;
    IArchive& write_int8(int8_t value) override;
    IArchive& write_uint8(uint8_t value) override;
    void write_bytes(const void* data, int32_t count) override;

    IArchive& read_string(std::string& value) override;
    IArchive& read_bool(bool& value) override;
    IArchive& read_double(double& value) override;
    IArchive& read_float(float& value) override;
    IArchive& read_int64(int64_t& value) override;
    IArchive& read_uint64(uint64_t& value) override;
    IArchive& read_int32(int32_t& value) override;
    IArchive& read_uint32(uint32_t& value) override;
    IArchive& read_int16(int16_t& value) override;
    IArchive& read_uint16(uint16_t& value) override;
    IArchive& read_int8(int8_t& value) override;
    IArchive& read_uint8(uint8_t& value) override;
    // A negative count fails like a read past the end.
    void read_bytes(void* data, int32_t count) override;

    // Offset of the next byte to read.
    uint32_t cursor() const { return cursor_; }
    // Bytes after the cursor.
    uint64_t bytes_left() const override { return cursor_ < bytes_->size() ? bytes_->size() - cursor_ : 0; }
    bool numbers_are_raw_bytes() const override { return true; }

private:
    template <typename T> IArchive& write_value(T value);
    template <typename T> IArchive& read_value(T& value);
    // Fails unless count bytes remain after the cursor. Inline: every field read passes here.
    void require(uint64_t count)
    {
        // The cursor is 32 bits wide: a block beyond 4 GiB is read only up to there.
        const uint64_t end = uint64_t{cursor_} + count;
        if (end > bytes_->size() || end > std::numeric_limits<uint32_t>::max()) [[unlikely]] {
            fail_outside_block();
        }
    }
    [[noreturn]] void fail_outside_block();

    ByteVector* bytes_;
    uint32_t cursor_ = 0;
};

// Replaces the object's content with what the vector holds; an empty vector leaves the object
// untouched. Returns true; bad content arrives as IArchiveException.
bool load_from_bytes(ISerializable& object, const ByteVector& bytes);

// Replaces the vector's content (keeping its storage) with the object, written as its newest
// version; reserves hint bytes first when the capacity is smaller (a hint above 0x7FFFFFFF
// throws std::length_error). Returns true.
bool store_to_bytes(ByteVector& bytes, const ISerializable& object, uint32_t hint);

} // namespace Vexlo

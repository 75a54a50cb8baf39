/*
 * Serializes values to and from a byte vector that the caller owns. The typed methods pass through
 * two templates: write_value appends the raw bytes of a value, and read_value checks the range,
 * copies and advances the cursor. Strings and raw blocks add their own length handling on top. The
 * two free functions at the end run a whole object through a temporary archive.
 */
#include "serialization/byte_vector_archive.h"

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Vexlo {

// Values are copied as they lie in memory, so the stored format is right only on a machine that
// meets these conditions.
static_assert(std::endian::native == std::endian::little, "archives store the machine's little-endian bytes");
static_assert(sizeof(float) == 4 && sizeof(double) == 8 && std::numeric_limits<double>::is_iec559);

template <typename T>
IArchive& ByteVectorArchive::write_value(T value)
{
    // Grown by the vector's own doubling; the bytes copied straight in (no range insert).
    const size_t at = bytes_->size();
    bytes_->resize(at + sizeof value);
    // The address is taken after the resize, which may have moved the storage.
    std::memcpy(bytes_->data() + at, &value, sizeof value);
    return *this;
}

template <typename T>
IArchive& ByteVectorArchive::read_value(T& value)
{
    // Checked before anything is copied, so a failed read leaves the value and the cursor as they
    // were.
    require(sizeof value);
    std::memcpy(&value, bytes_->data() + cursor_, sizeof value);
    cursor_ += static_cast<uint32_t>(sizeof value);
    return *this;
}

void ByteVectorArchive::fail_outside_block()
{
    fail(7, "Tried to serialize outside block");
}

IArchive& ByteVectorArchive::write_string(const std::string& value)
{
    // append_bytes takes a signed 32-bit count. Testing before the length is written keeps a
    // refused string from leaving a lone length field behind. The text "abc" takes 7 bytes: 3, 0,
    // 0, 0 and the three characters.
    if (value.size() > std::numeric_limits<int32_t>::max()) {
        throw std::length_error("ByteVectorArchive: string too long");
    }
    write_value(static_cast<uint32_t>(value.size()));
    append_bytes(*bytes_, value.data(), static_cast<int32_t>(value.size()));
    return *this;
}

// Written as uint8_t so that the field is one byte whatever the size of bool.
IArchive& ByteVectorArchive::write_bool(bool value) { return write_value<uint8_t>(value ? 1 : 0); }
IArchive& ByteVectorArchive::write_double(double value) { return write_value(value); }
IArchive& ByteVectorArchive::write_float(float value) { return write_value(value); }
IArchive& ByteVectorArchive::write_int64(int64_t value) { return write_value(value); }
IArchive& ByteVectorArchive::write_uint64(uint64_t value) { return write_value(value); }
IArchive& ByteVectorArchive::write_int32(int32_t value) { return write_value(value); }
IArchive& ByteVectorArchive::write_uint32(uint32_t value) { return write_value(value); }
IArchive& ByteVectorArchive::write_int16(int16_t value) { return write_value(value); }
IArchive& ByteVectorArchive::write_uint16(uint16_t value) { return write_value(value); }
IArchive& ByteVectorArchive::write_int8(int8_t value) { return write_value(value); }
IArchive& ByteVectorArchive::write_uint8(uint8_t value) { return write_value(value); }

void ByteVectorArchive::write_bytes(const void* data, int32_t count)
{
    append_bytes(*bytes_, data, count);
}

IArchive& ByteVectorArchive::read_string(std::string& value)
{
    value.clear();
    uint32_t length = 0;
    read_value(length);
    if (length == 0) {
        return *this;
    }
    // A damaged length fails here, before the string allocates memory for it.
    require(length);
    value.assign(reinterpret_cast<const char*>(bytes_->data()) + cursor_, length);
    cursor_ += length;
    return *this;
}

IArchive& ByteVectorArchive::read_bool(bool& value)
{
    // The byte is stored as it is; a bool object only holds 0 or 1, so any other byte is
    // kept as true, which is what every reader of a bool field expects.
    uint8_t byte = 0;
    read_value(byte);
    value = byte != 0;
    return *this;
}

IArchive& ByteVectorArchive::read_double(double& value) { return read_value(value); }
IArchive& ByteVectorArchive::read_float(float& value) { return read_value(value); }
IArchive& ByteVectorArchive::read_int64(int64_t& value) { return read_value(value); }
IArchive& ByteVectorArchive::read_uint64(uint64_t& value) { return read_value(value); }
IArchive& ByteVectorArchive::read_int32(int32_t& value) { return read_value(value); }
IArchive& ByteVectorArchive::read_uint32(uint32_t& value) { return read_value(value); }
IArchive& ByteVectorArchive::read_int16(int16_t& value) { return read_value(value); }
IArchive& ByteVectorArchive::read_uint16(uint16_t& value) { return read_value(value); }
IArchive& ByteVectorArchive::read_int8(int8_t& value) { return read_value(value); }
IArchive& ByteVectorArchive::read_uint8(uint8_t& value) { return read_value(value); }

void ByteVectorArchive::read_bytes(void* data, int32_t count)
{
    // Must come before the cast: -1 would become the largest 64-bit number, and with the cursor at
    // 4 the sum in require would wrap to 3 and pass.
    if (count < 0) {
        fail(7, "Tried to serialize outside block");
    }
    require(static_cast<uint64_t>(count));
    // Nothing is copied for a count of 0, so data may then be null.
    if (count == 0) {
        return;
    }
    std::memcpy(data, bytes_->data() + cursor_, static_cast<size_t>(count));
    cursor_ += static_cast<uint32_t>(count);
}

bool load_from_bytes(ISerializable& object, const ByteVector& bytes)
{
    if (bytes.empty()) {
        return true;
    }
    // Reading never changes the vector, so the archive may look at a constant one.
    ByteVectorArchive archive(const_cast<ByteVector&>(bytes));
    // Reading starts at offset 0; bytes that remain after the object are not reported.
    object.serialize_from(archive);
    return true;
}

bool store_to_bytes(ByteVector& bytes, const ISerializable& object, uint32_t hint)
{
    // Tested before the clear, so a refused hint leaves the old content in place.
    if (hint > 0x7FFFFFFFu) {
        throw std::length_error("store_to_bytes: capacity hint too large");
    }
    // The archive only appends, so old bytes would otherwise stay in front of the object. If
    // serialize_to throws, the vector keeps what was written up to then.
    bytes.clear();
    if (bytes.capacity() < hint) {
        bytes.reserve(hint);
    }
    ByteVectorArchive archive(bytes);
    object.serialize_to(archive, 0);
    return true;
}

} // namespace Vexlo

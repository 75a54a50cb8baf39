// Small utilities on the byte vectors that the archives, the stream files and the database
// blocks pass around. Offsets and counts are in bytes; positions outside the vector are
// answered with 0 or -1 as each function says, never with an access outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vexlo {

using ByteVector = std::vector<uint8_t>;

// Appends count bytes at the end of the vector. A null pointer or a count of 0 appends
// nothing; a negative count is a caller error (std::length_error).
void append_bytes(ByteVector& bytes, const void* data, int32_t count);

// Address of the first byte, null for an empty vector.
uint8_t* byte_data(ByteVector& bytes);
const uint8_t* byte_data(const ByteVector& bytes);

// A vector holding a copy of count bytes (empty for a null pointer or a count of 0).
ByteVector make_bytes(const void* data, size_t count);

// Removes everything from position on; returns the number of bytes removed (0 when the
// position is not inside the vector).
size_t erase_tail(ByteVector& bytes, size_t position);

// Removes count bytes at offset and returns count; removes nothing and returns 0 when the
// range passes the end.
size_t erase_bytes(ByteVector& bytes, size_t offset, size_t count);

// Appends count bytes of other starting at offset. Nothing happens when other is empty or
// count is 0; a slice that does not lie inside other throws std::out_of_range.
void append_slice(ByteVector& bytes, const ByteVector& other, size_t offset, size_t count);

// True when both vectors hold the same bytes.
bool equal_bytes(const ByteVector& bytes, const ByteVector& other);

// Offset of the first byte at or after position that equals value (find_byte) or occurs in
// set (find_any); -1 when there is none or the position is not inside the vector.
int64_t find_byte(const ByteVector& bytes, uint8_t value, size_t position);
int64_t find_any(const ByteVector& bytes, const ByteVector& set, size_t position);

} // namespace Vexlo

/*
 * Appends, cuts, copies and searches plain byte vectors for the archive code. Ranges are checked
 * before an iterator is formed from them. A bad range yields 0 or -1 where bytes are removed or
 * searched, but an exception where they are appended.
 */
#include "serialization/byte_vector.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Vexlo {

// The data must not point into the vector itself, since a vector cannot insert a range of its own
// elements; append_slice covers that case.
void append_bytes(ByteVector& bytes, const void* data, int32_t count)
{
    if (count < 0) {
        throw std::length_error("append_bytes: negative count");
    }
    if (data == nullptr || count == 0) {
        return;
    }
    const auto* first = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), first, first + count);
}

uint8_t* byte_data(ByteVector& bytes)
{
    // data() of an empty vector need not be null, so the null is given explicitly.
    return bytes.empty() ? nullptr : bytes.data();
}

const uint8_t* byte_data(const ByteVector& bytes)
{
    return bytes.empty() ? nullptr : bytes.data();
}

ByteVector make_bytes(const void* data, size_t count)
{
    if (data == nullptr || count == 0) {
        return {};
    }
    const auto* first = static_cast<const uint8_t*>(data);
    return ByteVector(first, first + count);
}

size_t erase_tail(ByteVector& bytes, size_t position)
{
    if (position >= bytes.size()) {
        return 0;
    }
    const size_t removed = bytes.size() - position;
    bytes.resize(position);
    return removed;
}

size_t erase_bytes(ByteVector& bytes, size_t offset, size_t count)
{
    // Subtracting instead of adding offset and count avoids overflow. With 10 bytes and offset 4,
    // a count of 7 exceeds the 6 that remain and nothing is removed.
    if (offset > bytes.size() || count > bytes.size() - offset) {
        return 0;
    }
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    bytes.erase(first, first + static_cast<std::ptrdiff_t>(count));
    return count;
}

void append_slice(ByteVector& bytes, const ByteVector& other, size_t offset, size_t count)
{
    if (other.empty() || count == 0) {
        return;
    }
    if (offset > other.size() || count > other.size() - offset) {
        throw std::out_of_range("append_slice: slice outside the source vector");
    }
    // other may be bytes itself: copy the slice before the vector can reallocate.
    const ByteVector slice(other.begin() + static_cast<std::ptrdiff_t>(offset),
                           other.begin() + static_cast<std::ptrdiff_t>(offset + count));
    bytes.insert(bytes.end(), slice.begin(), slice.end());
}

bool equal_bytes(const ByteVector& bytes, const ByteVector& other)
{
    return bytes == other;
}

int64_t find_byte(const ByteVector& bytes, uint8_t value, size_t position)
{
    if (position >= bytes.size()) {
        return -1;
    }
    const auto it = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(position), bytes.end(), value);
    return it == bytes.end() ? -1 : static_cast<int64_t>(it - bytes.begin());
}

int64_t find_any(const ByteVector& bytes, const ByteVector& set, size_t position)
{
    if (position >= bytes.size()) {
        return -1;
    }
    // One flag per byte value lets a single pass over the vector do, however large the set is. An
    // empty set matches nothing.
    bool member[256] = {};
    for (const uint8_t b : set) {
        member[b] = true;
    }
    for (size_t i = position; i < bytes.size(); ++i) {
        if (member[bytes[i]]) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

} // namespace Vexlo

/*
 * Converts 128-bit identifiers to and from hexadecimal text and 32-bit integers by shifting the
 * two 64-bit halves.
 */
#include "geo2/grids/id128.h"

#include "foundation/data/hex_error.h"

namespace Vexlo::geo2 {

id128 id128_from_hex(const std::string& text)
{
    id128 value;
    for (const char c : text) {
        uint64_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint64_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint64_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint64_t>(c - 'A' + 10);
        } else {
            throw hex_error();
        }
        // The top four bits of the low half carry over here, before the next line shifts them out.
        value.high = (value.high << 4) | (value.low >> 60);
        value.low = (value.low << 4) | digit;
    }
    return value;
}

std::string id128_to_hex(const id128& id)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        // Digit i counts from the right end of each half: i = 0 fills text[15] and text[31].
        text[static_cast<size_t>(15 - i)] = digits[(id.high >> (4 * i)) & 0xF];
        text[static_cast<size_t>(31 - i)] = digits[(id.low >> (4 * i)) & 0xF];
    }
    return text;
}

id128 id128_from_int(int32_t value)
{
    // -1 becomes sixteen f digits below a zero high half, and id128_low gives -1 back.
    return id128{static_cast<uint64_t>(static_cast<int64_t>(value)), 0};
}

int32_t id128_low(const id128& id)
{
    return static_cast<int32_t>(static_cast<uint32_t>(id.low & 0xFFFFFFFFu));
}

} // namespace Vexlo::geo2

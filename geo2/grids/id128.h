// 128-bit model identifiers. Model lists name a model by a small integer or by a 128-bit value
// written as hexadecimal text (in a WKT parameter, for instance); both meet in this type.
#pragma once

#include <cstdint>
#include <string>

namespace Vexlo::geo2 {

// Four 32-bit words as two 64-bit halves; `low` holds the least significant word first.
struct id128 {
    uint64_t low = 0;
    uint64_t high = 0;

    bool operator==(const id128&) const = default;
};

// Hexadecimal digits (0-9, A-F, a-f), most significant first; every digit shifts the value left
// by four bits, so only the last 32 digits count and an empty text gives 0. Any other character
// (a sign, a blank, the x of a "0x" prefix, a byte above 127) throws Vexlo::hex_error.
id128 id128_from_hex(const std::string& text);
// 32 lower-case digits: the high half, then the low half, each padded with zeros.
std::string id128_to_hex(const id128& id);
// The integer sign-extended into the low half; the high half is 0.
id128 id128_from_int(int32_t value);
// The least significant 32-bit word.
int32_t id128_low(const id128& id);

} // namespace Vexlo::geo2

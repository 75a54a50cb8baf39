// Guards shared by the record readers and writers: stored counts tested against the bytes an
// archive still holds before anything is allocated for them, and conversions of real values
// to the integer fields of the stored layouts that are defined for every input.
#pragma once

#include "foundation/archive/archive.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Vexlo::Spd2 {

// The count as a size, when count items of item_bytes stored bytes each can still be read
// from the archive. A negative count, a product that overflows, or more bytes than the
// archive holds (an archive that cannot tell allows up to 0x7FFFFFFF bytes, the largest
// block one read takes) fail the archive with code 7 and the record's tag.
size_t CheckedCount(IArchive& archive, int64_t count, uint64_t item_bytes, const std::string& tag);
// The same with a constant tag, made a string only when the archive fails: records read by the
// million pass their tag for every one.
size_t CheckedCount(IArchive& archive, int64_t count, uint64_t item_bytes, const char* tag);

// The number of type T stored at byte offset at of a block of little-endian numbers (a run
// of fixed fields taken from an archive in one read).
template <class T>
T StoredNumber(const uint8_t* bytes, size_t at)
{
    static_assert(std::endian::native == std::endian::little, "stored numbers are little-endian");
    T value;
    std::memcpy(&value, bytes + at, sizeof value);
    return value;
}

// Real to integer, truncating toward zero (Trunc) or rounding half away from zero (Round):
// values beyond the target's range give its nearest end, NaN gives 0.
int16_t TruncToInt16(double value);
int32_t TruncToInt32(double value);
int16_t RoundToInt16(double value);
int32_t RoundToInt32(double value);

// floor(v + 0.5) for v >= 0, ceil(v - 0.5) otherwise, as a double (NaN stays NaN).
double RoundHalfAway(double value);

// The longest head of text of at most max_bytes bytes that does not end inside a UTF-8
// sequence: a cut that would split a character's bytes moves back to its lead byte. Bytes
// that are not UTF-8 (more than three continuation bytes in a row) are cut at max_bytes.
std::string CutUtf8(const std::string& text, size_t max_bytes);

} // namespace Vexlo::Spd2

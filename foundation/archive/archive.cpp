/*
 * Turns lengths, counts and strings into prefixed fields and back through the typed and raw calls
 * of IArchive. Each prefix starts narrow and escapes to a wider integer through an all-ones value,
 * which its reader tests in the same order. The string writers put a length first and then the
 * bytes in bounded pieces, and read_mfc_string takes both kinds of field back. Nothing is kept
 * between calls except the archive's own position.
 */
#include "foundation/archive/archive.h"

#include "foundation/base/format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace Vexlo {

// The text is built once here, so what() only hands out a pointer, which stays valid as long as
// the exception and its text do.
IArchiveException::IArchiveException(int32_t code_, const std::string& message)
    : code(code_), text(format_string("Vexlo archive exception: %s - code: \"%d\"", message.c_str(), code_))
{
}

void IArchive::fail(int32_t code, const std::string& message)
{
    throw IArchiveException(code, message);
}

void write_mfc_length(IArchive& archive, uint32_t length)
{
    // 0xFF is the escape, so 254 is the last one-byte length: 255 goes out as 0xFF and the uint16
    // 255.
    if (length <= 254) {
        archive.write_uint8(static_cast<uint8_t>(length));
    } else if (length <= 0xFFFD) {
        archive.write_uint8(0xFF).write_uint16(static_cast<uint16_t>(length));
    } else {
        archive.write_uint8(0xFF).write_uint16(0xFFFF).write_uint32(length);
    }
}

uint32_t read_mfc_length(IArchive& archive)
{
    // Starts at zero, so an archive whose read leaves the value alone yields length 0, not an
    // indeterminate one.
    uint8_t byte_length = 0;
    archive.read_uint8(byte_length);
    if (byte_length != 0xFF) {
        return byte_length;
    }
    uint16_t word_length = 0;
    archive.read_uint16(word_length);
    if (word_length != 0xFFFF) {
        return word_length;
    }
    uint32_t length = 0;
    archive.read_uint32(length);
    return length;
}

void write_mfc_count(IArchive& archive, uint32_t count)
{
    // A count has no one-byte form, so the two prefixes are not interchangeable: 5 is a uint16
    // here but a uint8 as a length.
    if (count <= 0xFFFE) {
        archive.write_uint16(static_cast<uint16_t>(count));
    } else {
        archive.write_uint16(0xFFFF).write_uint32(count);
    }
}

uint32_t read_mfc_count(IArchive& archive)
{
    uint16_t short_count = 0;
    archive.read_uint16(short_count);
    if (short_count != 0xFFFF) {
        return short_count;
    }
    uint32_t count = 0;
    archive.read_uint32(count);
    return count;
}

namespace {

// Raw bytes go through the int32 count of write_bytes/read_bytes in pieces of this size.
constexpr uint32_t piece_size = 64 * 1024;

void write_raw(IArchive& archive, const char* data, size_t count)
{
    // A count of 0 makes no call; 150000 bytes go out as 65536, 65536 and 18928.
    while (count > 0) {
        const size_t piece = std::min<size_t>(count, piece_size);
        archive.write_bytes(data, static_cast<int32_t>(piece));
        data += piece;
        count -= piece;
    }
}

} // namespace

void write_mfc_string(IArchive& archive, const std::string& value)
{
    // Tested before anything is written, because the cast below would drop the high bits and the
    // prefix would no longer match the bytes.
    if (value.size() > UINT32_MAX) {
        throw std::length_error("write_mfc_string: string longer than 4 GiB");
    }
    write_mfc_length(archive, static_cast<uint32_t>(value.size()));
    write_raw(archive, value.data(), value.size());
}

void read_mfc_string(IArchive& archive, std::string& value)
{
    value.clear();
    uint32_t remaining = read_mfc_length(archive);
    bool cut = false; // a NUL was met: the rest of the field is consumed but not kept
    std::vector<char> piece(std::min(remaining, piece_size));
    while (remaining > 0) {
        const uint32_t count = std::min(remaining, piece_size);
        // Zero-filled, so bytes an archive does not deliver read as the end of the string.
        std::memset(piece.data(), 0, count);
        archive.read_bytes(piece.data(), static_cast<int32_t>(count));
        remaining -= count;
        if (!cut) {
            const void* nul = std::memchr(piece.data(), 0, count);
            // For the bytes "ab", NUL, "cd" this keeps 2; without a NUL the whole piece is
            // appended and the next one is searched.
            const size_t keep = nul ? static_cast<size_t>(static_cast<const char*>(nul) - piece.data()) : count;
            value.append(piece.data(), keep);
            cut = nul != nullptr;
        }
    }
}

void write_mfc_fixed_string(IArchive& archive, const std::string& value, uint32_t width)
{
    write_mfc_length(archive, width);
    const size_t taken = std::min<size_t>(value.size(), width);
    write_raw(archive, value.data(), taken);
    static const std::array<char, 256> zeros{};
    // With width 600 and a value of 3 bytes, 597 zeros follow, as 256, 256 and 85.
    size_t padding = width - taken;
    while (padding > 0) {
        const size_t piece = std::min(padding, zeros.size());
        archive.write_bytes(zeros.data(), static_cast<int32_t>(piece));
        padding -= piece;
    }
}

} // namespace Vexlo

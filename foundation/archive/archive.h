// The typed binary archive of the newer classes and the interface of objects that travel
// through it. An archive carries no type tags: a reader calls the reads in exactly the order
// and with exactly the types the writer used, so the order of a class's serialize_to calls is
// that class's byte format.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

namespace Vexlo {

// Thrown by IArchive::fail. Code 7 is the archives' own code (reading past the end of a block,
// an unknown version); a few record readers pass 0 with their tag.
class IArchiveException : public std::exception {
public:
    IArchiveException(int32_t code, const std::string& message);
    ~IArchiveException() override = default;
    const char* what() const noexcept override { return text.c_str(); }

    int32_t code;
    std::string text; // "Vexlo archive exception: <message> - code: \"<code>\""
};

// Archives are plain local objects of their implementation class and are never deleted
// through this interface; the destructor is protected so that cannot happen by mistake.
class IArchive {
public:
    virtual IArchive& write_string(const std::string& value) = 0;
    virtual IArchive& write_bool(bool value) = 0;
    virtual IArchive& write_double(double value) = 0;
    virtual IArchive& write_float(float value) = 0;
    virtual IArchive& write_int64(int64_t value) = 0;
    virtual IArchive& write_uint64(uint64_t value) = 0;
    virtual IArchive& write_int32(int32_t value) = 0;
    virtual IArchive& write_uint32(uint32_t value) = 0;
    virtual IArchive& write_int16(int16_t value) = 0;
    virtual IArchive& write_uint16(uint16_t value) = 0;
    virtual IArchive& write_int8(int8_t value) = 0;
    virtual IArchive& write_uint8(uint8_t value) = 0;
    // Raw bytes; no length travels with them.
    virtual void write_bytes(const void* data, int32_t count) = 0;

    virtual IArchive& read_string(std::string& value) = 0;
    virtual IArchive& read_bool(bool& value) = 0;
    virtual IArchive& read_double(double& value) = 0;
    virtual IArchive& read_float(float& value) = 0;
    virtual IArchive& read_int64(int64_t& value) = 0;
    virtual IArchive& read_uint64(uint64_t& value) = 0;
    virtual IArchive& read_int32(int32_t& value) = 0;
    virtual IArchive& read_uint32(uint32_t& value) = 0;
    virtual IArchive& read_int16(int16_t& value) = 0;
    virtual IArchive& read_uint16(uint16_t& value) = 0;
    virtual IArchive& read_int8(int8_t& value) = 0;
    virtual IArchive& read_uint8(uint8_t& value) = 0;
    // Reads exactly what write_bytes wrote; the caller knows the count.
    virtual void read_bytes(void* data, int32_t count) = 0;

    // Throws IArchiveException(code, message); leaves the archive as it is.
    [[noreturn]] virtual void fail(int32_t code, const std::string& message);

    // Bytes that reads can still take, so that a reader can test a stored count before it
    // allocates for it; UINT64_MAX when the archive cannot tell (the default).
    virtual uint64_t bytes_left() const { return UINT64_MAX; }

    // True when every typed write of a number appends exactly the value's little-endian bytes,
    // as write_bytes of them would, and every typed read takes them back as read_bytes of them
    // would: a writer may then hand a whole column of numbers over in one write_bytes call
    // (write_column below), and a reader take a run of fixed fields in one read_bytes. False
    // (the default) keeps the typed writes and reads.
    virtual bool numbers_are_raw_bytes() const { return false; }

protected:
    IArchive() = default;
    IArchive(const IArchive&) = default;
    IArchive& operator=(const IArchive&) = default;
    ~IArchive() = default;
};

// Every object that travels through an archive. serialize_to writes a version first (0 asks
// for the newest) and then the fields; serialize_from reads the version and fails the archive
// with code 7 for a version it does not know.
class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void serialize_to(IArchive& archive, int32_t version) const = 0;
    virtual void serialize_from(IArchive& archive) = 0;
};

// The length and count prefixes of MFC's own archive forms, written through any archive so
// that the same bytes can be read by the classic MFC files and by these helpers.
//
// Length (strings): n <= 254 is one uint8; up to 0xFFFD it is 0xFF and a uint16; from 0xFFFE
// on it is 0xFF, 0xFFFF and a uint32. Reading takes 0xFFFE after 0xFF as a length (no wide
// string marker is recognised here).
void write_mfc_length(IArchive& archive, uint32_t length);
uint32_t read_mfc_length(IArchive& archive);

// Count (collections): n <= 0xFFFE is one uint16; a larger n is 0xFFFF and a uint32.
void write_mfc_count(IArchive& archive, uint32_t count);
uint32_t read_mfc_count(IArchive& archive);

// The length prefix and every byte of the string (embedded NULs too, no terminator).
void write_mfc_string(IArchive& archive, const std::string& value);

// Replaces value with a field written by write_mfc_string or write_mfc_fixed_string: the
// bytes before the first NUL. The whole field is consumed. Bytes are taken in bounded pieces,
// so a length prefix larger than the input never makes this allocate more than the input
// holds; a short input fails inside the archive's reads.
void read_mfc_string(IArchive& archive, std::string& value);

// A field of exactly width bytes: the prefix of width, then the string cut to width bytes or
// padded with zero bytes. A width of 0 writes the one-byte prefix 0, which reads back as an
// empty string.
void write_mfc_fixed_string(IArchive& archive, const std::string& value, uint32_t width);


// The typed write of a number of type T.
inline void write_number(IArchive& a, uint8_t v) { a.write_uint8(v); }
inline void write_number(IArchive& a, int16_t v) { a.write_int16(v); }
inline void write_number(IArchive& a, uint16_t v) { a.write_uint16(v); }
inline void write_number(IArchive& a, int32_t v) { a.write_int32(v); }
inline void write_number(IArchive& a, uint32_t v) { a.write_uint32(v); }
inline void write_number(IArchive& a, float v) { a.write_float(v); }

// Writes count numbers of type T, value_of(i) for i = 0 .. count - 1, with the same bytes as
// count typed writes; an archive whose numbers are raw bytes takes them in a few large
// write_bytes calls instead of one virtual call per value.
template <class T, class ValueOf> void write_column(IArchive& archive, size_t count, ValueOf&& value_of)
{
    static_assert(std::is_arithmetic_v<T>);
    static_assert(std::endian::native == std::endian::little, "raw columns are the machine's little-endian bytes");
    if (!archive.numbers_are_raw_bytes()) {
        for (size_t i = 0; i < count; ++i) {
            write_number(archive, static_cast<T>(value_of(i)));
        }
        return;
    }
    constexpr size_t kChunk = 1024;
    T chunk[kChunk];
    for (size_t first = 0; first < count; first += kChunk) {
        const size_t n = std::min(kChunk, count - first);
        for (size_t k = 0; k < n; ++k) {
            chunk[k] = static_cast<T>(value_of(first + k));
        }
        archive.write_bytes(chunk, static_cast<int32_t>(n * sizeof(T)));
    }
}

// Writes count rows of width raw bytes each, row_of(i) pointing at row i, in a few write_bytes
// calls (raw bytes carry no encoding, so every archive takes them joined).
template <class RowOf> void write_byte_rows(IArchive& archive, size_t count, size_t width, RowOf&& row_of)
{
    constexpr size_t kChunkBytes = 8192;
    if (width == 0 || width > kChunkBytes) {
        for (size_t i = 0; i < count; ++i) {
            archive.write_bytes(row_of(i), static_cast<int32_t>(width));
        }
        return;
    }
    const size_t rows_per_chunk = kChunkBytes / width;
    unsigned char chunk[kChunkBytes];
    for (size_t first = 0; first < count; first += rows_per_chunk) {
        const size_t n = std::min(rows_per_chunk, count - first);
        for (size_t k = 0; k < n; ++k) {
            // A fixed width (every caller's) makes this a few moves, not a byte loop.
            std::memcpy(chunk + k * width, static_cast<const void*>(row_of(first + k)), width);
        }
        archive.write_bytes(chunk, static_cast<int32_t>(n * width));
    }
}

} // namespace Vexlo

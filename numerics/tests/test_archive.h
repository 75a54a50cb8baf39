// A small archive over a byte vector for the tests: little-endian values, no padding; reading
// past the end fails the archive with code 7.
#pragma once

#include "serialization/archive.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Writes append to the end of bytes while reads advance position, so one object can be filled and
// then read back from the start. Nothing records types, so reads must repeat the order and widths
// of the writes. Scalars are copied in the host's byte order.
class TestByteArchive final : public Vexlo::IArchive {
public:
    std::vector<uint8_t> bytes;
    // Must not exceed bytes.size(), because the bounds checks subtract it as an unsigned value.
    size_t position = 0;

    Vexlo::IArchive& write_string(const std::string& v) override
    {
        // The length goes first as four bytes and no terminator follows: "ab" takes 6 bytes.
        write_int32(static_cast<int32_t>(v.size()));
        write_bytes(v.data(), static_cast<int32_t>(v.size()));
        return *this;
    }
    Vexlo::IArchive& write_bool(bool v) override { return Put(static_cast<uint8_t>(v)); }
    Vexlo::IArchive& write_double(double v) override { return Put(v); }
    Vexlo::IArchive& write_float(float v) override { return Put(v); }
    Vexlo::IArchive& write_int64(int64_t v) override { return Put(v); }
    Vexlo::IArchive& write_uint64(uint64_t v) override { return Put(v); }
    Vexlo::IArchive& write_int32(int32_t v) override { return Put(v); }
    Vexlo::IArchive& write_uint32(uint32_t v) override { return Put(v); }
    Vexlo::IArchive& write_int16(int16_t v) override { return Put(v); }
    Vexlo::IArchive& write_uint16(uint16_t v) override { return Put(v); }
    Vexlo::IArchive& write_int8(int8_t v) override { return Put(v); }
    Vexlo::IArchive& write_uint8(uint8_t v) override { return Put(v); }
    void write_bytes(const void* data, int32_t count) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
    }

    Vexlo::IArchive& read_string(std::string& v) override
    {
        int32_t n = 0;
        read_int32(n);
        // Comparing with the bytes left avoids adding a large n to position. The length itself is
        // already consumed when this fails, and fail has to leave the function because assign does
        // no check of its own.
        if (n < 0 || static_cast<size_t>(n) > bytes.size() - position) {
            fail(7, "string");
        }
        v.assign(reinterpret_cast<const char*>(bytes.data() + position), n);
        position += n;
        return *this;
    }
    Vexlo::IArchive& read_bool(bool& v) override
    {
        // Reading through a byte lets any nonzero value, such as 2, become true; copying it
        // straight into a bool would be undefined.
        uint8_t b = 0;
        Get(b);
        v = b != 0;
        return *this;
    }
    Vexlo::IArchive& read_double(double& v) override { return Get(v); }
    Vexlo::IArchive& read_float(float& v) override { return Get(v); }
    Vexlo::IArchive& read_int64(int64_t& v) override { return Get(v); }
    Vexlo::IArchive& read_uint64(uint64_t& v) override { return Get(v); }
    Vexlo::IArchive& read_int32(int32_t& v) override { return Get(v); }
    Vexlo::IArchive& read_uint32(uint32_t& v) override { return Get(v); }
    Vexlo::IArchive& read_int16(int16_t& v) override { return Get(v); }
    Vexlo::IArchive& read_uint16(uint16_t& v) override { return Get(v); }
    Vexlo::IArchive& read_int8(int8_t& v) override { return Get(v); }
    Vexlo::IArchive& read_uint8(uint8_t& v) override { return Get(v); }
    void read_bytes(void* data, int32_t count) override
    {
        // The check comes before the copy, so a failed read leaves both data and position as they
        // were.
        if (count < 0 || static_cast<size_t>(count) > bytes.size() - position) {
            fail(7, "bytes");
        }
        // Copying by bytes works at any offset, which matters because unpadded values may be
        // unaligned.
        std::memcpy(data, bytes.data() + position, count);
        position += count;
    }

private:
    template <typename T>
    Vexlo::IArchive& Put(T v)
    {
        // The width is that of T, so the overload that is called fixes the layout: an int32_t
        // takes 4 bytes, a double 8.
        write_bytes(&v, sizeof v);
        return *this;
    }
    template <typename T>
    Vexlo::IArchive& Get(T& v)
    {
        read_bytes(&v, sizeof v);
        return *this;
    }
};

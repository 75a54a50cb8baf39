// Helpers of the tests that compare stored forms with fixtures: hex texts, the bytes an object
// writes through the byte-vector archive, and reads that report what they took or how they
// failed.
#pragma once

#include "foundation/archive/archive.h"
#include "serialization/byte_vector.h"
#include "serialization/byte_vector_archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace archive_test {

inline Vexlo::ByteVector from_hex(const std::string& hex)
{
    Vexlo::ByteVector bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string hex(const Vexlo::ByteVector& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The bytes an object writes with the version.
template <typename T> Vexlo::ByteVector written(const T& object, int32_t version = 0)
{
    Vexlo::ByteVector bytes;
    Vexlo::ByteVectorArchive archive(bytes);
    object.serialize_to(archive, version);
    return bytes;
}

// Reads the object from bytes and checks that every byte was taken.
template <typename T> void read_all(T& object, const Vexlo::ByteVector& bytes)
{
    Vexlo::ByteVector copy = bytes;
    Vexlo::ByteVectorArchive archive(copy);
    object.serialize_from(archive);
    EXPECT_EQ(archive.bytes_left(), 0u);
}

// The code and text of the archive failure that reading bytes into object gives; -1 and
// "no failure" when it reads without one.
template <typename T> std::pair<int32_t, std::string> read_failure(T& object, const Vexlo::ByteVector& bytes)
{
    Vexlo::ByteVector copy = bytes;
    Vexlo::ByteVectorArchive archive(copy);
    try {
        object.serialize_from(archive);
    } catch (const Vexlo::IArchiveException& e) {
        return {e.code, e.text};
    }
    return {-1, "no failure"};
}

// The text IArchiveException gives for a failure.
inline std::string failure_text(int32_t code, const std::string& message)
{
    return Vexlo::IArchiveException(code, message).text;
}

} // namespace archive_test

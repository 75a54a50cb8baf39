// The independent encoder of tests/data/spd2_oracle.py (Python's struct, math, uuid, hashlib
// and numpy's float32, written from the record layouts), run once per test program. Tests that
// need it skip when Python is missing.
#pragma once

#include "serialization/archive.h"
#include "serialization/byte_vector.h"
#include "serialization/byte_vector_archive.h"
#include "serialization/json/json_helpers.h"
#include "serialization/tests/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace spd2_test {

// The oracle's JSON output; null when there is no Python to run it.
inline const ::Json::Value* oracle()
{
#ifdef VEXLO_PYTHON3
    static const ::Json::Value value = Vexlo::Json::parse(
        ::oracle::run(std::string("'") + VEXLO_PYTHON3 + "' '" + VEXLO_TEST_DATA_DIR + "/spd2_oracle.py'"));
    return &value;
#else
    return nullptr;
#endif
}

#define REQUIRE_ORACLE()                                                                                   \
    do {                                                                                                   \
        VEXLO_REQUIRE_PYTHON();                                                                            \
        if (spd2_test::oracle() == nullptr) {                                                              \
            GTEST_SKIP() << "no python3 to run the independent encoder";                                   \
        }                                                                                                  \
    } while (0)

inline Vexlo::ByteVector from_hex(const std::string& hex)
{
    Vexlo::ByteVector bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// One of the oracle's record fixtures; an unknown name is a test error.
inline Vexlo::ByteVector record(const std::string& name)
{
    const ::Json::Value& records = (*oracle())["records"];
    if (!records.isMember(name)) {
        throw std::runtime_error("the oracle has no record " + name);
    }
    return from_hex(records[name].asString());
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

// A double written by Python's repr ("inf" and "nan" included).
inline double real(const ::Json::Value& value)
{
    return std::stod(value.asString());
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

// The code and message of the archive failure that reading bytes into object gives.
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

inline std::string failure_text(int32_t code, const std::string& message)
{
    return Vexlo::IArchiveException(code, message).text;
}

} // namespace spd2_test

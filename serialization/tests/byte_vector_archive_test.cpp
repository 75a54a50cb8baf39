#include "serialization/byte_vector_archive.h"

#include "testing/oracle.h"
#include "serialization/tests/typed_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Vexlo::ByteVector;
using Vexlo::ByteVectorArchive;
using Vexlo::IArchive;
using Vexlo::IArchiveException;

// One value of every typed operation, in a fixed order; Python's struct writes the same values.
const char* const python_vector_record = R"(
import struct
data = struct.pack('<I', 3) + b'a\0b'
data += struct.pack('<?dfqQiIhHbB', True, -1.5e300, 3.25, -2**62, 2**64 - 1,
                    -123456789, 0xDEADBEEF, -2, 0xFFFE, -128, 255)
data += b'\x01\x02\x03'
print(data.hex())
)";

TEST(ByteVectorArchive, WritesWhatPythonStructWrites)
{
    VEXLO_REQUIRE_PYTHON();
    ByteVector bytes;
    ByteVectorArchive archive(bytes);
    archive_test::write_typed_record(archive);
    EXPECT_EQ(bytes, oracle::python_bytes(python_vector_record));
}

TEST(ByteVectorArchive, ReadsWhatPythonStructWrote)
{
    VEXLO_REQUIRE_PYTHON();
    ByteVector bytes = oracle::python_bytes(python_vector_record);
    ByteVectorArchive archive(bytes);
    std::string s;
    bool b = false;
    double d = 0;
    float f = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int8_t i8 = 0;
    uint8_t u8 = 0;
    archive.read_string(s).read_bool(b).read_double(d).read_float(f).read_int64(i64).read_uint64(u64)
        .read_int32(i32).read_uint32(u32).read_int16(i16).read_uint16(u16).read_int8(i8).read_uint8(u8);
    uint8_t raw[3] = {};
    archive.read_bytes(raw, 3);
    EXPECT_EQ(s, std::string("a\0b", 3));
    EXPECT_TRUE(b);
    EXPECT_EQ(d, -1.5e300);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(i64, -(int64_t{1} << 62));
    EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(i32, -123456789);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u16, 0xFFFE);
    EXPECT_EQ(i8, -128);
    EXPECT_EQ(u8, 255);
    EXPECT_EQ(raw[2], 3);
    EXPECT_EQ(archive.cursor(), bytes.size());
    EXPECT_THROW(archive.read_uint8(u8), IArchiveException);
}

TEST(ByteVectorArchive, WritesAppendWhateverTheCursor)
{
    ByteVector bytes{9, 9};
    ByteVectorArchive archive(bytes);
    uint8_t first = 0;
    archive.read_uint8(first);
    archive.write_uint32(0x01020304);
    archive.write_bytes(nullptr, 5);
    archive.write_bytes(&first, 0);
    EXPECT_EQ(bytes, (ByteVector{9, 9, 4, 3, 2, 1}));
    EXPECT_EQ(archive.cursor(), 1u);
}

// Code 7, the fixed text, and the read left its target and the cursor alone.
template <typename T>
void expect_short_read(size_t available, std::function<void(IArchive&, T&)> read)
{
    ByteVector bytes(available, 0xAB);
    ByteVectorArchive archive(bytes);
    T target{};
    try {
        read(archive, target);
        ADD_FAILURE() << "read of " << sizeof(T) << " bytes from " << available << " succeeded";
    } catch (const IArchiveException& e) {
        EXPECT_EQ(e.code, 7);
        EXPECT_STREQ(e.what(), "Vexlo archive exception: Tried to serialize outside block - code: \"7\"");
    }
    EXPECT_EQ(target, T{});
    EXPECT_EQ(archive.cursor(), 0u);
}

TEST(ByteVectorArchive, ShortReadsFailWithCodeSevenAndChangeNothing)
{
    expect_short_read<bool>(0, [](IArchive& a, bool& v) { a.read_bool(v); });
    expect_short_read<uint8_t>(0, [](IArchive& a, uint8_t& v) { a.read_uint8(v); });
    expect_short_read<int8_t>(0, [](IArchive& a, int8_t& v) { a.read_int8(v); });
    expect_short_read<int16_t>(1, [](IArchive& a, int16_t& v) { a.read_int16(v); });
    expect_short_read<uint16_t>(1, [](IArchive& a, uint16_t& v) { a.read_uint16(v); });
    expect_short_read<float>(3, [](IArchive& a, float& v) { a.read_float(v); });
    expect_short_read<int32_t>(3, [](IArchive& a, int32_t& v) { a.read_int32(v); });
    expect_short_read<uint32_t>(3, [](IArchive& a, uint32_t& v) { a.read_uint32(v); });
    expect_short_read<double>(7, [](IArchive& a, double& v) { a.read_double(v); });
    expect_short_read<int64_t>(7, [](IArchive& a, int64_t& v) { a.read_int64(v); });
    expect_short_read<uint64_t>(7, [](IArchive& a, uint64_t& v) { a.read_uint64(v); });
    expect_short_read<std::string>(3, [](IArchive& a, std::string& v) { a.read_string(v); });
    expect_short_read<uint32_t>(4, [](IArchive& a, uint32_t& v) {
        uint8_t raw[5];
        a.read_bytes(raw, 5);
        v = 1;
    });
    expect_short_read<uint32_t>(4, [](IArchive& a, uint32_t& v) {
        uint8_t raw[1];
        a.read_bytes(raw, -1);
        v = 1;
    });
}

TEST(ByteVectorArchive, StringBodyPastTheEndLeavesTargetEmptyAfterTheLength)
{
    ByteVector bytes{10, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    ByteVectorArchive archive(bytes);
    std::string target = "old";
    EXPECT_THROW(archive.read_string(target), IArchiveException);
    EXPECT_EQ(target, "");
    EXPECT_EQ(archive.cursor(), 4u);

    // A length near 4 GiB is refused without allocating it.
    ByteVector huge{0xFF, 0xFF, 0xFF, 0xFF, 'x'};
    ByteVectorArchive huge_archive(huge);
    EXPECT_THROW(huge_archive.read_string(target), IArchiveException);
}

TEST(ByteVectorArchive, ZeroLengthReadsAtTheEnd)
{
    ByteVector bytes{0, 0, 0, 0};
    ByteVectorArchive archive(bytes);
    std::string s = "old";
    archive.read_string(s);
    EXPECT_EQ(s, "");
    archive.read_bytes(nullptr, 0);
    EXPECT_EQ(archive.cursor(), 4u);
}

TEST(ByteVectorArchive, BytesLeftFollowsTheCursorAndWrites)
{
    ByteVector bytes{1, 2, 3};
    ByteVectorArchive archive(bytes);
    EXPECT_EQ(archive.bytes_left(), 3u);
    uint16_t value = 0;
    archive.read_uint16(value);
    EXPECT_EQ(archive.bytes_left(), 1u);
    archive.write_uint32(7); // appended behind what is left
    EXPECT_EQ(archive.bytes_left(), 5u);
    double too_long = 0.0;
    EXPECT_THROW(archive.read_double(too_long), IArchiveException); // 5 bytes left: nothing read
    uint8_t rest[5];
    archive.read_bytes(rest, 5);
    EXPECT_EQ(archive.bytes_left(), 0u);
}

TEST(ByteVectorArchive, BoolReadsAnyNonZeroByteAsTrue)
{
    ByteVector bytes{0, 1, 2};
    ByteVectorArchive archive(bytes);
    bool a = true, b = false, c = false;
    archive.read_bool(a).read_bool(b).read_bool(c);
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);
    EXPECT_TRUE(c);
}

// A class with two versions that follows the version rule of the archives.
struct Sample final : Vexlo::ISerializable {
    int32_t a = 0;
    std::string name;
    void serialize_to(IArchive& archive, int32_t version) const override
    {
        if (version == 0) {
            version = 2;
        }
        if (version != 1 && version != 2) {
            archive.fail(7, "Sample");
        }
        archive.write_int32(version).write_int32(a);
        if (version >= 2) {
            archive.write_string(name);
        }
    }
    void serialize_from(IArchive& archive) override
    {
        int32_t version = 0;
        archive.read_int32(version);
        if (version != 1 && version != 2) {
            archive.fail(7, "Sample - Version unknown");
        }
        archive.read_int32(a);
        name.clear();
        if (version >= 2) {
            archive.read_string(name);
        }
    }
};

TEST(LoadStoreBytes, RoundTripReplacingTheVector)
{
    Sample in;
    in.a = 42;
    in.name = "probe";
    ByteVector bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    EXPECT_TRUE(Vexlo::store_to_bytes(bytes, in, 1024));
    EXPECT_EQ(bytes, (ByteVector{2, 0, 0, 0, 42, 0, 0, 0, 5, 0, 0, 0, 'p', 'r', 'o', 'b', 'e'}));
    EXPECT_GE(bytes.capacity(), 1024u);

    Sample out;
    EXPECT_TRUE(Vexlo::load_from_bytes(out, bytes));
    EXPECT_EQ(out.a, 42);
    EXPECT_EQ(out.name, "probe");

    // An empty vector leaves the object as it was.
    EXPECT_TRUE(Vexlo::load_from_bytes(out, ByteVector{}));
    EXPECT_EQ(out.a, 42);

    EXPECT_THROW(Vexlo::store_to_bytes(bytes, in, 0x80000000u), std::length_error);
}

TEST(LoadStoreBytes, UnknownVersionFailsWithTheClassText)
{
    Sample out;
    out.a = 5;
    try {
        Vexlo::load_from_bytes(out, ByteVector{3, 0, 0, 0, 1, 0, 0, 0});
        FAIL() << "version 3 accepted";
    } catch (const IArchiveException& e) {
        EXPECT_EQ(e.code, 7);
        EXPECT_EQ(e.text, "Vexlo archive exception: Sample - Version unknown - code: \"7\"");
    }
    EXPECT_EQ(out.a, 5);
    // A record cut inside its fields keeps what was read before the failure.
    EXPECT_THROW(Vexlo::load_from_bytes(out, ByteVector{2, 0, 0, 0, 9, 0, 0, 0, 1}), IArchiveException);
    EXPECT_EQ(out.a, 9);
}

} // namespace

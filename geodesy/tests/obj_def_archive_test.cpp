// The object definition's archive form: version 5.0 round trip, and a version 4.0 stream laid out
// byte by byte here from the layout (little-endian values appended by hand) read field by field.
#include "serialization/byte_vector_archive.h"
#include "setup/records/obj_def_archive.h"

#include <gtest/gtest.h>

#include <cstring>

namespace obj_def_archive_test {

using Vexlo::ByteVector;
using Vexlo::ByteVectorArchive;

// Checks how an object definition record is written to and read from a byte archive. One test
// writes a version 5.0 record and reads it back; the other builds a version 4.0 stream value by
// value with the append helpers. The order of those calls is the stream's layout, so moving one
// shifts all values after it. Both tests also require that the reader uses up the stream exactly.
template <typename T>
void Append(ByteVector& bytes, T value)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof raw); // the host is little-endian (checked by the records)
    bytes.insert(bytes.end(), raw, raw + sizeof raw);
}

void AppendZeros(ByteVector& bytes, size_t count)
{
    bytes.insert(bytes.end(), count, 0);
}

TEST(ObjectDefinitionArchive, Version5RoundTrip)
{
    sObjDef record{};
    record.nObjectId = 301;
    // Values sit at scattered positions, so that a table written short or in the wrong place shows
    // in the comparison.
    record.anList1[3] = 17000001;
    record.anList4[9] = -4;
    record.nAttr4 = -1;
    record.dAttr2 = 2.5;
    record.nAttr8 = 5;
    std::strcpy(reinterpret_cast<char*>(record.abyAttr), "towed body");
    record.nType = 2;
    record.fAirPressure = 1.01325f;
    record.nAttr11 = 77;
    record.fWaterDensity = 1025.0f;
    record.anAttr[4] = 9;
    record.abyReserved[31] = 0xA5;
    ByteVector bytes;
    ByteVectorArchive out(bytes);
    WriteObjectDefinition(out, record);
    // The sum is 332 bytes; the 160 are four tables of ten 4-byte values.
    EXPECT_EQ(bytes.size(), 4u + 160 + 16 + 16 + 20 + 40 + 12 + 4 + 4 + 4 + 20 + 32);
    sObjDef back;
    // The fill pattern makes a field that the reader skips differ from the original, where zeros
    // could pass unnoticed.
    std::memset(&back, 0x33, sizeof back);
    ByteVectorArchive in(bytes);
    ReadObjectDefinition(in, 5, 0, back);
    EXPECT_EQ(in.bytes_left(), 0u);
    EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0);
}

TEST(ObjectDefinitionArchive, Version4StreamAndShortArchive)
{
    ByteVector bytes;
    Append<int32_t>(bytes, 205);
    for (int table = 0; table < 3; ++table) {
        for (int i = 0; i < 10; ++i) {
            // Each value tells its place: 104 is index 4 of the second table and 209 is index 9 of
            // the third, as checked below.
            Append<int32_t>(bytes, table * 100 + i);
        }
    }
    Append<int32_t>(bytes, 42); // becomes table 4's first value
    Append<int32_t>(bytes, 1);
    Append<float>(bytes, 2.0f);
    Append<int32_t>(bytes, 3);
    AppendZeros(bytes, 16 + 1044);
    for (int32_t v : {-1, -1, -1, -1}) {
        Append<int32_t>(bytes, v);
    }
    Append<double>(bytes, 1.5);
    Append<double>(bytes, -2.5);
    for (int32_t v : {7, -1, 0, 5, 0}) {
        Append<int32_t>(bytes, v);
    }
    AppendZeros(bytes, 40);
    for (int32_t v : {1, 0, 0}) {
        Append<int32_t>(bytes, v);
    }
    Append<float>(bytes, 1.01325f);
    Append<uint8_t>(bytes, 3); // one byte in version 4.0
    Append<float>(bytes, 1000.0f);
    for (int i = 0; i < 5; ++i) {
        Append<int32_t>(bytes, 10 + i);
    }
    Append<float>(bytes, 9.0f);
    Append<int32_t>(bytes, 8);
    Append<int32_t>(bytes, 8);
    AppendZeros(bytes, 3 + 24);

    // Declared without initial values, so the zeros expected below, such as anList4[1], have to
    // come from the reader.
    sObjDef record;
    ByteVectorArchive in(bytes);
    ReadObjectDefinition(in, 4, 0, record);
    EXPECT_EQ(in.bytes_left(), 0u);
    EXPECT_EQ(record.nObjectId, 205);
    EXPECT_EQ(record.anList2[4], 104);
    EXPECT_EQ(record.anList3[9], 209);
    EXPECT_EQ(record.anList4[0], 42);
    EXPECT_EQ(record.anList4[1], 0);
    EXPECT_EQ(record.dAttr2, -2.5);
    EXPECT_EQ(record.nOrder, 7);
    EXPECT_EQ(record.nAttr7, 5);
    EXPECT_EQ(record.nType, 1);
    EXPECT_EQ(record.nAttr11, 3);
    EXPECT_EQ(record.fWaterDensity, 1000.0f);
    EXPECT_EQ(record.anAttr[4], 14);
    EXPECT_EQ(record.nSize, 0u); // zeroed, not part of the stream

    // A stream cut short throws as the archive does.
    bytes.resize(100);
    ByteVectorArchive cut(bytes);
    EXPECT_ANY_THROW(ReadObjectDefinition(cut, 4, 0, record));
}

} // namespace obj_def_archive_test

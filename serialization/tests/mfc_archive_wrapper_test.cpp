/*
 * Runs MFCArchiveWrapper over real CArchive objects on memory files and checks the bytes, the
 * values read back and the errors. Two helpers carry most tests: store collects what a callback
 * writes, and load feeds given bytes to a callback that reads. archive_cause wraps either one and
 * turns a thrown CArchiveException into a number that can be compared. The format has no field
 * names or type marks, so reads must follow the order of the writes exactly. The last test goes
 * through CObject's Serialize instead.
 */
#include "serialization/mfc_archive_wrapper.h"

#include "testing/oracle.h"
#include "serialization/tests/typed_record.h"

#include "platform/mfc/archive.h"
#include "platform/mfc/file.h"
#include "platform/mfc/object.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

using Vexlo::IArchive;
using Vexlo::MFCArchiveWrapper;
using Bytes = std::vector<uint8_t>;

// What a storing CArchive over a memory file wrote.
Bytes store(const std::function<void(IArchive&)>& write)
{
    // The file is declared outside the inner block because it must outlive the archive that writes
    // into it.
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        MFCArchiveWrapper wrapper(ar);
        write(wrapper);
        // The archive buffers its output; without the flush done by Close, the length taken below
        // could miss bytes.
        ar.Close();
    }
    Bytes bytes(static_cast<size_t>(file.GetLength()));
    // Writing left the file position at the end, so a read without this seek would find nothing.
    file.SeekToBegin();
    if (!bytes.empty()) {
        file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    }
    return bytes;
}

// Runs read through a loading CArchive over the bytes.
void load(Bytes bytes, const std::function<void(IArchive&)>& read)
{
    // The file works on the storage of bytes through a non-const pointer. Taking the parameter by
    // value gives that storage an owner for the whole read and lets callers pass temporaries or
    // const data.
    CMemFile file(bytes.empty() ? nullptr : bytes.data(), static_cast<UINT>(bytes.size()));
    CArchive ar(&file, CArchive::load);
    MFCArchiveWrapper wrapper(ar);
    read(wrapper);
}

// The cause of the CArchiveException that body raises, or -1 when it raises none.
int archive_cause(const std::function<void()>& body)
{
    // MFC throws exceptions by pointer and the catcher must release them with Delete, so the cause
    // is copied out first. Other exception types pass through to the caller.
    try {
        body();
    } catch (CArchiveException* e) {
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

// The same record as the byte-vector archive test, with the string in CString's form.
const char* const python_cstring_record = R"(
import struct
data = bytes([1]) + b'a'
data += struct.pack('<?dfqQiIhHbB', True, -1.5e300, 3.25, -2**62, 2**64 - 1,
                    -123456789, 0xDEADBEEF, -2, 0xFFFE, -128, 255)
data += b'\x01\x02\x03'
print(data.hex())
)";

TEST(MFCArchiveWrapper, WritesWhatPythonStructWritesAndReadsItBack)
{
    const Bytes bytes = store(archive_test::write_typed_record);
    // Without Python just the byte comparison is left out; the read-back below still runs.
    if (vexlo_test::oracle_present(vexlo_test::program_available(vexlo_test::python3()), "python3 (package python3)")) {
        EXPECT_EQ(bytes, oracle::python_bytes(python_cstring_record));
    }
    load(bytes, [](IArchive& archive) {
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
        // The order repeats the Python record: the string, then bool, double, float and the
        // integers from 64 down to 8 bits, signed before unsigned.
        archive.read_string(s).read_bool(b).read_double(d).read_float(f).read_int64(i64).read_uint64(u64)
            .read_int32(i32).read_uint32(u32).read_int16(i16).read_uint16(u16).read_int8(i8).read_uint8(u8);
        uint8_t raw[3] = {};
        // Raw bytes carry no length prefix, so the reader must know the count. The last byte being
        // 3 also shows that the fields before it consumed exactly their own sizes.
        archive.read_bytes(raw, 3);
        EXPECT_EQ(s, "a");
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
    });
}

TEST(MFCArchiveWrapper, StringsInCStringForm)
{
    // Long strings take the three-level prefix, which the shared helpers read back.
    const std::string long_text(300, 'w');
    // The member and the free function swap roles between writing and reading, so the test passes
    // only if both use the same string form.
    const Bytes bytes = store([&](IArchive& a) {
        a.write_string(long_text);
        Vexlo::write_mfc_string(a, "plain");
    });
    // 300 is 0x012C: too long for one length byte, hence the 0xFF mark and then the low byte 0x2C
    // before the high byte 0x01.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0xFF, 0x2C, 0x01}));
    load(bytes, [&](IArchive& a) {
        std::string first, second;
        Vexlo::read_mfc_string(a, first);
        a.read_string(second);
        EXPECT_EQ(first, long_text);
        EXPECT_EQ(second, "plain");
    });

    // The wide form: 0xFF, 0xFFFE, a length in UTF-16 units, UTF-16LE text, read as UTF-8.
    const Bytes wide{0xFF, 0xFE, 0xFF, 3, 'a', 0, 0xE9, 0, 0x3B, 0x04};
    load(wide, [](IArchive& a) {
        std::string s;
        a.read_string(s);
        // The three units U+0061, U+00E9 and U+043B become one, two and two bytes of UTF-8.
        EXPECT_EQ(s, "a\xC3\xA9\xD0\xBB");
    });
}

TEST(MFCArchiveWrapper, BoolReadsAnyNonZeroByteAsTrue)
{
    load(Bytes{0, 2}, [](IArchive& a) {
        // Both variables start with the opposite of the expected result, so a read that stores
        // nothing is noticed.
        bool x = true, y = false;
        a.read_bool(x).read_bool(y);
        EXPECT_FALSE(x);
        EXPECT_TRUE(y);
    });
}

// Every typed operation in the wrong direction raises the archive's exception with its cause.
TEST(MFCArchiveWrapper, WrongDirectionAndEndOfFile)
{
    const std::vector<std::function<void(IArchive&)>> writes = {
        [](IArchive& a) { a.write_string("s"); }, [](IArchive& a) { a.write_bool(true); },
        [](IArchive& a) { a.write_double(1); },   [](IArchive& a) { a.write_float(1); },
        [](IArchive& a) { a.write_int64(1); },    [](IArchive& a) { a.write_uint64(1); },
        [](IArchive& a) { a.write_int32(1); },    [](IArchive& a) { a.write_uint32(1); },
        [](IArchive& a) { a.write_int16(1); },    [](IArchive& a) { a.write_uint16(1); },
        [](IArchive& a) { a.write_int8(1); },     [](IArchive& a) { a.write_uint8(1); },
    };
    // Sixteen zero bytes are supplied so that a lack of data cannot be the reason for the failure.
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(archive_cause([&] { load(Bytes(16, 0), writes[i]); }), CArchiveException::readOnly) << i;
    }
    std::string s;
    bool b;
    double d;
    float f;
    int64_t i64;
    uint64_t u64;
    int32_t i32;
    uint32_t u32;
    int16_t i16;
    uint16_t u16;
    int8_t i8;
    uint8_t u8;
    // The positions in this list matter: the loop below names the one-byte reads by index, 1 for
    // bool and 10 and 11 for the 8-bit integers. A new entry must keep those indexes or change the
    // condition.
    const std::vector<std::function<void(IArchive&)>> reads = {
        [&](IArchive& a) { a.read_string(s); }, [&](IArchive& a) { a.read_bool(b); },
        [&](IArchive& a) { a.read_double(d); }, [&](IArchive& a) { a.read_float(f); },
        [&](IArchive& a) { a.read_int64(i64); }, [&](IArchive& a) { a.read_uint64(u64); },
        [&](IArchive& a) { a.read_int32(i32); }, [&](IArchive& a) { a.read_uint32(u32); },
        [&](IArchive& a) { a.read_int16(i16); }, [&](IArchive& a) { a.read_uint16(u16); },
        [&](IArchive& a) { a.read_int8(i8); },   [&](IArchive& a) { a.read_uint8(u8); },
    };
    // Every read is tried twice. On a storing archive it must fail with writeOnly. On an input
    // holding the single byte 9, the one-byte reads succeed and give -1, the wider numbers run out
    // of data, and the string takes 9 as its length and finds no text.
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(archive_cause([&] { store(reads[i]); }), CArchiveException::writeOnly) << i;
        // The file ends before the value (and, for the string, inside the text).
        EXPECT_EQ(archive_cause([&] { load(Bytes{9}, reads[i]); }), i == 1 || i >= 10 ? -1 : CArchiveException::endOfFile) << i;
    }
    // A failure the reader reports itself is the archives' own exception, not the CArchive's.
    load(Bytes{}, [](IArchive& a) { EXPECT_THROW(a.fail(7, "Sample - Version unknown"), Vexlo::IArchiveException); });
}

TEST(MFCArchiveWrapper, ReadBytesMayComeShortAtTheEnd)
{
    load(Bytes{1, 2}, [](IArchive& a) {
        // The sevens mark the buffer, showing that a short read leaves the places it could not
        // fill untouched and raises nothing.
        uint8_t raw[4] = {7, 7, 7, 7};
        a.read_bytes(raw, 4);
        EXPECT_EQ(Bytes(raw, raw + 4), (Bytes{1, 2, 7, 7}));
    });
    // The shared string reader then ends the text at the missing bytes.
    load(Bytes{5, 'a', 'b'}, [](IArchive& a) {
        std::string s;
        // The prefix promises five characters and two follow. The wrapper's own read_string raises
        // endOfFile for a text cut short, as the test above shows, so the two readers differ here.
        Vexlo::read_mfc_string(a, s);
        EXPECT_EQ(s, "ab");
    });
}

// A classic object that is also a newer serialisable class, bridged through Serialize.
class Probe : public CObject, public Vexlo::ISerializable {
public:
    int32_t number = 0;
    std::string name;
    void Serialize(CArchive& ar) override
    {
        // The wrapper works on the caller's archive, whose direction picks the path. The 0 passed
        // when storing is ignored by serialize_to.
        MFCArchiveWrapper wrapper(ar);
        if (ar.IsLoading()) {
            serialize_from(wrapper);
        } else {
            serialize_to(wrapper, 0);
        }
    }
    // The leading 2 is the version that serialize_from demands; the fields after it must stay in
    // the same order in both methods.
    void serialize_to(IArchive& a, int32_t) const override { a.write_int32(2).write_int32(number).write_string(name); }
    void serialize_from(IArchive& a) override
    {
        int32_t version = 0;
        a.read_int32(version);
        // The check comes before the members are read, so an unknown version throws while number
        // and name still hold their old values.
        if (version != 2) {
            a.fail(7, "Probe - Version unknown");
        }
        a.read_int32(number).read_string(name);
    }
};

TEST(MFCArchiveWrapper, SerializeBridge)
{
    CMemFile file;
    Probe out;
    out.number = 12;
    out.name = "probe";
    {
        CArchive ar(&file, CArchive::store);
        out.Serialize(ar);
        // Closing flushes the stored bytes into the file before it is rewound and loaded.
        ar.Close();
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    Probe in;
    in.Serialize(ar);
    EXPECT_EQ(in.number, 12);
    EXPECT_EQ(in.name, "probe");
}

} // namespace

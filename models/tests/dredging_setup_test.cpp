// The packed dredging setup: every version read from bytes that Python's struct lays out from
// the layout tables, version 4 written and compared with them, and the settings-store form.
#include "models/dredging/dredging_setup.h"

#include "foundation/settings/registry_settings.h"
#include "platform/registry/tests/store_fixture.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dredging_setup_test {

using namespace Vexlo::Dredging;
using Bytes = std::vector<uint8_t>;

// The '<' in the formats means little-endian without padding, so sizes are plain sums. Version 4
// is 4 + 556 + 128 + 2 * 304 + 304 + 92 + 8 = 1700 bytes. Version 3 has one 288-byte provider
// block in place of the two, giving 1380, and version 2 also lacks the 260-byte second design
// text, giving 1120. In dumping(), 55 comes before 54 because Int5 is stored ahead of Int4.
const char* const python_layouts = R"(
import struct
def txt(s): return s[:259] + b'\0' * (260 - len(s[:259]))
def design(v):
    d = struct.pack('<i', 11) + txt(b'design one') + struct.pack('<i', 12)
    if v >= 3: d += txt(b'design two')
    return d + struct.pack('<3di', 1.5, 2.5, 3.5, 13)
def production():
    return struct.pack('<iiidiidid', 21, 22, 23, 1.25, 24, 25, 2.25, 26, 3.25) + struct.pack('<10d', *[0.5 * i for i in range(10)])
def provider(n, text, i1):
    return struct.pack('<i', n) + txt(text) + struct.pack('<i3diii', i1, 4.5, 6.5, 7.5, 32, 33, 34)
def short_provider(n):
    return struct.pack('<i', n) + txt(b'hoist') + struct.pack('<iddi', 31, 4.5, 7.5, 32)
material = struct.pack('<i', 41) + txt(b'sand') + struct.pack('<5d', 1.1, 1.2, 1.3, 1.4, 1.5)
dumping = struct.pack('<iddiiiidd', 51, 5.5, 6.5, 52, 53, 55, 54, 7.25, 8.25) + struct.pack('<10i', *range(60, 70))
various = struct.pack('<d', 9.75)
def v4(): return struct.pack('<i', 4) + design(4) + production() + provider(1, b'first', 31) + provider(5, b'second', 35) + material + dumping + various
def v3(n): return struct.pack('<i', 3) + design(3) + production() + short_provider(n) + material + dumping + various
def v2(n): return struct.pack('<i', 2) + design(2) + production() + short_provider(n) + material + dumping + various
def v1(flag):
    p = struct.pack('<idididiiddid', 21, 1.75, 22, 1.25, 23, 1.85, flag, 25, 2.25, 6.75, 26, 3.25)
    return struct.pack('<i', 1) + design(1) + p + struct.pack('<10d', *[0.5 * i for i in range(10)]) + short_provider(1) + various
)";

// The expression must yield a Python bytes object, since hex() is called on it. It is evaluated
// after the layout definitions, so it can call v1 to v4 or slice their results.
Bytes python_bytes(const std::string& expression)
{
    return oracle::python_bytes(std::string(python_layouts) + "print((" + expression + ").hex())\n");
}

// The setup that the version-4 bytes of python_layouts describe.
CDredgingSetup expected_v4()
{
    CDredgingSetup s;
    s.Design.Int1 = 11;
    s.Design.Text1 = "design one";
    s.Design.Int2 = 12;
    s.Design.Text2 = "design two";
    s.Design.Real1 = 1.5;
    s.Design.Real2 = 2.5;
    s.Design.Real3 = 3.5;
    s.Design.Int3 = 13;
    s.Production.Int1 = 21;
    s.Production.Int2 = 22;
    s.Production.Int3 = 23;
    s.Production.Real1 = 1.25;
    s.Production.Int4 = 24;
    s.Production.Int5 = 25;
    s.Production.Real2 = 2.25;
    s.Production.Int6 = 26;
    s.Production.Real3 = 3.25;
    for (size_t i = 0; i < 10; ++i) {
        s.Production.RealList[i] = 0.5 * static_cast<double>(i);
    }
    for (int n : {1, 2}) {
        CDredgingEMHoistProviderSettings& p = s.Hoist.Providers[n - 1];
        // The second block deliberately stores 5 instead of its slot number 2, so a reader that
        // renumbers the block would be noticed.
        p.Number = n == 1 ? 1 : 5;
        p.Text1 = n == 1 ? "first" : "second";
        p.Int1 = n == 1 ? 31 : 35;
        p.Real1 = 4.5;
        // The block holds three reals in a row: the first goes to Real1, the other two to
        // RealList.
        p.RealList = {6.5, 7.5};
        p.Int2 = 32;
        p.Int3 = 33;
        p.Int4 = 34;
    }
    CMaterial& m = s.Dumping.Material;
    m.Int1 = 41;
    m.Name = "sand";
    m.Real1 = 1.1;
    m.Real2 = 1.2;
    m.Real3 = 1.3;
    m.Real4 = 1.4;
    m.Real5 = 1.5;
    s.Dumping.Int1 = 51;
    s.Dumping.Real1 = 5.5;
    s.Dumping.Real2 = 6.5;
    s.Dumping.Int2 = 52;
    s.Dumping.Int3 = 53;
    // Int5 and Int4 are set in the order of the packed bytes, where 55 precedes 54.
    s.Dumping.Int5 = 55;
    s.Dumping.Int4 = 54;
    s.Dumping.Real3 = 7.25;
    s.Dumping.Real4 = 8.25;
    for (int i = 0; i < 10; ++i) {
        s.Dumping.IntList[static_cast<size_t>(i)] = 60 + i;
    }
    s.Various.Real1 = 9.75;
    return s;
}

void expect_same(const CDredgingSetup& a, const CDredgingSetup& b)
{
    EXPECT_TRUE(a.Design == b.Design);
    EXPECT_TRUE(a.Production == b.Production);
    EXPECT_TRUE(a.Hoist.Providers[0] == b.Hoist.Providers[0]);
    // Provider equality ignores Int3 and Int4, so they need checks of their own. Without them a
    // wrongly read marker in Int3 would go unnoticed.
    EXPECT_EQ(a.Hoist.Providers[0].Int3, b.Hoist.Providers[0].Int3);
    EXPECT_EQ(a.Hoist.Providers[0].Int4, b.Hoist.Providers[0].Int4);
    EXPECT_TRUE(a.Hoist.Providers[1] == b.Hoist.Providers[1]);
    EXPECT_EQ(a.Hoist.Providers[1].Int3, b.Hoist.Providers[1].Int3);
    EXPECT_TRUE(a.Dumping == b.Dumping);
    EXPECT_TRUE(a.Various == b.Various);
}

TEST(DredgingSetup, WritesVersion4AsLaidOut)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    const Bytes expected = python_bytes("v4()");
    ASSERT_EQ(expected.size(), 1700u);
    // The buffer is filled with 0xAA so that a byte ToBuffer leaves unwritten shows up. This
    // covers the tails of the text fields, where the expected bytes are zero.
    Bytes packed(CDredgingSetup::GetBufferSize(), 0xAA);
    EXPECT_EQ(expected_v4().ToBuffer(packed.data()), 1);
    EXPECT_EQ(packed, expected);
}

TEST(DredgingSetup, ReadsEveryVersion)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    // One byte too many or too few in a field would shift all that follows it, so nearly every
    // field in the layout has a value of its own.
    CDredgingSetup setup;
    const Bytes v4 = python_bytes("v4()");
    ASSERT_EQ(setup.FromBuffer(v4.data(), v4.size()), 1);
    expect_same(setup, expected_v4());
    EXPECT_EQ(setup.Hoist.Providers[1].Number, 5) << "the second block's number is kept as stored";

    // Versions 3 and 2: one short provider block; provider 1 marked by Int3 when stored as 1.
    for (const char* version : {"v3", "v2"}) {
        for (int stored_number : {1, 2}) {
            // The object starts with version 4 values, so a field that the older layout lacks must
            // be reset by the read and not keep its earlier content.
            CDredgingSetup older = expected_v4();
            const Bytes bytes = python_bytes(std::string(version) + "(" + std::to_string(stored_number) + ")");
            ASSERT_EQ(bytes.size(), std::string(version) == "v3" ? 1380u : 1120u);
            ASSERT_EQ(older.FromBuffer(bytes.data(), bytes.size()), 1) << version;
            CDredgingSetup expected = expected_v4();
            if (std::string(version) == "v2") {
                // Version 2 has no second design text, so "design two" from the earlier content
                // must be gone.
                expected.Design.Text2.clear();
            }
            CDredgingEMHoistProviderSettings first;
            first.Number = 1;
            first.Text1 = "hoist";
            first.Int1 = 31;
            first.Real1 = 4.5;
            // The short block has only two reals, 4.5 and 7.5. They fill Real1 and the second list
            // entry, and the first entry stays at its default of 15.0.
            first.RealList = {15.0, 7.5};
            first.Int2 = 32;
            // The stored number survives only as this marker: a stored 1 gives Int3 = 1 and a
            // stored 2 gives 0, while Number is 1 in both cases.
            first.Int3 = stored_number == 1 ? 1 : 0;
            expected.Hoist.Providers[0] = first;
            expected.Hoist.Providers[1] = CDredgingEMHoistProviderSettings();
            expected.Hoist.Providers[1].Number = 2;
            expect_same(older, expected);
        }
    }

    // Version 1: three production reals go to the dumping record, the flag sets Int4.
    for (int flag : {0, 7}) {
        CDredgingSetup v1setup = expected_v4();
        const Bytes bytes = python_bytes("v1(" + std::to_string(flag) + ")");
        ASSERT_EQ(bytes.size(), 748u);
        ASSERT_EQ(v1setup.FromBuffer(bytes.data(), bytes.size()), 1);
        // The flag is inverted on reading: 0 becomes 2, and a nonzero value such as 7 becomes 0.
        EXPECT_EQ(v1setup.Production.Int4, flag == 0 ? 2 : 0);
        EXPECT_EQ(v1setup.Production.Int3, 23);
        EXPECT_EQ(v1setup.Production.Real3, 3.25);
        EXPECT_EQ(v1setup.Design.Text2, "");
        EXPECT_EQ(v1setup.Design.Int3, 13);
        // Version 1 has no material or dumping block, so the rest of this record keeps its
        // defaults. The three moved reals are 1.75, 1.85 and 6.75, which sit between the
        // production values in the bytes.
        CDredgingDumping dumping;
        dumping.Material.Real4 = 1.75;
        dumping.Material.Real5 = 1.85;
        dumping.Real2 = 6.75;
        EXPECT_TRUE(v1setup.Dumping == dumping);
        // The version 1 bytes are built with provider number 1, so the marker is set as it is for
        // versions 2 and 3.
        EXPECT_EQ(v1setup.Hoist.Providers[0].Int3, 1);
        EXPECT_EQ(v1setup.Various.Real1, 9.75);
    }
}

TEST(DredgingSetup, RefusesUnknownVersionsAndShortBuffers)
{
    if (!oracle::have_python()) {
        GTEST_SKIP() << "no python3";
    }
    const CDredgingSetup defaults;
    std::vector<Bytes> refused;
    for (const char* expression : {"v4()", "v3(1)", "v2(1)", "v1(0)"}) {
        Bytes bytes = python_bytes(expression);
        // Removing a single byte leaves each layout just too short, for example 1699 bytes for
        // version 4, so the size must be checked against the version that was read.
        bytes.pop_back();
        refused.push_back(bytes);
    }
    // The slice drops the old version number and keeps the body. The buffer is therefore 1700
    // bytes long, and only the version can be the reason for refusal.
    refused.push_back(python_bytes("struct.pack('<i', 0) + v4()[4:]"));
    refused.push_back(python_bytes("struct.pack('<i', 5) + v4()[4:]"));
    refused.push_back(python_bytes("struct.pack('<i', -1) + v4()[4:]"));
    // Three bytes cannot even hold the version number, and the next case has no bytes at all.
    refused.push_back(Bytes{4, 0, 0});
    refused.push_back(Bytes{});
    for (const Bytes& bytes : refused) {
        // The setup is filled first to show that a refused read returns 0 and also puts the object
        // back to its defaults. A caller who needs the old values must keep a copy.
        CDredgingSetup setup = expected_v4();
        EXPECT_EQ(setup.FromBuffer(bytes.data(), bytes.size()), 0) << bytes.size();
        expect_same(setup, defaults);
    }
    CDredgingSetup setup = expected_v4();
    EXPECT_EQ(setup.FromBuffer(nullptr, 1700), 0);
    expect_same(setup, defaults);
}

TEST(DredgingSetup, TextsAreCutTo259CharactersAndEndAtTheirZero)
{
    CDredgingSetup setup;
    setup.Design.Text1 = std::string(300, 'x');
    Bytes packed(1700);
    setup.ToBuffer(packed.data());
    // The text starts at byte 8, after the 4-byte version and the 4-byte Int1. It takes 259
    // characters, and byte 267 holds the closing zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&packed[8]), 259), std::string(259, 'x'));
    EXPECT_EQ(packed[8 + 259], 0);

    CDredgingSetup read;
    ASSERT_EQ(read.FromBuffer(packed.data(), packed.size()), 1);
    EXPECT_EQ(read.Design.Text1, std::string(259, 'x'));

    // A field without a zero byte is its 260 bytes, never more.
    std::memset(&packed[8], 'y', 260);
    ASSERT_EQ(read.FromBuffer(packed.data(), packed.size()), 1);
    EXPECT_EQ(read.Design.Text1, std::string(260, 'y'));
    // Int2 starts at byte 268, right behind the text field, so its 0 shows that the unterminated
    // text did not spill into the next value.
    EXPECT_EQ(read.Design.Int2, 0);
}

TEST(DredgingSetup, PackedRoundTrip)
{
    CDredgingSetup setup = expected_v4();
    // The byte 0xE9 is outside ASCII and, followed by 'z', is not valid UTF-8. It has to come back
    // unchanged, so the packed form must treat text as plain bytes.
    setup.Dumping.Material.Name = std::string("a\xE9z");
    Bytes packed(1700);
    ASSERT_EQ(setup.ToBuffer(packed.data()), 1);
    CDredgingSetup read;
    ASSERT_EQ(read.FromBuffer(packed.data(), packed.size()), 1);
    EXPECT_TRUE(read == setup);
    EXPECT_EQ(CDredgingSetup::GetBufferSize(), 1700);
}

using DredgingSetupStore = registry_test::PrivateStore;

TEST_F(DredgingSetupStore, SavesAndLoadsThroughTheSettingsStore)
{
    CVEXLORegistry store(CString("Brevolt"), 2, 3, HKEY_CURRENT_USER, 0);
    ASSERT_TRUE(store.IsOpen());

    // Unlike a refused FromBuffer, a Load that finds nothing leaves the object as it was, so
    // callers can set fallback values beforehand.
    CDredgingSetup untouched = expected_v4();
    EXPECT_EQ(untouched.Load(store), 0) << "nothing stored yet";
    expect_same(untouched, expected_v4());

    expected_v4().Save(store);
    // Save stores the packed size as a value of its own, which Load checks before using the data.
    int32_t size = 0;
    ASSERT_TRUE(store.ReadValue("Dredging Setup Size", &size, sizeof size));
    EXPECT_EQ(size, 1700);
    CDredgingSetup loaded;
    EXPECT_EQ(loaded.Load(store), 1);
    EXPECT_TRUE(loaded == expected_v4());

    // A stored size no layout has is refused before anything is sized from it.
    for (int bad : {0x7FFFFFFF, 1701, 3, -1}) {
        // Only the size is overwritten, while the data saved above stays in place. The cases are
        // the largest int, one byte more than version 4, too few bytes for a version number, and a
        // negative size.
        ASSERT_TRUE(store.WriteValue("Dredging Setup Size", bad));
        CDredgingSetup kept = expected_v4();
        // Real1 is moved away from the saved 9.75, so a Load that took the stored data after all
        // would be visible.
        kept.Various.Real1 = 1.0;
        EXPECT_EQ(kept.Load(store), 0) << bad;
        EXPECT_EQ(kept.Various.Real1, 1.0) << bad;
    }
}

} // namespace dredging_setup_test

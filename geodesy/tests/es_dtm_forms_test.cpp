// The echosounder DTM definition's forms against a Python struct oracle written from the record
// layouts: the 768-byte version 1 and 968-byte version 2 records to the 568-byte common form
// (switches unpacked), back to version 1 (switches packed), version 2 to version 1, and the
// version checks.
#include "geodesy/es_dtm_forms.h"
#include "setup/deflists/es_dtm_records.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace es_dtm_forms_test {

// Prints, as one hex string: a version 1 source (768), its common form (568), the version 1
// record of that common form (768) and the source through version 2 back to version 1 (768).
const char* const kOracle = R"py(
import struct

def up768(s):
    t = bytearray(968)
    t[0:468] = s[0:468]
    struct.pack_into('<i', t, 4, 2)
    t[247] = 0
    t[351] = 0
    struct.pack_into('<i', t, 356, 0)
    struct.pack_into('<i', t, 420, 0)
    t[468:488] = s[468:488]
    t[488:528] = b'\xff' * 40
    t[528:532] = s[488:492]
    t[536:544] = s[496:504]
    t[544:561] = s[504:521]
    for k in range(4):
        t[564 + 60 * k:584 + 60 * k] = s[524 + 20 * k:544 + 20 * k]
    t[804:820] = s[604:620]
    t[824:856] = s[624:656]
    t[856:860] = s[656:660]
    for o in (860, 864, 868, 872):
        t[o:o + 4] = s[o - 200:o - 196]
    t[876] = s[676]
    struct.pack_into('<I', t, 960, struct.unpack_from('<I', s, 760)[0] & 0x000FF1FF)
    t[964:968] = s[764:768]
    return t

# (offset in version 2, width, offset in the common form)
ROWS = [(0, 4, 0), (8, 4, 4), (12, 4, 304), (16, 4, 20), (20, 227, 61), (248, 4, 288), (252, 4, 292),
        (256, 4, 296), (260, 4, 300), (264, 8, 312), (272, 8, 320), (280, 8, 336), (288, 8, 344),
        (296, 8, 360), (304, 8, 368), (312, 8, 384), (320, 31, 396), (352, 4, 428), (360, 8, 432),
        (368, 8, 440), (376, 8, 448), (384, 4, 456), (388, 4, 464), (392, 8, 472), (400, 8, 480),
        (408, 4, 488), (412, 4, 492), (416, 4, 496), (424, 8, 24), (432, 8, 32), (440, 4, 504),
        (444, 4, 508), (448, 4, 536), (452, 4, 540), (456, 4, 560), (460, 4, 564), (464, 1, 427),
        (465, 1, 333), (466, 1, 334), (467, 1, 335), (468, 20, 512), (528, 4, 544), (536, 8, 552),
        (544, 17, 44)]
# flag bit, int32 switch of the common form
SWITCHES = [(0x1000, 8), (0x2000, 16), (0x4000, 40), (0x4, 308), (0x8, 328), (0x10, 352), (0x20, 376),
            (0x40, 392), (0x8000, 460), (0x80, 500), (0x100, 532)]

def to_common(t):
    c = bytearray(568)
    for to, w, src in ROWS:
        c[src:src + w] = t[to:to + w]
    struct.pack_into('<i', c, 0, 568)
    f = struct.unpack_from('<I', t, 960)[0]
    struct.pack_into('<I', c, 12, f & 0x30003)
    for bit, off in SWITCHES:
        struct.pack_into('<i', c, off, 1 if f & bit else 0)
    c[332] = 1 if f & 0x40000 else 0
    return c

def up568(c):
    t = bytearray(968)
    for to, w, src in ROWS:
        t[to:to + w] = c[src:src + w]
    struct.pack_into('<i', t, 4, 2)
    t[488:528] = b'\xff' * 40
    f = struct.unpack_from('<I', c, 12)[0] & 0x30003
    for bit, off in SWITCHES:
        if struct.unpack_from('<i', c, off)[0] > 0:
            f |= bit
    if c[332]:
        f |= 0x40000
    struct.pack_into('<I', t, 960, f)
    return t

def down768(t):
    v = bytearray(768)
    struct.pack_into('<iH', v, 0, 768, 1)
    v[8:468] = t[8:468]
    v[468:488] = t[468:488]
    v[488:492] = t[528:532]
    v[496:504] = t[536:544]
    v[504:521] = t[544:561]
    for k in range(4):
        v[524 + 20 * k:544 + 20 * k] = t[564 + 60 * k:584 + 60 * k]
    v[604:620] = t[804:820]
    v[624:656] = t[824:856]
    v[656:660] = t[856:860]
    for o in (860, 864, 868, 872):
        v[o - 200:o - 196] = t[o:o + 4]
    v[676] = t[876]
    struct.pack_into('<I', v, 760, struct.unpack_from('<I', t, 960)[0] & 0x000FF1FF)
    v[764:768] = t[964:968]
    return v

s = bytearray((i * 7 + 3) & 0xFF for i in range(768))
struct.pack_into('<iH', s, 0, 768, 1)
# switches 0, 2, 12, 15, 17, 18 and an unused bit (10) that the version 2 flag word drops
struct.pack_into('<I', s, 760, 0x1 | 0x4 | 0x1000 | 0x8000 | 0x20000 | 0x40000 | 0x400)
common = to_common(up768(s))
print((s + common + down768(up568(common)) + down768(up768(s))).hex())
)py";

// Each test runs the Python script afresh and gets its bytes cut into four expected records, so
// the C++ conversions are compared with layouts written independently of them. The source's bytes
// follow (7i + 3) mod 256 apart from the header and flag word, so a field copied from a wrong
// offset nearly always shows up as a mismatch.
class EsDtmForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the script is run, since python_bytes needs the interpreter.
        VEXLO_REQUIRE_ORACLE(oracle::have_python(), "python3 (package python3)");
        const std::vector<uint8_t> all = oracle::python_bytes(kOracle);
        // The total is 2872 bytes. A fatal failure here leaves SetUp before the slices below index
        // past a short result, and gtest then skips the test body.
        ASSERT_EQ(all.size(), 768u + 568u + 768u + 768u);
        source.assign(all.begin(), all.begin() + 768);
        // The cuts are running sums of the record sizes: 768 + 568 = 1336, and 1336 + 768 = 2104.
        common.assign(all.begin() + 768, all.begin() + 1336);
        from_common.assign(all.begin() + 1336, all.begin() + 2104);
        down.assign(all.begin() + 2104, all.end());
    }
    // from_common and down are both version 1 records of the same source but are not equal. The
    // common form has no room for the version 1 bytes from 524 on, so from_common holds zeros
    // there except for the flag word at 760, while down keeps them.
    std::vector<uint8_t> source, common, from_common, down;
};

TEST_F(EsDtmForms, VersionsOneAndTwoToTheCommonFormAndBack)
{
    // The 0xEE fill exposes bytes the conversion leaves unwritten. The expected form has zeros in
    // its gaps, for example bytes 356 to 359, so those must be cleared as well.
    std::vector<uint8_t> out(568, 0xEE);
    ASSERT_EQ(EsDtmDefinitionToCommon(out.data(), source.data(), 1), 0);
    EXPECT_EQ(out, common);

    // Packed into version 1 again, and the common form survives that.
    std::vector<uint8_t> v1(768, 0xEE);
    // The switches are packed into one word again. The source's 0x69405 loses the unused bit 0x400
    // on the way up, giving 0x69005. The common form splits that into 0x20001 at offset 12 plus
    // single switches, and packing must give 0x69005 back.
    EsDtmDefinitionFromCommon(v1.data(), common.data());
    EXPECT_EQ(v1, from_common);
    std::vector<uint8_t> again(568, 0xEE);
    // This can only hold because what the first trip dropped, the bytes from 524 on, has no place
    // in the common form either.
    ASSERT_EQ(EsDtmDefinitionToCommon(again.data(), v1.data(), 1), 0);
    EXPECT_EQ(again, common);

    // The source as the set-up reads it into version 2: down to version 1, and to the same
    // common form.
    sEsDtmDef v2{};
    UpgradeEsDtmDef768(v2, source.data());
    std::vector<uint8_t> down_out(768, 0xEE);
    // This route skips the common form, so the blocks from 524 on and the last four bytes must
    // survive. The flag word still comes out as 0x69005.
    ASSERT_EQ(EsDtmDefinitionV2ToV1(down_out.data(), v2), 0);
    EXPECT_EQ(down_out, down);
    std::vector<uint8_t> v2_bytes(sizeof v2);
    // The converter takes raw record bytes for either version, so the struct is copied out as an
    // untyped image.
    std::memcpy(v2_bytes.data(), &v2, sizeof v2);
    ASSERT_EQ(EsDtmDefinitionToCommon(out.data(), v2_bytes.data(), 2), 0);
    EXPECT_EQ(out, common);
}

// A refused record gives a non-zero result, for versions 1 and 2 the record's version minus the
// requested one, and the output stays as it was. Bytes 6 and 7 of the source hold 45 and 52, so
// the result of -1 for it also shows that a version 1 record's version is read as 16 bits.
TEST_F(EsDtmForms, RecordsOfAnotherVersionAreNotConverted)
{
    std::vector<uint8_t> out(568, 0xEE);
    const std::vector<uint8_t> untouched = out;
    // A version 1 record asked as version 2: 1 - 2; a version 2 one asked as version 1: 2 - 1.
    EXPECT_EQ(EsDtmDefinitionToCommon(out.data(), source.data(), 2), -1);
    std::vector<uint8_t> v2(968, 0);
    // Sets the low byte of the little-endian version number at offset 4; the rest of the record
    // can stay zero because the version is checked first.
    v2[4] = 2;
    EXPECT_EQ(EsDtmDefinitionToCommon(out.data(), v2.data(), 1), 1);
    v2[4] = 7;
    EXPECT_EQ(EsDtmDefinitionToCommon(out.data(), v2.data(), 2), 5);
    // Version 3 is no known layout. The result is a plain -1, not the difference 1 - 3 = -2.
    EXPECT_EQ(EsDtmDefinitionToCommon(out.data(), source.data(), 3), -1);
    // Compared once after all four refusals, so a write by any of them would be caught.
    EXPECT_EQ(out, untouched);
    sEsDtmDef wrong{};
    // The struct is typed as version 2, yet its own version field decides whether it is converted.
    wrong.nVersion = 1;
    std::vector<uint8_t> v1(768, 0xEE);
    EXPECT_NE(EsDtmDefinitionV2ToV1(v1.data(), wrong), 0);
    EXPECT_EQ(v1, std::vector<uint8_t>(768, 0xEE));
}

} // namespace es_dtm_forms_test

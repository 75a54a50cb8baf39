// Queries of the header list, its BLOBs, shapes and WKT texts, and the geodetic upkeep.
#include "setup/headers/hdr_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/sub_lists.h"
#include "setup/headers/survey_wkt.h"
#include "setup/deflists/sys_def_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace setup_record;

// Appends a 72-byte record 13: number at 0, datum text at 4, name at 23, axis at 48, unit factor
// at 56 and inverse flattening at 64. The texts are copied without their terminator and the zeroed
// buffer supplies it, so the datum must stay under 19 bytes (23 - 4) and the name under 25 (48 -
// 23).
void add_ellipsoid(CHdrList& list, int32_t number, const char* datum, const char* name, double a, double f)
{
    uint8_t r[72] = {};
    set_i32(r, 0, number);
    std::memcpy(r + 4, datum, std::strlen(datum));
    std::memcpy(r + 23, name, std::strlen(name));
    set_f64(r, 48, a);
    set_f64(r, 56, 1.0);
    set_f64(r, 64, f);
    list.AddRecord(13, sizeof r, r, -1);
}

TEST(HdrQueries, VersionTexts)
{
    struct Case {
        uint32_t major, minor;
        const char* text;
        int32_t build, number;
    };
    // The two cases cover both ways record 151 can hold a version. With 6 and 20 the fields are
    // major and minor, so the number is 6 * 100 + 20 = 620 and the build comes out as 2. With 700
    // and 22 the first field is already the combined number and the second is the build.
    for (const Case c : {Case{6, 20, "6.20.0002", 2, 620}, Case{700, 22, "7.00.0022", 22, 700}}) {
        CHdrList list;
        const uint32_t v[2] = {c.major, c.minor};
        list.AddRecord(151, 8, v, -1);
        EXPECT_STREQ(list.GetVersionText(), c.text);
        EXPECT_EQ(list.GetVersionBuild(), c.build);
        EXPECT_EQ(list.GetVersionNumber(), c.number);
        // Returns 1 only when the stored version had to change. The text, build and number are
        // checked before this call because it overwrites them.
        EXPECT_EQ(list.SetCurrentVersion(TRUE), c.major == 700 ? 0 : 1);
        EXPECT_STREQ(list.GetVersionText(), "7.00.0022");
    }
    // A list with no records at all reports the current version, while one that has records but no
    // 151 counts as older than 6.20 and gives number 0.
    CHdrList empty;
    EXPECT_STREQ(empty.GetVersionText(), "7.00.0022");
    EXPECT_EQ(empty.GetVersionBuild(), 22);
    EXPECT_EQ(empty.GetVersionNumber(), 700);
    CHdrList other;
    other.AddRecord(139, 4, nullptr, -1);
    EXPECT_STREQ(other.GetVersionText(), "< 6.20.0000");
    EXPECT_EQ(other.GetVersionNumber(), 0);
    EXPECT_EQ(other.SetVersion(6, 20), 1);
    // Setting the same version again reports no change.
    EXPECT_EQ(other.SetVersion(6, 20), 0);

    uint8_t meta[1280] = {};
    // The version text has two dots. Reading it as a number stops at the second, so "12.5.3" gives
    // 12.5.
    std::memcpy(meta + 608, "12.5.3", 6);
    other.AddRecord(233, sizeof meta, meta, -1);
    EXPECT_DOUBLE_EQ(other.GetMetaDataVersion(), 12.5);
    EXPECT_EQ(other.GetMetaDataFlag(), 0);
    other.SetMetaDataFlag();
    EXPECT_EQ(other.GetMetaDataFlag(), 1);
}

TEST(HdrQueries, DatumsAndGnssSystems)
{
    CHdrList list;
    // New GNSS system numbers start at 4 even when the list has no record 71.
    EXPECT_EQ(list.GetNextGnssSystemId(), 4);
    EXPECT_STREQ(list.GetDatumName(0), "Survey Datum");
    // The trailing blanks are deliberate: GetDatumName must return "ED50" without them.
    add_ellipsoid(list, 1, "ED50  ", "Intl 1924", 6378388.0, 297.0);
    add_ellipsoid(list, 2, "ETRS89", "GRS 1980", 6378137.0, 298.257222101);
    add_ellipsoid(list, 3, "WGS84", "WGS 84", 6378137.0, 298.257223563);
    EXPECT_STREQ(list.GetDatumName(1), "ED50");
    // This is a zero-based index, so WGS84 with number 3 gives 2. FindGrs80Datum below hands back
    // the ellipsoid number instead, which is 2 for ETRS89.
    EXPECT_EQ(list.GetWgs84DatumIndex(FALSE), 2);
    EXPECT_EQ(list.GetNextEllipsoidId(), 4);
    int32_t number = 0;
    EXPECT_TRUE(list.FindGrs80Datum(number, FALSE));
    EXPECT_EQ(number, 2);

    // The flag decides whether a substitute will do: FALSE accepts WGS84 alone and gives -1 here,
    // TRUE falls back to the GRS80 datum at index 0.
    CHdrList no_wgs;
    add_ellipsoid(no_wgs, 1, "ETRS89", "GRS 1980", 6378137.0, 298.257222101);
    EXPECT_EQ(no_wgs.GetWgs84DatumIndex(FALSE), -1);
    EXPECT_EQ(no_wgs.GetWgs84DatumIndex(TRUE), 0); // GRS80 rated exactly 3 as the fallback

    for (int32_t n : {1, 2}) {
        uint8_t system[84] = {};
        set_i32(system, 0, n);
        list.AddRecord(71, sizeof system, system, -1);
    }
    EXPECT_EQ(list.GetNextGnssSystemId(), 4);
    // Edits the second record in place. With numbers 1 and 2 the next number was still the minimum
    // of 4; with 1 and 7 it is the highest plus one, 8.
    set_i32(list.FindRecord(71, 2), 0, 7);
    EXPECT_EQ(list.GetNextGnssSystemId(), 8);
    EXPECT_EQ(list.GetGnssSystemEllipsoid(2), 1);

    // The shift is stored as 3 to 1 but asked for as 1 to 3, since the order of the pair must not
    // matter. Renumbering 3 to 9 has to reach both the ellipsoid and the shift that refers to it.
    uint8_t shift[88] = {};
    set_i32(shift, 0, 3);
    set_i32(shift, 4, 1);
    list.AddRecord(206, sizeof shift, shift, -1);
    EXPECT_TRUE(list.HasDatumShift(1, 3));
    EXPECT_FALSE(list.HasDatumShift(1, 2));
    list.ChangeEllipsoidId(3, 9);
    EXPECT_TRUE(list.HasDatumShift(9, 1));
    EXPECT_NE(list.FindEllipsoid(9), nullptr);
}

TEST(HdrQueries, LookUpsByKey)
{
    CHdrList list;
    uint8_t node[56] = {};
    // Variable nodes are stored by their plain number. An id of 10000 or more is reduced first, so
    // 10023 finds node 23.
    set_i32(node, 4, 23);
    list.AddRecord(201, sizeof node, node, -1);
    EXPECT_NE(list.FindVariableNodeById(10023), nullptr);
    EXPECT_EQ(list.FindVariableNodeById(24), nullptr);

    // A link joins two nodes and is searched from both ends. Node 5 matches the stored 10005 and
    // gives 6; node 6 gives 10005 exactly as stored, not reduced. A node without a link gives -1.
    int32_t link[28] = {10005, 6};
    list.AddRecord(230, sizeof link, link, -1);
    EXPECT_EQ(list.GetLinkedNodeNumber(5, 1), 6);
    EXPECT_EQ(list.GetLinkedNodeNumber(6, 1), 10005);
    EXPECT_EQ(list.GetLinkedNodeNumber(7, 1), -1);
    // The second argument picks the side of the link: 6 stands in the second field, so side 2
    // matches and side 1 does not.
    EXPECT_TRUE(list.IsLinkedNode(6, 2));
    EXPECT_FALSE(list.IsLinkedNode(6, 1));

    // Added as gain, then baud, so that the check on the first name proves the names come back
    // sorted and not in record order.
    for (const char* name : {"gain", "baud"}) {
        uint8_t setting[152] = {};
        set_i32(setting, 0, 3);
        std::memcpy(setting + 8, name, std::strlen(name));
        std::memcpy(setting + 68, "9600", 4);
        list.AddRecord(256, sizeof setting, setting, -1);
    }
    const auto names = list.GetDriverSettingNames(3);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(*names.begin(), "baud");
    EXPECT_STREQ(list.GetDriverSetting(3, "baud"), "9600");
    // An unknown driver yields an empty text, not a null pointer.
    EXPECT_STREQ(list.GetDriverSetting(4, "baud"), "");
}

TEST(HdrBlobs, ChunksIdsAndTexts)
{
    CHdrList list;
    // The stream: 4 + type length + 4 + payload; choose payloads that fill 2048 and 2049 bytes.
    const std::string type = "t";
    // The sizes lie on either side of the chunk limit. With a one-byte type the payloads are 2039
    // and 2040 bytes: the first stream fills one record 270 exactly, the second needs another
    // record for its last byte.
    for (const size_t stream : {size_t{2048}, size_t{2049}}) {
        CHdrList blobs;
        const std::vector<uint8_t> payload(stream - 4 - type.size() - 4, 0x42);
        const int32_t number = blobs.AddBlob(type, payload);
        EXPECT_EQ(number, 1);
        EXPECT_EQ(blobs.GetRecordCount(270), stream == 2048 ? 1 : 2);
        // Offset 8 of a chunk holds the number of bytes used in it, so the last chunk shows 2048
        // or 1.
        EXPECT_EQ(get_i32(blobs.FindRecord(270, blobs.GetRecordCount(270)), 8), stream == 2048 ? 2048 : 1);
        std::string read_type;
        std::vector<uint8_t> read_payload;
        blobs.ReadBlob(number, read_type, read_payload);
        EXPECT_EQ(read_type, type);
        EXPECT_EQ(read_payload, payload);
        // A missing chunk: nothing decoded.
        blobs.RemoveRecord(270, 1);
        // Both outputs still hold the earlier result, so this also proves that a failed read
        // clears them.
        blobs.ReadBlob(number, read_type, read_payload);
        EXPECT_TRUE(read_type.empty());
        EXPECT_TRUE(read_payload.empty());
    }

    for (int32_t n : {1, 2, 4}) {
        const int32_t header[3] = {n, 0, 0};
        list.AddRecord(269, 12, header, -1);
    }
    // BLOB numbers fill the first gap, here 3 between 2 and 4. GNSS systems differ: they continue
    // after the highest number.
    EXPECT_EQ(list.NewBlobId(), 3);

    CHdrList wkt;
    std::string text;
    // An empty text is refused before anything is stored, so the list stays empty.
    EXPECT_FALSE(wkt.SetWkt("", -1));
    EXPECT_TRUE(wkt.IsEmpty());
    EXPECT_TRUE(wkt.SetWkt("GEOGCRS[\"x\"]", -1));
    EXPECT_EQ(wkt.GetRecordCount(272), 1);
    EXPECT_EQ(wkt.GetWkt(text), 1);
    EXPECT_EQ(text, "GEOGCRS[\"x\"]");
    EXPECT_TRUE(wkt.SetWkt("PROJCRS[\"y\"]", -1)); // replaces the BLOB under the same number
    EXPECT_EQ(wkt.GetWkt(text), 1);
    EXPECT_EQ(text, "PROJCRS[\"y\"]");
    EXPECT_EQ(wkt.GetRecordCount(269), 1);

    // A chunk whose stream claims a payload far beyond it decodes to nothing.
    CHdrList damaged;
    // The first four bytes, read as a little-endian length, claim 2147483647 bytes while a single
    // one follows. The length has to be checked against the data before it is used.
    damaged.AddBlob("application/vnd.vexlo.wkt1", std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 'a'});
    EXPECT_FALSE(damaged.ReadTextBlob(1, text));
}

TEST(HdrBlobs, ObjectShapes)
{
    // 1500 points of 28 bytes each, more than a record 166 can hold.
    std::vector<uint8_t> points(1500 * 28);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = static_cast<uint8_t>(i);

    CHdrList with166;
    // Record 166 keeps its points inside itself: 80 bytes of head plus 1000 * 28 makes 28080.
    // Setting 1500 points therefore cuts the shape to 1000, and the count at offset 76 says so.
    std::vector<uint8_t> object(28080, 0);
    set_i32(object.data(), 40, 9);
    with166.AddRecord(166, 28080, object.data(), -1);
    with166.SetObjectShape(9, points);
    EXPECT_EQ(get_i32(with166.FindRecord(166, 1), 76), 1000);
    std::vector<uint8_t> back;
    ASSERT_TRUE(with166.GetObjectShape(9, back));
    EXPECT_EQ(back.size(), 1000u * 28u);

    // Record 267 has no points of its own; they go to records 268, so all 1500 survive. Until a
    // shape is set, the query fails.
    CHdrList with267;
    std::vector<uint8_t> header(76, 0);
    set_i32(header.data(), 40, 9);
    with267.AddRecord(267, 76, header.data(), -1);
    EXPECT_FALSE(with267.GetObjectShape(9, back));
    with267.SetObjectShape(9, points);
    ASSERT_TRUE(with267.GetObjectShape(9, back));
    EXPECT_EQ(back, points);
    // Replacing a long shape by a short one must leave nothing of the old points behind, hence the
    // count of 268 as well as the read-back.
    const std::vector<uint8_t> fewer(points.begin(), points.begin() + 3 * 28);
    with267.SetObjectShape(9, fewer);
    EXPECT_EQ(with267.GetRecordCount(268), 1);
    ASSERT_TRUE(with267.GetObjectShape(9, back));
    EXPECT_EQ(back, fewer);
    with267.SetObjectShape(8, fewer); // no object 8: nothing stored
    EXPECT_EQ(with267.GetRecordCount(268), 1);
}

TEST(GeodeticUpkeep, EllipsoidRemapAndDatumShifts)
{
    CHdrList list;
    add_ellipsoid(list, 1, "WGS84", "WGS 84", 6378137.0, 298.257223563);
    add_ellipsoid(list, 2, "ED50", "Intl 1924", 6378388.0, 297.0);
    add_ellipsoid(list, 3, "OSGB36", "Airy 1830", 6377563.396, 299.3249646);
    // Built before the edits below, because the remap compares this earlier set with the
    // ellipsoids now in the list.
    const CHdrSubList old(13, list, 72);
    // The new set: ED50 moved to number 3, OSGB36 gone.
    set_i32(list.FindRecord(13, 2), 0, 3);
    list.RemoveRecord(13, 3);
    uint8_t position[712] = {};
    set_i32(position, 32, 1);  // ellipsoid 2 (index 1)
    set_i32(position, 36, 2);  // ellipsoid 3 (index 2): no match
    list.AddRecord(258, sizeof position, position, -1);
    uint8_t system[84] = {};
    set_i32(system, 0, 5);
    set_i32(system, 16, 3);
    list.AddRecord(71, sizeof system, system, -1);
    EXPECT_TRUE(list.RemapEllipsoidReferences(old));
    // ED50 was index 1 and now has number 3, so the stored index becomes 3 - 1 = 2. It follows the
    // number, not the position in the list, which would give 1. An index without a match falls
    // back to 0.
    EXPECT_EQ(get_i32(list.FindRecord(258, 1), 32), 2);
    EXPECT_EQ(get_i32(list.FindRecord(258, 1), 36), 0);
    // Number 3 still exists, but it is now ED50. Matching goes by the ellipsoid itself, so the
    // system that used OSGB36 is dropped and not silently moved to another datum.
    EXPECT_FALSE(list.HasRecord(71)); // its ellipsoid has no match
    const CHdrSubList same(13, list, 72);
    EXPECT_FALSE(list.RemapEllipsoidReferences(same));

    // Two ellipsoids and no shift: the four records of the pair are appended.
    EXPECT_FALSE(list.CheckDatumShift());
    EXPECT_NE(list.FindDatumShift(1, 3), nullptr);
    EXPECT_NE(list.FindDatumShiftSetting(1, 3), nullptr);
    EXPECT_NE(list.FindDatumEpoch(1, 3), nullptr);
    EXPECT_NE(list.FindDatumEpochSetting(1, 3), nullptr);
    // One shift with epochs of kind 2 after 1900: the time-dependent method is set.
    uint8_t* epochs = list.FindDatumEpochSetting(1, 3);
    set_i32(epochs, 8, 2);
    set_f64(epochs, 16, 2005.0);
    set_f64(epochs, 32, 2020.0);
    EXPECT_TRUE(list.CheckDatumShift());
    EXPECT_EQ(get_i32(list.FindDatumShift(1, 3), 16), 60);
    EXPECT_EQ(get_i32(list.FindDatumEpoch(1, 3), 20), 20);
    EXPECT_TRUE(list.SetDatumEpochs(2024.5, TRUE));
    EXPECT_EQ(get_f64(epochs, 32), 2024.5);

    // The records 206 lead: a missing companion is made again for an existing shift, and
    // companions left without a shift are removed.
    list.RemoveRecords(188, 0);
    list.CompleteDatumShifts();
    EXPECT_EQ(list.GetRecordCount(188), 1);
    list.RemoveRecords(206, 0);
    list.CompleteDatumShifts();
    EXPECT_FALSE(list.HasRecord(188));
    EXPECT_FALSE(list.HasRecord(247));
}

TEST(GeodeticUpkeep, GnssSystemsPositionsAndFixedNodes)
{
    CHdrList list;
    add_ellipsoid(list, 1, "WGS84", "WGS 84", 6378137.0, 298.257223563);
    add_ellipsoid(list, 2, "ETRS89", "GRS 1980", 6378137.0, 298.257222101);
    // Makes one system for each ellipsoid, numbered from 4 and named after its datum. A second run
    // finds nothing to do and returns FALSE.
    EXPECT_TRUE(list.SyncGnssSystems());
    ASSERT_EQ(list.GetRecordCount(71), 2);
    EXPECT_EQ(get_i32(list.FindRecord(71, 1), 0), 4);
    EXPECT_EQ(get_text(list.FindRecord(71, 2), 4, 9), "ETRS89");
    EXPECT_FALSE(list.SyncGnssSystems());

    CSysDefList systems;
    sSysDef receiver{};
    receiver.nType = 12;
    receiver.nSystemId = 3;
    // The keys 4, 1 and 1 reappear at offsets 8, 12 and 16 of the position. That ties the two
    // together, so the position can take over the receiver's name.
    receiver.nKey1 = 4;
    receiver.nKey2 = 1;
    receiver.nKey3 = 1;
    std::memcpy(receiver.szName, "Receiver", 8);
    systems.AddCopy(receiver);
    uint8_t position[712] = {};
    set_i32(position, 8, 4);
    set_i32(position, 12, 1);
    set_i32(position, 16, 1);
    set_i32(position, 32, 7); // past the ellipsoids
    set_i32(position, 308, 5);
    list.AddRecord(258, sizeof position, position, -1);
    EXPECT_TRUE(list.CheckGnssPositions(systems));
    const uint8_t* p = list.FindRecord(258, 1);
    EXPECT_EQ(get_i32(p, 32), 0);
    EXPECT_EQ(get_i32(p, 308), 0);
    EXPECT_EQ(get_text(p, 632, 37), "Receiver");

    // The datum block starts at 16 in the chart record and at 32 in a fixed node, so the geoid
    // model 5 moves from 16 + 8 to 32 + 8.
    uint8_t chart[1192] = {};
    set_i32(chart, 16 + 8, 5);
    list.AddRecord(228, sizeof chart, chart, -1);
    uint8_t fixed[688] = {};
    fixed[683] = 1;
    list.AddRecord(204, sizeof fixed, fixed, -1);
    uint8_t fixed2[688] = {};
    set_i32(fixed2, 32, 1);
    set_i32(fixed2, 24, 9);
    set_f64(fixed2, 640, 3.0);
    list.AddRecord(204, sizeof fixed2, fixed2, -1);
    EXPECT_TRUE(list.CheckFixedNodeDatums());
    EXPECT_EQ(get_i32(list.FindRecord(204, 1), 32 + 8), 5);
    EXPECT_EQ(get_i32(list.FindRecord(204, 2), 24), 0);
    EXPECT_EQ(get_f64(list.FindRecord(204, 2), 640), 0.0);
    // The repair settles in one pass: a second call finds nothing left to change.
    EXPECT_FALSE(list.CheckFixedNodeDatums());
}

// Raised only when the conversion accepts a text. It is not lowered again, so the check for FALSE
// has to come before the successful call.
bool g_applied = false;
// Conversion registered by the test below. It refuses a text before touching the list, so a failed
// call leaves the ellipsoids as they were.
bool replace_with_one_ellipsoid(const std::string& wkt, CHdrList& headers)
{
    if (wkt != "WKT")
        return false;
    g_applied = true;
    // Removes the first record until none is left; the next one moves up each time.
    while (headers.RemoveRecord(13, 1)) {
    }
    add_ellipsoid(headers, 1, "WGS84", "WGS 84", 6378137.0, 298.257223563);
    return true;
}

TEST(SurveyWkt, AppliedThroughTheRegisteredConversion)
{
    CHdrList list;
    CSysDefList systems;
    const std::string text = "WKT";
    // Has to run before the registration, since the applier is shared by the whole process.
    EXPECT_FALSE(ApplySurveyWkt(list, systems, true, &text)); // nothing registered yet
    SetSurveyWktApplier(replace_with_one_ellipsoid);
    add_ellipsoid(list, 1, "ED50", "Intl 1924", 6378388.0, 297.0);
    uint8_t meta[1280] = {};
    // Record 233 carries the flag that a successful application sets, checked at the end.
    list.AddRecord(233, sizeof meta, meta, -1);
    const std::string wrong = "bad";
    EXPECT_FALSE(ApplySurveyWkt(list, systems, true, &wrong));
    EXPECT_FALSE(g_applied);
    // From here the text comes from the list itself: the next call passes no text and reads the
    // stored WKT.
    ASSERT_TRUE(list.SetWkt(text, -1));
    EXPECT_TRUE(ApplySurveyWkt(list, systems, true));
    EXPECT_TRUE(g_applied);
    EXPECT_EQ(list.GetRecordCount(71), 1); // GNSS system made for the new ellipsoid
    EXPECT_EQ(list.GetMetaDataFlag(), 1);
    // Unregisters the conversion so that it does not stay active for other tests in the process.
    SetSurveyWktApplier(nullptr);
}

} // namespace

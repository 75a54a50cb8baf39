// The header-record catalogue and the set-up codes: tables of cases.
#include "setup/headers/hdr_catalogue.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/setup_enums.h"
#include "setup/deflists/sys_def_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace setup_record;

TEST(Catalogue, SizesIdentifiersAndNames)
{
    // A size of 0 marks a record that the catalogue knows by name but for which it gives no fixed
    // size, such as 83 or 122; it is not the same as an unsupported id.
    struct Case {
        int32_t rec_id;
        uint32_t size;
        const char* identifier;
        const char* name;
    };
    // Sizes as the size table of the header-record list gives them; identifiers of the "iS"
    // records where the catalogue renamed them.
    const Case cases[] = {
        {1, 56, "iHxxxx", "Line Name"},       {2, 60, "iH0001", "Project Name"},
        {13, 72, "iH011n", "Datum Ellipsoid"}, {74, 3, "iH6300", "GNSS Strategy"},
        {83, 0, "iE1xxx", "Fix"},              {104, 0, "iT1001", "Cycle"},
        {122, 0, "iC0001", "Comment"},         {125, 4, "iS1xxx", "Fix"},
        {129, 8, "iS55nn", "Quality"},         {151, 8, "iS1003", "Version"},
        {166, 28080, "iH021n", "Object"},      {188, 40, "iS0120", "Datum Shift"},
        {215, 4, "iS1000", "Fix"},             {228, 1192, "iS0140", "Chart Datum"},
        {245, 1608, "iH59nn", "Full Harmonics ATT"}, {247, 40, "iS0121", "Datum Epoch"},
        {249, 80, "iS1007", "PPS Timetag"},    {266, 24, "iS9005n", "Sub Bottom Profiling"},
        {270, 2060, "iH0401", "BLOB"},         {273, 108, "iH9910", "FLS"},
        {275, 0, "iE9196", "Multitransducer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetHeaderRecordSize(c.rec_id), c.size) << c.rec_id;
        EXPECT_STREQ(GetHeaderRecordName(c.rec_id, true, nullptr), c.identifier) << c.rec_id;
        EXPECT_STREQ(GetHeaderRecordName(c.rec_id, false, nullptr), c.name) << c.rec_id;
    }
    // These ids probe a gap inside the supported range (263), the first id after the table's last
    // one (276), one far above and a negative one. They all give size 0 and a name that shows the
    // number.
    for (int32_t unsupported : {263, 276, 300, -1}) {
        EXPECT_EQ(GetHeaderRecordSize(unsupported), 0u);
        EXPECT_EQ(std::string(GetHeaderRecordName(unsupported, false, nullptr)),
                  "Unsupported (" + std::to_string(unsupported) + ")");
    }
    // Id 0 has texts of its own and does not fall under "Unsupported (0)".
    EXPECT_STREQ(GetHeaderRecordName(0, true, nullptr), "undef");
    EXPECT_STREQ(GetHeaderRecordName(0, false, nullptr), "Undefined");

    // With record data, the name stored in the record at offset 9 wins over the catalogue name,
    // but an empty stored name falls back to the catalogue.
    uint8_t project[60] = {};
    EXPECT_STREQ(GetHeaderRecordName(2, false, project), "Project Name"); // empty own name
    // Seven bytes without a terminator; the zeroed buffer supplies the end of the string.
    std::memcpy(project + 9, "Harbour", 7);
    EXPECT_STREQ(GetHeaderRecordName(2, false, project), "Harbour");
    // The identifier does not depend on the record, even when the record has its own name.
    EXPECT_STREQ(GetHeaderRecordName(2, true, project), "iH0001");
}

TEST(Catalogue, KeysLabelsAndFamilies)
{
    // Every int32 tells its own place, so an expected value shows at once which offset the key was
    // read from: 1044 is the field at 1044 - 1000 = 44.
    int32_t record[200] = {};
    for (int k = 0; k < 200; ++k)
        record[k] = 1000 + 4 * k; // each int32 holds 1000 + its offset
    struct Case {
        int32_t rec_id;
        int32_t first, second, third;
    };
    // One value is not a plain field: 1033 for record 204 is one more than the 1032 stored at
    // offset 32. A -1 means that the record has no such key, and record 1 has none.
    const Case cases[] = {
        {12, 1000, -1, -1}, {39, 1000, 1004, -1}, {68, 1004, -1, -1}, {70, 1004, 1008, -1},
        {65, 1004, 1044, -1}, {71, 1000, 1016, -1}, {78, 1008, 1012, -1}, {128, 1000, 1004, 1008},
        {134, 1000, 1008, -1}, {167, 1040, -1, -1}, {200, 1004, 1020, -1}, {204, 1000, 1033, -1},
        {228, 1008, -1, -1}, {245, 1016, 1008, -1}, {258, 1008, 1012, 1016}, {260, 1004, 1008, 1012},
        {1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        // The outputs start at 0 and not at -1, so the test sees that absent keys are really
        // written as -1.
        int32_t a = 0, b = 0, d = 0;
        GetHeaderRecordKeys(c.rec_id, record, &a, &b, &d);
        EXPECT_EQ(a, c.first) << c.rec_id;
        EXPECT_EQ(b, c.second) << c.rec_id;
        EXPECT_EQ(d, c.third) << c.rec_id;
    }

    // One buffer serves all the ids below. It has text at offset 632 for record 258 and the number
    // 7 at offset 4, from which record 249 builds its label.
    uint8_t data[712] = {};
    std::memcpy(data + 632, "Receiver", 8);
    set_i32(data, 4, 7);
    EXPECT_STREQ(GetHeaderRecordLabel(258, data), "Receiver");
    EXPECT_STREQ(GetHeaderRecordLabel(249, data), "PPS timetag 7");
    EXPECT_STREQ(GetHeaderRecordLabel(271, data), "--- Last Used ID's (extension 2)");
    EXPECT_STREQ(GetHeaderRecordLabel(195, data), "-");
    EXPECT_STREQ(GetHeaderRecordLabel(153, data), "iH0021");

    for (int32_t r : {11, 13, 15, 23, 139, 153, 272})
        EXPECT_TRUE(IsGeodeticRecId(r)) << r;
    EXPECT_FALSE(IsGeodeticRecId(14));
    EXPECT_TRUE(IsGnssPositionRecId(205));
    // Record 72 belongs to the DGPS family alone; a caller that wants both families has to ask
    // both functions.
    EXPECT_FALSE(IsGnssPositionRecId(72));
    EXPECT_TRUE(IsDgpsRecId(72));
    EXPECT_TRUE(IsDgpsRecId(133));
    EXPECT_FALSE(IsDgpsRecId(135));
}

TEST(Catalogue, GnssSettingsBlock)
{
    // The inputs are type, id and first; the rest is what the block must hold afterwards and how
    // its height is then classified.
    struct Case {
        int32_t type, id;
        double first;
        int32_t code1, geoid, code2, level;
        double first_out;
        int32_t height_mode; // ClassifyGnssHeight for a GNSS record
    };
    // The id packs two numbers: 0x03EB0005 has 0x03EB = 1003 in the high half, the level, and 5 in
    // the low half, the geoid. With an empty high half the level becomes 1000. In the last row |-4
    // + -1| = 5.
    const Case cases[] = {
        {3, 0, 5.0, 3, 0, 3, 1000, 0.0, 0},                    // no model: codes take the type, value cleared
        {3, 0x03EB0005, 0.0, -2, 5, -2, 1003, 0.0, 2},         // geoid 5 and level 1003
        {3, 7, 0.0, -2, 7, -2, 1000, 0.0, 1},                  // geoid only
        {3, 1, 0.0, 3, 1, 3, 1000, 0.0, 0},
        {-4, -1, 0.0, 5, -1, 5, 1000, 0.0, 0},                 // |type + geoid|
    };
    for (const Case& c : cases) {
        uint8_t block[576];
        // The block is filled with a pattern so that the zero expected at byte 100 proves that the
        // initialisation clears the block and does not just set its fields.
        std::memset(block, 0xAB, sizeof block);
        InitGnssSettings(block, c.type, c.id, c.first, 0.0);
        EXPECT_EQ(get_i32(block, 0), c.type);
        EXPECT_EQ(get_i32(block, 4), c.code1) << c.id;
        EXPECT_EQ(get_i32(block, 8), c.geoid) << c.id;
        EXPECT_EQ(get_i32(block, 276), c.code2) << c.id;
        EXPECT_EQ(get_i32(block, 280), c.level) << c.id;
        EXPECT_EQ(get_f64(block, 552), c.first_out);
        EXPECT_EQ(block[100], 0);
        // The classification works on the block just built: a geoid with a level of its own gives
        // 2, a geoid alone gives 1, and the rows without a model give 0.
        EXPECT_EQ(ClassifyGnssHeight(block, 258), c.height_mode) << c.id;
    }
    uint8_t block[576] = {};
    // For record 204 the value at offset 552 is looked at first: non-zero gives 5. With it
    // cleared, the geoid decides: 5 gives 0, and none gives 4.
    set_f64(block, 552, 1.0);
    EXPECT_EQ(ClassifyGnssHeight(block, 204), 5);
    set_f64(block, 552, 0.0);
    set_i32(block, 8, 5);
    EXPECT_EQ(ClassifyGnssHeight(block, 204), 0);
    set_i32(block, 8, 0);
    EXPECT_EQ(ClassifyGnssHeight(block, 204), 4);
    // Just -1 stands for "none" here; other negative codes such as -2 have a meaning and pass
    // unchanged.
    EXPECT_EQ(NoneToZero(-1), 0);
    EXPECT_EQ(NoneToZero(-2), -2);
}

TEST(Catalogue, EventKinds)
{
    // The event kind depends on the version as well as on the record: 220 gives three different
    // events for versions 0, 1 and 2. A record without events, such as 13, gives 0.
    struct Case {
        int32_t rec_id, version, event;
    };
    const Case cases[] = {{220, 0, 145}, {220, 1, 223}, {220, 2, 274}, {258, -1, 98}, {258, 0, 165},
                          {258, 1, 259}, {65, 60, 152},  {65, 1, 94},   {221, 5, 275}, {240, 0, 239},
                          {13, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GetEventRecId(c.rec_id, c.version), c.event) << c.rec_id << "/" << c.version;
}

TEST(Catalogue, LastIdRecords)
{
    CHdrList headers;
    CObjDefList objects;
    CSysDefList systems;
    // The ids are spread over several hundreds on purpose. The first field of record 159 must take
    // 3 and pass over the larger ids, while 250 and 420 belong in the extension record.
    for (int32_t id : {3, 150, 250, 420, 120}) {
        sObjDef o{};
        o.nObjectId = id;
        objects.AddCopy(o);
    }
    sSysDef s{};
    s.nSystemId = 17;
    systems.AddCopy(s);
    // 172 int32 values make the 688 bytes passed to AddRecord below; the variable record has 14
    // for its 56 bytes.
    int32_t fixed[172] = {};
    fixed[0] = 44;
    headers.AddRecord(204, 688, fixed, -1);
    int32_t variable[14] = {0, 51};
    headers.AddRecord(201, 56, variable, -1);
    EnsureLastIdRecord(headers, objects, systems);
    const uint8_t* last = headers.FindRecord(159, 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(get_i32(last, 0), 3);
    // Records 204 and 201 hold 44 and 51, and the higher of the two is the last id in use.
    EXPECT_EQ(get_i32(last, 4), 51);
    EXPECT_EQ(get_i32(last, 8), 0);
    EXPECT_EQ(get_i32(last, 12), 17);
    // A second call must find the existing record; adding another would leave two competing sets
    // of last ids.
    EnsureLastIdRecord(headers, objects, systems);
    EXPECT_EQ(headers.GetRecordCount(159), 1);
    const void* ext = EnsureLastIdExtension(headers, objects);
    EXPECT_EQ(get_i32(ext, 0), 250);
    // No object falls in the range of this field, so it stays 0 between the two that were found.
    EXPECT_EQ(get_i32(ext, 4), 0);
    EXPECT_EQ(get_i32(ext, 8), 420);
    const void* ext2 = EnsureLastIdExtension2(headers);
    // The same address shows that the second call returned the record already in the list instead
    // of adding or replacing one.
    EXPECT_EQ(EnsureLastIdExtension2(headers), ext2);
    EXPECT_EQ(headers.GetRecordCount(271), 1);
}

TEST(Catalogue, ObservationHeaderRecords)
{
    CHdrList headers;
    CSysDefList systems;
    CNodeDefList nodes;
    sSysDef usbl{};
    usbl.nSystemId = 8;
    usbl.nType = 2;
    usbl.nKey1 = 100;
    usbl.nKey2 = 200;
    systems.AddCopy(usbl);
    sNodeDef beacon{};
    beacon.nId = 30;
    beacon.nNumber = 3;
    nodes.AddCopy(beacon);
    // The int32 at 4, 8 and 12 are the three keys of record 260. The first two must equal nKey1
    // and nKey2 of the system, the third the number of the beacon.
    int32_t usbl_record[18] = {0, 100, 200, 3};
    headers.AddRecord(260, 72, usbl_record, -1);
    int32_t observation_record[26] = {1, 9};
    headers.AddRecord(65, 104, observation_record, -1);
    int32_t multibeam[90] = {0, -1};
    headers.AddRecord(220, 360, multibeam, -1);

    sObsDef usbl_obs{};
    usbl_obs.nNumber = 5;
    usbl_obs.nSystemId = 8;
    usbl_obs.nType = 44;
    usbl_obs.nNodeB = 30;
    // The way through the lists: system 8 gives the keys 100 and 200, node 30 gives the beacon
    // number 3, and the three together pick the record.
    EXPECT_EQ(FindObservationHeaderRecord(&usbl_obs, headers, systems, nodes), headers.FindEntry(260, 1));
    sObsDef range{};
    range.nNumber = 9;
    range.nType = 1;
    // A range has no system here; it is found by its own number 9, which record 65 holds at offset
    // 4.
    EXPECT_EQ(FindObservationHeaderRecord(&range, headers, systems, nodes), headers.FindEntry(65, 1));
    // The number still matches record 65, but an observation without a type must not be given a
    // header record.
    range.nType = 0;
    EXPECT_EQ(FindObservationHeaderRecord(&range, headers, systems, nodes), nullptr);
    sObsDef multibeam_obs{};
    // The multibeam record above carries -1 as its system too. Two unset ids are equal but must
    // not count as a match.
    multibeam_obs.nSystemId = -1;
    multibeam_obs.nType = 54;
    EXPECT_EQ(FindObservationHeaderRecord(&multibeam_obs, headers, systems, nodes), nullptr); // not -1
}

TEST(SetupCodes, DefaultsOfObservationTypes)
{
    // A unit of -1 means that the type has no unit of its own. The types -1, 115 and 200 show the
    // fallback values for the limit, 10 s, while type 0 gets zeros.
    struct Case {
        int32_t type;
        float std_dev, time_limit;
        int32_t unit;
    };
    const Case cases[] = {{-1, 999.0f, 10.0f, -1}, {0, 0.0f, 0.0f, -1}, {115, 1.0f, 10.0f, -1}, {200, 1.0f, 10.0f, -1},
                          {59, 0.1f, 60.0f, 0},    {46, 0.05f, 1.0f, 3}, {14, 1.0f, 10.0f, -1},  {91, 0.01f, 5.0f, 27},
                          {110, 0.001f, 0.0f, -1}, {72, 0.0f, 5.0f, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetDefaultObsStdDev(c.type), c.std_dev) << c.type;
        EXPECT_EQ(GetDefaultObsTimeLimit(c.type), c.time_limit) << c.type;
        EXPECT_EQ(GetObsUnitType(c.type), c.unit) << c.type;
    }
    // For type 1 the default of 0.1 is divided by 1485 when the last argument is 0, and unit 9
    // gives a thousand times the number of unit 8. Type 8 in unit 8 keeps the plain 0.1.
    EXPECT_FLOAT_EQ(GetDefaultObsStdDevInUnit(1, 8, 0.0), 0.1f / 1485.0f);
    EXPECT_FLOAT_EQ(GetDefaultObsStdDevInUnit(1, 9, 0.0), 0.1f / 1485.0f * 1000.0f);
    EXPECT_FLOAT_EQ(GetDefaultObsStdDevInUnit(8, 8, 0.0), 0.1f);
    EXPECT_FLOAT_EQ(GetDefaultObsStdDevInUnit(8, 7, 0.0), 0.1f * 3600.0f); // degrees to arc seconds
    // Type 59 has a first limit of 60 but no second one, so the two limits must not be mixed up.
    EXPECT_EQ(GetDefaultObsSecondTimeLimit(59), 0.0f);
}

TEST(SetupCodes, PredicatesAndNames)
{
    // The flag matters for some types alone: 11 is refused with true and accepted with false, 97
    // is accepted even with true, and 54 is refused even with false.
    EXPECT_FALSE(IsBufferableObsType(11, true));
    EXPECT_TRUE(IsBufferableObsType(11, false));
    EXPECT_TRUE(IsBufferableObsType(97, true));
    EXPECT_FALSE(IsBufferableObsType(54, false));
    sObsDef o{};
    o.nType = 11;
    EXPECT_FALSE(IsPositioningObs(&o));
    // For type 11 the type alone is not enough; it positions something when a second node is set.
    o.nNodeB = 4;
    EXPECT_TRUE(IsPositioningObs(&o));
    EXPECT_TRUE(IsWrappedTo360ObsType(&o));
    EXPECT_EQ(GetObsTypeSign(nullptr), 0);
    o.nType = 73;
    EXPECT_EQ(GetObsTypeSign(&o), -1);
    o.nType = 93;
    EXPECT_TRUE(IsWrappedTo180ObsType(&o));

    // Datum names count from one while the index counts from zero, so index 1 is "Datum2". Height
    // names use the number as it is.
    EXPECT_STREQ(GetDatumReferenceName(1, false), "Datum2");
    EXPECT_STREQ(GetDatumReferenceName(-2, true), "WGS84");
    EXPECT_STREQ(GetHeightReferenceName(5, false), "Height5");
    EXPECT_STREQ(GetCoordinateTypeShortName(3, false), "???");
    EXPECT_STREQ(GetCoordinateTypeName(2, true), "ECEF X,Y,Z");
    EXPECT_STREQ(GetCoordinateTypeName(1, true), "LOCAL GRID");
    // The name of type 52 depends on the last argument, so a caller that passes a fixed value
    // there would show the wrong text for one of the two uses.
    EXPECT_STREQ(GetObservationTypeName(52, false, 36), "Hopper Level");
    EXPECT_STREQ(GetObservationTypeName(52, false, 1), "ROV Altitude");
    // With true, type 31 is named as the whole position; with false, as the single coordinate it
    // holds.
    EXPECT_STREQ(GetObservationTypeName(31, true, 0), "Position");
    EXPECT_STREQ(GetObservationTypeName(31, false, 0), "Longitude");
    EXPECT_STREQ(GetObservationTypeName(15, false, 0), "Undefined");
    EXPECT_STREQ(GetSystemTypeName(47), "Forward Looking Sonar");
    EXPECT_STREQ(GetObjectTypeName(101), "Earth");
    EXPECT_STREQ(GetVesselObjectReferenceName(7), "Vessel Object 7");
    EXPECT_STREQ(GetVesselObjectReferenceName(-3), "Undefined");
    sObjDef own{};
    own.nObjectId = 4;
    std::memcpy(own.szName, "Ship", 4);
    EXPECT_STREQ(GetVesselObjectLabel(4, &own), "Ship");
    // The object's own name is used just when its id is the one asked for. Here 9 is not 4, so the
    // general name with the number appears.
    EXPECT_STREQ(GetVesselObjectLabel(9, &own), "Vessel Object 9");
    // Null is allowed for the object, and an id of -1 then gives the placeholder text.
    EXPECT_STREQ(GetVesselObjectLabel(-1, nullptr), "???");
    EXPECT_EQ(GetResourceCodeId(-9), 20115u);
    EXPECT_EQ(GetResourceCodeId2(10), 20474u);
}

} // namespace

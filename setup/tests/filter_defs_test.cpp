// Position and observation filter definitions: defaults and validation, the conversions of the
// older record layouts (records built at the offsets of their layouts), the lists' comparisons
// and block forms, and the texts and quality classes at their boundaries.
#include "setup/deflists/filter_defs.h"
#include "setup/deflists/node_def_list.h"
#include "setup/records/record_bytes.h"

#include "foundation/text/suite_strings.h"
#include "foundation/units/units_library.h"
#include "platform/ipc/tests/ipc_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace filter_defs_test {

using namespace setup_record;

// The record is zeroed before the defaults go in, so bytes that InitFilterDefaults leaves alone
// have a known value and whole records can be compared with memcmp. The ids are set first because
// the call is expected to keep them.
sFiltDef defaults(int32_t def_id, int32_t object_id)
{
    sFiltDef r{};
    r.nDefId = def_id;
    r.nObjectId = object_id;
    InitFilterDefaults(r);
    return r;
}

// A block of the id with the records' bytes back to back, as the set-up file holds it.
std::vector<uint8_t> block_of(int32_t id, const std::vector<std::vector<uint8_t>>& records)
{
    // The first eight bytes are room for the block header: the id at 0 and the payload length at
    // 4. The header is filled in last, when the size is known; one 264-byte record makes 272 bytes
    // and stores a length of 264, so the header does not count itself.
    std::vector<uint8_t> out(8);
    for (const auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    set_i32(out.data(), 0, id);
    set_u32(out.data(), 4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

// The order of the members matters: they are initialised as declared, and the file is attached to
// the buffer of bytes, which therefore has to exist first and outlive it. The vector must not be
// resized afterwards, or the file would point at released memory.
struct MemFile {
    explicit MemFile(std::vector<uint8_t> b) : bytes(std::move(b)), file(bytes.data(), static_cast<UINT>(bytes.size()), 0) {}
    std::vector<uint8_t> bytes;
    CMemFile file;
};

TEST(FilterDefs, DefaultsAreValidAndKeepTheIds)
{
    const sFiltDef r = defaults(7, 9);
    EXPECT_EQ(r.nSize, 264);
    // 259 is 0x0103. Stored with the low byte first, it puts the major version 3 at offset 4 and
    // the minor version 1 at offset 5, which the next two checks read one by one.
    EXPECT_EQ(r.nVersion, 259);
    EXPECT_EQ(get_u8(&r, 4), 3); // major
    EXPECT_EQ(get_u8(&r, 5), 1); // minor
    EXPECT_EQ(r.nDefId, 7);
    EXPECT_EQ(r.nObjectId, 9);
    EXPECT_EQ(r.nType, 0);
    // The low switches are all off, and the two four-bit codes at bits 8 and 12 are both 1.
    EXPECT_EQ(r.nFlags, 0x1100);
    EXPECT_DOUBLE_EQ(r.dLength, 0.2);
    EXPECT_DOUBLE_EQ(r.dValue, -1.0);
    EXPECT_EQ(r.nCount, 3);
    EXPECT_DOUBLE_EQ(r.dFactor1, 0.5);
    EXPECT_DOUBLE_EQ(r.dFactor2, 0.05);
    EXPECT_DOUBLE_EQ(r.dLength80, 0.5);
    EXPECT_EQ(r.anPartIds[0], -2);
    EXPECT_EQ(r.anPartIds[2], -2);
    EXPECT_DOUBLE_EQ(r.dLength136, 0.1);
    EXPECT_DOUBLE_EQ(r.adLength144[1], 5.0);
    EXPECT_EQ(r.nCount196, 10);
    EXPECT_EQ(r.nCount216, 5);
    // The second word starts at 0, gets both codes 1, and a filter of type 0 (no parts, no
    // second type) promotes both codes to 2.
    EXPECT_EQ(r.nFlags2, 0x2200);
    EXPECT_DOUBLE_EQ(r.dTimeLimit, 5.0);
    // The long limit is six times the time limit here. The repair of a wrong pair arrives at the
    // same ratio: 40 with 30 becomes 40 with 240.
    EXPECT_DOUBLE_EQ(r.dLongTimeLimit, 30.0);
    EXPECT_EQ(r.nMarker, 10);
    // Defaults are valid: validating again changes nothing.
    sFiltDef again = r;
    ValidateFilter(again);
    // The comparison covers the record's full length, so a change in a field that the checks above
    // do not name would show too.
    EXPECT_EQ(std::memcmp(&again, &r, sizeof r), 0);
}

TEST(FilterDefs, LengthsFollowTheSurveyUnit)
{
    // The unit is state outside the record that affects defaults, texts and classes alike. All
    // checks up to the reset are EXPECT, not ASSERT, because a fatal one would leave the test
    // early and the following tests would run in feet.
    SetUnit(2); // international feet
    const sFiltDef r = defaults(1, 1);
    // The default stays 0.2 m whatever the unit; it is only expressed in feet, as about 0.656. The
    // division is inexact, hence the tolerance.
    EXPECT_NEAR(r.dLength, 0.2 / 0.3048, 1e-12);
    EXPECT_NEAR(r.dLength200, 0.05 / 0.3048, 1e-12);
    // 3 ft is 0.9144 m: a low-quality length; 0.5 ft (0.1524 m) a medium one.
    EXPECT_EQ(std::string(QualityText(3.0)), std::string(SRES_GetString(20061)));
    // 0.1524 m lies just above the class 1 limit of 0.1375 m, so a conversion left out would show:
    // 0.5 taken as metres is class 3.
    EXPECT_EQ(ClassOfValueA(0.5), 2);
    EXPECT_NEAR(ClassValueA(4), 1.5 / 0.3048, 1e-12);
    SetUnit(1);
}

TEST(FilterDefs, ValidationRepairsEachField)
{
    // A case spoils a few fields of a valid record and states what validation must make of them.
    // The lambdas capture nothing, which is what lets them convert to plain function pointers.
    struct Case {
        const char* what;
        void (*damage)(sFiltDef&);
        bool (*check)(const sFiltDef&);
    };
    // Marker 0 makes validation derive the length at 136 from the one at 80 and then set the
    // marker to 10, so it happens once. Up to and including 0.25 the length is multiplied by ten:
    // 0.2 gives 2.0 and the old 7.0 is lost, 0.25 gives 2.5. Above that it is copied, so 0.3 gives
    // only 0.3. With 0 there is nothing to derive from, and both lengths fall back to their
    // defaults, 0.1 and 0.5.
    const Case cases[] = {
        {"long time limit below the time limit",
         [](sFiltDef& r) { r.dTimeLimit = 40.0; r.dLongTimeLimit = 30.0; },
         [](const sFiltDef& r) { return r.dLongTimeLimit == 240.0; }},
        {"time limits below one second",
         [](sFiltDef& r) { r.dTimeLimit = 0.2; r.dLongTimeLimit = -3.0; },
         [](const sFiltDef& r) { return r.dTimeLimit == 1.0 && r.dLongTimeLimit == 1.0; }},
        {"marker 0 with a short length at 80: ten times it at 136",
         [](sFiltDef& r) { r.nMarker = 0; r.dLength80 = 0.2; r.dLength136 = 7.0; },
         [](const sFiltDef& r) { return r.dLength136 == 2.0 && r.dLength80 == 0.2 && r.nMarker == 10; }},
        {"marker 0 with a length at 80 on the half metre boundary",
         [](sFiltDef& r) { r.nMarker = 0; r.dLength80 = 0.25; },
         [](const sFiltDef& r) { return r.dLength136 == 2.5; }},
        {"marker 0 with a longer length at 80: taken as it is",
         [](sFiltDef& r) { r.nMarker = 0; r.dLength80 = 0.3; },
         [](const sFiltDef& r) { return r.dLength136 == 0.3; }},
        {"marker 0 without a length at 80",
         [](sFiltDef& r) { r.nMarker = 0; r.dLength80 = 0.0; },
         [](const sFiltDef& r) { return r.dLength136 == 0.1 && r.dLength80 == 0.5; }},
        {"switch 4 on a part filter without a second type",
         [](sFiltDef& r) { r.nFlags |= 0x10; r.nType = 3; r.nType2 = 0; r.dLength136 = 0.0; },
         [](const sFiltDef& r) { return r.nType2 == 11 && r.dLength136 == 0.1; }},
        {"switch 1 clears switch 0 above type 1",
         [](sFiltDef& r) { r.nFlags |= 0x3; r.nType = 2; },
         [](const sFiltDef& r) { return (r.nFlags & 0x3) == 0x2; }},
        {"switch 1 keeps switch 0 for type 1",
         [](sFiltDef& r) { r.nFlags |= 0x3; r.nType = 1; },
         [](const sFiltDef& r) { return (r.nFlags & 0x3) == 0x3; }},
        {"factors, lengths and counts not above 0",
         [](sFiltDef& r) { r.dLength = 0; r.nCount = -1; r.dFactor1 = 0; r.dFactor2 = 0.01; r.dLength64 = 0.001; r.dLength72 = -1; },
         [](const sFiltDef& r) {
             // Not every repair here is a return for zero or below: 0.01 in dFactor2 and 0.001 in
             // dLength64 are positive but under their lower limits, 0.05 and 0.005, and are raised
             // to them.
             return r.dLength == 0.2 && r.nCount == 3 && r.dFactor1 == 0.5 && r.dFactor2 == 0.05 &&
                    r.dLength64 == 0.005 && r.dLength72 == 0.05;
         }},
        {"lower limits of the further values",
         [](sFiltDef& r) {
             r.dFactor1 = 0.01; r.dLength80 = 0.01; r.dValue88 = 0.5; r.dLength96 = 0.0; r.dValue104 = -2;
             r.dLength112 = 0.01; r.adLength144[0] = 0.1; r.dValue208 = 0.0; r.dValue240 = 0.05;
         },
         [](const sFiltDef& r) {
             // A positive value that is too small is raised to the lower limit instead of being
             // replaced by the default. For dFactor1, 0.01 becomes 0.05, while the 0 of the case
             // before becomes 0.5; dLength80 likewise goes from 0.01 to 0.05 but from 0 to 0.5.
             return r.dFactor1 == 0.05 && r.dLength80 == 0.05 && r.dValue88 == 1 && r.dLength96 == 0.1 &&
                    r.dValue104 == 1 && r.dLength112 == 0.05 && r.adLength144[0] == 0.5 && r.dValue208 == 0.1 &&
                    r.dValue240 == 0.1;
         }},
        {"angle outside the circle and negative part values",
         [](sFiltDef& r) { r.dPart1Angle = 360.0; r.adPartValues[0] = -1.0; r.adPartValues[1] = 2.0; },
         [](const sFiltDef& r) { return r.dPart1Angle == 0.0 && r.adPartValues[0] == 0.0 && r.adPartValues[1] == 2.0; }},
        {"clamped counts and length",
         [](sFiltDef& r) { r.nCount196 = 5000; r.dLength200 = 12.0; r.nCount216 = 1; },
         [](const sFiltDef& r) { return r.nCount196 == 3600 && r.dLength200 == 10.0 && r.nCount216 == 2; }},
        {"clamped from below",
         [](sFiltDef& r) { r.nCount196 = 1; r.dLength200 = -1.0; r.nCount216 = 0; },
         [](const sFiltDef& r) { return r.nCount196 == 2 && r.dLength200 == 0.0 && r.nCount216 == 5; }},
        {"-1 second ids of a filter without parts",
         [](sFiltDef& r) { r.nType = 1; r.anSecondIds[0] = -1; r.anSecondIds[1] = -1; r.anSecondIds[2] = -1; r.nCount216 = -1; },
         [](const sFiltDef& r) {
             // Type 1 with no second type does not use second ids, so -1 has no meaning there and
             // becomes 0. The count of -1 goes to the default 5, not to the lower limit 2, which
             // only a positive count such as 1 is raised to.
             return r.anSecondIds[0] == 0 && r.anSecondIds[1] == 0 && r.anSecondIds[2] == 0 && r.nCount216 == 5;
         }},
        {"-1 second ids kept where the type uses them",
         [](sFiltDef& r) { r.nType = 14; r.anSecondIds[0] = -1; r.anSecondIds[2] = -1; r.nFlags2 = 0x1100; },
         [](const sFiltDef& r) { return r.anSecondIds[0] == -1 && r.anSecondIds[2] == -1 && r.nFlags2 == 0x1100; }},
        {"first flag code without the second",
         [](sFiltDef& r) { r.nFlags = 0x0301; },
         [](const sFiltDef& r) { return r.nFlags == 0x1101; }},
        {"both flag codes set are kept",
         [](sFiltDef& r) { r.nFlags = 0x3200; },
         [](const sFiltDef& r) { return r.nFlags == 0x3200; }},
        {"a positive value at 256 is copied to 252",
         [](sFiltDef& r) { r.anValues[1] = 3; r.anValues[2] = 8; },
         [](const sFiltDef& r) { return r.anValues[1] == 8; }},
        {"size and version always set",
         [](sFiltDef& r) { r.nSize = 136; r.nVersion = 1; },
         [](const sFiltDef& r) { return r.nSize == 264 && r.nVersion == 259; }},
    };
    for (const Case& c : cases) {
        // A fresh record for each case keeps one case's damage out of the next. It has type 0
        // unless the case sets another, and rules that depend on the type see that.
        sFiltDef r = defaults(1, 2);
        c.damage(r);
        ValidateFilter(r);
        EXPECT_TRUE(c.check(r)) << c.what;
    }
}

TEST(FilterDefs, PartsAndPredicates)
{
    sFiltDef r = defaults(1, 2);
    // 0xE turns on switches 1 to 3, one for each part. The masks passed below use the same bits: 2
    // for part 1, 8 for part 3, and 14 for all of them together.
    r.nFlags |= 0xE;
    r.anPartIds[0] = 4;
    r.anPartIds[1] = 5;
    r.anPartIds[2] = 6;
    r.dPart1Angle = 90.0;
    r.adPartValues[0] = 1.0;
    r.adPartValues[1] = 2.0;
    r.anSecondIds[0] = r.anSecondIds[1] = r.anSecondIds[2] = 9;
    sFiltDef a = r;
    ClearFilterParts(a, 2); // parts 1 and 2 share their switch clearing
    // Clearing part 1 takes both 0x2 and 0x4 out of 0xE and leaves 0x8. Part 2 thus loses its
    // switch although its id 5 stays in the record, so the switches and the ids have to be read
    // separately.
    EXPECT_EQ(a.nFlags & 0xE, 0x8);
    EXPECT_EQ(a.anPartIds[0], -2);
    EXPECT_EQ(a.anPartIds[1], 5);
    EXPECT_EQ(a.dPart1Angle, 0.0);
    sFiltDef b = r;
    // 2 + 4 + 8 is accepted as the mask for everything: all three ids go to -2, which stands for
    // no part, and the part values go to 0.
    ClearFilterParts(b, 14);
    EXPECT_EQ(b.nFlags & 0xE, 0);
    EXPECT_EQ(b.anPartIds[2], -2);
    EXPECT_EQ(b.adPartValues[1], 0.0);
    sFiltDef c = r;
    ClearFilterParts(c, 6); // not a mask of the set
    EXPECT_EQ(std::memcmp(&c, &r, sizeof r), 0);
    // The refused call left c equal to r, so all second ids are still 9 here. Mask 8 reaches only
    // the third one, and a cleared second id is 0, not the -2 of a cleared part id.
    ClearFilterSecondIds(c, 8);
    EXPECT_EQ(c.anSecondIds[0], 9);
    EXPECT_EQ(c.anSecondIds[2], 0);
    ClearFilterSecondIds(c, 14);
    EXPECT_EQ(c.anSecondIds[0], 0);

    // The flags stand in the order in which the loop asks the predicates; second, second_ids and
    // parts are the results that also involve nType2 or the use of the fields.
    struct TypeCase {
        int32_t type, type2;
        bool t2to15, t4to7, t2to3, t1to15, second, second_ids, parts;
    };
    // Both types count. With type 0, a second type of 2 is enough to use parts and second ids,
    // while a second type of 1 beside type 1 uses neither. Type 5 has parts but no second ids;
    // type 13 has both. Within 2 to 15 the two narrower groups exclude each other, so each such
    // row has exactly one of them true. 16 is just past the range.
    const TypeCase types[] = {
        {0, 0, false, false, false, false, false, false, false},
        {1, 0, false, false, false, true, false, false, false},
        {2, 0, true, false, true, true, false, false, true},
        {5, 1, true, true, false, true, true, false, true},
        {9, 0, true, false, true, true, false, false, true},
        {13, 0, true, true, false, true, false, true, true},
        {0, 2, false, false, false, false, true, true, true},
        {1, 1, false, false, false, true, true, false, false},
        {16, 0, false, false, false, false, false, false, false},
    };
    for (const TypeCase& t : types) {
        // Only the two types are set. Size, version and ids stay 0, so the predicates must answer
        // from the types alone, without requiring a current record.
        sFiltDef f{};
        f.nType = t.type;
        f.nType2 = t.type2;
        EXPECT_EQ(IsFilterType2To15(&f), t.t2to15) << t.type;
        EXPECT_EQ(IsFilterType4To7Or12To15(&f), t.t4to7) << t.type;
        EXPECT_EQ(IsFilterType2To3Or8To11(&f), t.t2to3) << t.type;
        EXPECT_EQ(IsFilterType1To15(&f), t.t1to15) << t.type;
        EXPECT_EQ(IsSecondFilterType1To15(&f), t.second) << t.type;
        EXPECT_EQ(UsesSecondIds(&f), t.second_ids) << t.type << "/" << t.type2;
        EXPECT_EQ(UsesParts(&f), t.parts) << t.type << "/" << t.type2;
    }
    // The predicates accept a null record and answer false, so a failed lookup can be passed
    // straight on.
    EXPECT_FALSE(IsFilterType1To15(nullptr));
    EXPECT_FALSE(UsesParts(nullptr));
    EXPECT_TRUE(IsCurrentFilterRecord(&r));
    // An id of 0 means no key. The record has the right size and version and still does not count
    // as current.
    sFiltDef unkeyed = defaults(0, 2);
    EXPECT_FALSE(IsCurrentFilterRecord(&unkeyed));

    struct CountCase {
        int32_t type, a, b;
        bool allowed;
    };
    // The answer is not a simple range check on the type: 0 and 16 are refused with a count of 5,
    // but -1 is allowed with 0 and 1. The same counts can also differ by type: 3 and 3 are refused
    // for 12 and allowed for 13, and 0 and 0 are allowed for 1 and refused for 3.
    const CountCase counts[] = {
        {0, 0, 5, false}, {16, 0, 5, false}, {1, 0, 0, true},  {1, 1, 5, false}, {4, 2, 2, true},
        {12, 3, 3, false}, {7, 1, 1, false}, {13, 3, 3, true}, {15, 3, 2, false}, {2, 1, 1, true},
        {11, 2, 1, false}, {3, 0, 0, false}, {-1, 0, 1, true},
    };
    for (const CountCase& c : counts)
        EXPECT_EQ(IsCountAllowed(c.type, c.a, c.b), c.allowed) << c.type << " " << c.a << " " << c.b;
}

TEST(FilterDefs, TextsAndQualityClassesAtTheirBoundaries)
{
    EXPECT_EQ(std::string(FilterTypeText(0)), std::string(SRES_GetString(20000)));
    EXPECT_EQ(std::string(FilterTypeText(14)), std::string(SRES_GetString(20014)));
    // The string ids do not run on with the types: 14 maps to 20014 but 15 to 20016. Adding the
    // type to 20000 would fetch the wrong text for the last one.
    EXPECT_EQ(std::string(FilterTypeText(15)), std::string(SRES_GetString(20016)));
    EXPECT_EQ(std::string(FilterTypeText(16)), "");
    EXPECT_EQ(std::string(FilterTypeText(-1)), "");

    struct Quality {
        double value;
        uint32_t id;
    };
    // The upper limits belong to the lower class: 0.05 still has text 20066, and 0.0501 already
    // has 20065. Zero and negative lengths do not get the best text but the middle one, 20063, the
    // same as 0.35.
    for (const Quality q : {Quality{-1.0, 20063}, Quality{0.0, 20063}, Quality{0.05, 20066}, Quality{0.0501, 20065},
                            Quality{0.1375, 20065}, Quality{0.35, 20063}, Quality{1.0, 20061}, Quality{1.01, 20060}})
        EXPECT_EQ(std::string(QualityText(q.value)), std::string(SRES_GetString(q.id))) << q.value;
    // The length 0.1 lies above 0.05 and not above 0.1375, which gives 20065, joined to the text
    // of type 3 by a dash.
    EXPECT_EQ(std::string(FilterDescription(3, 0.1)),
              std::string(SRES_GetString(20003)) + " - " + std::string(SRES_GetString(20065)));

    // These are the representative values in metres that the two scales hand out for classes 0 to
    // 4. Going from class to value and back has to give the same class, or a stored choice would
    // change when it is read again.
    const double a[] = {0.025, 0.075, 0.2, 0.5, 1.5};
    const double b[] = {0.005, 0.02, 0.1, 0.5, 2.5};
    for (int32_t c = 0; c < 5; ++c) {
        EXPECT_DOUBLE_EQ(ClassValueA(c), a[c]);
        EXPECT_DOUBLE_EQ(ClassValueB(c), b[c]);
        // Each class value lies in its own class.
        EXPECT_EQ(ClassOfValueA(a[c]), c);
        EXPECT_EQ(ClassOfValueB(b[c]), c);
    }
    // A class outside 0 to 4 gives 0.0 instead of failing. Taken back through the classification,
    // that 0.0 is class 2 on both scales, so the wrong class number is not recovered.
    EXPECT_EQ(ClassValueA(5), 0.0);
    EXPECT_EQ(ClassValueB(-1), 0.0);
    struct Boundary {
        double value;
        int32_t a, b;
    };
    // The scales have different limits, so one length can have two classes: 0.0126 is 0 on A but 1
    // on B, and 1.5 is 4 on A but 3 on B. A limit itself belongs to the class below it, as with
    // 0.0125 and 0.06 on B.
    for (const Boundary x : {Boundary{0.0, 2, 2}, Boundary{-4.0, 2, 2}, Boundary{0.0125, 0, 0}, Boundary{0.0126, 0, 1},
                             Boundary{0.05, 0, 1}, Boundary{0.0501, 1, 1}, Boundary{0.06, 1, 1}, Boundary{0.0601, 1, 2},
                             Boundary{0.1375, 1, 2}, Boundary{0.35, 2, 3}, Boundary{1.0, 3, 3}, Boundary{1.5, 4, 3},
                             Boundary{1.51, 4, 4}}) {
        EXPECT_EQ(ClassOfValueA(x.value), x.a) << x.value;
        EXPECT_EQ(ClassOfValueB(x.value), x.b) << x.value;
    }
}

// Older layouts, each built at the offsets of its own layout.
std::vector<uint8_t> record_v0()
{
    // This layout begins directly with the ids and has neither a size nor a version, so nothing in
    // the bytes tells a reader what they are. The caller has to say so when reading the block.
    std::vector<uint8_t> o(136, 0);
    set_i32(o.data(), 0, 11);    // computation
    set_i32(o.data(), 4, 12);    // object
    set_i32(o.data(), 8, 3);     // type
    set_f64(o.data(), 16, 0.7);  // length
    set_i32(o.data(), 24, 1);    // switch 0
    set_i32(o.data(), 40, 1);    // parts on
    // One stored length supplies two fields of the current record, as does the factor at 64. The
    // older layout has no separate values for them.
    set_f64(o.data(), 48, 0.02); // lengths 64 and 72
    set_f64(o.data(), 64, 0.6);  // factors 48 and 56
    set_i32(o.data(), 72, 21);   // part 1 id, also its second id
    set_i32(o.data(), 76, 1);
    set_i32(o.data(), 80, -2);   // part 2 id: none
    set_i32(o.data(), 84, 0);    // no second id of part 2
    set_f64(o.data(), 88, 0.3);  // length 200
    set_i32(o.data(), 96, 20);   // counts 196 and 216 (half)
    set_f64(o.data(), 104, 6.0);
    set_f64(o.data(), 112, 50.0);
    set_f64(o.data(), 120, 2.0);
    set_i32(o.data(), 132, 23);  // part 3 id and second id
    return o;
}

std::vector<uint8_t> record_v1(uint8_t major)
{
    std::vector<uint8_t> o(152, 0);
    set_i32(o.data(), 0, 152);
    set_u8(o.data(), 4, major);
    set_u8(o.data(), 5, 7); // a minor below 3 counts as 0
    set_i32(o.data(), 8, 31);
    set_i32(o.data(), 12, 32);
    set_i32(o.data(), 16, 2);
    set_f64(o.data(), 24, 0.4);
    // The switch words at 32 and 48 are given different values on purpose, as are the factors at
    // 40 and 72. Where the two major versions read different offsets, the results therefore differ
    // and a mix-up is noticed.
    set_i32(o.data(), 32, 0);
    set_f64(o.data(), 40, 0.8);
    set_i32(o.data(), 48, 1);
    set_f64(o.data(), 56, 0.03);
    set_i32(o.data(), 64, 0);
    set_f64(o.data(), 72, 0.9);
    set_i32(o.data(), 80, 41);
    set_i32(o.data(), 84, 42);
    // A single length again fills two fields: both entries of adLength144 must come out as 7.0.
    set_f64(o.data(), 88, 7.0);
    set_i32(o.data(), 96, 43);
    set_i32(o.data(), 100, 44);
    set_f64(o.data(), 104, 0.25);
    set_i32(o.data(), 112, 30);
    set_i32(o.data(), 116, 1);
    set_f64(o.data(), 120, 8.0);
    set_f64(o.data(), 128, 60.0);
    set_f64(o.data(), 136, 3.0);
    return o;
}

std::vector<uint8_t> record_v3(uint8_t minor)
{
    // Starting from a current record supplies the size and the part after byte 120. Only the minor
    // version byte is then replaced; the type and the second id 77 are chosen so that they differ
    // from the defaults and can be recognised after reading.
    sFiltDef base = defaults(51, 52);
    base.nType = 6;
    base.anSecondIds[1] = 77;
    std::vector<uint8_t> o(264);
    std::memcpy(o.data(), &base, sizeof base);
    set_u8(o.data(), 5, minor);
    // Bytes 20 to 119 are cleared and filled again at the older offsets. The first 20 bytes, with
    // size, version, ids and type, are the same in both forms and must survive.
    if (minor != 1) {
        // The older first 120 bytes.
        std::memset(o.data() + 20, 0, 100);
        set_i32(o.data(), 44, 1);
        set_f64(o.data(), 48, 0.7);
        set_i32(o.data(), 56, 1);
        set_f64(o.data(), 64, 0.04);
        set_i32(o.data(), 72, 0);
        set_f64(o.data(), 80, 0.2);
        set_i32(o.data(), 88, 1);
        set_f64(o.data(), 96, 0.01);
        set_i32(o.data(), 104, 1);
        set_f64(o.data(), 112, 0.9);
        set_f64(o.data(), 24, 0.3);
    }
    return o;
}

TEST(FilterDefs, OlderLayoutsAreConverted)
{
    {
        MemFile f(block_of(17, {record_v0()}));
        CFiltDefList list;
        // The second argument selects the family of layouts: false for the records without a
        // version, true for those that name theirs. ReadBlock starts at the block header, so the
        // file is passed in at its beginning.
        ASSERT_TRUE(list.ReadBlock(f.file, false));
        // This has to be fatal. On an empty list the position would be null and the reference
        // taken below would have no record behind it. The reference belongs to the list and is
        // good only while the list lives.
        ASSERT_EQ(list.GetCount(), 1);
        POSITION pos = list.GetHeadPosition();
        const sFiltDef& p = *list.GetNextRecord(pos);
        EXPECT_EQ(p.nDefId, 11);
        EXPECT_EQ(p.nObjectId, 12);
        EXPECT_EQ(p.nType, 3);
        EXPECT_DOUBLE_EQ(p.dLength, 0.7);
        EXPECT_EQ(p.nFlags & 0x1F, 0xE); // switch 0 cleared by switch 1 (type above 1)
        EXPECT_DOUBLE_EQ(p.dFactor1, 0.6);
        EXPECT_DOUBLE_EQ(p.dFactor2, 0.6);
        EXPECT_DOUBLE_EQ(p.dLength64, 0.02);
        EXPECT_DOUBLE_EQ(p.dLength72, 0.02);
        EXPECT_EQ(p.anPartIds[0], 21);
        EXPECT_EQ(p.anPartIds[1], -2);
        EXPECT_EQ(p.anPartIds[2], 23);
        EXPECT_EQ(p.anSecondIds[0], 21);
        EXPECT_EQ(p.anSecondIds[1], 0);
        EXPECT_EQ(p.anSecondIds[2], 23);
        EXPECT_EQ(p.nCount196, 20);
        EXPECT_EQ(p.nCount216, 10);
        EXPECT_DOUBLE_EQ(p.dLength200, 0.3);
        EXPECT_DOUBLE_EQ(p.dTimeLimit, 6.0);
        EXPECT_DOUBLE_EQ(p.dLongTimeLimit, 50.0);
        EXPECT_DOUBLE_EQ(p.dValue240, 2.0);
        EXPECT_EQ(p.nVersion, 259);
    }
    for (uint8_t major : {uint8_t{1}, uint8_t{2}}) {
        MemFile f(block_of(32, {record_v1(major)}));
        CFiltDefList list;
        ASSERT_TRUE(list.ReadBlock(f.file, true)) << int(major);
        ASSERT_EQ(list.GetCount(), 1);
        POSITION pos = list.GetHeadPosition();
        const sFiltDef& p = *list.GetNextRecord(pos);
        EXPECT_EQ(p.nDefId, 31);
        EXPECT_EQ(p.nObjectId, 32);
        EXPECT_DOUBLE_EQ(p.dLength, 0.4);
        // Version 1 (every 1.x, the minor counting as 0) takes the factor at 72, switch 1 from
        // the word at 48 and turns type 2 into 4.
        EXPECT_EQ(p.nType, major == 1 ? 4 : 2) << int(major);
        EXPECT_DOUBLE_EQ(p.dFactor1, major == 1 ? 0.9 : 0.8);
        EXPECT_EQ((p.nFlags & 0x2) != 0, major == 1);
        // In version 1 the 0.9 at 72 fills both factors and the 0.8 at 40 reaches neither; in
        // version 2 each factor has its own value.
        EXPECT_DOUBLE_EQ(p.dFactor2, 0.9);
        EXPECT_EQ((p.nFlags & 0x4) != 0, true);
        EXPECT_DOUBLE_EQ(p.dLength64, 0.03);
        EXPECT_EQ(p.anPartIds[0], 41);
        EXPECT_EQ(p.anPartIds[1], 42);
        EXPECT_DOUBLE_EQ(p.adLength144[0], 7.0);
        EXPECT_DOUBLE_EQ(p.adLength144[1], 7.0);
        EXPECT_EQ(p.anSecondIds[0], 43);
        EXPECT_EQ(p.anSecondIds[1], 44);
        EXPECT_EQ(p.nCount196, 30);
        EXPECT_EQ(p.nCount216, 15);
        EXPECT_DOUBLE_EQ(p.dLength200, 0.25);
        EXPECT_DOUBLE_EQ(p.dTimeLimit, 8.0);
        EXPECT_DOUBLE_EQ(p.dLongTimeLimit, 60.0);
        EXPECT_DOUBLE_EQ(p.dValue240, 3.0);
    }
    // 3.0, and 3.2 read as 3.0: the older first 120 bytes converted, the rest taken as it is.
    for (uint8_t minor : {uint8_t{0}, uint8_t{2}}) {
        MemFile f(block_of(32, {record_v3(minor)}));
        CFiltDefList list;
        ASSERT_TRUE(list.ReadBlock(f.file, true)) << int(minor);
        POSITION pos = list.GetHeadPosition();
        const sFiltDef& p = *list.GetNextRecord(pos);
        EXPECT_EQ(p.nDefId, 51);
        EXPECT_EQ(p.nType, 6);
        // Four of the five switch words are 1, which gives 1 + 4 + 8 + 16 = 0x1D. Switch 0
        // survives although the type is above 1, because switch 1, which would clear it, is off.
        EXPECT_EQ(p.nFlags & 0x1F, 0x1D);
        EXPECT_DOUBLE_EQ(p.dFactor1, 0.7);
        EXPECT_DOUBLE_EQ(p.dFactor2, 0.2);
        EXPECT_DOUBLE_EQ(p.dLength64, 0.04);
        EXPECT_DOUBLE_EQ(p.dLength72, 0.01);
        EXPECT_DOUBLE_EQ(p.dLength80, 0.9);
        // No byte of the older record holds this 1.0. A 0 left in the field would have been raised
        // to 0.1 by validation, so the conversion has to supply the value itself.
        EXPECT_DOUBLE_EQ(p.dLength96, 1.0);
        EXPECT_EQ(p.anSecondIds[1], 77);
    }
    // 3.1 is taken whole.
    {
        const std::vector<uint8_t> current = record_v3(1);
        // Two records back to back show that reading advances by exactly one record; a wrong step
        // would spoil the second one or lose it.
        MemFile f(block_of(32, {current, current}));
        CFiltDefList list;
        ASSERT_TRUE(list.ReadBlock(f.file, true));
        ASSERT_EQ(list.GetCount(), 2);
        POSITION pos = list.GetHeadPosition();
        EXPECT_EQ(std::memcmp(list.GetNextRecord(pos), current.data(), 264), 0);
    }
}

TEST(FilterDefs, BlockReadStopsAtUnknownVersionsAndShortRecords)
{
    // Apart from the major version 4, this is a valid record, so the version alone makes the read
    // fail.
    std::vector<uint8_t> v4 = record_v3(1);
    set_u8(v4.data(), 4, 4);
    {
        MemFile f(block_of(32, {record_v3(1), v4}));
        CFiltDefList list;
        EXPECT_FALSE(list.ReadBlock(f.file, true));
        EXPECT_EQ(list.GetCount(), 1); // the record before it stays
    }
    {
        // A block whose length cuts a record: the record is not read from the next block.
        std::vector<uint8_t> bytes = block_of(32, {record_v3(1)});
        // All 272 bytes remain in the file and only the announced length is too small for a
        // 264-byte record. The reader must go by the block's length, not by what the file could
        // still deliver.
        set_u32(bytes.data(), 4, 200);
        MemFile f(bytes);
        CFiltDefList list;
        EXPECT_FALSE(list.ReadBlock(f.file, true));
        EXPECT_EQ(list.GetCount(), 0);
    }
    {
        // A file that ends inside the block.
        std::vector<uint8_t> bytes = block_of(32, {record_v3(1)});
        // The header still announces 264 bytes, but only 92 follow it. The partly read record must
        // not end up in the list.
        bytes.resize(100);
        MemFile f(bytes);
        CFiltDefList list;
        EXPECT_FALSE(list.ReadBlock(f.file, true));
        EXPECT_EQ(list.GetCount(), 0);
    }
    {
        // The payload is 112 bytes: one whole record of 72 and a remainder of 40. The read reports
        // failure for the remainder but keeps the whole record, so a false result does not mean an
        // empty list.
        std::vector<uint8_t> bytes = block_of(19, {std::vector<uint8_t>(72, 1), std::vector<uint8_t>(40, 2)});
        MemFile f(bytes);
        CObsFiltDefList list;
        EXPECT_FALSE(list.ReadBlock(f.file));
        EXPECT_EQ(list.GetCount(), 1);
    }
}

TEST(FilterDefs, ListsCompareByKeysInAnyOrderAndTravelThroughBlocks)
{
    CFiltDefList a;
    CFiltDefList b;
    for (int32_t k : {1, 2, 3})
        a.AddCopy(defaults(k, 10 + k));
    for (int32_t k : {3, 1, 2})
        b.AddCopy(defaults(k, 10 + k));
    EXPECT_EQ(a.Compare(b), 0);
    // FindFilter returns the list's own record, so writing through it changes b. The differing
    // count, 10 against 11, gives -1 for a and 1 with the sides exchanged.
    b.FindFilter(2, 12)->nCount196 = 11;
    EXPECT_EQ(a.Compare(b), -1);
    EXPECT_EQ(b.Compare(a), 1);
    // A byte past the first 260 does not count.
    b.FindFilter(2, 12)->nCount196 = 10;
    b.FindFilter(2, 12)->nMarker = 99;
    EXPECT_EQ(a.Compare(b), 0);
    b.FindFilter(3, 13)->nObjectId = 14;
    // Both lists hold three records, but (3, 13) has no partner in b. 999 keeps that apart from an
    // ordinary difference in content; the missing record below gives 1 through the unequal counts.
    EXPECT_EQ(a.Compare(b), 999);
    b.RemoveFilter(b.FindFilter(3, 14));
    EXPECT_EQ(a.Compare(b), 1);
    EXPECT_EQ(b.FindFilter(0, 12), nullptr);
    EXPECT_EQ(b.FindFilter(2, 0), nullptr);

    CNodeDefList nodes;
    sNodeDef node{};
    node.nId = 5;
    node.nObjectId = 12;
    nodes.AddCopy(node);
    // The lookup takes a detour through the node list: node 5 belongs to object 12, so the filter
    // found is the one with the keys 2 and 12. An unknown node or a definition id of 0 ends in
    // null.
    EXPECT_EQ(a.FindFilterForNode(2, 5, nodes), a.FindFilter(2, 12));
    EXPECT_EQ(a.FindFilterForNode(2, 6, nodes), nullptr);
    EXPECT_EQ(a.FindFilterForNode(0, 5, nodes), nullptr);

    std::vector<uint8_t> bytes;
    {
        CMemFile out(1024);
        a.FindFilter(1, 11)->nVersion = 3; // stamped back to 3.1 when written
        a.WriteBlock(out);
        const ULONGLONG n = out.GetLength();
        // After writing, the position is at the end of the file, and reading from there would
        // deliver nothing.
        out.SeekToBegin();
        bytes.resize(static_cast<size_t>(n));
        out.Read(bytes.data(), static_cast<UINT>(n));
    }
    EXPECT_EQ(get_i32(bytes.data(), 0), 32);
    EXPECT_EQ(get_u32(bytes.data(), 4), 3u * 264u);
    // The eight header bytes come first, then the version at offset 4 of the first record, the one
    // set to 3 above. Left at 3.0, its first 120 bytes would be converted on reading as if they
    // had the older form.
    EXPECT_EQ(get_i32(bytes.data(), 8 + 4), 259);
    MemFile in(bytes);
    CFiltDefList c;
    ASSERT_TRUE(c.ReadBlock(in.file, true));
    EXPECT_EQ(c.Compare(a), 0);

    CObsFiltDefList x;
    CObsFiltDefList y;
    for (int32_t k : {1, 2}) {
        sObsFiltDef r{};
        r.nKey = k;
        r.nObservationId = 100 + k;
        r.abySettings[50] = static_cast<uint8_t>(k);
        x.AddCopy(r);
    }
    y.CopyFrom(x);
    EXPECT_EQ(x.Compare(y), 0);
    y.FindByKeys(2, 102)->abySettings[55] = 9; // bytes 68-71 are not compared
    EXPECT_EQ(x.Compare(y), 0);
    // This byte lies four before the ignored one and is compared, so the difference shows. It also
    // shows that CopyFrom made separate records, since x did not change along with y.
    y.FindByKeys(2, 102)->abySettings[51] = 9;
    EXPECT_EQ(x.Compare(y), -1);
    EXPECT_EQ(x.FindByObservation(102), x.FindByKeys(2, 102));
    EXPECT_EQ(x.FindByObservation(0), nullptr);
    EXPECT_EQ(x.FindByKeys(0, 102), nullptr);
    x.SetObservationFlag(101, true);
    EXPECT_EQ(x.FindByObservation(101)->nFlags, 1);
    x.SetObservationFlag(101, false);
    EXPECT_EQ(x.FindByObservation(101)->nFlags, 0);
}

using FilterBuffers = ipc_test::PrivateFolder;

TEST_F(FilterBuffers, ListsTravelThroughABufferBlock)
{
    CIpcRecordBuffer writer("FILTERS", 1);
    ASSERT_TRUE(writer.Lock());
    // Each block has room for four records. The order of these two calls fixes the numbers the
    // lists use below: 1 for the filters and 2 for the observation filters.
    writer.Buffer().AddBlock(32, 264 * 4, 264);
    writer.Buffer().AddBlock(19, 72 * 4, 72);
    CFiltDefList filters;
    for (int32_t k : {1, 2, 3})
        filters.AddCopy(defaults(k, k + 4));
    CObsFiltDefList observations;
    sObsFiltDef o{};
    o.nKey = 1;
    o.nObservationId = 8;
    observations.AddCopy(o);
    filters.WriteToIpc(writer, 1);
    observations.WriteToIpc(writer, 2);
    // A count larger than the block can hold is not believed.
    writer.Buffer().SetRecordCount(1, 50);
    writer.Unlock();

    CIpcRecordBuffer reader("FILTERS", 0);
    ASSERT_TRUE(reader.Lock());
    CFiltDefList back;
    back.ReadFromIpc(reader, 1);
    CObsFiltDefList obs_back;
    obs_back.ReadFromIpc(reader, 2);
    reader.Unlock();
    EXPECT_EQ(back.Compare(filters), 0);
    // The observation block claims 50 records, but 72 * 4 bytes at 72 each allow 4, so three
    // unwritten ones are read along with the real one. SetRecordCount counts blocks from 0, unlike
    // the lists' calls: its index 1 is the second block, and the filter list still comes back with
    // its three records.
    ASSERT_EQ(obs_back.GetCount(), 4); // the block's capacity
    EXPECT_NE(obs_back.FindByKeys(1, 8), nullptr);
}

} // namespace filter_defs_test

// The set-up editors' helpers: every predicate family checked over all codes against the sets
// its table lists, the conversions of definitions to another unit, and what the tree views
// hold.
#include "setup/editor/editor_helpers.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/setup_enums.h"
#include "setup/deflists/sys_def_list.h"

#include "foundation/time/vexlo_time.h"
#include "foundation/units/unit_types.h"
#include "foundation/units/units_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace editor_helpers_test {

using namespace setup_record;

// The codes of a table row: single values and inclusive ranges {a, b} (b > a).
std::set<int32_t> codes(std::initializer_list<std::initializer_list<int32_t>> parts)
{
    // A part with one value adds that code, and a part with two adds the whole range with both
    // ends, so {{1, 3}, {7}} gives 1, 2, 3 and 7. Two separate codes must therefore stand in
    // braces of their own: {{13}, {57}} is a pair of codes, while {{13, 57}} would be 45 of them.
    // A part needs at least one value, because its first element is read without a check.
    std::set<int32_t> out;
    for (const auto& p : parts) {
        const int32_t* v = p.begin();
        if (p.size() == 2) {
            for (int32_t c = v[0]; c <= v[1]; ++c)
                out.insert(c);
        } else {
            out.insert(v[0]);
        }
    }
    return out;
}

// Builds an otherwise zeroed observation with the three inputs the predicates are tested on: the
// type, the to-node and the id.
sObsDef observation(int32_t type, int32_t to_node, int32_t id)
{
    sObsDef o{};
    o.nId = 1;
    o.nType = type;
    o.nNodeB = to_node;
    // The id is written by its byte offset 4 and is separate from the key nId, which stays 1. The
    // tests can so make the id negative or zero while the key remains valid.
    set_i32(&o, 4, id);
    return o;
}

TEST(EditorHelpers, ObservationFamilies)
{
    // One row for each predicate. The two sets differ where the answer depends on nNodeB as well
    // as on the type.
    struct Family {
        const char* name;
        bool (*is)(const sObsDef*);
        std::set<int32_t> with_to_node;    // true with a to-node (and a positive id)
        std::set<int32_t> without_to_node; // true without one
    };
    // Shared by both columns of the first row, since a to-node makes no difference there.
    const std::set<int32_t> bearing = codes({{10, 12}});
    // An empty set means that the predicate must be false for the whole range of codes in that
    // column. Types 10 to 13 show the split: with a to-node they are bearings to a node, without
    // one they are headings. The same rule makes IsAttitudeOrHeadingObs accept 10 to 13 and 57
    // only without a to-node, and in IsComputationObs it moves 8 and 49 to one column and 57 to
    // the other.
    const Family families[] = {
        {"IsBearingObs", IsBearingObs, bearing, bearing},
        {"IsGridBearingOrCourseObs", IsGridBearingOrCourseObs, codes({{13}, {57}}), codes({{13}, {57}})},
        {"IsObservationRecordObs", IsObservationRecordObs,
         codes({{1, 13}, {49}, {51}, {52}, {56}, {59}, {61}, {70}, {77}, {81, 88}, {91, 95}, {97}, {99, 109}}),
         codes({{1, 13}, {49}, {51}, {52}, {56}, {59}, {61}, {70}, {77}, {81, 88}, {91, 95}, {97}, {99, 109}})},
        {"IsUsblObs", IsUsblObs, codes({{43, 45}}), codes({{43, 45}})},
        {"IsPositionComponentObs", IsPositionComponentObs, codes({{30, 32}, {68}, {69}}), codes({{30, 32}, {68}, {69}})},
        {"IsRotationObs", IsRotationObs, codes({{92, 94}}), codes({{92, 94}})},
        {"IsHeaveObs", IsHeaveObs, codes({{48}}), codes({{48}})},
        {"IsRangeOrLaybackObs", IsRangeOrLaybackObs, codes({{1}, {97}}), codes({{1}, {97}})},
        {"IsAngularObs", IsAngularObs, codes({{8, 13}, {49}, {57}, {92, 94}}), codes({{8, 13}, {49}, {57}, {92, 94}})},
        {"IsBearingToNodeObs", IsBearingToNodeObs, codes({{10, 13}}), {}},
        {"IsHeadingObs", IsHeadingObs, {}, codes({{10, 13}, {57}})},
        {"IsFreeAngleObs", IsFreeAngleObs, {}, codes({{8}, {11}, {13}})},
        {"IsFreeSpeedObs", IsFreeSpeedObs, {}, codes({{56}, {67}})},
        {"IsFreeVerticalSpeedObs", IsFreeVerticalSpeedObs, {}, codes({{77}})},
        {"IsFreeObs", IsFreeObs, {}, codes({{8}, {11}, {13}, {56}, {67}, {77}})},
        {"IsHeadingOrRotationZObs", IsHeadingOrRotationZObs, codes({{94}}), codes({{10, 13}, {57}, {94}})},
        {"IsTiltObs", IsTiltObs, codes({{46}, {92}, {93}}), codes({{46}, {92}, {93}})},
        {"IsHeaveOrRovDepthObs", IsHeaveOrRovDepthObs, codes({{48}, {51}}), codes({{48}, {51}})},
        {"IsHeightAidingObs", IsHeightAidingObs, codes({{40}, {71}, {72}}), codes({{40}, {71}, {72}})},
        {"IsLinkObs", IsLinkObs, codes({{45}, {49}, {60}}), codes({{45}, {49}, {60}})},
        {"IsHeightObs", IsHeightObs, codes({{20}, {32}, {40}}), codes({{20}, {32}, {40}})},
        {"IsGenericObs", IsGenericObs, codes({{61}}), codes({{61}})},
        {"IsTargetObs", IsTargetObs, codes({{78}, {79}}), codes({{78}, {79}})},
        {"IsSounderObs", IsSounderObs, codes({{50}, {54}, {73}, {76}, {80}, {113}}),
         codes({{50}, {54}, {73}, {76}, {80}, {113}})},
        {"IsSidescanObs", IsSidescanObs, codes({{62}, {74}}), codes({{62}, {74}})},
        {"IsSounderOrSidescanObs", IsSounderOrSidescanObs, codes({{50}, {54}, {62}, {73}, {74}, {113}}),
         codes({{50}, {54}, {62}, {73}, {74}, {113}})},
        {"IsPpsObs", IsPpsObs, codes({{110}, {111}}), codes({{110}, {111}})},
        {"IsAdcpObs", IsAdcpObs, codes({{113}}), codes({{113}})},
        {"IsFlsObs", IsFlsObs, codes({{114}}), codes({{114}})},
        {"IsAttitudeOrHeadingObs", IsAttitudeOrHeadingObs, codes({{46, 48}, {51}, {92, 94}}),
         codes({{10, 13}, {57}, {46, 48}, {51}, {92, 94}})},
        {"IsTideOrDraftObs", IsTideOrDraftObs, codes({{59}, {88}}), codes({{59}, {88}})},
        {"IsComputationObs", IsComputationObs,
         codes({{1}, {10, 13}, {20}, {30, 33}, {37, 40}, {43, 48}, {50}, {51}, {54}, {60}, {62}, {68}, {69}, {73},
                {74}, {76}, {80}, {92, 94}, {97}, {113}, {8}, {49}}),
         codes({{1}, {10, 13}, {20}, {30, 33}, {37, 40}, {43, 48}, {50}, {51}, {54}, {60}, {62}, {68}, {69}, {73},
                {74}, {76}, {80}, {92, 94}, {97}, {113}, {57}})},
    };
    for (const Family& f : families) {
        // A null observation belongs to none of the families, so callers may pass the result of a
        // failed search.
        EXPECT_FALSE(f.is(nullptr)) << f.name;
        // The range starts below zero and ends above 114, the highest code in the table, so that a
        // predicate accepting too much at either end is noticed too.
        for (int32_t type = -2; type <= 120; ++type) {
            // The two records differ only in the to-node, 3 against 0. The id is 5 in both,
            // because the free families would reject an id of 0 or less and hide the effect of the
            // node.
            const sObsDef with = observation(type, 3, 5);
            const sObsDef without = observation(type, 0, 5);
            // Comparing with membership in the set tests both directions at once: a listed code
            // that is refused fails, and so does an unlisted code that is accepted.
            EXPECT_EQ(f.is(&with), f.with_to_node.count(type) == 1) << f.name << " type " << type << " with a to-node";
            EXPECT_EQ(f.is(&without), f.without_to_node.count(type) == 1) << f.name << " type " << type;
        }
    }
    // The free families need an observation id above 0 (the id at 4, not the key at 0).
    for (int32_t type : {8, 11, 13, 56, 67, 77}) {
        const sObsDef second = observation(type, 0, -5);
        EXPECT_FALSE(IsFreeObs(&second)) << type;
        // A to-node of -1 and an id of 0 are the values at the other side of the limits. The key
        // is raised to 9 to show that a positive key does not stand in for the missing id.
        sObsDef unnumbered = observation(type, -1, 0);
        unnumbered.nId = 9;
        EXPECT_FALSE(IsFreeObs(&unnumbered)) << type;
    }

    // The group size and the negative-id flag are checked over the same codes, as both are read
    // from the type, the flag from the sign of the id as well.
    for (int32_t type = -1; type <= 120; ++type) {
        const sObsDef o = observation(type, 0, 1);
        // Only the first type of a group reports a size: 30 and 68 head groups of two, 37, 43 and
        // 46 head groups of three. The other members, such as 31 or 47, give 0 just like types
        // outside a group.
        const int32_t expected = type == 30 || type == 68 ? 2 : (type == 37 || type == 43 || type == 46) ? 3 : 0;
        EXPECT_EQ(GetObsGroupSize(&o), expected) << type;
        // The types for which an id below zero has a meaning. For type 10 an id of -1 gives 1, for
        // type 30 it gives 0, and with the positive id of the record o the flag is 0 whatever the
        // type.
        const std::set<int32_t> negative = codes({{10, 13}, {46, 48}, {51}, {57}, {88}, {91, 94}});
        const sObsDef second = observation(type, 0, -1);
        EXPECT_EQ(GetObsNegativeIdFlag(&second), negative.count(type) ? 1 : 0) << type;
        EXPECT_EQ(GetObsNegativeIdFlag(&o), 0) << type;
    }
    EXPECT_EQ(GetObsGroupSize(nullptr), 0);
}

TEST(EditorHelpers, SystemFamilies)
{
    // Here one set is enough, because the system predicates are expected to depend on nType alone.
    struct Family {
        const char* name;
        bool (*is)(const sSysDef*);
        std::set<int32_t> types;
    };
    const Family families[] = {
        {"IsComputedSystem", IsComputedSystem, codes({{0}, {16}, {41}, {46}})},
        {"IsSensorSystem", IsSensorSystem, codes({{5}, {10}, {22, 24}, {30}, {31}, {36, 42}, {46}})},
        {"IsPositionSourceSystem", IsPositionSourceSystem, codes({{2}, {10, 12}, {24}})},
        {"IsNavigationSystem", IsNavigationSystem, codes({{10, 12}, {31}})},
        {"IsUsblOrLaybackSystem", IsUsblOrLaybackSystem, codes({{2}, {24}})},
        {"IsPositionOrDepthSystem", IsPositionOrDepthSystem, codes({{10, 12}, {24}, {31}, {38}})},
        {"IsAttitudeSystem", IsAttitudeSystem, codes({{3}, {5}, {40}})},
        {"IsBundleSystem", IsBundleSystem, codes({{37, 39}})},
        {"IsSounderOrSidescanSystem", IsSounderOrSidescanSystem, codes({{1}, {20}, {25, 27}})},
        {"IsSounderLikeSystem", IsSounderLikeSystem, codes({{1}, {20}, {26}, {29}, {35}, {45}})},
        {"IsSinglebeamSystem", IsSinglebeamSystem, codes({{1}})},
        {"IsMultibeamSystem", IsMultibeamSystem, codes({{20}})},
        {"IsMagnetometerSystem", IsMagnetometerSystem, codes({{35}})},
        {"IsDredgingSystem", IsDredgingSystem, codes({{29}})},
        {"IsAdcpSystem", IsAdcpSystem, codes({{45}})},
        {"IsFlsSystem", IsFlsSystem, codes({{47}})},
        {"IsOutputSystem", IsOutputSystem, codes({{15}})},
        {"IsComputedAttitudeSystem", IsComputedAttitudeSystem, codes({{41}})},
        {"IsComputedHeightSystem", IsComputedHeightSystem, codes({{46}})},
        {"IsSidescanSystem", IsSidescanSystem, codes({{25}, {27}})},
        {"IsTimeSyncOrPpsSystem", IsTimeSyncOrPpsSystem, codes({{18}, {43}})},
        {"IsMultibeamOrMultiTransducerSystem", IsMultibeamOrMultiTransducerSystem, codes({{20}, {26}})},
    };
    for (const Family& f : families) {
        EXPECT_FALSE(f.is(nullptr)) << f.name;
        // The codes run past 47, the highest one in the table, so a stray match above it is caught
        // as well.
        for (int32_t type = -1; type <= 60; ++type) {
            // A fresh zeroed record for each code keeps the other fields from influencing the
            // answer.
            sSysDef s{};
            s.nType = type;
            EXPECT_EQ(f.is(&s), f.types.count(type) == 1) << f.name << " type " << type;
        }
    }
}

// The zeroed record has no observation codes in anList3. That matters for the family tests, since
// a ROV Depth code there changes the result of IsVesselOrTowedObject and IsDependentObject.
sObjDef object_of(int32_t type)
{
    sObjDef o{};
    o.nType = type;
    return o;
}

TEST(EditorHelpers, ObjectFamiliesAndTheRovDepthCode)
{
    // Each object predicate has two overloads, one taking the record and one taking the bare type
    // code. The types of the two pointers select the overload, which is why a row can give the
    // same name twice.
    struct Family {
        const char* name;
        bool (*on_object)(const sObjDef*);
        bool (*on_code)(int32_t);
        std::set<int32_t> types;
        // The answer for a null object, which is not false throughout: IsVesselObject and
        // IsVesselOrTowedObject treat a missing object as a vessel.
        bool null_result;
    };
    const Family families[] = {
        {"IsEarthOrSpaceObject", IsEarthOrSpaceObject, IsEarthOrSpaceObject, codes({{101}, {102}}), false},
        {"IsVesselObject", IsVesselObject, IsVesselObject, codes({{0}, {10}}), true},
        {"IsVesselOrTowedObject", IsVesselOrTowedObject, IsVesselOrTowedObject, codes({{0}, {3}, {10}}), true},
        {"IsDependentObject", IsDependentObject, IsDependentObject, codes({{1}, {2}, {11}, {13}, {14}, {20}, {21}}),
         false},
        {"IsPipeBundleObject", IsPipeBundleObject, IsPipeBundleObject, codes({{13}}), false},
        {"IsStreamerOrPipeBundleObject", IsStreamerOrPipeBundleObject, IsStreamerOrPipeBundleObject,
         codes({{1}, {13}}), false},
        {"IsMobileObject", IsMobileObject, IsMobileObject, codes({{0, 3}, {10, 15}}), false},
        {"IsMobileObjectExceptLinkTool", IsMobileObjectExceptLinkTool, IsMobileObjectExceptLinkTool,
         codes({{0, 3}, {10, 14}}), false},
        {"IsPlacedObject", IsPlacedObject, IsPlacedObject, codes({{0}, {2}, {3}, {10, 12}, {14}, {15}, {20}}), false},
    };
    for (const Family& f : families) {
        EXPECT_EQ(f.on_object(nullptr), f.null_result) << f.name;
        // The record and the bare code must agree for each type. This holds only while the record
        // carries no ROV Depth code, which the overload for a code cannot see.
        for (int32_t type = -1; type <= 110; ++type) {
            const sObjDef o = object_of(type);
            EXPECT_EQ(f.on_object(&o), f.types.count(type) == 1) << f.name << " type " << type;
            EXPECT_EQ(f.on_code(type), f.types.count(type) == 1) << f.name << " code " << type;
        }
    }
    for (int32_t type = -1; type <= 110; ++type) {
        const sObjDef o = object_of(type);
        // Types 1 and 13, the pair that IsStreamerOrPipeBundleObject accepts, are the ones
        // refused; unknown codes such as -1 or 50 are admissible.
        const bool admissible = type != 1 && type != 13;
        EXPECT_EQ(IsAdmissibleObject(&o), admissible) << type;
        EXPECT_EQ(IsAdmissibleObject(type), admissible) << type;
        EXPECT_EQ(IsPhysicalObject(&o), type != 101 && type != 102) << type;
    }
    // The two predicates treat null in opposite ways: a missing object is admissible but not
    // physical.
    EXPECT_TRUE(IsAdmissibleObject(static_cast<const sObjDef*>(nullptr)));
    EXPECT_FALSE(IsPhysicalObject(nullptr));

    // Observation codes: type = code / 1000000, plus the last digit for a group head.
    sObjDef vessel = object_of(10);
    // One below the smallest code, 1000000, so the search has to pass over it and go on to the
    // next entry.
    vessel.anList3[0] = 999999;   // not a code
    // 46000002 / 1000000 is 46, which heads a group of three, so the last digit 2 is added and the
    // code stands for type 48. That is why a search for 48 finds it and a search for 46 returns 0.
    vessel.anList3[1] = 46000002; // Pitch group head + 2: Heave (48)
    // Type 51 heads no group, so the last digit 7 is not added and the code still stands for 51
    // and not 58. Of the two codes of this type the search returns the first in the list.
    vessel.anList3[2] = 51000007; // ROV Depth
    vessel.anList3[3] = 51000008;
    EXPECT_EQ(FindObjectObservationCode(&vessel, 48), 46000002);
    EXPECT_EQ(FindObjectObservationCode(&vessel, 46), 0);
    EXPECT_EQ(FindObjectObservationCode(&vessel, 51), 51000007);
    EXPECT_EQ(FindObjectObservationCode(nullptr, 51), 0);
    // A vessel with a ROV Depth code is no longer a vessel or towed object but a dependent one.
    EXPECT_FALSE(IsVesselOrTowedObject(&vessel));
    EXPECT_TRUE(IsDependentObject(&vessel));
    EXPECT_TRUE(IsVesselObject(&vessel));
    // Both entries are cleared, as 51000008 is a ROV Depth code too and the vessel must be left
    // with none. The remaining Heave code does not affect the families.
    vessel.anList3[2] = vessel.anList3[3] = 0;
    EXPECT_TRUE(IsVesselOrTowedObject(&vessel));
    EXPECT_FALSE(IsDependentObject(&vessel));

    // The flag is an integer at byte offset 312 of the object record: 1 reads as set and 0 as not
    // set.
    set_i32(&vessel, 312, 1);
    EXPECT_TRUE(HasObjectValue312(&vessel));
    set_i32(&vessel, 312, 0);
    EXPECT_FALSE(HasObjectValue312(&vessel));
}

TEST(EditorHelpers, SmallPredicates)
{
    for (int32_t code = -1; code <= 60; ++code) {
        EXPECT_EQ(IsCode11Or12Or14(code), code == 11 || code == 12 || code == 14) << code;
        EXPECT_EQ(IsCode20Or22Or23(code), code == 20 || code == 22 || code == 23) << code;
        EXPECT_EQ(IsCode2Or3Or21(code), code == 2 || code == 3 || code == 21) << code;
        EXPECT_EQ(IsCode51(code), code == 51) << code;
        EXPECT_EQ(Identity(code), code);
    }
    EXPECT_FALSE(AlwaysFalse());
    // Zeroed bytes long enough for the two integers written below, at offsets 4 and 40.
    uint8_t record[48] = {};
    // Zero does not count as negative, so an empty record gives false.
    EXPECT_FALSE(HasNegativeSecondField(record));
    set_i32(record, 4, -1);
    EXPECT_TRUE(HasNegativeSecondField(record));
    EXPECT_FALSE(HasNegativeSecondField(nullptr));
    EXPECT_TRUE(IsZeroOffset(record));
    EXPECT_FALSE(HasOffset(record));
    set_i32(record, 40, 2);
    EXPECT_FALSE(IsZeroOffset(record));
    EXPECT_TRUE(HasOffset(record));
    // For a null record both predicates are false. One is therefore not simply the negation of the
    // other, and a caller must not replace !HasOffset by IsZeroOffset.
    EXPECT_FALSE(IsZeroOffset(nullptr));
    EXPECT_FALSE(HasOffset(nullptr));
    for (int32_t type = 0; type <= 6; ++type) {
        sNodeDef n{};
        n.nType = type;
        EXPECT_EQ(IsMidNodeType(&n), type >= 2 && type <= 4) << type;
        EXPECT_FALSE(HasNodeOffset(&n));
        // A negative offset of a thousandth is enough: the sign does not matter, and no tolerance
        // as coarse as 0.001 is applied. Y is set alone to show that one axis suffices.
        n.dOffsetY = -0.001;
        EXPECT_TRUE(HasNodeOffset(&n));
    }
    EXPECT_FALSE(IsMidNodeType(nullptr));
    EXPECT_FALSE(HasNodeOffset(nullptr));
}

TEST(EditorHelpers, ObservationDefaultsAndUnitConversion)
{
    // The survey unit is shared state outside the records. This test sets it before use and puts
    // it back to 1 at its end, so that later tests do not run in feet.
    SetUnit(1);
    // A Range in milliseconds: the default 0.1 m divided by 1485 m/s, in ms.
    sObsDef range = observation(1, 0, 1);
    // The node is copied to offset 96 when the defaults are completed, as long as nothing is set
    // there.
    range.nNodeA = 4;
    set_i32(&range, 88, 9);
    // The value at offset 120 is multiplied by 0.001 to fill offset 144, so 1500 gives 1.5.
    set_f64(&range, 120, 1500.0);
    EXPECT_EQ(CompleteObservationDefaults(&range, false), 1);
    EXPECT_FLOAT_EQ(get_f32(&range, 160), 0.0f); // not filled without the flag
    EXPECT_DOUBLE_EQ(get_f64(&range, 144), 0.001 * 1500.0);
    EXPECT_EQ(get_i32(&range, 96), 4);
    CompleteObservationDefaults(&range, true);
    // 0.1 / 1485 is about 0.0000673 s, that is about 0.0673 ms, which is the unit of this
    // observation.
    EXPECT_NEAR(get_f32(&range, 160), 0.1 / 1485.0 * 1000.0, 1e-6);
    // Set values stay.
    set_i32(&range, 96, 7);
    set_f32(&range, 160, 2.5f);
    CompleteObservationDefaults(&range, true);
    EXPECT_EQ(get_i32(&range, 96), 7);
    EXPECT_FLOAT_EQ(get_f32(&range, 160), 2.5f);
    EXPECT_EQ(CompleteObservationDefaults(nullptr, true), 0);

    // Unit scale in metres and radians.
    sObsDef angle = observation(8, 0, 1);
    // One arc second is 1/3600 degree, or about 4.85e-6 radian. The last argument chooses between
    // the two: true gives radians, false degrees. The tolerances are this small because the values
    // themselves are.
    set_i32(&angle, 88, 7); // arc seconds
    EXPECT_NEAR(GetObservationUnitScale(angle, false, true), std::numbers::pi / 180.0 / 3600.0, 1e-18);
    EXPECT_NEAR(GetObservationUnitScale(angle, false, false), 1.0 / 3600.0, 1e-15);
    sObsDef feet = observation(1, 0, 1);
    set_i32(&feet, 88, 1);
    // The observation is in feet as well. With the metre argument true its scale is 0.3048, and
    // with false it is relative to the survey unit, which leaves 1.
    SetUnit(2); // survey unit: international feet
    EXPECT_NEAR(GetObservationUnitScale(feet, true, false), 0.3048, 1e-12);
    EXPECT_NEAR(GetObservationUnitScale(feet, false, false), 1.0, 1e-12);
    SetUnit(1);

    // Metres to feet: f = 1 / 0.3048.
    sObsDef metres = observation(1, 0, 1);
    set_i32(&metres, 88, 0);
    set_f64(&metres, 128, 3.048);
    set_f64(&metres, 136, -0.3048);
    set_f64(&metres, 144, 0.3048);
    set_f64(&metres, 152, 0.3048 * 0.3048);
    set_f32(&metres, 160, 0.3048f);
    sObsDef converted{};
    CopyObservationDefInUnit(converted, metres, 1);
    EXPECT_EQ(get_i32(&converted, 88), 1);
    EXPECT_NEAR(get_f64(&converted, 128), 10.0, 1e-12);
    EXPECT_NEAR(get_f64(&converted, 136), -1.0, 1e-12);
    EXPECT_NEAR(get_f64(&converted, 144), 1.0, 1e-12);
    EXPECT_NEAR(get_f64(&converted, 152), 1.0, 1e-12);
    EXPECT_NEAR(get_f32(&converted, 160), 1.0f, 1e-6);
    // Device Control keeps every value.
    sObsDef control = metres;
    control.nType = 89;
    sObsDef copy{};
    CopyObservationDefInUnit(copy, control, 1);
    EXPECT_EQ(std::memcmp(&copy, &control, sizeof copy), 0);

    // Nodes: Z and deviations always, X and Y with the coordinate flag.
    sNodeDef node{};
    set_u8(&node, 74, 0);
    set_u8(&node, 75, 0);
    node.dOffsetX = 0.3048;
    node.dOffsetY = 0.6096;
    node.dOffsetZ = 3.048;
    node.afStdDev[0] = 0.3048f;
    sNodeDef n1{};
    CopyNodeDefInUnit(n1, node, 1);
    EXPECT_EQ(get_u8(&n1, 74), 1);
    EXPECT_DOUBLE_EQ(n1.dOffsetX, 0.3048);
    EXPECT_NEAR(n1.dOffsetZ, 10.0, 1e-12);
    EXPECT_NEAR(n1.afStdDev[0], 1.0f, 1e-6);
    // With 2 in byte 75 the coordinates are lengths and are divided by 0.3048 too: 0.3048 gives 1
    // and 0.6096 gives 2.
    set_u8(&node, 75, 2);
    CopyNodeDefInUnit(n1, node, 1);
    EXPECT_NEAR(n1.dOffsetX, 1.0, 1e-12);
    EXPECT_NEAR(n1.dOffsetY, 2.0, 1e-12);

    // Byte 73 tells whether the units of a node have been set. It is 0 in this zeroed record, so
    // the defaults 1, 25 and 2 are written to bytes 73, 74 and 75.
    sNodeDef fresh{};
    EXPECT_EQ(SetNodeUnitDefaults(&fresh), 1);
    EXPECT_EQ(get_u8(&fresh, 73), 1);
    EXPECT_EQ(get_u8(&fresh, 74), 25);
    EXPECT_EQ(get_u8(&fresh, 75), 2);
    // Byte 73 is still 1 from the first call. The 0 in byte 74 is therefore taken as a chosen unit
    // and is not replaced by 25.
    set_u8(&fresh, 74, 0);
    SetNodeUnitDefaults(&fresh); // a node already set is left
    EXPECT_EQ(get_u8(&fresh, 74), 0);
    EXPECT_EQ(SetNodeUnitDefaults(nullptr), 0);

    // Positions in the survey unit (feet) from a node in metres.
    SetUnit(2);
    double x = 0, y = 0, z = 0;
    GetNodePositionInSurveyUnit(x, y, z, node);
    EXPECT_NEAR(x, 1.0, 1e-9);
    EXPECT_NEAR(y, 2.0, 1e-9);
    EXPECT_NEAR(z, 10.0, 1e-9);
    set_u8(&node, 75, 0); // X and Y are angles: only the height changes
    // x held 1.0 from the call before, so finding 0.3048 shows that the unconverted value is
    // really written out and the variable is not just left alone.
    GetNodePositionInUnit(x, y, z, node, 1, 0);
    EXPECT_DOUBLE_EQ(x, 0.3048);
    EXPECT_NEAR(z, 10.0, 1e-9);
    SetUnit(1);
}

TEST(EditorHelpers, RecordQueries)
{
    CObsDefList observations;
    CNodeDefList nodes;
    sSysDef system{};
    system.nSystemId = 3;
    // The two kinds of failure differ: -1 when a list is not given, 0 when the lists are there but
    // lead to no object.
    EXPECT_EQ(GetNodeObjectIdOfObservation(&system, &observations, nullptr), -1);
    EXPECT_EQ(GetNodeObjectIdOfObservation(&system, &observations, &nodes), 0);
    // This observation comes first in the list but belongs to system 2. The search for system 3
    // must pass over it and use the one with node 6.
    sObsDef a = observation(1, 0, 1);
    a.nSystemId = 2;
    a.nNodeA = 5;
    sObsDef b = a;
    b.nSystemId = 3;
    b.nNodeA = 6;
    observations.AddCopy(a);
    observations.AddCopy(b);
    EXPECT_EQ(GetNodeObjectIdOfObservation(&system, &observations, &nodes), 0); // node 6 unknown
    sNodeDef n{};
    n.nId = 6;
    n.nObjectId = 44;
    nodes.AddCopy(n);
    // The way goes from the system to its observation, from there to node 6, and from the node to
    // its object 44.
    EXPECT_EQ(GetNodeObjectIdOfObservation(&system, &observations, &nodes), 44);

    CSysDefList systems;
    // The three keys link this system to the header records below, which carry the same numbers at
    // offsets 8, 12 and 16.
    sSysDef gnss{};
    gnss.nSystemId = 9;
    gnss.nType = 12;
    gnss.nKey1 = 100;
    gnss.nKey2 = 101;
    gnss.nKey3 = 102;
    systems.AddCopy(gnss);
    CHdrList headers;
    std::vector<uint8_t> r(712, 0);
    set_i32(r.data(), 8, 100);
    set_i32(r.data(), 12, 101);
    set_i32(r.data(), 16, 102);
    // The value at offset 20 becomes the first half of the pair, and the id of the system with
    // matching keys becomes the second.
    set_i32(r.data(), 20, 55);
    headers.AddRecord(258, 712, r.data(), -1);
    // The same buffer is changed for the next two records, so the test relies on the list having
    // stored its own copy of the first. A value other than 0 at offset 680 excludes a record even
    // though its keys match.
    set_i32(r.data(), 680, 1); // not taken
    headers.AddRecord(258, 712, r.data(), -1);
    set_i32(r.data(), 680, 0);
    // Offset 680 is set back to 0 first, so that the wrong third key is the only reason for
    // leaving this record out. Two keys out of three are not enough.
    set_i32(r.data(), 16, 103); // no such system
    headers.AddRecord(258, 712, r.data(), -1);
    const auto pairs = CollectGnssPositionSystems(headers, systems);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0], (std::pair<int32_t, int32_t>{55, 9}));

    // Three times lie in this buffer: the start at 16, the end at 32 and the time to be tested at
    // 56. Each takes 16 bytes, so the last one ends exactly at 72.
    uint8_t times[72] = {};
    auto put = [&](size_t offset, int32_t day, double seconds) { set(times, offset, sDaySeconds{day, 0, seconds}); };
    put(16, 60000, 100.0);
    put(32, 60000, 200.0);
    put(56, 60000, 150.0);
    EXPECT_TRUE(IsTimeInsideRecordInterval(times));
    put(56, 60000, 200.0); // on the end: outside
    EXPECT_FALSE(IsTimeInsideRecordInterval(times));
    // The start is outside just like the end, so a time equal to either limit does not count.
    put(56, 60000, 100.0);
    EXPECT_FALSE(IsTimeInsideRecordInterval(times));
    // The end is still 200 s on day 60000. The time 86000 s on the day before lies ahead of it
    // only if day and seconds are compared together; by the seconds alone it would seem to be past
    // the end.
    put(56, 59999, 86000.0);
    put(16, 59999, 85000.0); // across midnight
    EXPECT_TRUE(IsTimeInsideRecordInterval(times));
    put(32, 0, 300.0); // a time without a day
    EXPECT_FALSE(IsTimeInsideRecordInterval(times));
    EXPECT_FALSE(IsTimeInsideRecordInterval(nullptr));
}

TEST(EditorHelpers, TreeViews)
{
    // Several types share one image: 2 and 3 use image 2, and 20 to 23 use image 9.
    EXPECT_EQ(GetObservationImage(1), 1);
    EXPECT_EQ(GetObservationImage(2), 2);
    EXPECT_EQ(GetObservationImage(3), 2);
    EXPECT_EQ(GetObservationImage(8), 6);
    for (int32_t t : {20, 21, 22, 23})
        EXPECT_EQ(GetObservationImage(t), 9);
    EXPECT_EQ(GetObservationImage(49), 10);
    EXPECT_EQ(GetObservationImage(30), 12);
    EXPECT_EQ(GetObservationImage(31), 13);

    // The image of a node depends on the type and, for types 2 to 4, on whether the node has an
    // object. Type 2 goes from 1 to 6 that way, types 3 and 4 from 2 to 5. Types 0 and 6 give
    // image 0, for type 0 even with both flags set.
    struct NodeImage {
        int32_t type;
        bool object, fixed;
        int32_t image;
    };
    for (const NodeImage c : {NodeImage{1, false, false, 3}, NodeImage{2, false, false, 1}, NodeImage{2, true, true, 6},
                              NodeImage{3, false, true, 2}, NodeImage{3, true, false, 5}, NodeImage{4, true, false, 5},
                              NodeImage{4, false, false, 2}, NodeImage{5, false, false, 4}, NodeImage{0, true, true, 0},
                              NodeImage{6, false, false, 0}})
        EXPECT_EQ(GetNodeImage(c.type, c.object, c.fixed), c.image) << c.type;
    // The id matters for type 10: the object with id 1 gets image 7, one with id 2 gets image 3.
    // Type 4, which has no image of its own, falls back to 0.
    struct ObjectImage {
        int32_t type, id, image;
    };
    for (const ObjectImage c : {ObjectImage{0, 1, 7}, ObjectImage{10, 1, 7}, ObjectImage{10, 2, 3}, ObjectImage{1, 1, 4},
                                ObjectImage{2, 0, 5}, ObjectImage{3, 0, 6}, ObjectImage{11, 0, 10}, ObjectImage{12, 0, 8},
                                ObjectImage{13, 0, 11}, ObjectImage{14, 0, 9}, ObjectImage{15, 0, 14},
                                ObjectImage{20, 0, 12}, ObjectImage{21, 0, 13}, ObjectImage{101, 0, 1},
                                ObjectImage{102, 0, 2}, ObjectImage{4, 0, 0}})
        EXPECT_EQ(GetObjectImage(c.type, c.id), c.image) << c.type;

    SetupTreeItem root;
    for (int32_t type = 0; type <= 6; ++type) {
        sNodeDef n{};
        n.nType = type;
        std::strcpy(n.szName, "Node");
        const SetupTreeItem& item = InsertNodeTreeItem(root, n, 100);
        // Indexed by node type. These are the images GetNodeImage gives a node without an object,
        // and the base 100 is added to them, so type 1 shows 103.
        const int32_t offsets[] = {0, 3, 1, 2, 2, 4, 0};
        EXPECT_EQ(item.image, 100 + offsets[type]) << type;
        EXPECT_EQ(std::string(item.label), "Node");
    }
    sObjDef o{};
    o.nType = 12;
    // Exactly 28 characters are copied, without the terminating zero. The image is the base 50
    // plus 8 for type 12.
    std::memcpy(o.szName, "Dredge head with a long name", 28);
    EXPECT_EQ(InsertObjectTreeItem(root, o, 50).image, 58);

    // Systems with their observations; Time Synchronization Systems never show, Offset Systems
    // not when excluded, and a system without observations is left out.
    CSysDefList systems;
    CObsDefList observations;
    // The helpers fill in only what the tree needs. An observation is tied to its system by
    // nSystemId, not by the order in which the two are added.
    auto add_system = [&](int32_t id, int32_t type, const char* name) {
        sSysDef s{};
        s.nSystemId = id;
        s.nType = type;
        std::strcpy(s.szName, name);
        systems.AddCopy(s);
    };
    auto add_obs = [&](int32_t id, int32_t system, int32_t type, const char* name) {
        sObsDef ob = observation(type, 0, id);
        ob.nId = id;
        ob.nSystemId = system;
        std::strcpy(ob.szName, name);
        observations.AddCopy(ob);
    };
    // Each system stands for one case: a plain one with two observations, one of type 18 that has
    // an observation but is still hidden, one of type 16 that can be excluded, and one with no
    // observations at all.
    add_system(1, 11, "GNSS");
    add_system(2, 18, "Clock");
    add_system(3, 16, "Offsets");
    add_system(4, 5, "Gyro (no observations)");
    add_obs(10, 1, 30, "Latitude");
    add_obs(11, 2, 110, "PPS");
    add_obs(12, 3, 37, "Offset X");
    add_obs(13, 1, 31, "Longitude");

    SetupTreeItem all;
    EXPECT_EQ(FillSystemTree(0, all, observations, false, systems), 0);
    // Of the four systems only GNSS and Offsets remain: Clock is dropped for its type, Gyro for
    // lack of observations.
    ASSERT_EQ(all.children.size(), 2u);
    EXPECT_EQ(std::string(all.children[0].label), "GNSS");
    // The image of a system is the base 40 plus its type; that of an observation is the base 88
    // plus the result of GetObservationImage.
    EXPECT_EQ(all.children[0].image, 40 + 11);
    // The item points to the record inside the list and not to a copy, so the list has to outlive
    // the tree and keep the record while the tree is in use.
    EXPECT_EQ(all.children[0].record, systems.Find(1));
    // Latitude and Longitude are not neighbours in the observation list, yet both are found for
    // the system and keep their list order.
    ASSERT_EQ(all.children[0].children.size(), 2u);
    EXPECT_EQ(std::string(all.children[0].children[0].label), "Latitude");
    EXPECT_EQ(all.children[0].children[0].image, 88 + 12);
    EXPECT_EQ(std::string(all.children[0].children[1].label), "Longitude");
    EXPECT_EQ(all.children[0].children[1].image, 88 + 13);
    EXPECT_EQ(std::string(all.children[1].label), "Offsets");

    SetupTreeItem without_offsets;
    FillSystemTree(0, without_offsets, observations, true, systems);
    ASSERT_EQ(without_offsets.children.size(), 1u);

    SetupTreeItem flat;
    // Mode 1 puts the observations directly under the root in list order, without their systems.
    // PPS appears here although its system is hidden in mode 0.
    EXPECT_EQ(FillSystemTree(1, flat, observations, false, systems), 0);
    ASSERT_EQ(flat.children.size(), 4u);
    EXPECT_EQ(std::string(flat.children[1].label), "PPS");
    EXPECT_EQ(flat.children[1].image, 88 + GetObservationImage(110));
    SetupTreeItem none;
    // An unknown mode is reported by the return value 4 and leaves the tree untouched.
    EXPECT_EQ(FillSystemTree(5, none, observations, false, systems), 4);
    EXPECT_TRUE(none.children.empty());
}

} // namespace editor_helpers_test

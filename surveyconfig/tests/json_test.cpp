// The systems' JSON documents: one document per kind judged by Python's json module against the
// document written from the member rules; reading documents back; the members' defaults and
// the readers that throw, which leave the system as it was.
#include "surveyconfig/tests/fixtures.h"
#include "surveyconfig/tests/oracle.h"

#include "serialization/json/json_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace json_test {

using namespace surveyconfig_test;
namespace Json = Vexlo::Json;

// ToJson fills the object passed in and returns a reference to it, so a new object for each call
// keeps members of one system out of the document of another.
std::string document(const SystemBase& system)
{
    ::Json::Value object(::Json::objectValue);
    return Json::write(system.ToJson(object));
}

TEST(SystemJson, EveryKindWritesTheDocumentPythonExpects)
{
    REQUIRE_ORACLE();
    SystemMru heading;
    heading.m_nSystemId = 5;
    // With usage 4 the pitch, roll and heave members must be absent from the document.
    heading.SetUsageHeadingOnly();
    SystemPos bare;
    bare.m_useRealTimeSDs = false;
    // The deviations are written when any of the three is not 0, so all must be cleared to test
    // that the member is left out.
    bare.m_dSD[0] = bare.m_dSD[1] = bare.m_dSD[2] = 0.0;

    // Clone turns each fixture into a heap copy behind the base pointer, so one loop can serve all
    // kinds through the virtual ToJson. The name picks the expected document on the Python side.
    const std::pair<const char*, std::unique_ptr<SystemBase>> cases[] = {
        {"mbe", Mbe().Clone()},
        {"mru", Mru().Clone()},
        {"obs", Obs().Clone()},
        {"pos", Pos().Clone()},
        {"sbe", Sbe().Clone()},
        {"laser", Xyz<SystemLaser>(7, "Laser").Clone()},
        {"pipe", Xyz<SystemPipeTracker>(8, "Pipe").Clone()},
        {"mru_heading", heading.Clone()},
        {"pos_bare", bare.Clone()},
    };
    for (const auto& [name, system] : cases) {
        EXPECT_EQ(python_json_verdict(name, document(*system)), "ok") << name << ": " << document(*system);
    }
}

TEST(SystemJson, KindsThatReadEveryMemberReadTheirDocumentBack)
{
    // Members of motion components that a sensor does not use are not written.
    SystemMru all_components = Mru();
    // Mru() does not use heading, so its heading offset of 0.3 would be lost on the way and the
    // comparison would fail. With all four set the usage becomes 4 + 1 + 2 + 8 = 15.
    all_components.SetUsage(true, true, true, true);
    const std::pair<const char*, std::unique_ptr<SystemBase>> cases[] = {
        {"mru", all_components.Clone()},
        {"obs", Obs().Clone()},
        {"pos", Pos().Clone()},
    };
    for (const auto& [name, system] : cases) {
        ::Json::Value object(::Json::objectValue);
        system->ToJson(object);
        // The new object starts with its defaults, so any member that FromJson misses shows as a
        // difference where the fixture has another value.
        std::unique_ptr<SystemBase> read = CreateSystem(system->GetSystemType());
        // Going through text, and not handing the object over directly, also tests that the
        // numbers survive being written and parsed.
        read->FromJson(Json::parse(Json::write(object)));
        EXPECT_TRUE(*read == *system) << name;
    }
    // The multibeam, single-beam and point kinds carry only their base members.
    ::Json::Value object(::Json::objectValue);
    SystemMbe read;
    read.FromJson(Mbe().ToJson(object));
    EXPECT_EQ(read.m_nSystemId, 4);
    EXPECT_EQ(read.m_nNodeId, 40004);
    // 512 is the default of a new system, not the 400 of Mbe(), so the beam count was not taken
    // from the document.
    EXPECT_EQ(read.m_nMaxBeamCount, 512);
}

TEST(SystemJson, BaseMembersReadWithTheirDefaults)
{
    struct Case {
        const char* text;
        int32_t node;
        int32_t usage;
        bool real_time;
        int32_t slot;
    };
    // The node may be an object with an id or a plain integer; a string or 2.5 gives 0. A missing
    // or unknown time tag name gives 1 and a missing slot gives -1. A document that is an array
    // reads as if every member were missing.
    const Case cases[] = {
        {R"({"node": {"id": 7}})", 7, 1, false, -1},
        {R"({"node": 7, "slot": 3})", 7, 1, false, 3},
        {R"({"node": "7"})", 0, 1, false, -1},
        {R"({"time-tag-usage": "gps"})", 0, 1, false, -1},
        {R"({"time-tag-usage": "arrival-time", "use-real-time-sd": true})", 0, 0, true, -1},
        {R"({"time-tag-usage": "3rd-party-time", "node": 2.5})", 0, 2, false, -1},
        {R"([1, 2])", 0, 1, false, -1},
    };
    for (const Case& c : cases) {
        SystemSbe system; // a new system has use-real-time-sd set; a missing member clears it
        system.FromJson(Json::parse(c.text));
        EXPECT_EQ(system.m_nNodeId, c.node) << c.text;
        EXPECT_EQ(system.m_TimeTagUsage, c.usage) << c.text;
        EXPECT_EQ(system.m_useRealTimeSDs, c.real_time) << c.text;
        EXPECT_EQ(system.m_nSlotId, c.slot) << c.text;
    }
}

TEST(SystemJson, NameTablesRoundTripAndFallBack)
{
    for (int32_t code : {0, 1, 3, 12, 20, 23, 26, 27, 35, 1000, 1001}) {
        EXPECT_EQ(SystemTypeFromName(SystemTypeName(code)), code);
    }
    // Codes without a name share the text unknown, which reads back as 0, so such a code does not
    // survive the way through JSON.
    EXPECT_EQ(SystemTypeName(2), "unknown");
    EXPECT_EQ(SystemTypeFromName("unknown"), 0);
    EXPECT_EQ(SystemTypeFromName("MRU"), 0);
    for (int32_t code : {0, 1, 2}) {
        EXPECT_EQ(TimeTagUsageFromName(TimeTagUsageName(code)), code);
    }
    EXPECT_EQ(TimeTagUsageName(3), "unknown");
    EXPECT_EQ(TimeTagUsageName(-1), "unknown");
}

TEST(SystemJson, MotionSensorMembers)
{
    // Usage comes from the motion members that are present and not null.
    SystemMru mru;
    mru.FromJson(Json::parse(R"({"observation-sd": {}})"));
    // Usage is rebuilt from the document and not kept: the default of 15 becomes 0 when no motion
    // member is present.
    EXPECT_EQ(mru.m_nUsage, 0);
    EXPECT_EQ(mru.m_nNodeId, SystemMru::kDefaultNodeId);
    EXPECT_EQ(mru.m_dSDRollPitch, 0.01);

    mru.FromJson(Json::parse(R"({"pitch": {}, "roll": null, "heave": 1, "observation-sd": {"roll-pitch": 0.3}})"));
    // Heave counts although it is the number 1 and not an object, while the null roll does not,
    // which gives 1 + 8 = 9.
    EXPECT_EQ(mru.m_nUsage, SystemMru::kPitch | SystemMru::kHeave);
    EXPECT_EQ(mru.m_dSDRollPitch, 0.3);
    EXPECT_EQ(mru.m_dSDPitchOffset, 0.05);
    EXPECT_TRUE(mru.m_bHeaveUp);

    // A missing observation-sd throws and the sensor keeps what it had.
    const SystemMru before = Mru();
    // The node 9 in the second text would differ from 40003 if the base members were taken over
    // before the throw.
    for (const char* text : {"{}", R"({"observation-sd": null, "node": 9})", "[]"}) {
        SystemMru sensor = before;
        EXPECT_THROW(sensor.FromJson(Json::parse(text)), Json::Not_found) << text;
        EXPECT_TRUE(sensor == before) << text;
    }
}

TEST(SystemJson, ObservationSystemNeedsAnIntegerType)
{
    const SystemObs before = Obs();
    SystemObs obs = before;
    EXPECT_THROW(obs.FromJson(Json::parse(R"({"id": 9})")), Json::Not_found);
    EXPECT_THROW(obs.FromJson(Json::parse(R"({"id": 9, "obs-type": "88"})")), Json::Type_mismatch);
    // 1e12 is a whole number but exceeds the int32 limit of 2147483647, so it is refused as a
    // wrong type and not cut down.
    EXPECT_THROW(obs.FromJson(Json::parse(R"({"obs-type": 1e12})")), Json::Type_mismatch);
    // One check covers all three attempts, since they ran on the same object; an id of 9 taken
    // over early would differ from 2301.
    EXPECT_TRUE(obs == before);

    obs.FromJson(Json::parse(R"({"obs-type": 51})"));
    EXPECT_EQ(obs.m_nObsType, 51);
    // Members missing from the document return to their defaults; the earlier scale factor of 2.0
    // and deviation of 0.03 are not kept.
    EXPECT_EQ(obs.m_dScaleFactor, 1.0);
    EXPECT_EQ(obs.m_dSD, 0.01);
    ::Json::Value object(::Json::objectValue);
    EXPECT_FALSE(obs.ToJson(object).isMember("scale-factor"));
}

TEST(SystemJson, PositioningSystemDeviationsNeedExactlyThreeNumbers)
{
    struct Case {
        const char* sd;
        double a, b, c;
    };
    // The document order is B, A, C, so [0.4, 0.3, 1.0] puts 0.3 in the first stored place and 0.4
    // in the second. One wrong element or a wrong length discards the whole array.
    const Case cases[] = {
        {"[0.4, 0.3, 1.0]", 0.3, 0.4, 1.0},
        {"[1, 2]", 0, 0, 0},
        {"[1, 2, 3, 4]", 0, 0, 0},
        {"[1, \"2\", 3]", 0, 0, 0},
        {"{\"a\": 1}", 0, 0, 0},
        {"null", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting from deviations of 0.3, 0.4 and 1.0 proves that a refused array sets them to 0
        // and does not merely leave them unset.
        SystemPos pos = Pos();
        pos.FromJson(Json::parse(std::string(R"({"sd": )") + c.sd + "}"));
        EXPECT_EQ(pos.m_dSD[0], c.a) << c.sd;
        EXPECT_EQ(pos.m_dSD[1], c.b) << c.sd;
        EXPECT_EQ(pos.m_dSD[2], c.c) << c.sd;
    }
}

} // namespace json_test

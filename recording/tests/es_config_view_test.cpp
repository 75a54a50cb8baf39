// The echosounder processing configuration view: every query that reads the system's
// echosounder DTM definition, as a table of (query, byte position, value type). Each row writes
// a value at its position of an otherwise zero definition and asks the query; a query that
// reads another position or type answers something else. The own values of a fresh
// configuration come first.
#include "recording/es/es_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace es_config_view_test {

using Vexlo::Es::NIVRaESConfig;

enum class Kind { I32, F64, F32, Bit, U8 };

struct Row {
    const char* name;
    size_t offset;
    Kind kind;
    int bit; // for Kind::Bit
    std::function<double(const NIVRaESConfig&)> query;
};

double b(bool v) { return v ? 1.0 : 0.0; }

TEST(EsConfigView, AFreshConfigurationAnswersItsOwnDefaults)
{
    const NIVRaESConfig c;
    EXPECT_EQ(c.GetManualSoundVelocity(), 1485.0);
    EXPECT_EQ(c.GetCalibratedSoundVelocity(), 1485.0);
    EXPECT_TRUE(c.UseObservedSoundVelocity());
    EXPECT_TRUE(c.IsAvailable());
    for (double v : {c.GetManualDraft(), c.GetHead1Value1(), c.GetHead1Value2(), c.GetHead1Value3(),
                     c.GetHead2Value1(), c.GetHead2Value2(), c.GetHead2Value3(), c.GetSystemValue1(),
                     c.GetSystemValue2(), c.GetSystemValue3(), c.GetSystemValue4()}) {
        EXPECT_EQ(v, 0.0);
    }
    EXPECT_FALSE(c.GetSystemFlag1() || c.GetSystemFlag2() || c.GetSystemFlag3() || c.GetSystemFlag4());
    EXPECT_EQ(c.GetFirstListEntry(-1), nullptr);
    EXPECT_EQ(c.GetFirstListEntry(c.GetFirstListCount()), nullptr);
    EXPECT_EQ(c.GetSecondListEntry(0), nullptr);
}

TEST(EsConfigView, EveryDefinitionQueryReadsItsOwnBytes)
{
    const Row rows[] = {
        {"Mode388", 388, Kind::I32, 0, [](const NIVRaESConfig& c) { return c.GetDtmMode388(); }},
        {"Double392", 392, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble392(); }},
        {"Double400", 400, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble400(); }},
        {"Flag2", 960, Kind::Bit, 2, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit2()); }},
        {"Flag5", 960, Kind::Bit, 5, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit5()); }},
        {"Flag7", 960, Kind::Bit, 7, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit7()); }},
        {"Flag3", 960, Kind::Bit, 3, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit3()); }},
        {"Flag4", 960, Kind::Bit, 4, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit4()); }},
        {"Flag8", 960, Kind::Bit, 8, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit8()); }},
        {"Flag6", 960, Kind::Bit, 6, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit6()); }},
        {"Option1", 408, Kind::Bit, 1, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag408Bit1()); }},
        {"Option0", 408, Kind::Bit, 0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag408Bit0()); }},
        {"Flag1", 960, Kind::Bit, 1, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit1()); }},
        {"Flag0", 960, Kind::Bit, 0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit0()); }},
        {"Flag19", 960, Kind::Bit, 19, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit19()); }},
        {"Status0", 384, Kind::Bit, 0, [](const NIVRaESConfig& c) { return b(c.TestDtmFlag384Bit0(0)); }},
        {"Status1", 384, Kind::Bit, 1, [](const NIVRaESConfig& c) { return b(c.TestDtmFlag384Bit1(0)); }},
        {"Double264", 264, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble264(); }},
        {"Double272", 272, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble272(); }},
        {"Double312", 312, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble312(); }},
        {"Int440", 440, Kind::I32, 0, [](const NIVRaESConfig& c) { return c.GetDtmInt440(); }},
        {"Int444", 444, Kind::I32, 0, [](const NIVRaESConfig& c) { return c.GetDtmInt444(); }},
        {"Double280", 280, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble280(); }},
        {"Double288", 288, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble288(); }},
        {"Double296", 296, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble296(); }},
        {"Double304", 304, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble304(); }},
        {"Float448", 448, Kind::F32, 0, [](const NIVRaESConfig& c) { return c.GetDtmFloat448(); }},
        {"Float452", 452, Kind::F32, 0, [](const NIVRaESConfig& c) { return c.GetDtmFloat452(); }},
        {"Float456", 456, Kind::F32, 0, [](const NIVRaESConfig& c) { return c.GetDtmFloat456(); }},
        {"Float460", 460, Kind::F32, 0, [](const NIVRaESConfig& c) { return c.GetDtmFloat460(); }},
        {"Int412", 412, Kind::I32, 0, [](const NIVRaESConfig& c) { return c.GetDtmInt412(); }},
        {"Int416", 416, Kind::I32, 0, [](const NIVRaESConfig& c) { return c.GetDtmInt416(); }},
        {"Double424", 424, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble424(); }},
        {"Double432", 432, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble432(); }},
        {"Mode352", 352, Kind::I32, 0, [](const NIVRaESConfig& c) { return c.GetDtmMode352(); }},
        {"Double360", 360, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble360(); }},
        {"Double368", 368, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble368(); }},
        {"Double376", 376, Kind::F64, 0, [](const NIVRaESConfig& c) { return c.GetDtmDouble376(); }},
        {"Flag18", 960, Kind::Bit, 18, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit18()); }},
        {"Byte467", 467, Kind::U8, 0, [](const NIVRaESConfig& c) { return b(c.GetDtmByte467() != 0); }},
        {"Byte465", 465, Kind::U8, 0, [](const NIVRaESConfig& c) { return c.GetDtmByteAsDouble465(); }},
        {"Byte466", 466, Kind::U8, 0, [](const NIVRaESConfig& c) { return c.GetDtmByteAsDouble466(); }},
        {"Byte464", 464, Kind::U8, 0, [](const NIVRaESConfig& c) { return b(c.GetDtmByte464() != 0); }},
        {"Flag15", 960, Kind::Bit, 15, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit15()); }},
        {"Flag16", 960, Kind::Bit, 16, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit16()); }},
        {"Mode12", 12, Kind::I32, 0, [](const NIVRaESConfig& c) { return b(c.IsDtmInt12Two()); }},
        {"Flag17", 960, Kind::Bit, 17, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit17()); }},
        {"Short858", 858, Kind::I32, 0, [](const NIVRaESConfig& c) { return c.GetManualSoundVelocityFlag(); }},
        {"Float860", 860, Kind::F32, 0, [](const NIVRaESConfig& c) { return c.GetDtmManualSoundVelocity(); }},
        {"Float864", 864, Kind::F32, 0, [](const NIVRaESConfig& c) { return c.GetDtmCalibratedSoundVelocity(); }},
        {"Int868", 868, Kind::I32, 0, [](const NIVRaESConfig& c) { return c.GetDtmSoundVelocityObsId(); }},
        {"Float872", 872, Kind::F32, 0, [](const NIVRaESConfig& c) { return c.GetDtmManualDraft(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The value the row writes, and what the query then answers.
        sEsDtmDef d{};
        d.Init();
        auto* bytes = reinterpret_cast<uint8_t*>(&d);
        double want = 0.0;
        switch (row.kind) {
        case Kind::I32: {
            // 2 is inside every mode's range (and the "equals 2" test); 858 holds an int16.
            const int32_t v = 2;
            std::memcpy(bytes + row.offset, &v, row.offset == 858 ? 2 : 4);
            want = std::string(row.name) == "Mode12" ? 1.0 : 2.0;
            break;
        }
        case Kind::F64: {
            const double v = -1234.5625;
            std::memcpy(bytes + row.offset, &v, 8);
            want = v;
            break;
        }
        case Kind::F32: {
            const float v = 1502.25f;
            std::memcpy(bytes + row.offset, &v, 4);
            want = v;
            break;
        }
        case Kind::Bit: {
            uint32_t word = 0;
            std::memcpy(&word, bytes + row.offset, 4);
            word |= 1u << row.bit;
            std::memcpy(bytes + row.offset, &word, 4);
            want = 1.0;
            break;
        }
        case Kind::U8:
            bytes[row.offset] = 201;
            want = std::string(row.name) == "Byte467" || std::string(row.name) == "Byte464" ? 1.0 : 201.0;
            break;
        }
        NIVRaESConfig c;
        c.UpdateFromSetup(nullptr, &d);
        EXPECT_EQ(row.query(c), want);
        // Every other row's query reads nothing of this value (a zero or its own default).
        for (const Row& other : rows) {
            if (other.offset == row.offset && (other.kind != Kind::Bit || other.bit == row.bit)) {
                continue;
            }
            if (other.offset <= row.offset + 7 && row.offset <= other.offset + 7 && other.kind != row.kind) {
                continue; // overlapping fields of another width
            }
            EXPECT_EQ(other.query(c), 0.0) << "row " << other.name << " reads " << row.name;
        }
    }
}

} // namespace es_config_view_test

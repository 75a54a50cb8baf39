// The echosounder processing configuration view: every query, in interface order, as one table
// of (number, name, field, answer of a new configuration, answer once the field holds a test
// value). A row with a field writes its value into an otherwise empty definition: its query must
// answer the written value and every other query its first answer, so a query that reads another
// position or type is caught.
#include "recording/es/es_config.h"

#include "foundation/units/units_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace es_config_view_test {

using Vexlo::Es::NIVRaESConfig;
using Vexlo::Es::TpuVariances;

// No field: the query answers a value of the configuration's own (or of its lists).
enum class Kind { Own, I32, I16, F64, F32, Bit, U8 };

// Checks a table of configuration queries in two passes. The first asks the rows of a
// configuration refreshed from an initialised, empty definition and expects their fresh answers.
// The second takes the rows with a field one at a time, writes a test value at the row's offset,
// refreshes a new configuration through UpdateFromSetup, and expects the written answer from that
// row and the fresh answer from the others. A row's kind decides the value and the bytes written,
// and the same width tells whether two rows cover common bytes.
struct Row {
    int no; // the query's place in the interface
    const char* name;
    // Byte position in sEsDtmDef. Rows of Kind::Own leave it 0 and it is not used for them, so
    // that 0 does not point to a first field.
    size_t offset;
    Kind kind;
    int bit;        // for Kind::Bit
    double fresh;   // the answer of a new configuration over an initialised, empty definition
    double written; // the answer once the row's field holds its test value
    // Takes the configuration as an argument, so one row can be asked of the untouched
    // configuration and of those refreshed with a written field. Integer answers convert to double
    // without loss, as 32 bits fit its 53-bit mantissa.
    std::function<double(const NIVRaESConfig&)> query;
};

double b(bool v) { return v ? 1.0 : 0.0; }

// Gives the bytes a field covers, for the overlap test in the second pass. Own gives 0, as it has
// no field. I32, F32 and Bit share the default of 4, a Bit counting as its whole 32-bit word
// because that is how it is written. A new kind of another width needs its own case, or it would
// be taken as 4 bytes.
size_t width(Kind kind)
{
    switch (kind) {
    case Kind::F64:
        return 8;
    case Kind::I16:
        return 2;
    case Kind::U8:
        return 1;
    case Kind::Own:
        return 0;
    default:
        return 4;
    }
}

// Fills the written column of Own rows. The second pass skips those rows, so the value is not
// compared; it does not mean that the query should answer 0.
constexpr double kNoField = 0.0;

// The test values: int32 and int16 2, double -1234.5625, float 1502.25, a flag bit set, byte
// 201. The own values of operations 1 to 21 are set by the kinds' initialisations and checked
// with them; here their starting values.
TEST(EsConfigView, EveryQueryOfTheViewAnswersFromItsOwnValueOrBytes)
{
    // Taken from the units library instead of written as a number, because the fresh length factor
    // follows the conversion in force when the test runs.
    const double metres = GetConvToMeters();
    const double f64 = -1234.5625;
    // Held as double but written as float; 1502.25 is exact in both, so EXPECT_EQ can compare the
    // answer without a tolerance.
    const double f32 = 1502.25;
    // A new row needs an offset and a kind that match what its query reads, and a written answer
    // as it stands after the query's own conversion. The int 2 at 12 answers 1.0 because the query
    // tests for 2, and the byte 201 at 876 answers 0.0 because 1 - 2.01 is limited to 0. The
    // numbers and names serve the failure messages; the loops do not depend on them.
    const Row rows[] = {
        {1, "HeadFlag1", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return b(c.GetSystemFlag1()); }},
        {2, "HeadFlag2", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return b(c.GetSystemFlag2()); }},
        {3, "HeadFlag3", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return b(c.GetSystemFlag3()); }},
        {4, "HeadFlag4", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return b(c.GetSystemFlag4()); }},
        {5, "OwnInteger1", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetSystemMode(); }},
        {6, "OwnInteger2", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetSystemCode(); }},
        {7, "ManualDraft", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetManualDraft(); }},
        {8, "LengthFactor", 0, Kind::Own, 0, metres, kNoField, [](const NIVRaESConfig& c) { return c.GetUnitToMetres(); }},
        {9, "ObservedSv", 0, Kind::Own, 0, 1.0, kNoField,
         [](const NIVRaESConfig& c) { return b(c.UseObservedSoundVelocity()); }},
        {10, "ManualSv", 0, Kind::Own, 0, 1485.0, kNoField,
         [](const NIVRaESConfig& c) { return c.GetManualSoundVelocity(); }},
        {11, "CalibratedSv", 0, Kind::Own, 0, 1485.0, kNoField,
         [](const NIVRaESConfig& c) { return c.GetCalibratedSoundVelocity(); }},
        {12, "HeadValue1", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetHead1Value1(); }},
        {13, "HeadValue2", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetHead1Value2(); }},
        {14, "HeadValue3", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetHead1Value3(); }},
        {15, "HeadValue4", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetHead2Value1(); }},
        {16, "HeadValue5", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetHead2Value2(); }},
        {17, "HeadValue6", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetHead2Value3(); }},
        {18, "ExtraValue1", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetSystemValue1(); }},
        {19, "ExtraValue2", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetSystemValue2(); }},
        {20, "ExtraValue3", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetSystemValue3(); }},
        {21, "ExtraValue4", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetSystemValue4(); }},
        {22, "ReturnsTrue", 0, Kind::Own, 0, 1.0, kNoField, [](const NIVRaESConfig& c) { return b(c.IsAvailable()); }},
        // Filled from the uncertainty parameters; whatever they hold, a variance is not negative.
        {23, "TpuVariances", 0, Kind::Own, 0, 1.0, kNoField,
         [](const NIVRaESConfig& c) {
             TpuVariances v{};
             c.GetTpuVariances(v);
             bool ok = true;
             // Starts at 2 because elements 0 and 1 are plain angles, not variances. A NaN fails
             // too, since NaN >= 0.0 is false.
             for (size_t i = 2; i < v.size(); ++i) {
                 ok = ok && v[i] >= 0.0;
             }
             return b(ok);
         }},
        {24, "Mode388", 388, Kind::I32, 0, 0.0, 2.0, [](const NIVRaESConfig& c) { return c.GetDtmMode388(); }},
        {25, "Double392", 392, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble392(); }},
        {26, "Double400", 400, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble400(); }},
        {27, "Flag2", 960, Kind::Bit, 2, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit2()); }},
        {28, "Flag5", 960, Kind::Bit, 5, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit5()); }},
        {29, "Flag7", 960, Kind::Bit, 7, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit7()); }},
        {30, "Flag3", 960, Kind::Bit, 3, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit3()); }},
        {31, "Flag4", 960, Kind::Bit, 4, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit4()); }},
        {32, "Flag8", 960, Kind::Bit, 8, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit8()); }},
        {33, "Flag6", 960, Kind::Bit, 6, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit6()); }},
        {34, "Option1", 408, Kind::Bit, 1, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag408Bit1()); }},
        {35, "Option0", 408, Kind::Bit, 0, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag408Bit0()); }},
        {36, "Flag1", 960, Kind::Bit, 1, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit1()); }},
        {37, "Flag0", 960, Kind::Bit, 0, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit0()); }},
        {38, "Flag19", 960, Kind::Bit, 19, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit19()); }},
        {39, "Status0", 384, Kind::Bit, 0, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.TestDtmFlag384Bit0(0)); }},
        {40, "Status1", 384, Kind::Bit, 1, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.TestDtmFlag384Bit1(0)); }},
        {41, "Double264", 264, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble264(); }},
        {42, "Double272", 272, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble272(); }},
        {43, "Double312", 312, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble312(); }},
        {44, "Int440", 440, Kind::I32, 0, 0.0, 2.0, [](const NIVRaESConfig& c) { return c.GetDtmInt440(); }},
        {45, "Int444", 444, Kind::I32, 0, 0.0, 2.0, [](const NIVRaESConfig& c) { return c.GetDtmInt444(); }},
        {46, "Double280", 280, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble280(); }},
        {47, "Double288", 288, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble288(); }},
        {48, "Double296", 296, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble296(); }},
        {49, "Double304", 304, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble304(); }},
        {50, "Float448", 448, Kind::F32, 0, 0.0, f32, [](const NIVRaESConfig& c) { return c.GetDtmFloat448(); }},
        {51, "Float452", 452, Kind::F32, 0, 0.0, f32, [](const NIVRaESConfig& c) { return c.GetDtmFloat452(); }},
        {52, "Float456", 456, Kind::F32, 0, 0.0, f32, [](const NIVRaESConfig& c) { return c.GetDtmFloat456(); }},
        {53, "Float460", 460, Kind::F32, 0, 0.0, f32, [](const NIVRaESConfig& c) { return c.GetDtmFloat460(); }},
        // The entry lists are empty: no entry before the first or at the count.
        {54, "EntryA", 0, Kind::Own, 0, 1.0, kNoField,
         [](const NIVRaESConfig& c) {
             return b(c.GetFirstListEntry(-1) == nullptr && c.GetFirstListEntry(c.GetFirstListCount()) == nullptr);
         }},
        {55, "EntryB", 0, Kind::Own, 0, 1.0, kNoField,
         [](const NIVRaESConfig& c) { return b(c.GetSecondListEntry(-1) == nullptr && c.GetSecondListEntry(0) == nullptr); }},
        {56, "EntryACount", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetFirstListCount(); }},
        {57, "Int412", 412, Kind::I32, 0, 0.0, 2.0, [](const NIVRaESConfig& c) { return c.GetDtmInt412(); }},
        {58, "Int416", 416, Kind::I32, 0, 0.0, 2.0, [](const NIVRaESConfig& c) { return c.GetDtmInt416(); }},
        {59, "Double424", 424, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble424(); }},
        {60, "Double432", 432, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble432(); }},
        {61, "Mode352", 352, Kind::I32, 0, 0.0, 2.0, [](const NIVRaESConfig& c) { return c.GetDtmMode352(); }},
        {62, "Double360", 360, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble360(); }},
        {63, "Double368", 368, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble368(); }},
        {64, "Double376", 376, Kind::F64, 0, 0.0, f64, [](const NIVRaESConfig& c) { return c.GetDtmDouble376(); }},
        {65, "Flag18", 960, Kind::Bit, 18, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit18()); }},
        {66, "Byte467", 467, Kind::U8, 0, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmByte467() != 0); }},
        {67, "Byte465", 465, Kind::U8, 0, 0.0, 201.0, [](const NIVRaESConfig& c) { return c.GetDtmByteAsDouble465(); }},
        {68, "Byte466", 466, Kind::U8, 0, 0.0, 201.0, [](const NIVRaESConfig& c) { return c.GetDtmByteAsDouble466(); }},
        {69, "Byte464", 464, Kind::U8, 0, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmByte464() != 0); }},
        // 1 - 201 / 100, limited to 0.
        {70, "RemainingFraction", 876, Kind::U8, 0, 1.0, 0.0, [](const NIVRaESConfig& c) { return c.GetDtmWeight876(); }},
        {71, "Flag15", 960, Kind::Bit, 15, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit15()); }},
        {72, "Flag16", 960, Kind::Bit, 16, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit16()); }},
        {73, "Mode12", 12, Kind::I32, 0, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.IsDtmInt12Two()); }},
        {74, "Flag17", 960, Kind::Bit, 17, 0.0, 1.0, [](const NIVRaESConfig& c) { return b(c.GetDtmFlag960Bit17()); }},
        // An empty number set holds neither 7 (b 0) nor 7 mod 3 = 1.
        {75, "HasNumber", 0, Kind::Own, 0, 0.0, kNoField,
         [](const NIVRaESConfig& c) { return b(c.HasDtmKey(7, 0) || c.HasDtmKey(7, 2)); }},
        {76, "SettingsValue1", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetMakerCode(); }},
        {77, "SettingsValue2", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetModelCode(); }},
        {78, "Short858", 858, Kind::I16, 0, 0.0, 2.0,
         [](const NIVRaESConfig& c) { return c.GetManualSoundVelocityFlag(); }},
        {79, "Float860", 860, Kind::F32, 0, 0.0, f32,
         [](const NIVRaESConfig& c) { return c.GetDtmManualSoundVelocity(); }},
        {80, "Float864", 864, Kind::F32, 0, 0.0, f32,
         [](const NIVRaESConfig& c) { return c.GetDtmCalibratedSoundVelocity(); }},
        {81, "Int868", 868, Kind::I32, 0, 0.0, 2.0, [](const NIVRaESConfig& c) { return c.GetDtmSoundVelocityObsId(); }},
        {82, "Float872", 872, Kind::F32, 0, 0.0, f32, [](const NIVRaESConfig& c) { return c.GetDtmManualDraft(); }},
        // The configuration's own query outside the interface.
        {83, "SvObsId", 0, Kind::Own, 0, 0.0, kNoField, [](const NIVRaESConfig& c) { return c.GetSvObservationId(); }},
    };
    {
        sEsDtmDef d{};
        d.Init();
        NIVRaESConfig c;
        // No object list is passed, since the rows look at the definition and at the
        // configuration's own values. No SetSystem or builder call comes before, so those own
        // values are the starting ones.
        c.UpdateFromSetup(nullptr, &d);
        for (const Row& row : rows) {
            EXPECT_EQ(row.query(c), row.fresh) << row.no << " " << row.name;
        }
    }
    for (const Row& row : rows) {
        if (row.kind == Kind::Own) {
            continue;
        }
        SCOPED_TRACE(std::to_string(row.no) + " " + row.name);
        // A new definition for each row, so that a value written for an earlier row cannot remain
        // and disturb the answers of the others.
        sEsDtmDef d{};
        d.Init();
        // Fields are addressed by byte offset, not by member name, so the test pins the layout
        // itself. The wider writes go through memcpy, which puts no alignment or aliasing demands
        // on the target.
        auto* bytes = reinterpret_cast<uint8_t*>(&d);
        switch (row.kind) {
        case Kind::I32: {
            const int32_t v = 2; // inside every mode's range, and the "equals 2" test
            std::memcpy(bytes + row.offset, &v, 4);
            break;
        }
        case Kind::I16: {
            const int16_t v = 2;
            // Two bytes and no more: the field at 858 ends where the float at 860 begins, and a
            // 4-byte write would spill into it.
            std::memcpy(bytes + row.offset, &v, 2);
            break;
        }
        case Kind::F64:
            std::memcpy(bytes + row.offset, &f64, 8);
            break;
        case Kind::F32: {
            const auto v = static_cast<float>(f32);
            std::memcpy(bytes + row.offset, &v, 4);
            break;
        }
        case Kind::Bit: {
            // The word is read, one bit is set and the word is written back, so bits that Init may
            // have set stay. For bit 19, 1u << 19 gives 0x80000.
            uint32_t word = 0;
            std::memcpy(&word, bytes + row.offset, 4);
            word |= 1u << row.bit;
            std::memcpy(bytes + row.offset, &word, 4);
            break;
        }
        case Kind::U8:
            // Above 127, so a signed read would answer -55. Rows that test the byte for nonzero
            // answer 1 to it.
            bytes[row.offset] = 201;
            break;
        // Not reached, as Own rows were skipped above. With it the switch names every enumerator,
        // so a compiler that warns about unhandled ones points here when a kind is added.
        case Kind::Own:
            break;
        }
        NIVRaESConfig c;
        c.UpdateFromSetup(nullptr, &d);
        EXPECT_EQ(row.query(c), row.written);
        // Every other query answers as before: it reads nothing of this value.
        for (const Row& other : rows) {
            if (&other == &row) {
                continue;
            }
            // Two fields overlap when each begins before the other ends. The byte at 464 ends at
            // 465, so it does not overlap the byte at 465 and must keep its fresh answer. Own rows
            // have no field and are not skipped. Two flags of one word are not skipped either:
            // they share the four bytes but not the bit, so with bit 15 at 960 set, bit 16 must
            // still answer 0.
            if (other.kind != Kind::Own && other.offset < row.offset + width(row.kind) &&
                row.offset < other.offset + width(other.kind) &&
                (other.kind != Kind::Bit || row.kind != Kind::Bit || other.offset != row.offset)) {
                continue; // the same bytes read as another field
            }
            // Own values are held to this as well: with no system set, ManualSv must stay 1485
            // even when the float at 860 holds 1502.25. The message names the query that changed
            // and the field it reacted to.
            EXPECT_EQ(other.query(c), other.fresh) << "query " << other.no << " " << other.name << " reads " << row.name;
        }
    }
}

} // namespace es_config_view_test

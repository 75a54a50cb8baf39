// Echosounder settings: the stored forms of every version against the independent encoder, the
// number-list text both ways as tables of cases, the record queries, and damaged streams.
#include "surveyconfig/echosounder_settings.h"
#include "surveyconfig/tests/oracle.h"

#include "setup/deflists/es_dtm_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace echosounder_test {

using namespace surveyconfig_test;
using Vexlo::SurveyConfig::EchosounderSettings;

// The bytes are copied rather than cast because a byte vector gives no promise of alignment for
// the record. No length is checked, so the caller must pass at least sizeof(sEsDtmDef) bytes.
sEsDtmDef record_of(const Vexlo::ByteVector& bytes)
{
    sEsDtmDef record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

// The record of the oracle's "es_v4": list text "1, 3,5-7 ,10-8" and the query fields set.
EchosounderSettings oracle_settings()
{
    const Vexlo::ByteVector stored = record("es_v4");
    // The stored form has 4 + 16 + 4 = 24 bytes ahead of the record, and the version 4 record
    // itself takes 968 bytes.
    const Vexlo::ByteVector raw(stored.begin() + 24, stored.begin() + 24 + 968);
    // Building from a record also parses its list text into the number set. The time is not part
    // of the record, so it has to be set separately to match the stream.
    EchosounderSettings settings(record_of(raw));
    settings.SetTime(CVEXLOTime(sDaySeconds{59000, 0, 20.0}));
    return settings;
}

TEST(EchosounderSettings, CurrentFormMatchesTheIndependentEncoder)
{
    REQUIRE_ORACLE();
    const EchosounderSettings settings = oracle_settings();
    // A range given backwards still counts: 10-8 adds 8, 9 and 10, next to 5, 6 and 7 from 5-7.
    EXPECT_EQ(settings.GetNumbers(), (std::set<int32_t>{1, 3, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(hex(written(settings, 4)), hex(record("es_v4")));
    // Version 0 asks for the newest layout, so its bytes must equal those of version 4, stored
    // version number included.
    EXPECT_EQ(hex(written(settings, 0)), hex(record("es_v4")));
    EchosounderSettings read;
    read_all(read, record("es_v4"));
    EXPECT_TRUE(read == settings);
}

TEST(EchosounderSettings, OlderLayoutsConvertTheRecord)
{
    REQUIRE_ORACLE();
    // Version 1: a 568-byte record, no numbers stored (the set keeps what it had).
    const Vexlo::ByteVector v1 = record("es_v1");
    // The expected record goes through the same steps as a read of the short layout. The
    // comparison covers all bytes of the full record, so Init has to fill it before the upgrade.
    sEsDtmDef upgraded;
    upgraded.Init();
    UpgradeEsDtmDef568(upgraded, v1.data() + 24);
    EchosounderSettings read;
    // The 42 is in neither stream, so finding it later shows that reading does not clear the set.
    read.ParseNumberList("42");
    read_all(read, v1);
    EXPECT_EQ(std::memcmp(&read.GetRecord(), &upgraded, sizeof upgraded), 0);
    EXPECT_EQ(read.GetNumbers(), (std::set<int32_t>{42}));
    EXPECT_EQ(read.GetTime(), CVEXLOTime(sDaySeconds{59000, 0, 20.0}));
    // Version 2 adds its numbers to those there.
    read_all(read, record("es_v2"));
    EXPECT_EQ(read.GetNumbers(), (std::set<int32_t>{2, 4, 42}));

    // Every version written reads back to the same settings when the record survives the older
    // layouts (only fields they hold are set).
    EchosounderSettings settings;
    settings.GetRecord().nKey = 7;
    settings.ParseNumberList("3-5");
    settings.SetTime(CVEXLOTime(sDaySeconds{59001, 0, 1.5}));
    for (int32_t version : {1, 2, 3, 4}) {
        const Vexlo::ByteVector bytes = written(settings, version);
        const size_t layout = version == 4 ? 968 : version == 3 ? 768 : 568;
        // A set of three numbers adds a 4-byte count and 3 * 4 bytes from version 2 on. That makes
        // 592 bytes for version 1, 608 for version 2, 808 for version 3 and 1008 for version 4.
        EXPECT_EQ(bytes.size(), 4 + 16 + 4 + layout + (version >= 2 ? 4 + 3 * 4 : 0)) << version;
        EchosounderSettings back;
        read_all(back, bytes);
        EXPECT_EQ(back.GetRecord().nKey, 7) << version;
        // Version 1 holds no numbers and the target is a new object, so its set stays empty.
        EXPECT_EQ(back.GetNumbers().size(), version == 1 ? 0u : 3u) << version;
    }
}

TEST(EchosounderSettings, BadStreamsFailAndLeaveTheSettingsAsTheyWere)
{
    REQUIRE_ORACLE();
    const EchosounderSettings before = oracle_settings();
    struct Case {
        const char* record;
        const char* message;
    };
    // The first two cases are refused by the settings' own checks, while the negative count is
    // stopped by the archive's block check, hence the different wording.
    for (const Case c : {Case{"es_v5", "EchosounderSettings - Version unknown"},
                         Case{"es_long_record", "EchosounderSettings - Record length unknown"},
                         Case{"es_negative_count", "Tried to serialize outside block"}}) {
        EchosounderSettings settings = before;
        EXPECT_EQ(read_failure(settings, record(c.record)), failure(7, c.message)) << c.record;
        // This comparison includes the time, so a read that had stored only the time before
        // failing would show up here.
        EXPECT_TRUE(settings == before) << c.record;
    }
    Vexlo::ByteVector out;
    Vexlo::ByteVectorArchive archive(out);
    // Versions outside 0 to 4 must be refused before the first byte goes out, which the empty
    // buffer confirms after both attempts.
    EXPECT_THROW(before.serialize_to(archive, 5), Vexlo::IArchiveException);
    EXPECT_THROW(before.serialize_to(archive, -1), Vexlo::IArchiveException);
    EXPECT_TRUE(out.empty());
}

TEST(EchosounderSettings, ListTextWithoutTerminatorEndsWithItsField)
{
    REQUIRE_ORACLE();
    EchosounderSettings read;
    read_all(read, record("es_unterminated_text"));
    // Reading takes the numbers from the stream, so a second object is built from the record to
    // make the text itself be parsed. The parser has to stop at the end of the field when no
    // terminator comes.
    EchosounderSettings parsed(read.GetRecord());
    EXPECT_EQ(parsed.GetNumbers(), (std::set<int32_t>{1, 2, 9}));
}

TEST(EchosounderSettings, NumberListsParsed)
{
    struct Case {
        const char* text;
        std::set<int32_t> numbers;
    };
    // An entry with a missing end or a second dash is dropped, and so is the huge range
    // 0-2000000000. Text without leading digits reads as 0, so a-2 gives 0, 1 and 2, and trailing
    // letters are ignored. Values too large for int32 become 2147483647, and a range ending there
    // must stop without stepping past it.
    const Case cases[] = {
        {"1, 3,5-7 ,10-8", {1, 3, 5, 6, 7, 8, 9, 10}},
        {"5-", {}},
        {"-5", {}},
        {"1-2-3", {}},
        {"x", {0}},
        {",,,", {}},
        {" 12abc , 7 ", {12, 7}},
        {"3 - 4", {3, 4}},
        {"a-2", {0, 1, 2}},
        {"0-2000000000", {}},
        {"99999999999999", {2147483647}},
        {"2147483646-99999999999", {2147483646, 2147483647}},
    };
    for (const Case& c : cases) {
        EchosounderSettings s;
        s.ParseNumberList(c.text);
        EXPECT_EQ(s.GetNumbers(), c.numbers) << c.text;
    }
}

TEST(EchosounderSettings, NumberListsFormatted)
{
    struct Case {
        const char* numbers;
        const char* text;
    };
    // Neighbouring numbers are joined even when there are only two, so 9 and 10 become 9-10. The
    // last case ends at the largest int32, where looking for a next number must not overflow.
    const Case cases[] = {
        {"1,2,3,5", "1-3,5"}, {"4", "4"}, {"1-2", "1-2"}, {"1,3,4,5,7,9,10", "1,3-5,7,9-10"},
        {"2147483646-99999999999", "2147483646-2147483647"},
    };
    for (const Case& c : cases) {
        EchosounderSettings s;
        s.ParseNumberList(c.numbers);
        // The old text shows that formatting replaces the string instead of appending to it.
        std::string text = "old";
        s.FormatNumberList(text);
        EXPECT_EQ(text, c.text) << c.numbers;
    }
    std::string untouched = "old";
    // With no numbers the target string is left alone, not emptied, so a caller must not take its
    // content as a sign of an empty list.
    EchosounderSettings().FormatNumberList(untouched);
    EXPECT_EQ(untouched, "old");
}

TEST(EchosounderSettings, RecordQueries)
{
    REQUIRE_ORACLE();
    EchosounderSettings s = oracle_settings(); // status mask 0b0101, option word 2, flags 0x4000
    // A bit is missing when the record's mask asks for it and the argument lacks it. Mask 0b0101
    // asks for bits 0 and 2: 0b1011 lacks bit 2, whereas bits 1 and 4 are not asked for and so are
    // never missing here.
    EXPECT_TRUE(s.IsStatusBitMissing(0, 0));
    EXPECT_FALSE(s.IsStatusBitMissing(0, 1));
    EXPECT_FALSE(s.IsStatusBitMissing(1, 0));
    EXPECT_TRUE(s.IsStatusBitMissing(2, 0b1011));
    EXPECT_FALSE(s.IsStatusBitMissing(4, 0));
    EXPECT_TRUE(s.AnyFlagSet()); // status bit 0
    EXPECT_TRUE(s.GetOptionBit(1));
    EXPECT_FALSE(s.GetOptionBit(0));
    // The option word goes from 2 to 3 and then to 1, so each call must change its own bit alone.
    s.SetOptionBit(0, true);
    s.SetOptionBit(1, false);
    EXPECT_TRUE(s.GetOptionBit(0));
    EXPECT_FALSE(s.GetOptionBit(1));
    EXPECT_TRUE(s.IsModeZeroOrTwo());
    EXPECT_FALSE(s.IsModeOne());
    EXPECT_TRUE(s.GetFlagBit14());
    EXPECT_FALSE(s.HasAnyEntry());
    EXPECT_EQ(s.GetPercentage(), 25);
    EXPECT_EQ(s.GetRemainingFraction(), 0.75);
    // Values above 100 are cut to 100, which keeps the remaining fraction, 1 less the percentage
    // over 100, from going below 0.
    s.SetPercentage(150);
    EXPECT_EQ(s.GetPercentage(), 100);
    EXPECT_EQ(s.GetRemainingFraction(), 0.0);

    EchosounderSettings fresh;
    EXPECT_FALSE(fresh.AnyFlagSet());
    EXPECT_TRUE(fresh.HasAnyEntry()) << "zeros are entries";
    EXPECT_EQ(fresh.GetTypeId(), 2);
}

TEST(EchosounderSettings, EqualityWithAndWithoutTime)
{
    REQUIRE_ORACLE();
    EchosounderSettings a = oracle_settings();
    EchosounderSettings b = a;
    b.SetTime(CVEXLOTime());
    EXPECT_TRUE(a != b);
    // False leaves the time out of the comparison; a difference in the numbers still counts, as
    // the last check shows.
    EXPECT_TRUE(a.Equals(b, false));
    b.ParseNumberList("77");
    EXPECT_FALSE(a.Equals(b, false));
}

} // namespace echosounder_test

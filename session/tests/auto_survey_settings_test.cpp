// The auto-survey's settings in a private settings tree: the kinds and names of the values, the
// round trip with twelve area rules, a shorter rewrite leaving nothing behind, damaged values,
// and the copy that keeps its own split period.
#include "foundation/settings/registry_settings.h"
#include "platform/registry/tests/store_fixture.h"
#include "session/auto_survey.h"

#include <gtest/gtest.h>

#include <cstring>

namespace auto_survey_settings_test {

using AutoSurveySettings = registry_test::PrivateStore;

CAutoSurvey Sample(size_t rules)
{
    CAutoSurvey a;
    a.m_nType = 5;
    a.m_nLineBearingType = 2;
    a.m_nNextLineSelType = 0;
    a.m_bStartRecording = 1;
    a.m_bStopRecording = 1;
    a.m_nStartFix = 100;
    a.m_nStopFix = -250;
    a.m_nStartDSOL = 11;
    a.m_nStopDEOL = 12;
    a.m_nStartMP = 13;
    a.m_nStopMP = 14;
    a.m_stStartTime = SYSTEMTIME{2024, 3, 2, 5, 6, 7, 8, 9};
    a.m_stStopTime = SYSTEMTIME{2025, 4, 3, 6, 7, 8, 9, 10};
    a.m_bUseOfftrackWindow = 1;
    a.m_nOfftrackWindow = 40;
    a.m_bSelectNextLine = 0;
    a.m_nWaitSeconds = 9;
    a.m_bHeadingCheck = 0;
    a.m_nAreaRulesFlags = 1;
    a.m_nAutoSplitMode = 2;
    a.m_nMaxSizeDb = 7340032;
    a.m_nMaxSizeDTM = 1048576;
    a.m_nMaxPeriodMin = 15;
    a.m_Backup.m_nMethod = 1;
    for (size_t i = 0; i < rules; ++i) {
        sAreaRule rule;
        rule.m_nWhat = static_cast<int32_t>(i) + 2;
        rule.m_nWhen = static_cast<int32_t>(i);
        rule.m_nElse = -static_cast<int32_t>(i);
        rule.m_Where.m_nId = static_cast<int32_t>(i) * 10;
        rule.m_Where.m_sFile.Format("/db/area%d.sgf", static_cast<int>(i));
        rule.m_Where.m_sLine.Format("Area %d", static_cast<int>(i));
        a.m_AreaRules.push_back(rule);
    }
    return a;
}

TEST_F(AutoSurveySettings, ValueNamesAndKindsAndRoundTrip)
{
    CVEXLORegistry session(CString("Session"), 2, 3, HKEY_CURRENT_USER, 0);
    ASSERT_TRUE(session.WriteValue("Version", 8));
    const CAutoSurvey written = Sample(12);
    written.WriteSettings(&session);

    // The value kinds of the settings table: 4 for REG_DWORD, 3 for REG_BINARY with its length.
    CVEXLORegistry key(CString("Session"), CString("AutoSurvey"), 2, 3, HKEY_CURRENT_USER, 0);
    struct Kind {
        const char* name;
        DWORD type;
        DWORD length;
    };
    const Kind kinds[] = {
        {"Type", REG_BINARY, 4},         {"LineBearingType", REG_BINARY, 4}, {"NextLineSelType", REG_BINARY, 4},
        {"StartRecording", REG_DWORD, 4}, {"StopFix", REG_DWORD, 4},          {"StartTime", REG_BINARY, 16},
        {"StopTime", REG_BINARY, 16},    {"OfftrackWindow", REG_DWORD, 4},   {"HeadingCheck", REG_DWORD, 4},
        {"AutoSplitMode", REG_BINARY, 4}, {"MaxSizeDb", REG_BINARY, 4},       {"MaxSizeDTM", REG_BINARY, 4},
        {"MaxPeriodMin", REG_DWORD, 4},  {"AreaRulesFlag", REG_DWORD, 4},    {"AreaRulesCount", REG_DWORD, 4},
        {"AreaRule09_what", REG_BINARY, 4}, {"AreaRule010_when", REG_BINARY, 4}, {"AreaRule011_else", REG_BINARY, 4},
        {"AreaRule011_where_id", REG_DWORD, 4}, {"AreaRule011_where_file", REG_SZ, 0},
    };
    for (const Kind& k : kinds) {
        DWORD type = 0;
        BYTE data[64] = {};
        DWORD length = sizeof data;
        ASSERT_TRUE(key.QueryRawValue(k.name, &type, data, &length)) << k.name;
        EXPECT_EQ(type, k.type) << k.name;
        if (k.length != 0) {
            EXPECT_EQ(length, k.length) << k.name;
        }
    }
    // The index is not written without its leading 0.
    DWORD size = 0;
    EXPECT_FALSE(key.QueryValueSize("AreaRule10_what", &size));
    // The start time's bytes are the structure's fields in order.
    BYTE bytes[16] = {};
    DWORD type = 0;
    DWORD length = sizeof bytes;
    ASSERT_TRUE(key.QueryRawValue("StartTime", &type, bytes, &length));
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 2024);
    EXPECT_EQ(bytes[14] | (bytes[15] << 8), 9);

    CAutoSurvey read;
    read.m_AreaRules.resize(3); // replaced, not appended to
    EXPECT_EQ(read.ReadSettings(&session), 1);
    EXPECT_TRUE(read == written);
    ASSERT_EQ(read.m_AreaRules.size(), 12u);
    EXPECT_STREQ(read.m_AreaRules[11].m_Where.m_sLine, "Area 11");
    EXPECT_EQ(read.m_AreaRules[10].m_Where.m_nId, 100);
    EXPECT_EQ(read.m_Backup.m_nMethod, 1);

    // A shorter list leaves no value of the removed rules; the session's own values stay.
    CAutoSurvey shorter = Sample(2);
    shorter.WriteSettings(&session);
    EXPECT_FALSE(key.QueryValueSize("AreaRule02_what", &size));
    EXPECT_FALSE(key.QueryValueSize("AreaRule011_where_line", &size));
    int value = 0;
    EXPECT_TRUE(session.ReadValue("Version", value));
    read.ReadSettings(&session);
    EXPECT_EQ(read.m_AreaRules.size(), 2u);
}

TEST_F(AutoSurveySettings, MissingAndDamagedValuesKeepDefaults)
{
    CVEXLORegistry session(CString("Damaged"), 2, 3, HKEY_CURRENT_USER, 0);
    CAutoSurvey none;
    none.m_nType = 3;
    EXPECT_EQ(none.ReadSettings(&session), 1); // no key at all: the reset values
    EXPECT_EQ(none.m_nType, 0);
    EXPECT_EQ(none.m_nAutoSplitMode, 3);
    EXPECT_TRUE(none.m_AreaRules.empty());

    CVEXLORegistry key(CString("Damaged"), CString("AutoSurvey"), 2, 3, HKEY_CURRENT_USER, 0);
    const int16_t short_type = 4;
    ASSERT_TRUE(key.WriteValue("Type", &short_type, sizeof short_type)); // 2 bytes, not 4
    const BYTE short_time[8] = {0xE8, 0x07, 1, 0, 1, 0, 1, 0};
    ASSERT_TRUE(key.WriteValue("StartTime", short_time, sizeof short_time));
    ASSERT_TRUE(key.WriteValue("OfftrackWindow", 60));
    ASSERT_TRUE(key.WriteValue("AreaRulesCount", 1000000));
    ASSERT_TRUE(key.WriteValue("AreaRule00_where_line", "Only line"));
    ASSERT_TRUE(key.WriteValue("AreaRule01_what", 7)); // a DWORD where 4 binary bytes are read

    CAutoSurvey read;
    read.ReadSettings(&session);
    EXPECT_EQ(read.m_nType, 0);
    // Both times from the clock, the start not half overwritten by the short value.
    EXPECT_EQ(std::memcmp(&read.m_stStartTime, &read.m_stStopTime, sizeof(SYSTEMTIME)), 0);
    EXPECT_EQ(read.m_nOfftrackWindow, 60);
    // The damaged count ends at the first index that holds nothing; missing values of a rule
    // keep a new rule's defaults.
    ASSERT_EQ(read.m_AreaRules.size(), 2u);
    EXPECT_STREQ(read.m_AreaRules[0].m_Where.m_sLine, "Only line");
    EXPECT_EQ(read.m_AreaRules[0].m_nWhat, 1);
    EXPECT_EQ(read.m_AreaRules[0].m_nElse, 3);
    EXPECT_EQ(read.m_AreaRules[1].m_nWhat, 7);
}

TEST(AutoSurveyCopy, CopyKeepsItsOwnSplitPeriodAndOutlines)
{
    CAutoSurvey source = Sample(2);
    source.m_AreaRules[1].m_Where.m_Polygon.SetRectangle(0, 0, 10, 20);
    source.m_AreaDefs.push_back(source.m_AreaRules[1].m_Where);
    source.m_tLastSplit = 1000;

    CAutoSurvey copy;
    copy.m_tLastSplit = 42;
    copy = source;
    EXPECT_TRUE(copy == source);
    EXPECT_EQ(copy.m_tLastSplit, 42);
    ASSERT_EQ(copy.m_AreaDefs.size(), 1u);
    EXPECT_GE(copy.m_AreaRules[1].m_Where.m_Polygon.GetCount(), 4u);
    EXPECT_TRUE(copy.m_AreaDefs[0] == source.m_AreaDefs[0]);

    CAutoSurvey& self = copy;
    copy = self;
    EXPECT_TRUE(copy == source);
    EXPECT_EQ(copy.m_tLastSplit, 42);

    // The session's exchange moves everything.
    CAutoSurvey other;
    other.m_tLastSplit = 7;
    std::swap(copy, other);
    EXPECT_EQ(copy.m_tLastSplit, 7);
    EXPECT_EQ(other.m_tLastSplit, 42);
    EXPECT_TRUE(other == source);
}

} // namespace auto_survey_settings_test

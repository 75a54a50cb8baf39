/*
 * Checks the decisions of CAutoSurvey: when recording starts and stops, whether offset and heading
 * are acceptable, when a split is due, and which texts are returned. The start and stop rules
 * answer 0 before the start, 1 while recording and 2 once the stop is reached. Each test fills the
 * fields of a fresh object directly and then keeps changing it, so later expectations depend on
 * the earlier lines.
 */
#include "session/auto_survey.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

TEST(AutoSurveyRules, FixAndPositionRules)
{
    CAutoSurvey a;
    a.m_bStartRecording = a.m_bStopRecording = 1;
    a.m_nStartFix = a.m_nStartMP = 100;
    a.m_nStopFix = a.m_nStopMP = 250;
    struct Case {
        int32_t fix;
        int32_t expected;
    };
    // The start fix is included and the stop fix already stops. Both values of the flag must give
    // the same answers.
    for (const Case c : {Case{99, 0}, Case{100, 1}, Case{249, 1}, Case{250, 2}}) {
        EXPECT_EQ(a.CheckFixRule(c.fix, true), c.expected) << c.fix;
        EXPECT_EQ(a.CheckFixRule(c.fix, false), c.expected) << c.fix;
    }
    // Unlike the fix rule, a position exactly on the stop value still records.
    EXPECT_EQ(a.CheckLinePositionRule(250.0, true), 1);
    EXPECT_EQ(a.CheckLinePositionRule(250.5, true), 2);
    // A start above the stop turns the comparison round for fixes that count down.
    a.m_nStartFix = 250;
    a.m_nStopFix = 100;
    for (const Case c : {Case{251, 0}, Case{250, 1}, Case{101, 1}, Case{100, 2}}) {
        EXPECT_EQ(a.CheckFixRule(c.fix, true), c.expected) << c.fix;
    }
    a.m_nType = 5; // area based: no stop rules
    EXPECT_EQ(a.CheckFixRule(50, false), 1); // past the stop fix, still recording
    EXPECT_EQ(a.CheckLinePositionRule(1e6, true), 1);
    EXPECT_EQ(a.CheckDistanceRule(10, -100), 1);
    // Back from the area type, so that the stop rule applies again. Recording starts 20 before the
    // line start and ends 30 past its end.
    a.m_nType = 0;
    a.m_nStartDSOL = 20;
    a.m_nStopDEOL = 30;
    EXPECT_EQ(a.CheckDistanceRule(-20.5, 100), 0);
    EXPECT_EQ(a.CheckDistanceRule(-19.5, 100), 1);
    EXPECT_EQ(a.CheckDistanceRule(50, -30.5), 2);
}

TEST(AutoSurveyRules, WindowHeadingAndSplit)
{
    CAutoSurvey a;
    a.m_bUseOfftrackWindow = 1;
    a.m_nOfftrackWindow = 25;
    // Both edges belong to the window.
    EXPECT_TRUE(a.IsInsideOfftrackWindow(-25.0));
    EXPECT_TRUE(a.IsInsideOfftrackWindow(25.0));
    EXPECT_FALSE(a.IsInsideOfftrackWindow(25.01));
    a.m_nType = 4;
    EXPECT_TRUE(a.IsInsideOfftrackWindow(1e6));
    a.m_nType = 2;
    a.m_nLineBearingType = 1;
    a.m_bHeadingCheck = 1;
    // The difference is taken across north: 10 and 350 are 20 apart, while 100 and 10 are 90
    // apart.
    EXPECT_TRUE(a.IsHeadingAcceptable(10, 350));
    EXPECT_FALSE(a.IsHeadingAcceptable(100, 10));
    // A period of 0 turns splitting by time off.
    a.m_nMaxPeriodMin = 0;
    EXPECT_FALSE(a.IsSplitDueAt(1000000));
    EXPECT_FALSE(a.IsSplitDueAt(2000000));
    a.m_nMaxPeriodMin = 1;
    a.m_tLastSplit = 0;
    // A call that returns true also moves the last split to its own time. The next is therefore
    // due at 1000 + 60, not at 1059, and the order of these calls matters.
    EXPECT_TRUE(a.IsSplitDueAt(1000));
    EXPECT_FALSE(a.IsSplitDueAt(1059));
    EXPECT_TRUE(a.IsSplitDueAt(1060));
}

TEST(AutoSurveyRules, NamesStayInTheirTables)
{
    CAutoSurvey a;
    a.m_nAutoSplitMode = 1;
    for (const auto& [period, text] : {std::pair{1, "Splitted every minute"}, std::pair{60, "Splitted every hour"},
                                       std::pair{15, "Splitted every 15 minutes"}}) {
        a.m_nMaxPeriodMin = period;
        // An argument of -1 means the object's own mode; other values name a mode directly.
        EXPECT_STREQ(a.GetSplitDescription(-1).GetString(), text);
    }
    EXPECT_STREQ(a.GetSplitDescription(0).GetString(), "");
    EXPECT_STREQ(a.GetSplitDescription(2).GetString(), "Splitted when storage file exceeds 100.0 MB");
    EXPECT_STREQ(a.GetSplitModeName(3).GetString(), "DTM File Size");
    EXPECT_STREQ(a.GetTypeName(5).GetString(), "Area based");
    // A mode from the stream beyond the four names: empty, not a read past the table.
    a.m_nAutoSplitMode = -1;
    EXPECT_STREQ(a.GetSplitModeName(-1).GetString(), "");
    a.m_nAutoSplitMode = 77;
    EXPECT_STREQ(a.GetSplitModeName(-1).GetString(), "");
    EXPECT_STREQ(a.GetSelectionModeName(-1).GetString(), "");
    a.m_nAutoSplitMode = 3; // the default mode has no selection name
    EXPECT_STREQ(a.GetSelectionModeName(-1).GetString(), "");
    EXPECT_STREQ(a.GetSelectionModeName(2).GetString(), "Dynamic");
    sAreaRule rule;
    rule.m_nWhat = 9;
    // The returned value is the new rule's index, so index 1 does not exist yet.
    EXPECT_EQ(a.AddAreaRule(rule), 0);
    sAreaRule out;
    EXPECT_FALSE(a.GetAreaRule(1, out));
    EXPECT_TRUE(a.GetAreaRule(0, out));
    EXPECT_EQ(out.m_nWhat, 9);
}

TEST(AutoSurveyRules, TimeRulesRefuseInvalidTimes)
{
    const char* old_tz = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv points to.
    const std::string saved = old_tz ? old_tz : "";
    // The expected seconds hold only in UTC. TZ belongs to the whole process, so it is restored at
    // the end, and tzset makes each change take effect.
    setenv("TZ", "UTC", 1);
    tzset();
    CAutoSurvey a;
    a.m_bStartRecording = a.m_bStopRecording = 1;
    a.m_stStartTime = SYSTEMTIME{2030, 1, 0, 1, 0, 0, 0, 0};
    a.m_stStopTime = SYSTEMTIME{2030, 1, 0, 1, 2, 0, 0, 0};
    const int64_t start = 1893456000; // 2030-01-01 00:00:00 UTC
    EXPECT_EQ(a.CheckTimeRuleAt(start - 1), 0);
    EXPECT_EQ(a.CheckTimeRuleAt(start + 60), 1);
    EXPECT_EQ(a.CheckTimeRuleAt(start + 7201), 2);
    EXPECT_EQ(a.GetTimeWindowSeconds(), 7200);
    // Fields out of range (from a stream or the settings): the bound is left out, never
    // turned into some other date.
    a.m_stStopTime = SYSTEMTIME{2030, 13, 0, 40, 25, 61, 61, 0};
    // With the stop left out, even a time far beyond it still records.
    EXPECT_EQ(a.CheckTimeRuleAt(start + 1e8), 1);
    EXPECT_EQ(a.GetTimeWindowSeconds(), 0);
    a.m_stStartTime = SYSTEMTIME{1950, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(a.CheckTimeRuleAt(0), 1);
    // The window: an invalid start becomes now, an invalid stop the start.
    a.ValidateTimeWindowAt(start);
    EXPECT_EQ(a.m_stStartTime.wYear, 2030);
    EXPECT_EQ(a.m_stStopTime.wMonth, 1);
    EXPECT_EQ(a.GetTimeWindowSeconds(), 0);
    // A year below 1900 counts as second 0.
    int64_t seconds = -1;
    EXPECT_TRUE(CAutoSurvey::LocalTimeSeconds(SYSTEMTIME{1601, 1, 0, 1, 0, 0, 0, 0}, seconds));
    EXPECT_EQ(seconds, 0);
    // An unset TZ differs from an empty one, so it is removed, not set to the saved text.
    if (old_tz) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

} // namespace

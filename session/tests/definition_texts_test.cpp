// The replay window kept inside the database's extents, the mode combo box, the descriptions,
// and the fix definition's exchange record (against Python's struct), mode texts and report.
#include "foundation/files/byte_array_file.h"
#include "foundation/units/units_library.h"
#include "session/definitions.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

namespace definition_texts_test {

// One row of the replay table: the database's first and last fix, the two limits with their
// switches, the mode, and the window and mode expected afterwards. Fix numbers may fall as well as
// rise through a database.
struct ReplayCase {
    const char* what;
    int32_t first, last;
    int32_t from_on, from, to_on, to;
    int32_t mode;
    int32_t want_from, want_to, want_mode;
};

TEST(ReplayWindow, ClampedToTheDatabaseExtents)
{
    const ReplayCase cases[] = {
        {"window inside rising fixes stays", 100, 500, 1, 120, 1, 480, 1, 120, 480, 1},
        {"lower fix before the database falls back", 200, 500, 1, 120, 1, 480, 1, 200, 480, 0},
        {"window inside falling fixes stays", 500, 100, 1, 480, 1, 120, 1, 480, 120, 1},
        {"upper fix at or above the lower one is replaced", 500, 100, 1, 120, 1, 480, 1, 120, 100, 0},
        {"limits off follow the database, no fall-back", 100, 500, 0, 150, 0, 400, 1, 100, 500, 1},
        {"a fix change in time mode does not fall back", 200, 500, 1, 120, 1, 480, 2, 200, 480, 2},
        {"upper fix not above the lower one becomes the last", 100, 500, 1, 300, 1, 300, 1, 300, 500, 0},
    };
    for (const ReplayCase& c : cases) {
        CReplayDef replay;
        replay.m_nMode = c.mode;
        replay.m_bFrom = c.from_on;
        replay.m_nFromFix = c.from;
        replay.m_bTo = c.to_on;
        replay.m_nToFix = c.to;
        // Setting the extents validates the window at once. For example, with fixes 200 to 500 a
        // start of 120 becomes 200 and mode 1 drops to 0. With falling fixes 500 to 100, a window
        // from 120 to 480 runs the wrong way, so its end becomes the last fix, 100, and the mode
        // drops too.
        replay.SetDatabaseExtents(c.first, c.last, CVEXLOTime(), CVEXLOTime());
        EXPECT_EQ(replay.m_nFromFix, c.want_from) << c.what;
        EXPECT_EQ(replay.m_nToFix, c.want_to) << c.what;
        EXPECT_EQ(replay.m_nMode, c.want_mode) << c.what;
        EXPECT_EQ(replay.m_nFirstFix, c.first) << c.what;
    }
}

TEST(ReplayWindow, TimesClampedAndModesAvailable)
{
    const CVEXLOTime first(2024, 3, 5, 10, 0, 0.0);
    const CVEXLOTime last(2024, 3, 5, 12, 0, 0.0);
    CReplayDef replay;
    replay.m_nMode = 2;
    replay.m_bFrom = 1;
    replay.m_bTo = 1;
    replay.m_FromTime = CVEXLOTime(2024, 3, 5, 10, 30, 0.0);
    replay.m_ToTime = CVEXLOTime(2024, 3, 5, 11, 0, 0.0);
    // Equal first and last fixes leave no fix range to choose, while the times still span two
    // hours. The time window must stand although the fix mode is unavailable.
    replay.SetDatabaseExtents(1, 1, first, last);
    EXPECT_EQ(replay.m_nMode, 2);
    EXPECT_EQ(replay.GetFromTime(), CVEXLOTime(2024, 3, 5, 10, 30, 0.0));
    // The argument -1 selects the object's own mode, here 2; other values describe the mode passed
    // in.
    EXPECT_STREQ(replay.GetDescription(-1), "Partial Replay between 10:30:00 and 11:00:00");
    EXPECT_TRUE(replay.IsModeAvailable(0));
    EXPECT_FALSE(replay.IsModeAvailable(1)); // first and last fix equal
    EXPECT_TRUE(replay.IsModeAvailable(2));
    EXPECT_FALSE(replay.IsModeAvailable(3));
    EXPECT_FALSE(replay.IsModeAvailable(-1));

    // An end past the database moves to its last time and drops back to the whole database.
    replay.m_ToTime = CVEXLOTime(2024, 3, 5, 13, 0, 0.0);
    // The argument allows the fall-back to mode 0 when a limit had to be moved, as happens here
    // with 13:00 against a last time of 12:00.
    replay.Validate(true);
    EXPECT_EQ(replay.GetToTime(), last);
    EXPECT_EQ(replay.m_nMode, 0);
    EXPECT_EQ(replay.GetLastTime(), last);
    EXPECT_EQ(replay.GetFirstTime(), first);

    // Without the fall-back the mode stays while the window is still clamped.
    replay.m_nMode = 2;
    replay.m_FromTime = CVEXLOTime(2024, 3, 5, 9, 0, 0.0);
    replay.Validate(false);
    EXPECT_EQ(replay.GetFromTime(), first);
    EXPECT_EQ(replay.m_nMode, 2);
}

TEST(ReplayWindow, DescriptionsAndModeCombo)
{
    CReplayDef replay;
    replay.m_nMode = 1;
    replay.m_nFromFix = 120;
    EXPECT_STREQ(replay.GetDescription(-1), "Replay Entire Database"); // both limits off
    replay.m_bFrom = 1;
    // The upper limit is still off, so the text takes its second number from the last fix, not
    // from the stored upper fix.
    replay.m_nLastFix = 480;
    EXPECT_STREQ(replay.GetDescription(-1), "Partial Replay between Fixnumber 120 and 480");
    EXPECT_STREQ(replay.GetDescription(0), "Replay Entire Database");
    // No times were set, and an unset time prints as "Invalid".
    EXPECT_STREQ(replay.GetDescription(2), "Partial Replay between Invalid and Invalid");
    EXPECT_STREQ(replay.GetDescription(5), "");

    CComboBox combo;
    // An entry and a selection from before must not survive the fill; otherwise the count would be
    // 4 and the item data would no longer line up with the modes.
    combo.AddString("left over");
    combo.SetCurSel(0);
    ASSERT_EQ(replay.FillModeCombo(combo), 3);
    ASSERT_EQ(combo.GetCount(), 3);
    const char* const names[] = {"Entire Database", "Partial (Fixrange)", "Partial (Timespan)"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(combo.GetLBText(i), names[i]);
        // Each item carries its mode code, so a dialog can read the mode from the item data and
        // not rely on the position.
        EXPECT_EQ(combo.GetItemData(i), static_cast<DWORD_PTR>(i));
    }
    // The fill leaves nothing selected, so the caller has to select the current mode itself.
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
}

TEST(FixDefinition, RecordAgainstPythonStructAndBack)
{
    CFixDef fix;
    fix.m_nMode = 3;
    fix.m_dInterval = 0.1;
    fix.m_dPreloadTime = 12.5;
    fix.m_dTriggerTimeout = 5.0;
    fix.m_nSOLFix = 1000;
    fix.m_nIncrement = -5;
    // Chosen above 255 because the record has a single byte for the port: 300 & 255 leaves 44.
    fix.m_nPortNumber = 300;
    fix.m_nFlags = 1 | 4 | 16 | 32 | 64;

    std::vector<unsigned char> bytes;
    {
        ByteVectorFile file(bytes, 4096);
        EXPECT_EQ(fix.WriteRecord(file), 1);
        file.Detach();
    }
    if (vexlo_test::oracle_present(oracle::have_python(), "python3")) {
        // The record is 29 bytes, little endian: a version byte, the mode, three 4-byte floats in
        // the order preload, interval, timeout, then SOL fix and increment, one byte each for port
        // and flags, and two padding bytes. Of the flags only 1, 4 and 16 are written; 32 and 64
        // stay behind.
        EXPECT_EQ(bytes, oracle::python_bytes("import struct\nprint((bytes([1]) + struct.pack('<i3f2iBBxx', 3, 12.5, "
                                              "0.1, 5.0, 1000, -5, 300 & 255, 1|4|16)).hex())"));
    }

    // Reading back: the floats widen, other flag bits stay, bit 8 wins over bit 1, bit 2 goes.
    CFixDef back;
    back.m_nFlags = 32 | 2;
    // Offset 26 is 1 version byte + 4 for the mode + 12 for the floats + 8 for the two integers +
    // 1 for the port.
    bytes[26] = static_cast<unsigned char>(1 | 2 | 8); // flag byte after the version byte
    ByteVectorFile file(4096);
    file.Attach(bytes, false);
    EXPECT_EQ(back.ReadRecord(file, true), 1);
    // The interval went through a 4-byte float, so it comes back as the nearest float to 0.1 and
    // an exact comparison with the double 0.1 fails.
    EXPECT_EQ(back.m_dInterval, static_cast<double>(0.1F));
    EXPECT_NE(back.m_dInterval, 0.1);
    EXPECT_EQ(back.m_nPortNumber, 44);
    EXPECT_EQ(back.m_nIncrement, -5);
    EXPECT_EQ(back.m_nFlags, 32 | 8);

    // A record cut short changes nothing and says so.
    CFixDef untouched;
    // Twenty bytes end inside the SOL fix, which occupies offsets 17 to 20. The mode and the
    // floats before it are complete, so the test shows that a record is taken over as a whole or
    // not at all.
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + 20);
    ByteVectorFile short_file(4096);
    short_file.Attach(cut, false);
    EXPECT_EQ(untouched.ReadRecord(short_file, true), 0);
    EXPECT_EQ(untouched, CFixDef());
}

TEST(FixDefinition, ModeTextsListAndReport)
{
    CFixDef fix;
    EXPECT_STREQ(fix.GetModeText(-1), "Every 10.000 seconds");
    struct Case {
        int32_t mode;
        double interval;
        int32_t flags;
        const char* text;
    };
    // Seconds are shown with at least three decimals and more where the value needs them: 2.5
    // gives 2.500 and 1.0625 keeps all four. Flag 4 adds its suffix even to an unknown mode such
    // as 9, whose own text is empty.
    const Case cases[] = {
        {1, 2.5, 0, "Every 2.500 seconds"},       {1, 1.0625, 0, "Every 1.0625 seconds"},
        {1, 0.125, 0, "Every 0.125 seconds"},     {0, 10.0, 4, "Manual (When recording)"},
        {9, 10.0, 4, " (When recording)"},        {-3, 10.0, 0, ""},
        {2, 10.0, 0, "Every incoming trigger"},
    };
    for (const Case& c : cases) {
        fix.m_dInterval = c.interval;
        fix.m_nFlags = c.flags;
        EXPECT_STREQ(fix.GetModeText(c.mode), c.text) << c.mode << " " << c.interval;
    }
    fix.m_dInterval = 25.0;
    fix.m_nFlags = 0;
    // The unit comes from the units library, so the expected text is built with the same call and
    // holds for whichever distance unit is set.
    EXPECT_EQ(std::string(fix.GetModeText(4)), std::string("Every 25.000 ") + GetUnitAbbr());

    fix.m_nMode = 7;
    // Codes run from 0 to 6, so 7 is the first without a name.
    EXPECT_STREQ(fix.GetModeName(-1), "Unknown");
    CStringArray names;
    CDWordArray codes;
    // The list must replace what the arrays held: appending would leave "stale" at index 0 and
    // push the names out of step with the codes.
    names.Add("stale");
    EXPECT_EQ(fix.GetModeList(names, codes), 7);
    ASSERT_EQ(codes.GetSize(), 7);
    EXPECT_STREQ(names[0], "Manual (F9)");
    EXPECT_STREQ(names[6], "Distance Preload");
    EXPECT_EQ(codes[6], 6U);

    const CFixDef defaults;
    EXPECT_STREQ(defaults.GetReport("Deck"), "Location  :         Deck\n"
                                             "Fix mode  :         Time\n"
                                             "Fix mode  :         1\n"
                                             "SOL fix   :         100\n"
                                             "Increment :         1\n"
                                             "COM Port  :         0\n"
                                             "Interval  :         10.00\n"
                                             "Preload ms:         0.000\n"
                                             "Timeout ms:         5.000\n"
                                             "Reset on record:    No\n"
                                             "Reset unique:       No\n"
                                             "Generate on record: No\n"
                                             "Generate unique:    No\n"
                                             "Beep on fix:        No\n");
    CFixDef beep;
    // Flag 16 alone switches the beep line to Yes, and the line just before it must stay No.
    beep.m_nFlags = 16;
    const std::string report(beep.GetReport(""));
    EXPECT_NE(report.find("Beep on fix:        Yes\n"), std::string::npos);
    EXPECT_NE(report.find("Generate unique:    No\n"), std::string::npos);
}

} // namespace definition_texts_test

// The session's definition records: their streams against Python's struct, old schemas, the
// rejected ones, and the small rules (layers, modes, names out of range).
#include "foundation/files/byte_array_file.h"
#include "platform/mfc/exceptions.h"
#include "session/auto_survey.h"
#include "session/definitions.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

namespace definitions_test {

// Returns the bytes that the record's Serialize writes, so they can be compared with Python's
// packing or fed back through Loaded.
template <class T> std::vector<uint8_t> Stored(T& record)
{
    std::vector<unsigned char> bytes;
    ByteVectorFile file(bytes, 4096);
    CArchive ar(&file, CArchive::store, 4096);
    record.Serialize(ar);
    // Closing flushes the archive's buffer into the file. The vector would lack the buffered bytes
    // if it were detached first.
    ar.Close();
    file.Detach();
    return bytes;
}

// Loads; returns the archive exception's cause, or 0.
template <class T> int Loaded(T& record, std::vector<uint8_t> bytes)
{
    ByteVectorFile file(4096);
    file.Attach(bytes, false);
    CArchive ar(&file, CArchive::load, 4096);
    try {
        record.Serialize(ar);
    } catch (CArchiveException* e) {
        // MFC throws this exception by pointer and Delete may free it, so the cause is copied out
        // first.
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return 0;
}

TEST(SessionDefinitions, StreamsAgainstPythonStruct)
{
    if (!oracle::have_python()) {
        return;
    }
    CTerrainDef terrain;
    terrain.m_nType = 7;
    terrain.m_sFileName = "/t/a.grd";
    terrain.m_dManual = -3.25;
    // A layer packs its property into the high 16 bits and its id into the low 16: 196613 = 3 *
    // 65536 + 5.
    terrain.SetLayer(196613);
    EXPECT_EQ(terrain.m_nLayerProperty, 3);
    EXPECT_EQ(terrain.m_nLayerId, 5);
    EXPECT_EQ(terrain.GetLayer(), 196613);

    CReplayDef replay;
    replay.m_nMode = 2;
    // The stream holds this time as eight 16-bit values: day 5, weekday 2 (Tuesday), hour 14, 250
    // ms, minute 7, month 3, second 9, year 2024. The unset end time after it is 16 zero bytes.
    replay.m_FromTime = CVEXLOTime(2024, 3, 5, 14, 7, 9.25);

    CFixDef fix;
    fix.m_nPortNumber = 3;

    struct Case {
        std::vector<uint8_t> ours;
        const char* python;
    };
    const Case cases[] = {
        {Stored(terrain), "struct.pack('<ii', 1, 7) + bytes([8]) + b'/t/a.grd' + bytes([0]) + struct.pack('<iid', 5, 3, -3.25)"},
        {Stored(replay), "struct.pack('<6i', 1, 2, 0, 0, 0, 0) + struct.pack('<8H', 5, 2, 14, 250, 7, 3, 9, 2024) + bytes(16) + struct.pack('<i', 0)"},
        {Stored(fix), "struct.pack('<5i3di', 1, 1, 100, 1, 3, 10.0, 0.0, 5.0, 0)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ours, oracle::python_bytes(std::string("import struct\nprint((") + c.python + ").hex())")) << c.python;
    }
    CTerrainDef terrain_back;
    EXPECT_EQ(Loaded(terrain_back, Stored(terrain)), 0);
    EXPECT_EQ(terrain_back, terrain);
    CReplayDef replay_back;
    EXPECT_EQ(Loaded(replay_back, Stored(replay)), 0);
    EXPECT_EQ(replay_back, replay);
}

TEST(SessionDefinitions, UnknownSchemasAreRejectedWithDefaultsKept)
{
    // A little-endian schema number 2 followed by nines; a 9 in a field after the load would mean
    // that data was read under a schema the record rejects.
    const std::vector<uint8_t> schema2 = {2, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0, 9, 0, 0, 0};
    CTerrainDef terrain;
    // Set away from the default to show that a rejected load also resets the record and does not
    // leave its old values in place.
    terrain.m_nType = 3;
    EXPECT_EQ(Loaded(terrain, schema2), CArchiveException::badSchema);
    EXPECT_EQ(terrain, CTerrainDef());
    CClosureDef closure;
    EXPECT_EQ(Loaded(closure, schema2), CArchiveException::badSchema);
    // The closure definition keeps the rejected schema number while its other checked field holds
    // the default.
    EXPECT_EQ(closure.m_nSchema, 2);
    EXPECT_EQ(closure.m_nStartClsFix, 100);
    CFixDef fix;
    EXPECT_EQ(Loaded(fix, schema2), CArchiveException::badSchema);
    CReplayDef replay;
    EXPECT_EQ(Loaded(replay, schema2), CArchiveException::badSchema);
    // Cut short: the archive's end of file.
    EXPECT_EQ(Loaded(fix, {1, 0, 0, 0, 4, 0}), CArchiveException::endOfFile);
    // The auto-survey catches its own failures.
    CAutoSurvey auto_survey;
    // Because the exception is handled inside Serialize, a caller sees 0 here and can't tell from
    // it that the load failed.
    EXPECT_EQ(Loaded(auto_survey, {5, 0, 0, 0}), 0);
    EXPECT_EQ(auto_survey.m_nSchema, 5);
    EXPECT_EQ(auto_survey.m_nOfftrackWindow, 25);
}

TEST(SessionDefinitions, BackupOldSchemasAndAutoSurveyRoundTrip)
{
    // Schema 2 with type 8: the single folder becomes the generic-log folder (kind 4).
    std::vector<uint8_t> bytes = {2, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 2, 'F', '1'};
    CBackup backup;
    EXPECT_EQ(Loaded(backup, bytes), 0);
    EXPECT_EQ(backup.m_nFlags, 8);
    EXPECT_STREQ(backup.GetFolder(4), "F1");
    EXPECT_STREQ(backup.GetFolder(1), "");
    EXPECT_EQ(Loaded(backup, {4, 0, 0, 0}), CArchiveException::badSchema);

    CAutoSurvey a;
    a.m_nType = 5;
    a.m_nAreaRulesFlags = 3;
    a.m_Backup.SetFolder(2, "/dtm");
    sAreaRule rule;
    rule.m_Where.m_sFile = "x.pro";
    rule.m_dValue = 2.5;
    a.m_AreaRules = {rule, rule};
    CAutoSurvey b;
    EXPECT_EQ(Loaded(b, Stored(a)), 0);
    a.m_nAreaRulesFlags = 1; // only bit 0 travels
    EXPECT_EQ(b, a);
    // A rule count beyond the bytes present ends the read without sizing anything by it.
    auto image = Stored(a);
    // Each stored rule takes 35 bytes: four integers, a double, another integer, a length byte
    // with the 5 letters of "x.pro", and the length byte of an empty text. The 4-byte count stands
    // just before the two rules, 74 bytes from the end.
    const size_t count_at = image.size() - 2 * (4 * 4 + 8 + 4 + 1 + 5 + 1) - 4;
    // Sets the highest byte of the little-endian count, turning 2 into 2130706434. The number
    // stays positive, so a check for negative counts alone would let it through.
    image[count_at + 3] = 0x7f;
    CAutoSurvey c;
    EXPECT_EQ(Loaded(c, image), 0);
    EXPECT_TRUE(c.m_AreaRules.empty());
}

TEST(SessionDefinitions, ModesNamesAndCriteria)
{
    CClosureDef closure;
    closure.m_nFlags = 13;
    closure.SetMode(2);
    // The mode sits in the two lowest bits and the rest is kept: 13 is 12 + 1, and mode 2 makes it
    // 12 + 2. Mode 3 is not a valid choice and leaves those bits at 0, giving 12.
    EXPECT_EQ(closure.m_nFlags, 14);
    closure.SetMode(3);
    EXPECT_EQ(closure.m_nFlags, 12);
    // 6 is mode 2 plus bit 4, which turns the start fix on; bit 8 for the stop fix is clear.
    closure.m_nFlags = 6;
    sClosureCriteria criteria{};
    closure.GetCriteria(criteria);
    EXPECT_EQ(criteria.m_bAlwaysActive, 0);
    EXPECT_EQ(criteria.m_bUseStartFix, 1);
    EXPECT_EQ(criteria.m_bUseStopFix, 0);
    EXPECT_STREQ(closure.GetModeName(-1), "Use fixnumber criteria");

    // Names out of range give an empty text rather than reading past the table.
    CReplayDef replay;
    // The argument -1 means the stored mode, and that is -1 as well, so the range check has to
    // come after the stored mode has been looked up.
    replay.m_nMode = -1;
    EXPECT_STREQ(replay.GetModeName(-1), "");
    replay.m_nMode = 7;
    EXPECT_STREQ(replay.GetModeName(-1), "");
    EXPECT_STREQ(replay.GetModeName(1), "Partial (Fixrange)");
    EXPECT_STREQ(closure.GetModeName(3), "");
    CBackup backup;
    EXPECT_STREQ(backup.GetMethodName(5), "");
    EXPECT_STREQ(CTerrainDef::GetTypeText(-1), "unknown type");
    EXPECT_STREQ(CTerrainDef::GetTypeText(5), "unknown type");
    CTerrainDef terrain;
    terrain.m_nType = 1;
    EXPECT_FALSE(terrain.IsModel());
    terrain.m_nType = 4;
    EXPECT_TRUE(terrain.IsModel());
}

} // namespace definitions_test

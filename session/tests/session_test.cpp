// The session image: images from an independent Python writer read field by field, their cut
// and oversized forms refused, write-read round trips, the old schemas, the active line and the
// main lines.
#include "foundation/files/byte_array_file.h"
#include "session/session.h"
#include "session/session_image.h"
#include "session/tests/session_image_writer.h"

#include <gtest/gtest.h>

#include <cstring>

using Vexlo::CSurveyLine;

namespace session_test {

// Writes the session through a storing archive into memory and returns the bytes. The mask selects
// the parts to write and stays set in the caller's session afterwards.
std::vector<uint8_t> Store(CSession& session, int32_t mask = 0xFFFF)
{
    std::vector<unsigned char> bytes;
    ByteVectorFile file(bytes, 4096);
    CArchive ar(&file, CArchive::store, 4096);
    session.m_nPartMask = mask;
    session.Serialize(ar);
    // Closing flushes what the archive still buffers; without it the end of the image would be
    // missing from the bytes. The file lets go of the vector after that, as the flush still writes
    // to it.
    ar.Close();
    file.Detach();
    return bytes;
}

// Copies the four bytes instead of casting the pointer, since strings in the image can leave a
// number at an unaligned offset. The offset plus 4 must not exceed the size; nothing here checks
// it.
int32_t IntAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

TEST(SessionImage, PythonWrittenImageReadsFieldByField)
{
    // Without Python the test returns early and counts as passed, with none of the checks below
    // having run.
    if (!oracle::have_python()) {
        return;
    }
    const auto bytes = session_image::PythonImage(
        std::string(session_image::kTwoLines)
        + ", selection=[(1, '/LINES/A.PRO', 7), (0, '/lines/a.pro', 5)], main_lines=12,"
          " main_refs={1: (0, '/lines/a.pro', 5, 'wing', 1, 150.0), 3: (1, '/lines/gone.pro', 9, 'x', 0, 0.0)}");
    CSession s;
    std::string reason;
    ASSERT_TRUE(ParseSessionImage(bytes.data(), bytes.size(), s, &reason)) << reason;

    EXPECT_EQ(s.m_nSchema, 8);
    EXPECT_EQ(s.m_nFlags & 0x60, 0x60);
    EXPECT_EQ(s.m_nSequenceNr, 17);
    EXPECT_STREQ(s.m_sUserFormat, "#V-#S");
    EXPECT_EQ(s.m_AutoSurvey.m_nType, 2);
    EXPECT_EQ(s.m_AutoSurvey.m_nStopFix, 250);
    EXPECT_EQ(s.m_AutoSurvey.m_stStartTime.wMilliseconds, 250);
    EXPECT_EQ(s.m_AutoSurvey.m_nMaxPeriodMin, 45);
    EXPECT_STREQ(s.m_AutoSurvey.m_Backup.GetFolder(3), "/backup/res");
    ASSERT_EQ(s.m_AutoSurvey.m_AreaRules.size(), 1u);
    EXPECT_STREQ(s.m_AutoSurvey.m_AreaRules[0].m_Where.m_sLine, "Area A");
    EXPECT_EQ(s.m_FixDef.m_nSOLFix, 200);
    EXPECT_EQ(s.m_FixDef.m_dTriggerTimeout, 7.5);
    EXPECT_EQ(s.m_ClosureDef.m_nFlags, 6);
    EXPECT_EQ(s.m_ReplayDef.m_nMode, 2);
    // The writer stores 9 seconds and 250 milliseconds as separate fields, which together make
    // 9.25. The end time is 16 zero bytes and has to read as not valid.
    EXPECT_EQ(s.m_ReplayDef.m_FromTime, CVEXLOTime(2024, 3, 5, 14, 7, 9.25));
    EXPECT_FALSE(s.m_ReplayDef.m_ToTime.IsValid());
    EXPECT_EQ(s.m_ReplayDef.m_nFlags, 3);
    ASSERT_EQ(s.m_Lines.size(), 2u);
    EXPECT_EQ(s.m_FileTimes.size(), 2u);
    ASSERT_EQ(s.m_MruFiles.size(), 1u);
    EXPECT_EQ(s.m_MainLines.size(), 10u); // entries 10 and 11 read and dropped, the stream in step
    EXPECT_EQ(s.m_nMaxWingLineOffset, 80);
    EXPECT_EQ(s.m_TerrainDefs[9].m_sFileName, CString("/terrain/t9.grd"));
    // The layer packs two stored numbers, the second one in the upper 16 bits: for definition 4
    // they are 4 and 3, so the result is 3 * 65536 + 4 = 196612.
    EXPECT_EQ(s.m_TerrainDefs[4].GetLayer(), (3 << 16) + 4);
    EXPECT_EQ(s.m_TurningTrack.mode, 3);
    EXPECT_EQ(s.m_TurningTrack.name_specifier, "turn_#L");
    EXPECT_EQ(s.m_nStorageNameMode, 2);
    EXPECT_EQ(s.m_nUniqueCounter, 41);

    // The database name compares without regard to case; the route is the active line.
    const CSurveyLine* active = s.GetActiveLine();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->description, "Dogleg");
    EXPECT_EQ(s.GetActiveLineType(), 2);
    // Dogleg runs from (0, 0) to (0, 100) and then to (100, 100). The bearing is that of the first
    // section, due north; the second one would give 90.
    EXPECT_DOUBLE_EQ(s.GetActiveLineBearing(), 0.0);
    // The next line is the one named by the second selection entry, record 5.
    EXPECT_EQ(s.GetNextLine()->description, "North run");

    // Main lines rebuilt: entry 0 from the active line; 1 references line 5 with an offset
    // beyond the wing-line limit (an unshifted copy, bit 16 set); 3 has vanished.
    EXPECT_STREQ(s.m_MainLines[0].szTitle, "Current Route");
    EXPECT_EQ(s.m_MainLines[0].nRecordNr, 7);
    ASSERT_NE(s.GetMainLineGeometry(1), nullptr);
    EXPECT_EQ(s.GetMainLineGeometry(1)->description, "North run");
    // The image holds type 0 for this entry, so the 1 is a result of the rebuild.
    EXPECT_EQ(s.m_MainLines[1].nLineType, 1);
    // The offset in the image is 150 and the limit read with it is 80.
    EXPECT_NE(s.m_nFlags & CSession::kFlagOffsetMainLine, 0);
    // A reference to a vanished line is reset in place: record 9 becomes 0 and the name empties,
    // while the slot remains, so the entries behind it keep their indexes.
    EXPECT_EQ(s.m_MainLines[3].nRecordNr, 0);
    EXPECT_EQ(s.m_MainLines[3].LineDb(), "");
    EXPECT_EQ(s.m_MainLines[3].nLineType, 1);
    EXPECT_EQ(s.GetMainLineGeometry(3), nullptr);
    EXPECT_EQ(s.CountMainLineReferences(), 1);
}

TEST(SessionImage, CutAndOversizedImagesAreRefusedWithoutLargeAllocations)
{
    if (!oracle::have_python()) {
        return;
    }
    const auto whole = session_image::PythonImage(std::string(session_image::kTwoLines) + ", selection=[(0, '/lines/a.pro', 5)]");
    CSession s;
    ASSERT_TRUE(ParseSessionImage(whole.data(), whole.size(), s));
    // Cuts go from the empty image upwards in steps of 7 bytes. Even a cut in the last few bytes
    // must fail, because schema 8 has no optional end. Each cut gets a new session, so nothing
    // read earlier can hide a gap.
    for (size_t cut = 0; cut < whole.size(); cut += 7) {
        CSession part;
        EXPECT_FALSE(ParseSessionImage(whole.data(), cut, part)) << "cut at " << cut;
    }
    // Bytes behind the image (the block is longer than the image) are ignored.
    auto padded = whole;
    // The filler is not zero, so a reader that ran past the end of the image would pick up
    // conspicuous values.
    padded.resize(51200, 0xCD);
    ASSERT_TRUE(ParseSessionImage(padded.data(), padded.size(), s));
    EXPECT_EQ(s.GetActiveLine()->line_id, 5);

    // A line count far beyond the bytes present: refused before anything is sized by it.
    for (const char* count : {"0x7fffffff", "-1", "3"}) {
        // The image always holds two lines. A count of 3 is small enough to look plausible, but
        // the third line would begin at the selection count, a 0 where line() writes 6.
        const auto bytes = session_image::PythonImage(std::string(session_image::kTwoLines) + ", line_count_override=" + count);
        CSession big;
        std::string reason;
        EXPECT_FALSE(ParseSessionImage(bytes.data(), bytes.size(), big, &reason)) << count;
        EXPECT_FALSE(reason.empty());
    }
}

TEST(SessionImage, OldSchemasAndForeignOnes)
{
    if (!oracle::have_python()) {
        return;
    }
    // Each row gives the fields expected after the read. Where a schema does not store a field,
    // the row holds the value of a new session: storage mode 3, unique counter 1, turning mode 0.
    struct Case {
        int schema;
        bool accepted;
        int32_t storage_mode;
        int32_t unique_counter;
        uint16_t turning_mode;
    };
    // The fields arrive step by step: schema 6 adds the storage mode 2, schema 7 the counter 41
    // and schema 8 the turning track with mode 3. The image of schema 9 contains all of them, yet
    // its row expects the initial values, since a refused schema stops the read before them.
    for (const Case& c : {Case{5, true, 3, 1, 0}, Case{6, true, 2, 1, 0}, Case{7, true, 2, 41, 0},
                          Case{8, true, 2, 41, 3}, Case{4, false, 3, 1, 0}, Case{9, false, 3, 1, 0}}) {
        const auto bytes = session_image::PythonImage("schema=" + std::to_string(c.schema));
        CSession s;
        EXPECT_EQ(ParseSessionImage(bytes.data(), bytes.size(), s), c.accepted) << c.schema;
        // The schema number is kept even when the image is refused, so a caller can see which one
        // it met.
        EXPECT_EQ(s.m_nSchema, c.schema);
        EXPECT_EQ(s.m_nStorageNameMode, c.storage_mode) << c.schema;
        EXPECT_EQ(s.m_nUniqueCounter, c.unique_counter) << c.schema;
        EXPECT_EQ(s.m_TurningTrack.mode, c.turning_mode) << c.schema;
    }
    // Eleven terrain definitions: the read ends at the eleventh, the first ten stay, and the
    // image counts as incomplete.
    const auto eleven = session_image::PythonImage("terrains=11");
    CSession s;
    EXPECT_FALSE(ParseSessionImage(eleven.data(), eleven.size(), s));
    EXPECT_EQ(s.m_TerrainDefs[9].m_sDescription, CString("terrain 9"));
    // The image stores replay mode 2 and counter 41 behind the terrains. Both still have their
    // initial values, which shows that nothing after the eleventh definition was read. Surplus
    // main lines, in contrast, are read and dropped.
    EXPECT_EQ(s.m_ReplayDef.m_nMode, 0);
    EXPECT_EQ(s.m_nUniqueCounter, 1);
}

TEST(SessionImage, RoundTripAndFraming)
{
    CSession fresh;
    const auto bytes = Store(fresh);
    // The smallest image has 28 bytes: schema and mask, 8 bytes, and the closing 20. Stopping here
    // on a shorter one keeps the unsigned subtraction below from wrapping around.
    ASSERT_GE(bytes.size(), 28u);
    EXPECT_EQ(IntAt(bytes, 0), 8);
    EXPECT_EQ(IntAt(bytes, 4), 0xFFFF);
    const size_t tail = bytes.size() - 20;
    // The last 20 bytes are five integers: the storage name mode 3 and the unique counter 1 of a
    // new session, then three zeros, which are checked together by or-ing them.
    EXPECT_EQ(IntAt(bytes, tail), 3);
    EXPECT_EQ(IntAt(bytes, tail + 4), 1);
    EXPECT_EQ(IntAt(bytes, tail + 8) | IntAt(bytes, tail + 12) | IntAt(bytes, tail + 16), 0);

    CSession full;
    full.m_Lines.push_back(std::make_unique<CSurveyLine>("/l/x.pro", "X", 1, 3, Vexlo::color{0, 0, 0, 1}));
    full.m_Lines[0]->AddPoint(10, 10, 0);
    full.m_Lines[0]->AddPoint(10, 60, 0);
    CSession::PRIORITY p;
    // Index, record number and database must all agree with the line added above, or the session
    // read back would have no active line to compare.
    p.nLineIndex = 0;
    p.nRecordNr = 3;
    std::strcpy(p.szLineDb, "/l/x.pro");
    full.m_Priorities.push_back(p);
    full.m_FixDef.m_nMode = 5;
    full.m_TerrainDefs[2].m_nType = 7;
    full.m_ReplayDef.m_FromTime = CVEXLOTime(2024, 3, 5, 14, 7, 9.25);
    const auto image = Store(full);
    CSession back;
    ASSERT_TRUE(ParseSessionImage(image.data(), image.size(), back));
    EXPECT_EQ(back.m_FixDef, full.m_FixDef);
    EXPECT_EQ(back.m_TerrainDefs, full.m_TerrainDefs);
    EXPECT_EQ(back.m_ReplayDef, full.m_ReplayDef);
    EXPECT_EQ(back.m_AutoSurvey, full.m_AutoSurvey);
    ASSERT_NE(back.GetActiveLine(), nullptr);
    // The comparison is by value: the line read back is another object, and its points and key
    // have to equal those of the line that was stored.
    EXPECT_EQ(*back.GetActiveLine(), *full.m_Lines[0]);

    // Part mask 0: schema, mask, storage name mode, unique counter and three zeros.
    CSession empty;
    // Seven integers of 4 bytes make 28; the mask drops the parts but not this frame.
    EXPECT_EQ(Store(empty, 0).size(), 28u);
}

TEST(SessionActiveLine, ValidityAndWorkingLine)
{
    CSession s;
    s.m_Lines.push_back(std::make_unique<CSurveyLine>("/l/A.pro", "A", 1, 4, Vexlo::color{1, 0, 0, 1}));
    s.m_Lines[0]->AddPoint(0, 0, 0);
    s.m_Lines[0]->AddPoint(0, 50, 0);
    s.m_Lines.emplace_back(); // a slot a cut read left empty
    CSession::PRIORITY p;
    // The entry gets an index and a record number but no database name, and GetActiveLine still
    // finds the line through these two.
    p.nLineIndex = 0;
    p.nRecordNr = 4;
    s.m_Priorities.push_back(p);
    EXPECT_EQ(s.GetActiveLine(), s.m_Lines[0].get());

    s.m_WorkingLine = *s.m_Lines[0];
    s.m_WorkingLine.name = "/L/a.PRO";
    // The working line has the same record number and, apart from case, the same database as the
    // selected line, so it is returned in place of the one in m_Lines.
    EXPECT_EQ(s.GetActiveLine(), &s.m_WorkingLine);
    // Takes the copy out again, so the checks below concern the lines in m_Lines.
    s.m_WorkingLine.Reset();

    // The index still points at a line, but that line has id 4. A mismatch means no active line,
    // not whichever line happens to sit at the index. The number is restored before the next case,
    // so that the flag alone is tested there.
    s.m_Priorities[0].nRecordNr = 5;
    EXPECT_EQ(s.GetActiveLine(), nullptr);
    s.m_Priorities[0].nRecordNr = 4;
    s.m_Lines[0]->flags &= ~Vexlo::LINE_ACTIVE;
    EXPECT_EQ(s.GetActiveLine(), nullptr);
    // Index 1 is inside the vector but its slot holds no object, so the pointer has to be tested
    // as well as the range.
    s.m_Priorities[0].nLineIndex = 1;
    EXPECT_EQ(s.GetActiveLine(), nullptr);
    // Without an active line the bearing is -1, because 0 is a real bearing, due north.
    EXPECT_EQ(s.GetActiveLineBearing(), -1.0);
    EXPECT_EQ(s.GetActiveLineType(), -1);
    // The ten definitions have indexes 0 to 9, so 10 is the first one refused.
    EXPECT_THROW(s.GetTerrainDef(10), std::invalid_argument);
}

} // namespace session_test

// The session buffer reader against a writer in the same process: stamps, same-millisecond
// rewrites, a buffer without a block, images longer than the block, damaged images that must
// not reach the caller, and the hand-over of the active line.
#include "foundation/files/byte_array_file.h"
#include "session/host/control_session_buffer.h"
#include "session/tests/session_image_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace control_session_buffer_test {

std::string UniqueName()
{
    static int serial = 0;
    return "SESSIONTEST_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

CSession& WithLine(CSession& s, int32_t record, const char* description)
{
    s.Init();
    s.m_Lines.push_back(std::make_unique<Vexlo::CSurveyLine>("/l/a.pro", description, 1, record,
                                                             Vexlo::color{0, 0, 0, 1}));
    s.m_Lines[0]->AddPoint(0, 0, 0);
    s.m_Lines[0]->AddPoint(0, 100, 0);
    CSession::PRIORITY p;
    p.nLineIndex = 0;
    p.nRecordNr = record;
    s.m_Priorities.push_back(p);
    return s;
}

TEST(ControlSessionBuffer, StampsDecideWhatIsTakenOver)
{
    const std::string name = UniqueName();
    CControlSessionBuffer reader(name);
    CSession target;
    bool changed = true;
    // No buffer, or a buffer without a block: false, the flag untouched.
    EXPECT_FALSE(reader.ReadSession(&target, &changed));
    EXPECT_TRUE(changed);

    CControlSessionBuffer writer(name);
    CSession published;
    ASSERT_TRUE(writer.WriteSession(&WithLine(published, 5, "first")));
    EXPECT_TRUE(reader.ReadSession(&target, &changed));
    EXPECT_TRUE(changed);
    ASSERT_NE(target.GetActiveLine(), nullptr);
    EXPECT_EQ(target.GetActiveLine()->description, "first");

    // Nothing new: true, no change, the session untouched.
    target.m_nSequenceNr = 99;
    EXPECT_TRUE(reader.ReadSession(&target, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(target.m_nSequenceNr, 99);

    // A rewrite stamped with the very same millisecond is still taken over.
    SYSTEMTIME stamp{};
    CIpcRecordBuffer raw(CString(name.c_str()), 1);
    ASSERT_TRUE(raw.Lock());
    raw.GetBlockTime(1, &stamp);
    raw.Unlock();
    ASSERT_TRUE(writer.WriteSession(&WithLine(published, 6, "second")));
    ASSERT_TRUE(raw.Lock());
    raw.SetBlockTime(1, stamp);
    raw.Unlock();
    EXPECT_TRUE(reader.ReadSession(&target, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(target.GetActiveLine()->description, "second");

    // Reopening forgets the stamp: the current image is read again.
    reader.Open(true);
    EXPECT_TRUE(reader.ReadSession(&target, &changed));
    EXPECT_TRUE(changed);
}

TEST(ControlSessionBuffer, LongImagesGrowTheBlockAndDamagedOnesNeverReachTheCaller)
{
    const std::string name = UniqueName();
    CControlSessionBuffer writer(name);
    CControlSessionBuffer reader(name);
    CSession published;
    WithLine(published, 5, "long");
    for (int i = 0; i < 800; ++i) {
        published.m_Lines[0]->AddPoint(i * 10.0, 100.0 + (i % 2) * 50.0, 0.0);
    }
    ASSERT_TRUE(writer.WriteSession(&published));
    CSession target;
    bool changed = false;
    EXPECT_TRUE(reader.ReadSession(&target, &changed));
    EXPECT_TRUE(changed);
    ASSERT_NE(target.GetActiveLine(), nullptr);
    EXPECT_EQ(target.GetActiveLine()->sections.size(), published.m_Lines[0]->sections.size());
    {
        CIpcRecordBuffer look(CString(name.c_str()), 0);
        ASSERT_TRUE(look.Lock());
        EXPECT_GT(look.Buffer().GetBlockSize(0), CControlSessionBuffer::kBlockSize);
        look.Unlock();
    }

    // A cut image: no change reported, the previous session kept, and not parsed again.
    std::vector<uint8_t> image;
    {
        std::vector<unsigned char> bytes;
        ByteVectorFile file(bytes, 4096);
        CArchive ar(&file, CArchive::store, 4096);
        published.m_nPartMask = 0xFFFF;
        published.Serialize(ar);
        ar.Close();
        file.Detach();
        image.assign(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    }
    // A block longer than the cut image would leave the old tail behind it: start from zeros.
    CIpcRecordBuffer raw(CString(name.c_str()), 1);
    ASSERT_TRUE(raw.Lock());
    std::vector<uint8_t> zeros(static_cast<size_t>(raw.Buffer().GetBlockSize(0)), 0);
    raw.WriteBlockData(1, zeros.data(), static_cast<int>(zeros.size()));
    raw.Unlock();
    ASSERT_TRUE(writer.WriteData(image));
    EXPECT_TRUE(reader.ReadSession(&target, &changed));
    EXPECT_FALSE(changed);
    EXPECT_FALSE(reader.LastRefusal().empty());
    ASSERT_NE(target.GetActiveLine(), nullptr);
    EXPECT_EQ(target.GetActiveLine()->description, "long");
}

TEST(SessionLineSource, HandsTheActiveLineToTheWriters)
{
    const std::string name = UniqueName();
    Vexlo::SessionLineSource source(name);
    EXPECT_FALSE(source.Poll());
    EXPECT_EQ(source.GetSurveyLine(), nullptr);

    CControlSessionBuffer writer(name);
    CSession published;
    ASSERT_TRUE(writer.WriteSession(&WithLine(published, 8, "run 8")));
    EXPECT_TRUE(source.Poll());
    ASSERT_NE(source.GetSurveyLine(), nullptr);
    EXPECT_EQ(source.GetSurveyLine()->line_id, 8);
    EXPECT_FALSE(source.Poll());

    // The selection loses its line: the writers get none.
    published.m_Lines[0]->flags &= ~Vexlo::LINE_ACTIVE;
    ASSERT_TRUE(writer.WriteSession(&published));
    EXPECT_TRUE(source.Poll());
    EXPECT_EQ(source.GetSurveyLine(), nullptr);
}

TEST(ControlSessionBuffer, PythonImageThroughTheBuffer)
{
    if (!oracle::have_python()) {
        return;
    }
    const std::string name = UniqueName();
    const auto image = session_image::PythonImage(std::string(session_image::kTwoLines)
                                                  + ", selection=[(0, '/lines/a.pro', 5)]");
    CControlSessionBuffer writer(name);
    ASSERT_TRUE(writer.WriteData(image));
    Vexlo::SessionLineSource source(name);
    EXPECT_TRUE(source.Poll());
    ASSERT_NE(source.GetSurveyLine(), nullptr);
    EXPECT_EQ(source.GetSurveyLine()->description, "North run");
    double x = 0, y = 0;
    auto line = *source.GetSurveyLine();
    EXPECT_NEAR(line.GetSectionValueAt(1000.0, 2040.0), 40.0, 1e-9);
    EXPECT_TRUE(line.GetPositionAtKp(75.0, 0.0, x, y));
    EXPECT_NEAR(y, 2075.0, 1e-9);
}

} // namespace control_session_buffer_test

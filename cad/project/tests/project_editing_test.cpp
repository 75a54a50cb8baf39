// Editing records, the terrain-model link caches and the faults the adapter mends.
#include "project_fixture.h"

#include <cmath>
#include <fstream>

namespace fs = std::filesystem;

using EditingTest = ProjectFixture;

TEST_F(EditingTest, CopyConvertAndReverse)
{
    CTMProjectFile& p = open();
    const double xy[] = {0, 0, 10, 0, 10, 10};
    const int32_t pline = p.NewPolyline(xy, 3, "outline", -1);
    ASSERT_GT(pline, 0);
    ASSERT_TRUE(p.ReversePolyline(pline));
    TMSegmentInfo s;
    ASSERT_TRUE(p.GetPlineSegment(pline, s, 1));
    EXPECT_EQ(s.y1, 10.0);
    const double one[] = {5, 5};
    const int32_t single = p.NewPolyline(one, 1, "dot", -1);
    EXPECT_TRUE(p.ReversePolyline(single)); // nothing to reverse, described fine
    EXPECT_FALSE(p.ReversePolyline(9999));
    // A locked layer is unlocked for the conversion and locked again.
    const int32_t layer = p.GetCurrentLayerIndex();
    ASSERT_TRUE(p.SetLayerLocked(layer, TRUE));
    int32_t set = 0;
    ASSERT_TRUE(p.ConvertPlineToSet(pline, 0, TRUE, &set));
    EXPECT_TRUE(p.IsLayerLocked(layer));
    TMRecInfo rec;
    ASSERT_TRUE(p.GetRecInfo(set, rec));
    EXPECT_EQ(rec.nType, kTmSet);
    EXPECT_EQ(rec.nCount, 3);
    EXPECT_STREQ(rec.szName, "outline");
    EXPECT_EQ(p.GetLayerName(rec.nLayer), "CONVERTED PLINES");
    EXPECT_FALSE(p.IsValidRecord(pline));
    // A copied SET owns its points: moving the copy leaves the source in place.
    const int32_t copy = p.CopyRecord(set);
    ASSERT_GT(copy, 0);
    ASSERT_TRUE(p.MoveSet(copy, 100, 0));
    TMPointInfo a;
    TMPointInfo b;
    ASSERT_TRUE(p.GetSetPoint(set, a, 1));
    ASSERT_TRUE(p.GetSetPoint(copy, b, 1));
    EXPECT_EQ(b.x, a.x + 100);
    EXPECT_EQ(p.CopyRecord(9999), -1);
}

TEST_F(EditingTest, SegmentsAndControlPointsAreWrittenInPlace)
{
    CTMProjectFile& p = open();
    const int32_t set = line({0, 10, 20}, {0, 0, 0});
    TMSegmentInfo s;
    ASSERT_TRUE(p.GetSetSegment(set, s, 1));
    s.x2 = 10;
    s.y2 = 5;
    s.dRadius = -20;
    s.dKp2 = 0.5;
    ASSERT_TRUE(p.PutSetSegment(set, s, 1));
    // Both ends take the segment's radius, so the next segment (chord 11.2) is an arc too.
    ASSERT_EQ(p.GetRadiusPointCount(set), 2);
    TMSegmentInfo back;
    ASSERT_TRUE(p.GetSetSegment(set, back, 1));
    EXPECT_EQ(back.y2, 5.0);
    EXPECT_EQ(back.dRadius, -20.0);
    EXPECT_EQ(back.dKp2, 0.5);
    // No point goes in front of a radius point.
    EXPECT_FALSE(p.InsertSetPoint(set, 2, FALSE));
    EXPECT_NE(std::string(p.m_strMessage.GetString()).find("just before a radius point"), std::string::npos);
    const double xy[] = {0, 0, 10, 0, 20, 0};
    const int32_t pline = p.NewPolyline(xy, 3, "pl", -1);
    ASSERT_TRUE(p.AddPlineCp(pline, 2));
    EXPECT_EQ(p.GetElementCount(pline), 4);
    ASSERT_TRUE(p.DeletePlineCp(pline, 2));
    ASSERT_TRUE(p.DeletePlineCp(pline, 2));
    EXPECT_FALSE(p.DeletePlineCp(pline, 1)) << "a PLINE keeps two control points";
}

TEST_F(EditingTest, TheTerrainModelLinkIsCachedOnlyOnAnswers)
{
    CTMProjectFile& p = open();
    const int32_t layer = p.GetCurrentLayerIndex();
    EXPECT_FALSE(p.QueryDtmLink(layer));
    EXPECT_EQ(p.m_setPlainLayers.count(layer), 1u);
    EXPECT_FALSE(p.QueryDtmLink(77)) << "a layer that cannot be checked";
    EXPECT_EQ(p.m_setPlainLayers.count(77), 0u) << "a failed look-up is not cached";
    // A layer without points has no terrain model to link.
    EXPECT_FALSE(p.LinkDtmLayer(layer));
    EXPECT_EQ(p.m_nStatus, kTmNoDtm);
    EXPECT_NE(std::string(p.m_strMessage.GetString()).find("Could not link DTM layer SURVEYLINES"), std::string::npos);
}

TEST_F(EditingTest, StatusCodesAreNotAddedUp)
{
    CTMProjectFile& p = open();
    // Six attribute writes to a missing record: the status is the engine's "no record", not a
    // sum of six codes that would read as another error.
    EXPECT_FALSE(p.PutPointAttributes(4242, TMPointAttributes{}));
    EXPECT_EQ(p.m_nStatus, kTmNoRecord);
}

TEST_F(EditingTest, OpeningChangesNothingTheConsistencyPassRunsWhenSaving)
{
    {
        CTMProjectFile& p = open("q.pro");
        TMRecInfo rec;
        rec.nLayer = -1;
        TMPointInfo high;
        high.z = kTmUndefinedHeight;
        ASSERT_GT(p.NewPoint(rec, high), 0);
        ASSERT_EQ(TM_WriteProject(0, path("q.pro").c_str(), &p.m_nLockStatus), 0); // written without the pass
        project.reset();
    }
    const auto written = fs::last_write_time(path("q.pro"));
    const auto size = fs::file_size(path("q.pro"));
    // A lock file of another host: the project is read (with the warning) and not written.
    std::ofstream(path("q.plk")) << "1 elsewhere\nLocked for Write\n";
    {
        CTMProjectFile p(path("q.pro").c_str(), TRUE, TRUE, TRUE);
        ASSERT_EQ(p.m_nStatus, 0);
        TMPointInfo pt;
        ASSERT_TRUE(p.GetPoint(p.GetObjectCount(), pt));
        EXPECT_EQ(pt.z, kTmUndefinedHeight) << "opening does not repair";
        EXPECT_FALSE(p.SaveProject(nullptr, 0, TRUE)) << "another user's lock blocks saving";
    }
    EXPECT_EQ(fs::last_write_time(path("q.pro")), written);
    EXPECT_EQ(fs::file_size(path("q.pro")), size);
    EXPECT_TRUE(fs::exists(path("q.plk")));
    fs::remove(path("q.plk"));
    {
        CTMProjectFile p(path("q.pro").c_str(), TRUE, TRUE, TRUE);
        ASSERT_TRUE(p.SaveProject(nullptr, 0, TRUE));
    }
    CTMProjectFile p(path("q.pro").c_str(), TRUE, TRUE, TRUE);
    TMPointInfo pt;
    ASSERT_TRUE(p.GetPoint(p.GetObjectCount(), pt));
    EXPECT_EQ(pt.z, 0.0);
}

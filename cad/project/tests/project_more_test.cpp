// Two-point SETs from segments, the older attribute blocks, links between layers, searching,
// kp values by list and blocks.
#include "project_fixture.h"

#include <cstring>
#include <fstream>

using MoreTest = ProjectFixture;

TEST_F(MoreTest, ASegmentBecomesATwoPointSetThatGrowsOnePointAtATime)
{
    CTMProjectFile& p = open();
    TMRecInfo rec;
    rec.nLayer = -1;
    rec.nColor = 3;
    std::snprintf(rec.szName, sizeof rec.szName, "geoid");
    TMSegmentInfo s;
    s.x2 = 1000.0;
    // Each end carries its own kp. The 1000 units between them agree with the step from 2.0 to
    // 3.0, as one kp stands for 1000 units.
    s.dKp1 = 2.0;
    s.dKp2 = 3.0;
    s.dAttr1 = 0.25;
    const int32_t set = p.SetRecInfo(rec, s);
    ASSERT_GT(set, 0);
    // SetRecInfo also stores the new record number in rec, so later calls can go on with the same
    // structure.
    EXPECT_EQ(rec.nRecord, set);
    TMPointInfo a;
    TMPointInfo b;
    ASSERT_TRUE(p.GetSetPoint(set, a, 1));
    ASSERT_TRUE(p.GetSetPoint(set, b, 2));
    EXPECT_DOUBLE_EQ(a.attr.dKp, 2.0);
    EXPECT_DOUBLE_EQ(b.attr.dKp, 3.0);
    EXPECT_EQ(a.attr.dAttr1, 0.25);
    TMSegmentInfo next;
    next.dKp2 = 4.0;
    // Just the second end of the segment is used: dKp2 becomes the kp of point 3, and the new
    // point's index comes back in next.nIndex.
    EXPECT_EQ(p.AppendPointToSet(set, rec, next), set);
    EXPECT_EQ(next.nIndex, 3);
    TMPointInfo c;
    ASSERT_TRUE(p.GetSetPoint(set, c, 3));
    EXPECT_EQ(c.attr.dKp, 4.0);
    EXPECT_EQ(c.attr.nSetRec, set);
    const double one[] = {0.0};
    const int32_t single = p.NewLine(one, one, one, 1, "one", -1, -1);
    EXPECT_EQ(p.AppendPointToSet(single, rec, next), 0) << "fewer than two control points";
}

TEST_F(MoreTest, TheOlderPointBlockIsReadAndWrittenBackByName)
{
    CTMProjectFile& p = open();
    // This NewPoint overload gives back no record number, so the number is worked out beforehand
    // as one past the last record and then confirmed by the count.
    const int32_t r = p.GetObjectCount() + 1;
    ASSERT_TRUE(p.NewPoint(1, 2, 3, 0.0, FALSE, -1));
    ASSERT_EQ(r, p.GetObjectCount());
    // The block definition "Point": kp, radius1, radius2, setrec (+4), attr1, attr2 = 48 bytes.
    ASSERT_EQ(TM_PutDblAttrib(p.m_nAttrPoint, "kp", r, 1, 1.25), 0);
    ASSERT_EQ(TM_PutIntAttrib(p.m_nAttrPoint, "setrec", r, 1, 9), 0);
    ASSERT_EQ(TM_PutDblAttrib(p.m_nAttrPoint, "attr2", r, 1, -4.0), 0);
    TMPointAttributes a;
    // The values were put into the older block by attribute name, directly through the engine, so
    // they reach a by way of that block.
    ASSERT_TRUE(p.GetPointAttributes(r, a));
    EXPECT_EQ(a.dKp, 1.25);
    EXPECT_EQ(a.nSetRec, 9);
    EXPECT_EQ(a.dAttr2, -4.0);
    ASSERT_TRUE(p.PutPointAttributes(r, a));
    // After the write the record carries the m_nAttrPointTML block, although the values came from
    // the older one.
    EXPECT_TRUE(CTMProjectFile::HasAttribute(p.m_nAttrPointTML, r));
}

TEST_F(MoreTest, LayersLinkToALineAndPointsFindTheirSet)
{
    CTMProjectFile& p = open();
    // Taken before MARKS is made, because GetOrCreateLayer also makes the layer it returns the
    // current one.
    const int32_t lines_layer = p.GetCurrentLayerIndex();
    const int32_t set = line({0, 10}, {0, 0});
    const int32_t marks = p.GetOrCreateLayer("MARKS");
    ASSERT_TRUE(p.NewPoint(5, 5, 0, 0.0, FALSE, marks));
    const int32_t mark = p.GetObjectCount();
    EXPECT_FALSE(p.LinkLayerRecords(marks, marks, -1));
    EXPECT_FALSE(p.LinkLayerRecords(marks, lines_layer, set + 100));
    // With -1 no particular line is named, and the mark is linked to the line that lies on the
    // other layer.
    ASSERT_TRUE(p.LinkLayerRecords(marks, lines_layer, -1));
    TMRecInfo rec;
    ASSERT_TRUE(p.GetRecInfo(mark, rec));
    EXPECT_EQ(rec.nLink, set);
    TMPointInfo first;
    ASSERT_TRUE(p.GetSetPoint(set, first, 1));
    int32_t number = 0;
    // TMPointInfo holds a record number but GetSetOfPoint takes a point number, so the engine has
    // to translate first.
    ASSERT_EQ(TM_PtRec2PtNum(first.nRecord, &number), 0);
    EXPECT_EQ(p.GetSetOfPoint(number), set);
    EXPECT_EQ(p.GetSetOfPoint(99999), -1);
    // Searching inside 1 % of the view port.
    p.m_ViewPort.xmax = 1000.0;
    p.m_ViewPort.ymax = 1000.0;
    int32_t found = 0;
    // At 1 % of 1000 units the reach is 10, which also takes in the line's ends at (0,0) and
    // (10,0). The mark is just 0.2 and 0.1 away and is the one returned.
    ASSERT_TRUE(p.SearchObject(5.2, 4.9, found, 0));
    EXPECT_EQ(found, mark);
    EXPECT_FALSE(p.SearchObject(500, 500, found, 0));
}

TEST_F(MoreTest, KpValuesByListAndByScale)
{
    CTMProjectFile& p = open();
    const int32_t set = line({0, 100, 300}, {0, 0, 0});
    const double kps[] = {5.0, 5.2, 5.6};
    ASSERT_TRUE(p.SetKpValues(set, kps, 3, -1, -1));
    TMPointInfo pt;
    ASSERT_TRUE(p.GetSetPoint(set, pt, 2));
    EXPECT_DOUBLE_EQ(pt.attr.dKp, 5.2);
    ASSERT_TRUE(p.SetKpScale(set, 2.0)); // from the first point's kp, twice the length
    ASSERT_TRUE(p.GetSetPoint(set, pt, 3));
    // Point 3 lies 300 units from the start, which is 0.3 kp; doubled and added to 5.0 this gives
    // 5.6.
    EXPECT_DOUBLE_EQ(pt.attr.dKp, 5.0 + 2.0 * 0.3);
    EXPECT_EQ(p.GetKpScaleFactor(set), 2.0);
}

TEST_F(MoreTest, FindOrNewPointUpdatesAPointOfTheSameName)
{
    CTMProjectFile& p = open();
    TMRecInfo rec;
    rec.nLayer = -1;
    std::snprintf(rec.szName, sizeof rec.szName, "Mark");
    TMPointInfo pt;
    pt.x = 1;
    const int32_t first = p.FindOrNewPoint(rec, pt, TRUE);
    ASSERT_GT(first, 0);
    std::snprintf(rec.szName, sizeof rec.szName, "mark");
    pt.x = 2;
    // The name matches although its case differs, so the existing record is moved to x = 2 and its
    // number returned.
    EXPECT_EQ(p.FindOrNewPoint(rec, pt, TRUE), first);
    TMPointInfo back;
    ASSERT_TRUE(p.GetPoint(first, back));
    EXPECT_EQ(back.x, 2.0);
    // With FALSE the name is not used to reuse a record, and a second point called "mark" is made.
    EXPECT_NE(p.FindOrNewPoint(rec, pt, FALSE), first);
}

TEST_F(MoreTest, BlocksImagesAndCompression)
{
    CTMProjectFile& p = open();
    TmBlockInsert insert;
    insert.x = 7;
    insert.layer = p.GetCurrentLayerIndex();
    int32_t block = 0;
    ASSERT_EQ(TM_NewBlockInsert("VALVE", &insert, &block), 0);
    TMRecInfo rec;
    TMPointInfo at;
    ASSERT_TRUE(p.GetBlockInsert(block, rec, &at));
    EXPECT_STREQ(rec.szName, "VALVE");
    EXPECT_EQ(at.x, 7.0);
    EXPECT_EQ(p.GetBlockName(rec), "VALVE");
    std::snprintf(rec.szName, sizeof rec.szName, "PUMP");
    at.x = 8;
    ASSERT_TRUE(p.PutBlockInsert(rec, TRUE, &at));
    // TRUE asks for a new insert. Its number replaces the old one that GetBlockInsert had left in
    // rec.
    EXPECT_NE(rec.nRecord, block);
    ASSERT_TRUE(p.GetBlockInsert(rec.nRecord, rec, &at));
    EXPECT_EQ(at.x, 8.0);
    ASSERT_TRUE(p.NewImage("chart.tif", 0, 100, 0, 100));
    CStringArray images;
    EXPECT_EQ(p.GetImageNames(images), 1);
    EXPECT_EQ(images[0], "chart.tif");
    ASSERT_TRUE(p.DeleteRecord(block));
    // Counted after the delete: a deleted record still takes part in the object count until
    // CompressProject removes it.
    const int32_t before = p.GetObjectCount();
    ASSERT_TRUE(p.CompressProject(FALSE));
    EXPECT_EQ(p.GetObjectCount(), before - 1);
}

// Layers, creating records, attributes and reading records back.
#include "project_fixture.h"

#include <cmath>
#include <cstring>

using RecordsTest = ProjectFixture;

TEST_F(RecordsTest, LayersAreFoundIgnoringCaseAndCreatedByTheirFirstSixteenCharacters)
{
    CTMProjectFile& p = open();
    const int32_t before = p.GetCurrentLayerIndex();
    const int32_t index = p.GetOrCreateLayer("ABCDEFGHIJKLMNOPQRST");
    ASSERT_GT(index, 0);
    EXPECT_EQ(p.GetLayerName(index), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(p.GetCurrentLayerIndex(), index);
    // Differs from the first name in case and after the sixteenth letter. Cut to sixteen
    // characters it is the same name, so no second layer is made.
    EXPECT_EQ(p.GetOrCreateLayer("abcdefghijklmnopXYZ"), index);
    int32_t engine_current = -1;
    char name[17] = {};
    // This looks SURVEYLINES up by name, so engine_current receives that layer's index, which is
    // also the index that was current when the test began.
    TM_GetLayerIndex("SURVEYLINES", &engine_current);
    EXPECT_EQ(before, engine_current); // the engine's current layer did not change
    (void)name;
    EXPECT_EQ(p.FindLayer("surveylines"), 1);
    EXPECT_EQ(p.FindLayer("nothing"), -1);
    struct Colours {
        int32_t colour, colour2, want1, want2;
    };
    // A second colour of -1 means "same as the first", so {5, -1} is stored as 5 and 5, while {5,
    // 7} is stored as given.
    for (const Colours& c : {Colours{5, -1, 5, 5}, Colours{5, 7, 5, 7}}) {
        ASSERT_TRUE(p.SetLayerColors(index, c.colour, c.colour2));
        TMLayerInfo info;
        // nIndex is an input here: it selects the layer whose description is read.
        info.nIndex = index;
        ASSERT_TRUE(p.GetLayerInfo(info));
        EXPECT_EQ(info.nColor, c.want1);
        EXPECT_EQ(info.nColor2, c.want2);
    }
    // There are three layers, so 9 is out of range. SetCurrentLayerByIndex refuses it and keeps
    // the current layer, while SetCurrentLayerIndex falls back to the last layer, index 2, and
    // returns that.
    EXPECT_FALSE(p.SetCurrentLayerByIndex(9));
    EXPECT_EQ(p.GetCurrentLayerIndex(), index);
    EXPECT_EQ(p.SetCurrentLayerIndex(9), p.GetNumLayers() - 1);
}

TEST_F(RecordsTest, IsolationHidesEveryOtherLayerAndDeletingAsksFirst)
{
    CTMProjectFile& p = open();
    const int32_t a = p.GetOrCreateLayer("A");
    const int32_t b = p.GetOrCreateLayer("B");
    ASSERT_TRUE(p.NewPoint(1, 1, 1, 0.0, FALSE, a));
    ASSERT_TRUE(p.NewPoint(2, 2, 2, 0.0, FALSE, 0));
    EXPECT_TRUE(p.IsLayerVisible(a));
    ASSERT_EQ(TM_SetLayerIsolate(1, b), 0);
    EXPECT_FALSE(p.IsLayerVisible(a));
    EXPECT_TRUE(p.IsLayerVisible(b));
    EXPECT_EQ(p.GetIsolatedLayer(), b);
    p.EndIsolation();
    EXPECT_TRUE(p.IsLayerVisible(a));
    // No one to answer: the question counts as cancelled and nothing is deleted.
    EXPECT_TRUE(p.DeleteLayer(a, TRUE));
    // DeleteLayer returned TRUE although the point is still there, so its result does not tell a
    // cancelled question from a finished delete.
    EXPECT_EQ(p.CountObjectsOnLayer("A", 7), 1);
    std::string asked;
    // The handler belongs to the class and not to p, and it refers to the local string asked, so
    // it must not be called once this test has ended.
    CTMProjectFile::SetConfirmation([&](const char* text, UINT) {
        asked = text;
        return IDOK;
    });
    // Layer 0 has to stay in the project. Its objects go, the layer itself remains, and the
    // question is worded accordingly.
    EXPECT_TRUE(p.DeleteLayer(0, TRUE));
    EXPECT_EQ(asked, "All objects on Layer 0 will be deleted\n(The layer itself can not be deleted)");
    EXPECT_EQ(p.FindLayer("0"), 0);
    EXPECT_EQ(p.CountObjectsOnLayer("0", 7), 0);
    // The layer is found by "a", but the question shows the stored name "A".
    EXPECT_TRUE(p.DeleteLayer("a", TRUE));
    EXPECT_EQ(asked, "Layer A will be deleted, inclusive all objects");
    EXPECT_EQ(p.FindLayer("A"), -1);
    // Layers behind the deleted one move down by one, so an index kept from before the delete,
    // such as b, no longer fits.
    EXPECT_EQ(p.FindLayer("B"), b - 1);
    EXPECT_FALSE(p.DeleteLayer("missing", FALSE));
    EXPECT_FALSE(p.DeleteLayer(-2, FALSE));
    // Two layers at the start plus A and B make four, and the delete of A leaves three. Neither
    // the unknown name nor -2 may remove another one.
    EXPECT_EQ(p.GetNumLayers(), 3) << "no fallback to the current layer";
}

TEST_F(RecordsTest, PointArraysAndLinesAreMadeInBatchesOfTen)
{
    CTMProjectFile& p = open();
    std::vector<double> x(25), y(25), z(25);
    for (int i = 0; i < 25; ++i) {
        x[i] = i;
        y[i] = 2.0 * i;
        z[i] = -i;
    }
    // Read before anything is created, so that the new points are known to be numbered from first
    // onwards.
    int32_t first = 0;
    TM_FirstAvailablePt(&first);
    EXPECT_EQ(p.NewPointArray(x.data(), y.data(), z.data(), 25, -1), 25);
    // A negative count creates nothing and is handed back unchanged, so callers have to compare
    // the result with the count they meant.
    EXPECT_EQ(p.NewPointArray(x.data(), y.data(), z.data(), -3, -1), -3);
    int32_t rec = 0;
    // first + 9 is the tenth point, the last one of the first batch. Its name must be its own
    // point number.
    ASSERT_EQ(TM_PtNum2PtRec(first + 9, &rec), 0);
    EXPECT_EQ(p.GetRecName(rec), std::to_string(first + 9).c_str());
    // A line of 25 points with colour 4: the layer shows 4 while its records are made, then its
    // colours come back.
    const int32_t layer = p.GetCurrentLayerIndex();
    TMLayerInfo info;
    info.nIndex = layer;
    ASSERT_TRUE(p.GetLayerInfo(info));
    // The 25 points need three batches of 10, 10 and 5, yet they have to end up in one SET. The
    // blanks around the name are cut off.
    const int32_t set = p.NewLine(x.data(), y.data(), z.data(), 25, "  Route 1  ", -1, 4);
    ASSERT_GT(set, 0);
    TMRecInfo rec_info;
    ASSERT_TRUE(p.GetRecInfo(set, rec_info));
    EXPECT_EQ(rec_info.nCount, 25);
    EXPECT_STREQ(rec_info.szName, "Route 1");
    EXPECT_EQ(rec_info.nColor, 4);
    TMLayerInfo after;
    after.nIndex = layer;
    ASSERT_TRUE(p.GetLayerInfo(after));
    // The colour 4 stays with the record, while both layer colours are back to what they were
    // before the line was made.
    EXPECT_EQ(after.nColor, info.nColor);
    EXPECT_EQ(after.nColor2, info.nColor2);
    TMPointInfo last;
    // Point 25 comes from the last, partly filled batch, so its x of 24 shows that the order holds
    // across batches.
    ASSERT_TRUE(p.GetSetPoint(set, last, 25));
    EXPECT_EQ(last.x, 24.0);
    EXPECT_EQ(last.attr.nSetRec, set);
}

TEST_F(RecordsTest, CreationRefusals)
{
    CTMProjectFile& p = open();
    // Kept to show further down that a refused call leaves no record behind, neither a SET nor
    // points made for it.
    const int32_t objects = p.GetObjectCount();
    EXPECT_FALSE(p.NewText(0, 0, 0, "", -1));
    EXPECT_FALSE(p.NewCircle(0, 0, 0.0, -1));
    const double x[11] = {}, y[11] = {}, z[11] = {};
    EXPECT_FALSE(p.NewSet(x, y, z, 11, "too long", -1)); // the buffer holds ten point numbers
    EXPECT_EQ(p.NewLine(x, y, z, 0, "none", -1, -1), -1);
    // Negative counts are refused before anything is sized.
    EXPECT_EQ(p.NewLine(x, y, z, -3, "negative", -1, -1), -1);
    // The overload with one coordinate array has to refuse a negative count in the same way.
    EXPECT_EQ(p.NewLine(x, -2, "negative", -1, -1), -1);
    EXPECT_LT(p.NewPointArray(x, y, z, -5, -1), 0);
    EXPECT_FALSE(p.NewSet(x, y, z, -1, "negative", -1));
    EXPECT_EQ(p.GetObjectCount(), objects);
    // Ten is the largest count that still fits, one less than the refused call above.
    EXPECT_TRUE(p.NewSet(x, y, z, 10, "ten", -1));
    EXPECT_TRUE(p.NewCircle(0, 0, 5.0, -1));
    const std::string text(90, 't');
    ASSERT_TRUE(p.NewText(1, 2, 3, text.c_str(), -1));
    TMRecInfo rec;
    // New records go to the end, so the object count is the record number of the text just made.
    ASSERT_TRUE(p.GetRecInfo(p.GetObjectCount(), rec));
    EXPECT_EQ(rec.nType, kTmText);
    EXPECT_EQ(std::strlen(rec.szName), 80u); // at most 80 characters of the text
    TMPointInfo where;
    ASSERT_TRUE(p.GetTextInfo(rec.nRecord, where));
    EXPECT_EQ(where.z, 3.0);
}

TEST_F(RecordsTest, AttributesByNameAndTheLinkTexts)
{
    CTMProjectFile& p = open();
    TMRecInfo rec;
    rec.nLayer = -1;
    std::snprintf(rec.szName, sizeof rec.szName, "P1");
    TMPointInfo point;
    point.x = 10;
    point.y = 20;
    point.z = 30;
    point.attr.dKp = 1.5;
    point.attr.nSetRec = 0;
    point.attr.dAttr2 = -2.0;
    const int32_t r = p.NewPoint(rec, point);
    ASSERT_GT(r, 0);
    // The -1 given for the layer is replaced in rec by the index of the layer that was really
    // used.
    EXPECT_EQ(rec.nLayer, p.GetCurrentLayerIndex());
    TMPointInfo back;
    TMRecInfo back_rec;
    ASSERT_TRUE(p.GetPointCoordinates(r, back_rec, back));
    EXPECT_STREQ(back_rec.szName, "P1");
    EXPECT_EQ(back.attr.dKp, 1.5);
    EXPECT_EQ(back.attr.dAttr2, -2.0);
    // An empty hyperlink is written only over an existing one.
    TMLinkAttributes link;
    // The call succeeds without writing: the record has no hyperlink, so an empty one would just
    // add a useless attribute.
    ASSERT_TRUE(p.PutLinkAttributes(r, link));
    EXPECT_FALSE(CTMProjectFile::HasAttribute(p.m_nAttrHyperLink, r));
    std::snprintf(link.szHyperlink, sizeof link.szHyperlink, "http://a");
    ASSERT_TRUE(p.PutLinkAttributes(r, link));
    EXPECT_TRUE(CTMProjectFile::HasAttribute(p.m_nAttrHyperLink, r));
    link.szHyperlink[0] = '\0';
    // This time a hyperlink exists, so the empty text must be written, or the old address would be
    // read back.
    ASSERT_TRUE(p.PutLinkAttributes(r, link));
    TMLinkAttributes read;
    ASSERT_TRUE(p.GetLinkAttributes(r, read));
    EXPECT_STREQ(read.szHyperlink, "");
    // Line scale flags.
    struct Scale {
        double factor;
        int32_t scaled;
    };
    const int32_t set = line({0, 10}, {0, 0});
    // The flag is derived from the factor: 1.0000005 is close enough to 1 to count as unscaled,
    // -2.0 counts as scaled, and 0.0 counts as no scale at all.
    for (const Scale& s : {Scale{1.0000005, 0}, Scale{-2.0, 1}, Scale{0.0, 0}}) {
        TMLineAttributes a;
        a.dKpScaleFactor = s.factor;
        ASSERT_TRUE(p.PutLineAttributes(set, a));
        TMLineAttributes got;
        ASSERT_TRUE(p.GetLineAttributes(set, got));
        EXPECT_EQ(got.bScaled, s.scaled) << s.factor;
    }
}

TEST_F(RecordsTest, SegmentsSkipRadiusPointsAndPlinesReadTheirHeader)
{
    CTMProjectFile& p = open();
    const int32_t set = line({0, 10, 20}, {0, 0, 0});
    ASSERT_GT(set, 0);
    TMSegmentInfo s;
    // Three points have two segments. Asking for the third gives the second again, from 10 to 20,
    // and nIndex reports the segment really read.
    ASSERT_TRUE(p.GetSetSegment(set, s, 3)); // n equal to the count reads the last segment
    EXPECT_EQ(s.nIndex, 2);
    EXPECT_EQ(s.x1, 10.0);
    EXPECT_EQ(s.x2, 20.0);
    // The old points 2 and 3 move up to 3 and 4. Segment 1 now has to step over the radius point
    // and still end at x = 10.
    ASSERT_TRUE(p.InsertSetPoint(set, 2, TRUE)); // radius point at 2
    ASSERT_TRUE(p.GetSetSegment(set, s, 1));
    EXPECT_EQ(s.x2, 10.0) << "segment 1 ends at point 3";
    EXPECT_FALSE(p.GetSetSegment(set, s, 2)) << "a radius point starts no segment";
    // Segments are counted from 1.
    EXPECT_FALSE(p.GetSetSegment(set, s, 0));
    const double xy[] = {0, 0, 30, 40};
    const int32_t pline = p.NewPolyline(xy, 2, "pl", -1);
    ASSERT_GT(pline, 0);
    // The header starts the polyline at 1000 units, which is kp 1.0, and leaves its height
    // undefined, which is read as z = 0.
    ASSERT_EQ(TM_PlineSetHeader(pline, 0, 1000.0, kTmUndefinedHeight), 0);
    ASSERT_TRUE(p.GetPlineSegment(pline, s, 1));
    EXPECT_EQ(s.z1, 0.0);
    EXPECT_DOUBLE_EQ(s.dKp1, 1.0);
    // From (0,0) to (30,40) is 50 units, so the end lies at 1050 units or kp 1.05.
    EXPECT_DOUBLE_EQ(s.dKp2, 1.05);
    std::vector<TMSegmentInfo> segments;
    EXPECT_EQ(p.GetPolylineControlPoints(pline, segments), 0); // not a SET
    EXPECT_NE(std::string(p.m_strMessage.GetString()).find("is not a SET"), std::string::npos);
    // A stale "radiuspoints" never makes the list longer than the count it claims.
    TMLineAttributes a;
    // The SET has four points, so five radius points cannot be right. Four less five leaves
    // nothing to list, and the result is 0 with an empty vector.
    a.nRadiusPoints = 5;
    ASSERT_TRUE(p.PutLineAttributes(set, a));
    EXPECT_EQ(p.GetPolylineControlPoints(set, segments), 0);
    EXPECT_TRUE(segments.empty());
    const double one[] = {1.0};
    // One point makes no segment, so there is nothing to return.
    const int32_t single = p.NewLine(one, one, one, 1, "one", -1, -1);
    EXPECT_EQ(p.GetPolylineControlPoints(single, segments), 0);
}

TEST_F(RecordsTest, LineSummaryAndRecordLists)
{
    CTMProjectFile& p = open();
    const int32_t single = line({0, 10}, {0, 0}, "single");
    // The empty name matters: this line appears in the lists below just when unnamed records are
    // asked for.
    const int32_t route = line({0, 10, 20}, {0, 5, 0}, "");
    ASSERT_TRUE(p.NewPoint(5, 5, 5, "alone", 0.0, FALSE, -1));
    TMLineInfo info;
    ASSERT_TRUE(p.GetLineInfo(single, info));
    EXPECT_EQ(info.nKind, 1);
    EXPECT_EQ(info.nMarker, 0);
    // The kind follows from the number of points: two points are kind 1, three points are kind 2.
    ASSERT_TRUE(p.GetLineInfo(route, info));
    EXPECT_EQ(info.nKind, 2);
    CStringArray names;
    CArray<int32_t, int32_t> records;
    // The points of the two lines are left out here; "alone" is the one point that belongs to no
    // SET.
    EXPECT_EQ(p.CollectRecordNames(names, records, 0, FALSE), 1);
    EXPECT_EQ(names[0], "alone");
    EXPECT_EQ(p.CollectRecordNames(names, records, -1, FALSE), 1);
    // Here -1 gathers lines of both kinds. FALSE skips the unnamed route and TRUE adds it under a
    // made-up name. The arrays start afresh with each call, so route is at index 1.
    ASSERT_EQ(p.CollectRecordNames(names, records, -1, TRUE), 2);
    char expected[80];
    std::snprintf(expected, sizeof expected, "noname (layer=SURVEYLINES) (rec=%4d)", route);
    EXPECT_EQ(names[1], expected);
    // Type 3 takes single and multi-segment lines together.
    EXPECT_EQ(p.CountObjectsOnLayer("SURVEYLINES", 3), 2);
    EXPECT_EQ(p.CountPoints("SURVEYLINES", FALSE, FALSE), 1);
    // Without a layer name the whole project is counted, and TRUE takes in the points of SETs: 2 +
    // 3 + 1 = 6.
    EXPECT_EQ(p.CountPoints(nullptr, TRUE, FALSE), 6);
    EXPECT_EQ(p.CountSingleSegmentLines(nullptr, FALSE), 1);
    EXPECT_EQ(p.CountMultiSegmentLines("SURVEYLINES", FALSE), 1);
    EXPECT_EQ(p.FindSingleSegmentLine("single", nullptr), single);
    std::vector<int32_t> sets;
    EXPECT_EQ(p.SelectLayerRecords("SURVEYLINES", 3, sets), 2);
    // The name is longer than the sixteen characters a layer can have, so it matches nothing.
    EXPECT_EQ(p.SelectLayerRecords("A NAME OF SEVENTEEN", 3, sets), 0);
}

TEST_F(RecordsTest, ComboBoxesListLayersAndRecords)
{
    CTMProjectFile& p = open();
    CComboBox combo;
    // TRUE leaves out layer 0. The item data holds the layer index 1, not the position 0 in the
    // box.
    EXPECT_EQ(p.FillLayerComboBox(combo, TRUE), 1);
    EXPECT_EQ(combo.GetLBText(0), "SURVEYLINES");
    EXPECT_EQ(combo.GetItemData(0), 1u);
    EXPECT_EQ(p.FillRecordComboBox(combo, 1, FALSE), 0);
    // An empty result still puts a notice in the box and selects it, so callers must go by the
    // returned 0 and not by the number of entries.
    EXPECT_EQ(combo.GetLBText(combo.GetCurSel()), " No Line found");
    EXPECT_EQ(p.FillRecordComboBox(combo, 7, FALSE), 0);
    EXPECT_EQ(combo.GetLBText(0), " No Undefined Type (7) found");
    const int32_t set = line({0, 1}, {0, 0}, "one");
    EXPECT_EQ(p.FillRecordComboBox(combo, 1, FALSE), 1);
    EXPECT_EQ(combo.GetItemData(0), static_cast<DWORD_PTR>(set));
}

TEST_F(RecordsTest, ALayerDescriptionIsWrittenOnlyUnderAFreeName)
{
    CTMProjectFile& p = open();
    const int32_t a = p.GetOrCreateLayer("A");
    TMLayerInfo info;
    info.nIndex = a;
    ASSERT_TRUE(p.GetLayerInfo(info));
    // Changed together with a name that will be refused, to show that the name is checked before
    // anything is written.
    info.nColor = 9;
    std::snprintf(info.szName, sizeof info.szName, "surveylines"); // taken, in another case
    EXPECT_FALSE(p.SetLayerInfo(info));
    EXPECT_EQ(p.GetLayerColor(a), 14) << "nothing else changed";
    std::snprintf(info.szName, sizeof info.szName, "B");
    info.bCurrent = TRUE;
    ASSERT_TRUE(p.SetLayerInfo(info));
    EXPECT_EQ(p.GetLayerName(a), "B");
    EXPECT_EQ(p.GetLayerColor(a), 9);
    EXPECT_EQ(p.GetCurrentLayerIndex(), a);
    EXPECT_FALSE(p.IsDtmLayer(a));
    p.SetLayerDtm(a, TRUE);
    EXPECT_TRUE(p.IsDtmLayer(a));
    double angle = -1;
    double distance = -1;
    EXPECT_EQ(p.GetLinkSettings(&angle, &distance), 0);
    TmLinkSettings link;
    ASSERT_EQ(TM_GetLinkSettings(&link), 0);
    EXPECT_EQ(link.i[3], 1);
    // An index without a layer gives -1 as its colour.
    EXPECT_EQ(p.GetLayerColor(77), -1);
    EXPECT_FALSE(p.RenameLayer(a, ""));
}

TEST_F(RecordsTest, ListBoxesAndTheReportList)
{
    CTMProjectFile& p = open();
    CListBox box;
    EXPECT_EQ(p.FillLayerListBox(box, FALSE), 2);
    EXPECT_EQ(box.GetText(1), "SURVEYLINES");
    // Redrawing must be on again after the list has been filled, or the box would no longer show
    // changes.
    EXPECT_TRUE(box.GetRedraw());
    const int32_t set = line({0, 1, 2}, {0, 0, 1}, "route");
    ASSERT_TRUE(p.NewPoint(5, 5, 5, "pt", 0.0, FALSE, -1));
    // Type 2 picks the three-point route and not the single point.
    EXPECT_EQ(p.FillRecordListBox(box, 2, FALSE), 1);
    EXPECT_EQ(box.GetItemData(0), static_cast<DWORD_PTR>(set));
    CListCtrl report;
    report.SetClientWidth(200);
    // Every named record: the route, its three points (named by their numbers) and "pt".
    EXPECT_EQ(p.FillRecordListCtrl(report, -1, TRUE, FALSE), 5);
    ASSERT_EQ(report.GetColumnCount(), 2);
    // -1 is a filter and not a record type, so the heading uses the text for unknown types.
    EXPECT_EQ(report.GetColumn(0).heading, "Undefined Type (-1)");
    // The columns follow the client width: 120 and 70 take up 190 of the 200 set above.
    EXPECT_EQ(report.GetColumn(0).width, 120);
    EXPECT_EQ(report.GetColumn(1).heading, "Layer");
    EXPECT_EQ(report.GetColumn(1).width, 70);
    EXPECT_EQ(report.GetItemText(0, 1), "SURVEYLINES");
    EXPECT_NE(report.GetExtendedStyle() & LVS_EX_FULLROWSELECT, 0u);
}

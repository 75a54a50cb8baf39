// What the file object derives from its records: KP order and range, fix positions, the survey
// period and the boundary points.
#include "spd/spd_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

CPing ping_at(double t, double x, double y, bool valid = true)
{
    CPing p;
    p.m_dTime = t;
    p.SetPosition(CPing::kRaw | CPing::kValidated, x, y, -10.0);
    p.m_nFlags |= valid ? SpdFlag::kValid : SpdFlag::kNoData;
    return p;
}

void model_with_pings(CSPD& spd, const std::vector<CPing>& pings)
{
    CSystem s;
    s.m_nSystemId = 1;
    CTransducer t;
    t.m_nSystemId = 1;
    t.m_Pings = pings;
    s.m_Transducers.push_back(t);
    spd.m_Systems.push_back(s);
    spd.LinkTransducersToSystems();
}

TEST(SpdDerived, PingsSortByKpInTheSelectionSortsOrder)
{
    // KP along a line due east from x = 0: the ping's x. Ties keep the selection sort's order,
    // which is not a stable order.
    const std::vector<double> xs = {5, 3, 5, 1, 3, 5, 0, 2, 2, 4};
    std::vector<CPing> pings;
    for (size_t i = 0; i < xs.size(); ++i) {
        CPing p = ping_at(static_cast<double>(i), xs[i], 0.0);
        p.m_nPingNumber = static_cast<int32_t>(i);
        pings.push_back(p);
    }
    CSPD spd;
    model_with_pings(spd, pings);
    spd.m_SurveyLine.AddPoint(0.0, 0.0, 0.0);
    spd.m_SurveyLine.AddPoint(100.0, 0.0, 0.0);
    spd.SortPingsByKp();

    // The selection sort itself on the numbers.
    std::vector<std::pair<double, int>> expected;
    for (size_t i = 0; i < xs.size(); ++i) {
        expected.emplace_back(xs[i], static_cast<int>(i));
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < expected.size(); ++j) {
            if (expected[j].first < expected[best].first) {
                best = j;
            }
        }
        std::swap(expected[i], expected[best]);
    }
    const std::vector<CPing>& sorted = spd.m_Systems[0].m_Transducers[0].m_Pings;
    ASSERT_EQ(sorted.size(), expected.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(sorted[i].m_nPingNumber, expected[i].second) << i;
    }
    EXPECT_TRUE(spd.ComputeKpRange(nullptr, true));
    EXPECT_NEAR(spd.m_dKpMin, 0.0, 1e-9);
    EXPECT_NEAR(spd.m_dKpMax, 5.0, 1e-9);
}

TEST(SpdDerived, FixPositionsFromPingsAndFromTheNode)
{
    CSPD spd;
    model_with_pings(spd, {ping_at(10.0, 0.0, 0.0), ping_at(20.0, 10.0, 0.0, false), ping_at(30.0, 20.0, 40.0)});
    for (double t : {10.0, 25.0, 40.0}) {
        CFixData f;
        f.SetNumberAndTime(static_cast<int32_t>(t), t);
        f.m_dZ = 99.0;
        spd.AddFix(f);
    }
    EXPECT_TRUE(spd.UpdateFixPositionsFromPings(0, 0));
    EXPECT_NEAR(spd.m_Fixes[0].m_dX, 0.0, 1e-9);
    // 25 s lies between the invalid ping at 20 s and the valid one at 30 s: the bracket is
    // the valid ping and the one before it.
    EXPECT_NEAR(spd.m_Fixes[1].m_dX, 15.0, 1e-9);
    EXPECT_NEAR(spd.m_Fixes[1].m_dY, 20.0, 1e-9);
    EXPECT_EQ(spd.m_Fixes[2].m_dZ, 99.0); // later than every valid ping
    EXPECT_EQ(spd.m_nFirstFix, 10);
    EXPECT_EQ(spd.m_nLastFix, 40);

    CSPDNode node;
    for (double t : {0.0, 100.0}) {
        CSPDNodeData d;
        d.m_dTime = t;
        d.SetPosition(0xFF, t, 2.0 * t, 0.0);
        node.AddNodeData(d);
    }
    spd.AddNode(node);
    spd.UpdateFixPositionsFromNode();
    EXPECT_NEAR(spd.m_Fixes[1].m_dX, 25.0, 1e-9);
    EXPECT_NEAR(spd.m_Fixes[1].m_dY, 50.0, 1e-9);
}

TEST(SpdDerived, SurveyPeriodAndBoundaryPoints)
{
    CSPD spd;
    model_with_pings(spd, {ping_at(86400.0 + 30.0, 0.0, 0.0), ping_at(86400.0 + 10.0, 1.0, 0.0)});
    spd.m_Systems[0].m_Transducers[0].m_Pings[0].m_nFlags |= SpdFlag::kTideApplied;
    EXPECT_FALSE(spd.HasValidSurveyPeriod());
    ASSERT_TRUE(spd.UpdateSurveyPeriod());
    ASSERT_TRUE(spd.HasValidSurveyPeriod());
    const CHistoryItem* item = spd.m_History.FindItem(1, -1);
    EXPECT_EQ(item->m_Start.GetSeconds(), 10.0);
    EXPECT_EQ(item->m_End.GetSeconds(), 30.0);
    EXPECT_EQ(item->m_strComment, CString("Online Tide Applied"));

    CPing wide = ping_at(1.0, 100.0, 100.0);
    wide.m_FootPrints.resize(2);
    wide.m_FootPrints[0].SetOffsets(CFootPrint::kValidated, -20.0, 0.0, 0.0);
    wide.m_FootPrints[1].SetOffsets(CFootPrint::kValidated, 30.0, 0.0, 0.0);
    wide.RebuildBeamMap();
    wide.UpdateOuterBeams();
    CSPD covered;
    model_with_pings(covered, {wide});
    EXPECT_TRUE(covered.ComputeBoundaryPoints());
    EXPECT_EQ(covered.m_BoundaryPoints.MinX(), 80.0);
    EXPECT_EQ(covered.m_BoundaryPoints.MaxX(), 130.0);
}

} // namespace

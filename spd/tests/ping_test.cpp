// Pings and footprints, transducers and systems, and the coverage container.
#include "spd/coverage.h"
#include "spd/ping.h"
#include "spd/tests/spd_test_helpers.h"
#include "spd/transducer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using spd_test::loaded;
using spd_test::stored;

CPing ping_with_beams(const std::vector<std::pair<double, double>>& offsets)
{
    CPing p;
    p.m_nFlags = SpdFlag::kValid;
    p.m_FootPrints.resize(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        SpdFootPrint& f = p.m_FootPrints[i];
        f.m_nBeam = static_cast<int16_t>(i);
        f.m_nFlags = SpdFlag::kValid;
        f.SetOffsets(CFootPrint::kRaw | CFootPrint::kValidated, offsets[i].first, offsets[i].second, -10.0);
    }
    p.RebuildBeamMap();
    p.UpdateOuterBeams();
    return p;
}

TEST(SpdPing, AVersionOnePingKeepsItsDefaultsAndItsTransducerNumbersIt)
{
    CPing ping;
    ping.m_dTime = 12.5;
    ping.m_nPingNumber = 0;
    std::string bytes = stored([&](CArchive& ar) { ping.Serialize(ar); });
    // Version 1: time, both positions, tide, flags, the footprint count.
    const std::string v1 = std::string(1, 1) + bytes.substr(1, 8 + 24) + bytes.substr(1 + 8 + 36, 2 + 4) +
                           std::string(4, '\0');
    // A version-1 transducer holding the ping three times.
    std::string transducer = std::string(1, 1) + std::string(1, 3) + std::string(1, 2) + std::string("\x03\x00\x00\x00", 4);
    for (int i = 0; i < 3; ++i) {
        transducer += v1;
    }
    CTransducer t;
    ASSERT_EQ(loaded(transducer, [&](CArchive& ar) { t.Serialize(ar); }), -1);
    ASSERT_EQ(t.m_Pings.size(), 3u);
    EXPECT_EQ(t.m_nSystemId, 3);
    EXPECT_EQ(t.m_nTransducerId, 2);
    for (int i = 0; i < 3; ++i) {
        const CPing& p = t.m_Pings[static_cast<size_t>(i)];
        EXPECT_EQ(p.m_nPingNumber, i);
        EXPECT_EQ(p.m_dTime, 12.5);
        EXPECT_EQ(p.m_ValidatedShift[0], 0);
        EXPECT_TRUE(p.m_Deltas.empty());
        EXPECT_EQ(p.m_Motion.soundVelocity, 0);
    }
}

TEST(SpdPing, BeamMapOuterBeamsAndFlagPropagation)
{
    CPing p = ping_with_beams({{-5, 0}, {1, 0}, {7, 0}, {7, 0.5}});
    EXPECT_EQ(p.m_nFirstOuterBeam, 0);
    EXPECT_EQ(p.m_nLastOuterBeam, 3); // the latest maximum wins
    p.m_FootPrints[3].m_nBeam = 0;
    p.RebuildBeamMap();
    EXPECT_EQ(p.FindBeam(0), 3);

    p.m_Deltas.resize(10);
    p.m_FootPrints.resize(12);
    p.UpdateOuterBeams();
    EXPECT_EQ(p.m_nFirstOuterBeam, 0);
    EXPECT_EQ(p.m_nLastOuterBeam, 9);
    p.m_nFlags = 0;
    SpdPoint a, b;
    EXPECT_FALSE(p.GetOuterBeams(a, b));

    CPing q = ping_with_beams({{0, 0}});
    q.m_FootPrints[0].m_nFlags |= 0x1000u | SpdFlag::kTideApplied;
    q.m_nFlags = SpdFlag::kOldData;
    q.PropagateFlags();
    EXPECT_NE(q.m_FootPrints[0].m_nFlags & 0x1000u, 0u);
    EXPECT_EQ(q.m_FootPrints[0].m_nFlags & SpdFlag::kTideApplied, 0u);
    EXPECT_NE(q.m_FootPrints[0].m_nFlags & SpdFlag::kOldData, 0u);
    EXPECT_EQ(q.m_FootPrints[0].m_nFlags & SpdFlag::kValid, 0u);
    EXPECT_EQ(q.GetFootprintFlags(42), -1);
}

// A loaded ping's footprints carry its flags as PropagateFlags leaves them: the tide bit as the
// ping's, the ping's bits 0x1000-0x20000 and 0x100000 added (not its marked or flagged bits), the
// valid bit from old data and no data; the resolution code stays. The footprints are read in two
// ways (a run of version-4 footprints decoded at once, a version-2 one alone): both settle them.
// Expected flags are spelled out by hand.
TEST(SpdPing, ALoadedPingsFootprintsTakeItsFlagsInEitherFootprintForm)
{
    const uint32_t T = SpdFlag::kTideApplied, V = SpdFlag::kValid, old = SpdFlag::kOldData,
                   none = SpdFlag::kNoData, cm = SpdResolution::kCentimetre, mm = SpdResolution::kMillimetre;
    struct Case {
        uint32_t ping, footprint, expected_footprint, expected_ping;
    };
    const Case cases[] = {
        {T | 0x1000u | SpdFlag::kMarked, cm | SpdFlag::kFlagged, cm | SpdFlag::kFlagged | T | 0x1000u | V,
         T | 0x1000u | SpdFlag::kMarked | V},
        {0u, mm | T | V | 0x8000u, mm | 0x8000u | V, V},
        {old | V, cm | V, cm | old, old},
        {0x100000u | 0x2000u, cm | none | V | 0x4000u, cm | none | 0x4000u | 0x100000u | 0x2000u,
         0x100000u | 0x2000u | V},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ping);
        CPing p;
        p.m_nFlags = c.ping;
        for (int b = 0; b < 3; ++b) {
            SpdFootPrint& f = p.m_FootPrints.emplace_back();
            f.m_nBeam = static_cast<int16_t>(b);
            f.m_nFlags = c.footprint;
            f.m_Validated[0] = static_cast<int16_t>(100 * b - 100);
            f.m_nQuality = 7;
            f.m_nBeamAngle = -3;
            f.m_nTravelTime = 1234567 + b;
        }
        const std::string v4 = stored([&](CArchive& ar) { p.Serialize(ar); });
        // The last footprint (30 bytes stored as version 4) again as version 2, which ends after
        // the quality: read on its own.
        const size_t last = v4.size() - 30;
        const std::string v2 = v4.substr(0, last) + std::string(1, 2) + v4.substr(last + 1, 19);
        for (const std::string* bytes : {&v4, &v2}) {
            CPing q;
            ASSERT_EQ(loaded(*bytes, [&](CArchive& ar) { q.Serialize(ar); }), -1);
            EXPECT_EQ(q.m_nFlags, c.expected_ping);
            ASSERT_EQ(q.m_FootPrints.size(), 3u);
            for (int b = 0; b < 3; ++b) {
                const SpdFootPrint& f = q.m_FootPrints[static_cast<size_t>(b)];
                EXPECT_EQ(f.m_nFlags, c.expected_footprint) << b;
                EXPECT_EQ(f.m_nBeam, b);
                EXPECT_EQ(f.m_Validated[0], 100 * b - 100);
                EXPECT_EQ(f.m_nQuality, 7);
                const bool whole = bytes == &v4 || b < 2;
                EXPECT_EQ(f.m_nBeamAngle, whole ? -3 : 0);
                EXPECT_EQ(f.m_nTravelTime, whole ? 1234567 + b : 0);
            }
        }
    }
}

// The outer beams are the first footprint of least and the last of greatest validated x offset
// in metres (by y when one footprint is both). The scan in the test is the plain one over the
// metric offsets; the ping's may compare integers only where that gives the same footprints.
TEST(SpdPing, OuterBeamsAreTheFirstLeastAndLastGreatestMetricOffsets)
{
    using R = std::pair<uint32_t, std::pair<int, int>>; // code, validated x and y integers
    const uint32_t mm = SpdResolution::kMillimetre, cm = SpdResolution::kCentimetre,
                   dm = SpdResolution::kDecimetre, m = SpdResolution::kMetre, lh = SpdResolution::kLargeHeight,
                   odd = 0x10800000u;
    const std::vector<std::vector<R>> cases = {
        {{cm, {5, 0}}},
        {{cm, {5, 0}}, {cm, {-3, 1}}, {cm, {-3, 2}}, {cm, {9, 3}}, {cm, {9, 4}}, {cm, {0, 5}}},
        {{mm, {900, 0}}, {m, {1, 1}}, {dm, {-5, 2}}, {cm, {-49, 3}}, {mm, {-500, 4}}},
        {{m, {2, 0}}, {m, {2, 1}}, {mm, {2000, 7}}, {m, {2, -3}}},
        {{lh, {100, 9}}, {lh, {-100, 8}}, {lh, {100, 7}}},
        {{odd, {5, 1}}, {odd, {-5, 2}}, {odd, {7, 3}}},
        {{cm, {4, 1}}, {odd, {-5, 2}}, {cm, {0, 3}}},
        {{dm, {7, 3}}, {dm, {7, -3}}, {dm, {7, 0}}},
        {{cm, {-32768, 0}}, {cm, {32767, 0}}, {mm, {32767, 0}}, {mm, {-32768, 0}}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        CPing p;
        for (const R& r : cases[c]) {
            SpdFootPrint& f = p.m_FootPrints.emplace_back();
            f.m_nFlags = r.first;
            f.m_Validated[0] = static_cast<int16_t>(r.second.first);
            f.m_Validated[1] = static_cast<int16_t>(r.second.second);
        }
        auto scan = [&](bool x) {
            double lo = 2147483647.0, hi = -2147483647.0;
            int first = -1, last = -1;
            for (size_t i = 0; i < p.m_FootPrints.size(); ++i) {
                const SpdPoint o = p.m_FootPrints[i].ValidatedOffset();
                const double v = x ? o.x : o.y;
                if (v < lo) {
                    lo = v, first = static_cast<int>(i);
                }
                if (v >= hi) {
                    hi = v, last = static_cast<int>(i);
                }
            }
            return std::make_pair(first, last);
        };
        std::pair<int, int> expected = scan(true);
        if (expected.first == expected.second) {
            expected = scan(false);
        }
        p.UpdateOuterBeams();
        EXPECT_EQ(p.m_nFirstOuterBeam, expected.first) << "case " << c;
        EXPECT_EQ(p.m_nLastOuterBeam, expected.second) << "case " << c;
    }
}

TEST(SpdPing, FootprintInterpolationKeepsRawAndValidatedApart)
{
    CFootPrint a;
    CFootPrint b;
    a.m_Raw[0] = 10, a.m_Validated[0] = 20;
    b.m_Raw[0] = 30, b.m_Validated[0] = 40;
    CFootPrint r;
    ASSERT_TRUE(r.Interpolate(a, b, 0.0, 2.0, 1.0));
    EXPECT_EQ(r.m_Raw[0], 20);
    EXPECT_EQ(r.m_Validated[0], 30);

    b.m_nFlags = 0x1000u;
    r.m_nFlags = 0x2000u;
    EXPECT_FALSE(r.Interpolate(a, b, 0.0, 2.0, 1.0));
    EXPECT_EQ(r.m_nFlags, 0x2000u);
    b.m_nFlags = a.m_nFlags;
    b.m_nBeam = 4;
    EXPECT_FALSE(r.Interpolate(a, b, 0.0, 2.0, 1.0));
    EXPECT_EQ(r.m_nFlags, SpdFlag::kValid);
}

TEST(SpdPing, MergeKeepsAbsolutePositionsAndInterpolationBlendsPings)
{
    CPing here = ping_with_beams({{1, 0}});
    here.SetPosition(CPing::kRaw | CPing::kValidated, 100.0, 200.0, -5.0);
    CPing other = ping_with_beams({{2, 0}, {3, 1}});
    other.SetPosition(CPing::kRaw | CPing::kValidated, 110.0, 200.0, -5.0);
    other.m_FootPrints[0].m_nBeam = 7;
    other.m_FootPrints[1].m_nBeam = 0; // replaces beam 0 of this ping
    other.RebuildBeamMap();
    const SpdPoint beam7 = other.GetFootprintValidatedPosition(0);
    here.Merge(&other, false);
    ASSERT_EQ(here.m_FootPrints.size(), 2u);
    SpdPoint moved;
    ASSERT_TRUE(here.GetBeamValidatedPosition(7, moved));
    EXPECT_NEAR(moved.x, beam7.x, 1e-9);
    EXPECT_NEAR(moved.y, beam7.y, 1e-9);
    ASSERT_TRUE(here.GetBeamValidatedPosition(0, moved));
    EXPECT_NEAR(moved.x, 113.0, 1e-9);

    CPing a = ping_with_beams({{0, 0}});
    CPing b = ping_with_beams({{0, 0}});
    a.m_dTime = 10.0;
    b.m_dTime = 20.0;
    a.SetPosition(CPing::kRaw | CPing::kValidated, 0.0, 0.0, 0.0);
    b.SetPosition(CPing::kRaw | CPing::kValidated, 10.0, 20.0, -4.0);
    a.m_nTide = 10;
    b.m_nTide = 30;
    CPing mid;
    mid.Interpolate(a, b, 10.0, 20.0, 15.0);
    EXPECT_EQ(mid.m_dTime, 15.0);
    const SpdPoint p = mid.GetValidatedPosition();
    EXPECT_NEAR(p.x, 5.0, 1e-9);
    EXPECT_NEAR(p.y, 10.0, 1e-9);
    EXPECT_NEAR(p.z, -2.0, 1e-9);
    EXPECT_NEAR(mid.GetRawPosition().y, 10.0, 1e-9);
    EXPECT_EQ(mid.m_nTide, 20);
    EXPECT_EQ(mid.m_FootPrints.size(), 1u);
}

TEST(SpdTransducer, PingMapCopiesAndCourses)
{
    CTransducer t;
    for (int number : {1, 65537}) {
        CPing p = ping_with_beams({{0, 0}});
        p.m_nPingNumber = number;
        t.m_Pings.push_back(p);
    }
    t.RebuildIndexes();
    EXPECT_EQ(t.m_PingMap.find(1), 1);
    t.SetBeamParam(0, 9);
    EXPECT_EQ(t.m_BeamParams.at(0).param, 9);
    const CTransducer copy = t;
    EXPECT_EQ(copy.m_BeamParams.at(0).param, 0);

    // Positions north, then east of ping 0.
    CTransducer track;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.0, 10.0}, {10.0, 10.0}, {10.0, 20.0}}) {
        CPing p;
        p.m_nFlags = SpdFlag::kValid;
        p.SetPosition(CPing::kRaw | CPing::kValidated, x, y, 0.0);
        track.m_Pings.push_back(p);
    }
    std::vector<double> courses;
    track.GetCourses(courses, 0, 2);
    ASSERT_EQ(courses.size(), 1u);
    EXPECT_NEAR(courses[0], 0.0, 1e-12);
    track.GetCourses(courses, 2, 2);
    ASSERT_EQ(courses.size(), 1u);
    EXPECT_NEAR(courses[0], 90.0, 1e-12);
    track.m_Pings.back().m_nFlags = 0xFFFFFFFFu;
    track.m_Pings.back().m_FootPrints.push_back(CFootPrint());
    EXPECT_NE(track.GetLastPing(true), &track.m_Pings.back());
}

// The transducer's beam indexes against an ordered set of every beam number of its pings:
// beams at both ends of the 16-bit range, runs across 64-beam boundaries, repeats within and
// across pings, descending and scattered orders, and pings without footprints.
TEST(SpdTransducer, BeamIndexesHoldEveryBeamOfThePingsOnceInOrder)
{
    const std::vector<std::vector<std::vector<int>>> cases = {
        {},
        {{}},
        {{-32768}},
        {{32767}},
        {{-32768, 32767}, {}},
        {{-32768, -32767, -32705, -32704, 5}},
        {{0, 1, 2, 63, 64, 65, 127, 128}, {128, 2, 2, 0}},
        {{300, 299, 298, -1, -64, -65, 32767}},
        {{10, 700, 10, -700, 63}, {64, 65, -32768}, {}, {32704, 32703}},
    };
    std::vector<std::vector<int>> ascending(1);
    for (int b = -40; b < 600; ++b) {
        ascending[0].push_back(b);
    }
    std::vector<std::vector<std::vector<int>>> all = cases;
    all.push_back(ascending);
    // Pings that all hold one run of beams (a load finds those from the pings' beam maps), and
    // lists that only nearly are: a run through 32767 to -32768, runs of other lengths, an
    // empty ping.
    auto run = [](int first, int count) {
        std::vector<int> beams;
        for (int i = 0; i < count; ++i) {
            beams.push_back(static_cast<int16_t>(first + i));
        }
        return beams;
    };
    all.push_back({run(0, 512), run(0, 512), run(0, 512)});
    all.push_back({run(-300, 300), run(-300, 300)});
    all.push_back({run(32700, 68), run(32700, 68)});
    all.push_back({run(-32768, 3)});
    all.push_back({run(32766, 4), run(32766, 4)});
    all.push_back({run(0, 10), run(0, 11)});
    all.push_back({run(0, 10), run(1, 10)});
    all.push_back({run(5, 5), run(5, 5), {}});
    for (size_t c = 0; c < all.size(); ++c) {
        CTransducer t;
        std::set<int> oracle;
        for (const std::vector<int>& beams : all[c]) {
            CPing p;
            p.m_nPingNumber = static_cast<int32_t>(t.m_Pings.size()) + 1;
            for (int b : beams) {
                p.m_FootPrints.emplace_back().m_nBeam = static_cast<int16_t>(b);
                oracle.insert(b);
            }
            t.m_Pings.push_back(p);
        }
        t.RebuildIndexes();
        // A load builds the same indexes.
        CTransducer back;
        const std::string bytes = stored([&](CArchive& ar) { t.Serialize(ar); });
        ASSERT_EQ(loaded(bytes, [&](CArchive& ar) { back.Serialize(ar); }), -1);
        EXPECT_EQ(back.m_BeamSet, t.m_BeamSet) << "case " << c;
        ASSERT_EQ(back.m_BeamParams.size(), t.m_BeamParams.size()) << "case " << c;
        for (size_t i = 0; i < t.m_BeamParams.size(); ++i) {
            EXPECT_TRUE(back.m_BeamParams[i].beam == t.m_BeamParams[i].beam && back.m_BeamParams[i].param == 0)
                << "case " << c << " index " << i;
        }
        EXPECT_TRUE(back.m_BeamMap == t.m_BeamMap) << "case " << c;
        EXPECT_TRUE(back.m_PingMap == t.m_PingMap) << "case " << c;
        const std::vector<int> expected(oracle.begin(), oracle.end());
        EXPECT_EQ(t.m_BeamSet, expected) << "case " << c;
        ASSERT_EQ(t.m_BeamParams.size(), expected.size()) << "case " << c;
        EXPECT_EQ(t.m_BeamMap.size(), expected.size()) << "case " << c;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(t.m_BeamParams[i].beam, static_cast<uint16_t>(expected[i])) << "case " << c;
            EXPECT_EQ(t.m_BeamParams[i].param, 0) << "case " << c;
            EXPECT_EQ(t.m_BeamMap.find(static_cast<uint16_t>(expected[i])), static_cast<int>(i)) << "case " << c;
        }
        for (int absent : {-32768, -1, 0, 1, 64, 32767}) {
            if (oracle.count(absent) == 0) {
                EXPECT_EQ(t.m_BeamMap.find(static_cast<uint16_t>(absent)), -1) << "case " << c << " beam " << absent;
            }
        }
    }
}

// The three beam maps a load builds (a ping's beam to footprint, a transducer's beam to its
// sorted index, and to the index in a merged parameter list) hold consecutive beams as one run
// without pairs: each against an ordered map of the pairs it stands for, over every 16-bit key,
// with beam lists that are runs and lists that only nearly are.
TEST(SpdBeamMaps, RunsAnswerAsThePairsTheyStandFor)
{
    std::vector<int> long_run;
    for (int b = 0; b < 512; ++b) {
        long_run.push_back(b);
    }
    const std::vector<std::pair<const char*, std::vector<int>>> cases = {
        {"beams 0 to 511", long_run},
        {"one beam", {7}},
        {"negative beams", {-5, -4, -3, -2, -1}},
        {"across zero", {-2, -1, 0, 1, 2}},
        {"at the top of the signed range", {32765, 32766, 32767}},
        {"at the bottom of the signed range", {-32768, -32767, -32766}},
        {"a gap", {0, 1, 3, 4}},
        {"a gap at the end", {10, 11, 12, 14}},
        {"descending", {5, 4, 3}},
        {"a repeat", {1, 2, 1}},
        {"a run then its first again", {0, 1, 2, 3, 0}},
        {"none", {}},
    };
    auto expect_same = [](const auto& find, const std::map<uint16_t, int>& oracle) {
        for (uint32_t key = 0; key <= 0xFFFFu; ++key) {
            const auto it = oracle.find(static_cast<uint16_t>(key));
            ASSERT_EQ(find(static_cast<uint16_t>(key)), it == oracle.end() ? -1 : it->second) << "key " << key;
        }
    };
    for (const auto& [what, beams] : cases) {
        SCOPED_TRACE(what);
        // Footprint and parameter order: of a repeated beam the later entry stays.
        std::map<uint16_t, int> by_position;
        for (size_t i = 0; i < beams.size(); ++i) {
            by_position[static_cast<uint16_t>(beams[i])] = static_cast<int>(i);
        }
        // Ascending signed order of the distinct beams.
        const std::set<int> distinct(beams.begin(), beams.end());
        std::map<uint16_t, int> by_rank;
        for (int b : distinct) {
            by_rank[static_cast<uint16_t>(b)] = static_cast<int>(by_rank.size());
        }

        CPing p;
        std::vector<CTransducer::sBeamParam> params;
        for (int b : beams) {
            p.m_FootPrints.emplace_back().m_nBeam = static_cast<int16_t>(b);
            params.push_back({static_cast<uint16_t>(b), 0});
        }
        p.RebuildBeamMap();
        expect_same([&](uint16_t k) { return p.FindBeam(static_cast<int16_t>(k)); }, by_position);

        CTransducer t;
        t.m_Pings.push_back(p);
        t.RebuildIndexes();
        EXPECT_EQ(t.m_BeamMap.size(), by_rank.size());
        expect_same([&](uint16_t k) { return t.m_BeamMap.find(k); }, by_rank);

        CTransducer merged;
        merged.SetBeamParams(params);
        EXPECT_EQ(merged.m_BeamMap.size(), by_position.size());
        expect_same([&](uint16_t k) { return merged.m_BeamMap.find(k); }, by_position);
    }

    // Parameters merged into a transducer that has beams already: the set gains exactly the
    // beams it misses, the parameters gain them in list order, and the map follows the list.
    auto range = [](int from, int to) {
        std::vector<int> v;
        for (int b = from; b <= to; ++b) {
            v.push_back(b);
        }
        return v;
    };
    std::vector<int> gapped = range(0, 4); // and 6 to 12: as many beams after 0 as 0 to 9 has
    for (int b : range(6, 12)) {
        gapped.push_back(b);
    }
    const std::vector<std::pair<std::vector<int>, std::vector<int>>> merges = {
        {range(0, 9), range(0, 9)}, {range(0, 9), range(3, 6)}, {range(0, 9), range(5, 14)},
        {gapped, range(0, 9)},      {range(0, 9), range(10, 12)}, {{}, range(0, 3)},
        {range(4, 9), range(0, 5)}, {range(0, 9), {4, 3, 2}},
    };
    for (const auto& [had, adding] : merges) {
        SCOPED_TRACE(testing::Message() << had.size() << " beams had, adding from " << adding.front());
        CTransducer t;
        CPing p;
        for (int b : had) {
            p.m_FootPrints.emplace_back().m_nBeam = static_cast<int16_t>(b);
        }
        t.m_Pings.push_back(p);
        t.RebuildIndexes();
        std::vector<CTransducer::sBeamParam> params;
        std::map<uint16_t, int> by_position;
        std::set<int> all(had.begin(), had.end());
        std::vector<int> expected_params = had;
        for (int b : adding) {
            by_position[static_cast<uint16_t>(b)] = static_cast<int>(params.size());
            params.push_back({static_cast<uint16_t>(b), 0});
            if (all.insert(b).second) {
                expected_params.push_back(b);
            }
        }
        t.SetBeamParams(params);
        EXPECT_EQ(t.m_BeamSet, std::vector<int>(all.begin(), all.end()));
        std::vector<int> got_params;
        for (const CTransducer::sBeamParam& bp : t.m_BeamParams) {
            got_params.push_back(bp.beam);
        }
        EXPECT_EQ(got_params, expected_params);
        expect_same([&](uint16_t k) { return t.m_BeamMap.find(k); }, by_position);
    }

    // A run given as such, against the same pairs assigned one by one, also where the keys or
    // the indexes would pass 0xFFFF (16-bit wrap: no longer one run).
    struct Run {
        uint16_t key_0;
        uint16_t index_0;
        uint32_t count;
    };
    for (const Run& r : {Run{0, 0, 512}, Run{65533, 0, 3}, Run{65534, 0, 3}, Run{10, 65534, 2}, Run{10, 65535, 2},
                         Run{7, 3, 1}, Run{0, 0, 65536}, Run{5, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << r.key_0 << " " << r.index_0 << " " << r.count);
        std::map<uint16_t, int> oracle;
        for (uint32_t i = 0; i < r.count; ++i) {
            oracle[static_cast<uint16_t>(r.key_0 + i)] = static_cast<uint16_t>(r.index_0 + i);
        }
        Spd::KeyIndexMap map;
        map.set(100, 100); // what the run replaces
        map.assign_run(r.key_0, r.index_0, r.count);
        EXPECT_EQ(map.size(), oracle.size());
        expect_same([&](uint16_t k) { return map.find(k); }, oracle);
        // Grown by its next entry, as a ping's map is while footprints are added.
        const uint16_t next_key = static_cast<uint16_t>(r.key_0 + r.count);
        const uint16_t next_index = static_cast<uint16_t>(r.index_0 + r.count);
        map.set(next_key, next_index);
        oracle[next_key] = next_index;
        expect_same([&](uint16_t k) { return map.find(k); }, oracle);
    }
}

TEST(SpdSystem, OldVersionsAndPointDataConversion)
{
    // Version 3: name, id, type and one integer that becomes the values.
    std::string v3("\x03\x00\x00\x00", 4);
    v3 += std::string(1, 0) + std::string("\x02\x00\x00\x00", 4) + std::string("\x01\x00\x00\x00", 4) +
          std::string("\x05\x00\x00\x00", 4);
    CSystem s;
    ASSERT_EQ(loaded(v3, [&](CArchive& ar) { s.Serialize(ar); }), -1);
    EXPECT_EQ(s.m_Values, std::vector<double>{5.0});

    // Three soundings of one time without transducer data: three pings of one footprint each.
    CSystem points;
    for (int i = 0; i < 3; ++i) {
        CPointData p;
        p.m_dTime = 100.0;
        p.m_nSystemId = 1;
        p.SetPosition(3, 10.0 + i, 20.0, -5.0);
        points.m_PointData.push_back(p);
    }
    EXPECT_EQ(points.ConvertPointData(), 1);
    EXPECT_EQ(points.m_nType, 4);
    ASSERT_EQ(points.m_Transducers.size(), 1u);
    ASSERT_EQ(points.m_Transducers[0].m_Pings.size(), 3u);
    for (const CPing& p : points.m_Transducers[0].m_Pings) {
        ASSERT_EQ(p.m_FootPrints.size(), 1u);
        EXPECT_EQ(p.m_FootPrints[0].m_nBeam, 0);
    }
    EXPECT_NEAR(points.m_Transducers[0].m_Pings[2].GetFootprintValidatedPosition(0).x, 12.0, 1e-9);

    // Two transducer positions, five soundings at T1, T1, T2, T2, T3.
    CSystem mixed;
    for (double t : {1.0, 2.0}) {
        CTransducerData d;
        d.m_dTime = t;
        d.SetPosition(0, 0, 0);
        mixed.m_TransducerData.push_back(d);
    }
    for (double t : {1.0, 1.0, 2.0, 2.0, 3.0}) {
        CPointData p;
        p.m_dTime = t;
        p.SetPosition(3, t, t, -t);
        mixed.m_PointData.push_back(p);
    }
    mixed.ConvertPointData();
    EXPECT_EQ(mixed.m_nType, 2);
    ASSERT_EQ(mixed.m_Transducers.at(0).m_Pings.size(), 2u);
    EXPECT_EQ(mixed.m_Transducers[0].m_Pings[0].m_FootPrints.size(), 2u);
    EXPECT_EQ(mixed.m_Transducers[0].m_Pings[1].m_FootPrints.size(), 2u);
}

TEST(SpdCoverage, KeyOrderRunsAndOutlines)
{
    CSPDCoverageContainer c;
    CRealPolygon square;
    square.SetRectangle(0, 0, 1, 1);
    c.SetCoverage(1, 2, square);
    c.SetCoverage(1, 10, CRealPolygon(2));
    const std::string bytes = stored([&](CArchive& ar) { c.Serialize(ar); });
    EXPECT_EQ(bytes.substr(8, 8), std::string("\x01\x00\x00\x00\x0a\x00\x00\x00", 8)); // 1-10 first
    CRealPolygon out;
    int32_t system = -7, transducer = -7;
    c.GetAt(2, out, system, transducer);
    EXPECT_EQ(out.GetCount(), 0u);
    EXPECT_EQ(system, -7);
    c.GetAt(1, out, system, transducer);
    EXPECT_EQ(transducer, 2);
    EXPECT_EQ(c.GetCoverage(5, 5).GetCount(), 0u);

    // A later entry of the same key wins.
    const std::string twice = std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8) + bytes.substr(8 + 8 + 4 + 2 + 48) +
                              bytes.substr(8 + 8 + 4 + 2 + 48);
    CSPDCoverageContainer back;
    ASSERT_EQ(loaded(twice, [&](CArchive& ar) { back.Serialize(ar); }), -1);
    EXPECT_EQ(back.GetCount(), 1);

    CTransducer t;
    for (double time : {0.0, 5.0, 15.0, 16.0, 40.0}) {
        CPing p = ping_with_beams({{-1, 0}, {1, 0}});
        p.m_dTime = time;
        t.m_Pings.push_back(p);
    }
    EXPECT_EQ(CSPDCoverageContainer::FindSegmentEnd(0, t), 4);
    EXPECT_EQ(CSPDCoverageContainer::FindSegmentEnd(4, t), 5);

    // A single-footprint ping spreads 0.1 m either side across the heading.
    CSPDNodeData nd;
    CPing single = ping_with_beams({{100, 200}});
    single.m_pNodeData = &nd;
    CTransducer one;
    one.m_Pings.push_back(single);
    CSPDCoverageContainer::BuildTransducerPolygon(out, one);
    ASSERT_EQ(out.GetCount(), 2u);
    EXPECT_NEAR(out.m_Points[0].x, 99.9, 1e-9);
    EXPECT_NEAR(out.m_Points[1].x, 100.1, 1e-9);
    one.m_Pings[0].m_nFlags = 0;
    CSPDCoverageContainer::BuildSwathPolygon(out, one, 0, 0);
    EXPECT_EQ(out.GetCount(), 0u);
}

} // namespace

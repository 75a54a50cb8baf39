#include "spd2/reading/spatial_index.h"

#include "spd2/file/spd_file.h"
#include "spd2/reading/file_collection.h"
#include "spd2/reading/ping_reader.h"

#include <boost/geometry/algorithms/intersects.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace Vexlo::Spd2 {


cg::rectangle SpatialIndex::RectangleOf(const PingIndex::PingIndexRecord& r) const
{
    return cg::rectangle{r.origin_x, r.origin_y, r.length, r.width, r.direction_x, r.direction_y};
}

SpatialIndex::SpatialIndex(PingIndex index) : index_(std::move(index))
{
    std::vector<Value> values;
    values.reserve(index_.records.size());
    for (size_t i = 0; i < index_.records.size(); ++i) {
        const cg::rectangle r = RectangleOf(index_.records[i]);
        const auto [x0, y0, x1, y1] = r.bounds();
        if (std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1) && x0 <= x1 && y0 <= y1) {
            values.emplace_back(Box(Point(x0, y0), Point(x1, y1)), static_cast<uint32_t>(i));
        }
    }
    if (values.empty()) {
        return;
    }
    // The r-tree's bulk loading orders the records: its leaves, in order, give each record
    // its place. The tree itself is not kept; the packed levels over those places answer.
    const Tree tree(values.begin(), values.end());
    keys_.reserve(tree.size());
    shapes_.reserve(tree.size());
    // Padding boxes (low bounds +inf, high bounds -inf) meet no bounds; they are masked off
    // besides.
    const auto padded = [](size_t count) { return (count + kFan - 1) / kFan * kFan; };
    Level records;
    records.count = tree.size();
    for (std::vector<double>* v : {&records.x0, &records.y0}) {
        v->assign(padded(records.count), HUGE_VAL);
    }
    for (std::vector<double>* v : {&records.x1, &records.y1}) {
        v->assign(padded(records.count), -HUGE_VAL);
    }
    for (const Value& value : tree) {
        const PingIndex::PingIndexRecord& r = index_.records[value.second];
        const size_t place = keys_.size();
        keys_.push_back(Key{r.system_id, r.file_offset});
        shapes_.push_back(Shape{r.origin_x, r.origin_y, r.length, r.width, r.direction_x, r.direction_y});
        records.x0[place] = value.first.min_corner().get<0>();
        records.y0[place] = value.first.min_corner().get<1>();
        records.x1[place] = value.first.max_corner().get<0>();
        records.y1[place] = value.first.max_corner().get<1>();
    }
    levels_.push_back(std::move(records));
    while (levels_.back().count > kFan) {
        const Level& below = levels_.back();
        Level up;
        up.count = (below.count + kFan - 1) / kFan;
        for (std::vector<double>* v : {&up.x0, &up.y0}) {
            v->assign(padded(up.count), HUGE_VAL);
        }
        for (std::vector<double>* v : {&up.x1, &up.y1}) {
            v->assign(padded(up.count), -HUGE_VAL);
        }
        for (size_t e = 0; e < up.count; ++e) {
            for (size_t k = e * kFan; k < std::min((e + 1) * kFan, below.count); ++k) {
                up.x0[e] = std::min(up.x0[e], below.x0[k]);
                up.y0[e] = std::min(up.y0[e], below.y0[k]);
                up.x1[e] = std::max(up.x1[e], below.x1[k]);
                up.y1[e] = std::max(up.y1[e], below.y1[k]);
            }
        }
        levels_.push_back(std::move(up));
    }
}

SpatialIndex::Bounds SpatialIndex::BoundsOf(const cg::region& region)
{
    // The region's bounds, clamped so that an unbounded one is still a box.
    const double big = DBL_MAX;
    Bounds bounds;
    const double x0 = std::max(region.min_x(), -big), y0 = std::max(region.min_y(), -big);
    const double x1 = std::min(region.max_x(), big), y1 = std::min(region.max_y(), big);
    bounds.box = Box(Point(x0, y0), Point(x1, y1));
    bounds.scale = std::max(std::max(std::fabs(x0), std::fabs(x1)), std::max(std::fabs(y0), std::fabs(y1)));
    // Several times the full test's tolerance (one unit in the last place of the coordinates),
    // and more than the rounding of a corner box near the bounds.
    const double w = 16.0 * DBL_EPSILON * bounds.scale;
    bounds.wide =
        Box(Point(std::max(x0 - w, -big), std::max(y0 - w, -big)), Point(std::min(x1 + w, big), std::min(y1 + w, big)));
    const double m = 128.0 * DBL_EPSILON * bounds.scale;
    bounds.inner = Box(Point(x0 + m, y0 + m), Point(x1 - m, y1 - m));
    bounds.boxes_decide = region.kind() == cg::region::kBox || region.kind() == cg::region::kPlane;
    return bounds;
}

bool SpatialIndex::Exact(const cg::region& region, uint32_t place, bool boxes_meet) const
{
    const Shape& s = shapes_[place];
    const cg::rectangle r{s.origin_x, s.origin_y, s.length, s.width, s.direction_x, s.direction_y};
    return boxes_meet ? region.intersects_candidate(r) : region.intersects(r);
}

namespace {

// The entries of a group of kFan that exist: the last group of a level may hold fewer.
uint32_t present_entries(size_t count, size_t base)
{
    const size_t n = count - base;
    return n >= 32 ? ~uint32_t{0} : (uint32_t{1} << n) - 1;
}

} // namespace

// Of a group of records: which the tree meets (their corner box meets the wide bounds, with
// the r-tree's own rule: apart only where one box's high bound lies below the other's low
// one), and which of those the boxes decide.
//
// The boxes decide a hit where the query box q surely meets the rectangle whose corner box is
// b: b lies inside q; or, for a box of extent (width plus height) at most q's scale, q's
// inner box holds b across one axis and b reaches into the inner box along the other. A
// rectangle touches every side of its corner box and is connected, so it then crosses q, by
// more than the rounding of its corner box. Anything else is left to the exact test.
SpatialIndex::Masks SpatialIndex::RecordMasks(const Scan& scan, const Level& level, size_t base)
{
    const Bounds& b = scan.bounds;
    Masks m;
#if defined(__SSE2__)
    // Two records a step, one in each lane; every answer is computed whole, without a branch
    // (they vary from record to record).
    for (size_t i = 0; i < kFan; i += 2) {
        const __m128d x0 = _mm_loadu_pd(&level.x0[base + i]), y0 = _mm_loadu_pd(&level.y0[base + i]);
        const __m128d x1 = _mm_loadu_pd(&level.x1[base + i]), y1 = _mm_loadu_pd(&level.y1[base + i]);
        const __m128d meet = scan.MeetsWide(x0, y0, x1, y1);
        m.meet |= static_cast<uint32_t>(_mm_movemask_pd(meet)) << i;
        if (!b.boxes_decide) {
            continue;
        }
        const __m128d inside = scan.Inside(x0, y0, x1, y1);
        const __m128d held_x = _mm_and_pd(_mm_cmpge_pd(x0, scan.ix0), _mm_cmple_pd(x1, scan.ix1));
        const __m128d held_y = _mm_and_pd(_mm_cmpge_pd(y0, scan.iy0), _mm_cmple_pd(y1, scan.iy1));
        const __m128d reaches_x = _mm_and_pd(_mm_cmpge_pd(x1, scan.ix0), _mm_cmple_pd(x0, scan.ix1));
        const __m128d reaches_y = _mm_and_pd(_mm_cmpge_pd(y1, scan.iy0), _mm_cmple_pd(y0, scan.iy1));
        const __m128d spans = _mm_or_pd(_mm_and_pd(held_y, reaches_x), _mm_and_pd(held_x, reaches_y));
        const __m128d small = _mm_cmple_pd(_mm_add_pd(_mm_sub_pd(x1, x0), _mm_sub_pd(y1, y0)), scan.scale);
        const __m128d decided = _mm_or_pd(inside, _mm_and_pd(small, spans));
        m.decided |= static_cast<uint32_t>(_mm_movemask_pd(decided)) << i;
    }
#else
    const double ix0 = b.inner.min_corner().get<0>(), iy0 = b.inner.min_corner().get<1>();
    const double ix1 = b.inner.max_corner().get<0>(), iy1 = b.inner.max_corner().get<1>();
    for (size_t i = 0; i < kFan; ++i) {
        const double x0 = level.x0[base + i], y0 = level.y0[base + i];
        const double x1 = level.x1[base + i], y1 = level.y1[base + i];
        const bool meet = scan.MeetsWide(x0, y0, x1, y1);
        const bool inside = scan.Inside(x0, y0, x1, y1);
        const bool small = (x1 - x0) + (y1 - y0) <= b.scale;
        const bool spans_y = (y0 >= iy0) & (y1 <= iy1) & (x1 >= ix0) & (x0 <= ix1);
        const bool spans_x = (x0 >= ix0) & (x1 <= ix1) & (y1 >= iy0) & (y0 <= iy1);
        m.meet |= static_cast<uint32_t>(meet) << i;
        m.decided |= static_cast<uint32_t>(inside | (small & (spans_y | spans_x))) << i;
    }
#endif
    m.meet &= present_entries(level.count, base);
    m.decided = b.boxes_decide ? m.decided & m.meet : 0;
    return m;
}

bool SpatialIndex::MeetsBounds(const Scan& scan, const Level& level, size_t entry)
{
    const Box& q = scan.bounds.box;
    return level.x0[entry] <= q.max_corner().get<0>() && level.x1[entry] >= q.min_corner().get<0>() &&
           level.y0[entry] <= q.max_corner().get<1>() && level.y1[entry] >= q.min_corner().get<1>();
}

// Of a group of tree entries: which the wide bounds meet (the same rule as for records), and,
// where boxes decide, which lie inside the bounds (every record below then does too).
SpatialIndex::Masks SpatialIndex::EntryMasks(const Scan& scan, const Level& level, size_t base)
{
    const Bounds& b = scan.bounds;
    Masks m;
#if defined(__SSE2__)
    for (size_t i = 0; i < kFan; i += 2) {
        const __m128d x0 = _mm_loadu_pd(&level.x0[base + i]), y0 = _mm_loadu_pd(&level.y0[base + i]);
        const __m128d x1 = _mm_loadu_pd(&level.x1[base + i]), y1 = _mm_loadu_pd(&level.y1[base + i]);
        const __m128d meet = scan.MeetsWide(x0, y0, x1, y1);
        const __m128d inside = scan.Inside(x0, y0, x1, y1);
        m.meet |= static_cast<uint32_t>(_mm_movemask_pd(meet)) << i;
        m.bounds |= static_cast<uint32_t>(_mm_movemask_pd(inside)) << i;
    }
#else
    for (size_t i = 0; i < kFan; ++i) {
        const double x0 = level.x0[base + i], y0 = level.y0[base + i];
        const double x1 = level.x1[base + i], y1 = level.y1[base + i];
        m.meet |= static_cast<uint32_t>(scan.MeetsWide(x0, y0, x1, y1)) << i;
        m.bounds |= static_cast<uint32_t>(scan.Inside(x0, y0, x1, y1)) << i;
    }
#endif
    m.meet &= present_entries(level.count, base);
    m.bounds = b.boxes_decide ? m.bounds & m.meet : 0;
    return m;
}

int64_t SpatialIndex::FirstHit(const cg::region& region) const
{
    // Stops at the first record that meets the region.
    int64_t found = -1;
    auto emit = [&](uint32_t place, Verdict verdict) {
        if (Hit(region, verdict, place)) {
            found = keys_[place].file_offset;
            return false;
        }
        return true;
    };
    Walk(region, emit);
    return found;
}

std::unique_ptr<SpatialIndex> BuildSpatialIndex(SpdFile& file)
{
    if (!file.IsOpen()) {
        return nullptr;
    }
    if (file.File().header_info().format_version >= 10) {
        return nullptr;
    }
    const int64_t position = file.File().io().tell();
    PingIndex index;
    bool complete = false;
    {
        SPDFileCollection collection(file);
        PingReader reader(collection);
        AttributeSet wanted;
        wanted.Add(GetPredefinedPingAttributes()[0]); // "PositionValidated"
        reader.SetAttributes(wanted);
        reader.SetRawPingData(false);
        complete = reader.ForEachPing([&](const IPing& ping) { index.Add(ping); });
    }
    file.File().seek_to(position);
    if (!complete) {
        // A read error inside the walk: no partial index is handed out as the file's.
        return nullptr;
    }
    index.version = 1;
    return std::make_unique<SpatialIndex>(std::move(index));
}

} // namespace Vexlo::Spd2

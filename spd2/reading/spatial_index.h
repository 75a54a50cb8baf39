// The spatial index of one processed-sounding file: the footprint rectangle of every ping
// that has beams (the file's ping index) in a bulk-loaded r-tree, so that the pings meeting
// an area are found without reading them. Immutable once built; several threads may query it.
#pragma once

#include "spd2/reading/region.h"
#include "spd2/records/ping_index.h"

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Vexlo::Spd2 {

class SpdFile;

class SpatialIndex {
public:
    using Point = boost::geometry::model::point<double, 2, boost::geometry::cs::cartesian>;
    using Box = boost::geometry::model::box<Point>;
    using Value = std::pair<Box, uint32_t>; // the record's bounding box and its index
    using Tree = boost::geometry::index::rtree<Value, boost::geometry::index::quadratic<64, 19>>;

    SpatialIndex() = default;
    // Takes the records and packs the tree over them; a record whose rectangle has no finite
    // bounding box is kept in the list but not in the tree.
    explicit SpatialIndex(PingIndex index);

    const PingIndex& Index() const { return index_; }
    size_t TreeSize() const { return tree_.size(); }
    cg::rectangle RectangleOf(const PingIndex::PingIndexRecord& record) const;

    // The file offset of a record whose rectangle meets the region (the first the tree
    // finds), or -1.
    int64_t FirstHit(const cg::region& region) const;
    // Every record whose rectangle meets the region: visit(system id, file offset) for each,
    // in the tree's order. Any callable taking those two (a std::function too); a template so
    // that a query's many hits cost no indirect call each.
    template <class F> void Visit(const cg::region& region, F&& visit) const
    {
        Query(region, [&](uint32_t place) {
            const Key& key = keys_[place];
            visit(key.system_id, uint64_t{key.file_offset});
        });
    }

private:
    // What a query hands out of a record, and the footprint its exact test needs, each kept in
    // the order of the tree's leaves so that the records a query meets lie side by side in
    // memory; a tree value's number is its place in both. Apart, because most hits are
    // decided by their box alone and then need only the key.
    struct Key {
        uint32_t system_id;
        uint32_t file_offset;
    };
    struct Shape {
        double origin_x;
        double origin_y;
        double length;
        double width;
        double direction_x;
        double direction_y;
    };

    // The query's bounds as a box; the box the tree is asked with, wider by the full test's
    // tolerance (a footprint that touches the region within a few units in the last place is
    // a hit, though its corner box may miss the bounds by as much); the largest magnitude of
    // the bounds; the bounds narrowed by a margin far above the rounding of a corner box
    // whose coordinates are at most twice that magnitude; whether the boxes can decide a hit
    // (a box region or the plane).
    struct Bounds {
        Box box;
        Box wide;
        double scale = 0.0;
        Box inner;
        bool boxes_decide = false;
    };
    static Bounds BoundsOf(const cg::region& region);
    // What a tree value's box tells of its record (the tree met the box): a hit; or the exact
    // test decides, knowing the box meets the region's bounds (kExactCandidate) or meets them
    // only within the tolerance (kExactNear, the exact test without shortcuts).
    enum Verdict : uint32_t { kHit, kExactCandidate, kExactNear };
    static Verdict VerdictOf(const Bounds& bounds, const Box& b)
    {
        if (bounds.boxes_decide && BoxesDecide(bounds, b)) {
            return kHit;
        }
        const Box& q = bounds.box;
        const bool meets = b.min_corner().get<0>() <= q.max_corner().get<0>() &&
                           b.max_corner().get<0>() >= q.min_corner().get<0>() &&
                           b.min_corner().get<1>() <= q.max_corner().get<1>() &&
                           b.max_corner().get<1>() >= q.min_corner().get<1>();
        return meets ? kExactCandidate : kExactNear;
    }
    // Whether the record at place meets the region, by its verdict.
    bool Hit(const cg::region& region, Verdict verdict, uint32_t place) const
    {
        return verdict == kHit || Exact(region, place, verdict == kExactCandidate);
    }
    // True where the query box q surely meets the rectangle whose corner box is b: b lies
    // inside q; or, for a box of extent (width plus height) at most q's scale, q's inner box
    // holds b across one axis and b reaches into the inner box along the other. A rectangle
    // touches every side of its corner box and is connected, so it then crosses q, by more
    // than the rounding of its corner box; false leaves the answer to the exact test.
    static bool BoxesDecide(const Bounds& q, const Box& b)
    {
#if defined(__SSE2__)
        // A corner's (x, y) in one register: each comparison below is both axes at once, and
        // the answer is evaluated whole, without a branch (it varies from hit to hit).
        static_assert(sizeof(Point) == 2 * sizeof(double) && sizeof(Box) == 2 * sizeof(Point));
        const auto pair = [](const Point& p) { return _mm_loadu_pd(reinterpret_cast<const double*>(&p)); };
        const auto swap = [](__m128d v) { return _mm_shuffle_pd(v, v, 1); };
        const __m128d lo = pair(b.min_corner()), hi = pair(b.max_corner());
        const __m128d inner_lo = pair(q.inner.min_corner()), inner_hi = pair(q.inner.max_corner());
        // Per axis: b within q; b within the inner box; b reaching into the inner box.
        const __m128d box_lo = pair(q.box.min_corner()), box_hi = pair(q.box.max_corner());
        const __m128d within = _mm_and_pd(_mm_cmpge_pd(lo, box_lo), _mm_cmple_pd(hi, box_hi));
        const __m128d held = _mm_and_pd(_mm_cmpge_pd(lo, inner_lo), _mm_cmple_pd(hi, inner_hi));
        const __m128d reaches = _mm_and_pd(_mm_cmpge_pd(hi, inner_lo), _mm_cmple_pd(lo, inner_hi));
        // Lane 0 of each: inside (both axes within); held across one axis and reaching along
        // the other; width plus height at most the scale.
        const __m128d inside = _mm_and_pd(within, swap(within));
        const __m128d spans = _mm_and_pd(held, swap(reaches));
        const __m128d extent = _mm_sub_pd(hi, lo);
        const __m128d small = _mm_cmple_sd(_mm_add_sd(extent, swap(extent)), _mm_set_sd(q.scale));
        const __m128d decided = _mm_or_pd(inside, _mm_and_pd(small, _mm_or_pd(spans, swap(spans))));
        return (_mm_movemask_pd(decided) & 1) != 0;
#else
        const double qx0 = q.box.min_corner().get<0>(), qy0 = q.box.min_corner().get<1>();
        const double qx1 = q.box.max_corner().get<0>(), qy1 = q.box.max_corner().get<1>();
        const double ix0 = q.inner.min_corner().get<0>(), iy0 = q.inner.min_corner().get<1>();
        const double ix1 = q.inner.max_corner().get<0>(), iy1 = q.inner.max_corner().get<1>();
        const double bx0 = b.min_corner().get<0>(), by0 = b.min_corner().get<1>();
        const double bx1 = b.max_corner().get<0>(), by1 = b.max_corner().get<1>();
        // Evaluated whole, without a branch per comparison: the answers vary from hit to hit.
        const bool inside = (bx0 >= qx0) & (by0 >= qy0) & (bx1 <= qx1) & (by1 <= qy1);
        const bool small = (bx1 - bx0) + (by1 - by0) <= q.scale;
        const bool spans_y = (by0 >= iy0) & (by1 <= iy1) & (bx1 >= ix0) & (bx0 <= ix1);
        const bool spans_x = (bx0 >= ix0) & (bx1 <= ix1) & (by1 >= iy0) & (by0 <= iy1);
        return inside | (small & (spans_y | spans_x));
#endif
    }
    // The full test of the record at place against the region; boxes_meet: its corner box
    // meets the region's bounds (a candidate).
    bool Exact(const cg::region& region, uint32_t place, bool boxes_meet) const;
    template <class Take> void Query(const cg::region& region, Take&& take) const;

    PingIndex index_;
    Tree tree_;
    std::vector<Key> keys_;
    std::vector<Shape> shapes_;
};

template <class Take> void SpatialIndex::Query(const cg::region& region, Take&& take) const
{
    if (region.kind() == cg::region::kEmpty || tree_.empty()) {
        return;
    }
    const Bounds bounds = BoundsOf(region);
    // A hit left to the exact test needs its footprint, which lies apart from the tree's
    // leaves and is mostly not in cache: it is fetched ahead and tested a few hits later.
    // Hits wait in order behind it, so that they are still handed out in the tree's order.
    struct Pending {
        uint32_t place;
        Verdict verdict;
    };
    constexpr size_t kAhead = 32;
    Pending pending[kAhead];
    size_t waiting = 0;
    const auto flush = [&] {
        for (size_t i = 0; i < waiting; ++i) {
            if (Hit(region, pending[i].verdict, pending[i].place)) {
                take(pending[i].place);
            }
        }
        waiting = 0;
    };
    // A query by predicate and output iterator: no type-erased iterator per step. Every hit
    // is taken (the first hit alone is FirstHit's).
    auto visit = [&, bounds](const Value& value) {
        const Verdict verdict = VerdictOf(bounds, value.first);
        if (verdict == kHit && waiting == 0) {
            take(value.second);
            return;
        }
        if (verdict != kHit) {
            __builtin_prefetch(&shapes_[value.second]);
        }
        pending[waiting++] = Pending{value.second, verdict};
        if (waiting == kAhead) {
            flush();
        }
    };
    tree_.query(boost::geometry::index::intersects(bounds.wide), boost::make_function_output_iterator(visit));
    flush();
}

// The index of a file written before the ping index was stored (format version 9 or below),
// from its pings; null for a closed file, a file of version 10 or more, or one whose pings
// cannot be read. The file's read position is kept.
std::unique_ptr<SpatialIndex> BuildSpatialIndex(SpdFile& file);

} // namespace Vexlo::Spd2

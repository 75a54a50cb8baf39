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
            return true;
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
    // Whether the record behind a tree value meets the region (the tree met its box).
    bool Hit(const cg::region& region, const Bounds& bounds, const Value& value) const
    {
        if (bounds.boxes_decide && BoxesDecide(bounds, value.first)) {
            return true;
        }
        const Box& b = value.first;
        const Box& q = bounds.box;
        // Met only within the tolerance (meets false): the exact test without shortcuts.
        const bool meets = b.min_corner().get<0>() <= q.max_corner().get<0>() &&
                           b.max_corner().get<0>() >= q.min_corner().get<0>() &&
                           b.min_corner().get<1>() <= q.max_corner().get<1>() &&
                           b.max_corner().get<1>() >= q.min_corner().get<1>();
        return Exact(region, value.second, meets);
    }
    // True where the query box q surely meets the rectangle whose corner box is b: b lies
    // inside q; or, for a box of extent (width plus height) at most q's scale, q's inner box
    // holds b across one axis and b reaches into the inner box along the other. A rectangle
    // touches every side of its corner box and is connected, so it then crosses q, by more
    // than the rounding of its corner box; false leaves the answer to the exact test.
    static bool BoxesDecide(const Bounds& q, const Box& b)
    {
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
    bool go_on = true;
    // A query by predicate and output iterator: no type-erased iterator per step.
    auto visit = [&](const Value& value) {
        if (go_on && Hit(region, bounds, value)) {
            go_on = take(value.second);
        }
    };
    tree_.query(boost::geometry::index::intersects(bounds.wide), boost::make_function_output_iterator(visit));
}

// The index of a file written before the ping index was stored (format version 9 or below),
// from its pings; null for a closed file, a file of version 10 or more, or one whose pings
// cannot be read. The file's read position is kept.
std::unique_ptr<SpatialIndex> BuildSpatialIndex(SpdFile& file);

} // namespace Vexlo::Spd2

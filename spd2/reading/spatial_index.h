// The spatial index of one processed-sounding file: the footprint rectangle of every ping
// that has beams (the file's ping index) in a bulk-loaded r-tree, so that the pings meeting
// an area are found without reading them. Immutable once built; several threads may query it.
#pragma once

#include "spd2/reading/region.h"
#include "spd2/records/ping_index.h"

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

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
    // Every record whose rectangle meets the region: its system id and file offset.
    void Visit(const cg::region& region, const std::function<void(uint32_t system_id, uint64_t offset)>& visit) const;

private:
    // What a query needs of a record, kept in the order of the tree's leaves so that the
    // records a query meets lie side by side in memory; a tree value's number is its place here.
    struct Shape {
        double origin_x;
        double origin_y;
        double length;
        double width;
        double direction_x;
        double direction_y;
        uint32_t system_id;
        uint32_t file_offset;
    };

    template <class Take> void Query(const cg::region& region, Take&& take) const;
    // The shape's footprint rectangle for the exact test.
    static cg::rectangle RectangleOfShape(const Shape& shape);

    PingIndex index_;
    Tree tree_;
    std::vector<Shape> shapes_;
};

// The index of a file written before the ping index was stored (format version 9 or below),
// from its pings; null for a closed file, a file of version 10 or more, or one whose pings
// cannot be read. The file's read position is kept.
std::unique_ptr<SpatialIndex> BuildSpatialIndex(SpdFile& file);

} // namespace Vexlo::Spd2

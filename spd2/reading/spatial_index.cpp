#include "spd2/reading/spatial_index.h"

#include "spd2/file/spd_file.h"
#include "spd2/reading/file_collection.h"
#include "spd2/reading/ping_reader.h"

#include <boost/geometry/algorithms/intersects.hpp>
#include <boost/iterator/function_output_iterator.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace Vexlo::Spd2 {

namespace bgi = boost::geometry::index;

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
    // The range constructor packs the tree (bulk loading).
    tree_ = Tree(values.begin(), values.end());
    // Each value's number becomes its place in the leaf order (only the box is indexed, so
    // the numbers can change in place).
    shapes_.reserve(tree_.size());
    for (auto it = tree_.begin(); it != tree_.end(); ++it) {
        Value& value = const_cast<Value&>(*it);
        const PingIndex::PingIndexRecord& r = index_.records[value.second];
        shapes_.push_back(Shape{r.origin_x, r.origin_y, r.length, r.width, r.direction_x, r.direction_y, r.system_id,
                                r.file_offset});
        value.second = static_cast<uint32_t>(shapes_.size() - 1);
    }
}

cg::rectangle SpatialIndex::RectangleOfShape(const Shape& shape)
{
    return cg::rectangle{shape.origin_x,    shape.origin_y,   shape.length,
                         shape.width,       shape.direction_x, shape.direction_y};
}

namespace {

// Records whose box lies inside a query box meet it without the exact test.
bool within(const SpatialIndex::Box& inner, const SpatialIndex::Box& outer)
{
    return inner.min_corner().get<0>() >= outer.min_corner().get<0>() &&
           inner.min_corner().get<1>() >= outer.min_corner().get<1>() &&
           inner.max_corner().get<0>() <= outer.max_corner().get<0>() &&
           inner.max_corner().get<1>() <= outer.max_corner().get<1>();
}

} // namespace

template <class Take> void SpatialIndex::Query(const cg::region& region, Take&& take) const
{
    if (region.kind() == cg::region::kEmpty || tree_.empty()) {
        return;
    }
    // The region's bounds, clamped so that an unbounded one is still a box.
    const double big = DBL_MAX;
    const Box bounds(Point(std::max(region.min_x(), -big), std::max(region.min_y(), -big)),
                     Point(std::min(region.max_x(), big), std::min(region.max_y(), big)));
    const bool box = region.kind() == cg::region::kBox || region.kind() == cg::region::kPlane;
    bool go_on = true;
    // A query by predicate and output iterator: no type-erased iterator per step.
    auto visit = [&](const Value& value) {
        if (!go_on) {
            return;
        }
        const Shape& shape = shapes_[value.second];
        // The tree met the value's box, the rectangle's own corner box, with the bounds.
        if ((box && within(value.first, bounds)) || region.intersects_candidate(RectangleOfShape(shape))) {
            go_on = take(shape);
        }
    };
    tree_.query(bgi::intersects(bounds), boost::make_function_output_iterator(visit));
}

int64_t SpatialIndex::FirstHit(const cg::region& region) const
{
    if (region.kind() == cg::region::kEmpty || tree_.empty()) {
        return -1;
    }
    const double big = DBL_MAX;
    const Box bounds(Point(std::max(region.min_x(), -big), std::max(region.min_y(), -big)),
                     Point(std::min(region.max_x(), big), std::min(region.max_y(), big)));
    const bool box = region.kind() == cg::region::kBox || region.kind() == cg::region::kPlane;
    // Stops at the first record that meets the region.
    for (auto it = tree_.qbegin(bgi::intersects(bounds)); it != tree_.qend(); ++it) {
        const Shape& shape = shapes_[it->second];
        if ((box && within(it->first, bounds)) || region.intersects_candidate(RectangleOfShape(shape))) {
            return shape.file_offset;
        }
    }
    return -1;
}

void SpatialIndex::Visit(const cg::region& region,
                         const std::function<void(uint32_t system_id, uint64_t offset)>& visit) const
{
    Query(region, [&](const Shape& shape) {
        visit(shape.system_id, shape.file_offset);
        return true;
    });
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

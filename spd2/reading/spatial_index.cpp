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
    keys_.reserve(tree_.size());
    shapes_.reserve(tree_.size());
    for (auto it = tree_.begin(); it != tree_.end(); ++it) {
        Value& value = const_cast<Value&>(*it);
        const PingIndex::PingIndexRecord& r = index_.records[value.second];
        keys_.push_back(Key{r.system_id, r.file_offset});
        shapes_.push_back(Shape{r.origin_x, r.origin_y, r.length, r.width, r.direction_x, r.direction_y});
        value.second = static_cast<uint32_t>(shapes_.size() - 1);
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

int64_t SpatialIndex::FirstHit(const cg::region& region) const
{
    if (region.kind() == cg::region::kEmpty || tree_.empty()) {
        return -1;
    }
    const Bounds bounds = BoundsOf(region);
    // Stops at the first record that meets the region.
    for (auto it = tree_.qbegin(bgi::intersects(bounds.wide)); it != tree_.qend(); ++it) {
        if (Hit(region, VerdictOf(bounds, it->first), it->second)) {
            return keys_[it->second].file_offset;
        }
    }
    return -1;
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

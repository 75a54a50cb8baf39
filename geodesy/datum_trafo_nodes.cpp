// Node results moved by dead reckoning or filled from node definitions, and node definitions
// converted between coordinate forms.
#include "geodesy/datum_trafo.h"

#include "foundation/base/numeric_basics.h"
#include "geodesy/core/node_fields.h"
#include "setup/deflists/node_def_list.h"
#include "setup/records/def_records.h"
#include "setup/records/result_records.h"

#include <cmath>
#include <cstring>

namespace {

// Stored in byAttr2 of a definition once ConvertNodeDefinition has rewritten its coordinates; a
// definition it leaves alone keeps its old byAttr2.
constexpr uint8_t kNodeDefinitionCode = 25;

} // namespace

// Moves the node's grid position by speed times time along its course and rebuilds the other
// positions from it. The course is held in degrees and counts from the grid[1] axis towards
// grid[0]: speed 2, time 5 and course 90 add 10 to grid[0] and practically nothing to grid[1]. A
// negative time moves the node backwards; grid[2] is unchanged.
bool CDatumTrafo::NodeResultDeadReckon(sFiltNodeResult& node, double time)
{
    const double speed = node_field::Get<float>(node, node_field::kSpeed);
    const double course = node_field::Get<float>(node, node_field::kCourse) * NumericConstants::kRadPerDeg;
    if (speed == 0.0 || time == 0.0 || !IsSetUp()) {
        return false;
    }
    double grid[3];
    NodeResultGetPosition(grid, node, 1, false);
    grid[0] += speed * time * std::sin(course);
    grid[1] += speed * time * std::cos(course);
    // The new position is written only when it converts: a refused one leaves the node as it was.
    double geo[3] = {grid[0], grid[1], grid[2]};
    // Convert overwrites the array it is given, so the trial runs on a copy and grid keeps the
    // values to be stored.
    if (Convert(geo, 1, 0, 0, 0, 1) == kRefused) {
        return false;
    }
    // The grid position goes in first because the two calls after it receive only the node, not
    // the new coordinates.
    NodeResultSetPosition(grid, node, 1, false);
    NodeResultGridToGeo(node, nullptr, 0);
    if (working_.wgs84_index >= 0) {
        NodeResultToWgs84(node, 0, 0);
    }
    return true;
}

// Wraps the position in a node definition, lets the other overload fill the node, then adds the
// identifiers, status words and rotated covariances. Returns 1 only when the covariances were
// written too.
int CDatumTrafo::NodeDefinitionToNodeResult(const sGeocentricCovariance& position, sFiltNodeResult& node,
                                            int32_t selector)
{
    sNodeDef definition{};
    definition.nNumber = position.ids[0];
    definition.nAttr1 = position.selector;
    definition.dOffsetX = position.xyz[0];
    definition.dOffsetY = position.xyz[1];
    definition.dOffsetZ = position.xyz[2];
    // Fewer than three counted values give no conversion: the node is reset to an empty result
    // with unit scales, and the identifiers are not copied.
    if (position.count < 3) {
        std::memset(reinterpret_cast<uint8_t*>(&node) + 6, 0, sizeof node - 6);
        node.nSize = sFiltNodeResult::kSize;
        node.wVersion = sFiltNodeResult::kVersion;
        node.dScale1 = node.dScale2 = 1.0;
        return 0;
    }
    const int done = NodeDefinitionToNodeResult(definition, node, selector);
    // These copies must follow the call, since the other overload clears the node. They precede
    // the check of done, so a node whose conversion failed still carries its identifiers and
    // status words.
    std::memcpy(reinterpret_cast<uint8_t*>(&node) + node_field::kIdentifiers, position.ids, sizeof position.ids);
    std::memcpy(reinterpret_cast<uint8_t*>(&node) + node_field::kStatusA, position.further, 3 * sizeof(int32_t));
    std::memcpy(reinterpret_cast<uint8_t*>(&node) + node_field::kStatusB, position.further + 3, 4 * sizeof(int32_t));
    if (done != 1) {
        return done;
    }
    double geo[3];
    NodeResultGetPosition(geo, node, 0, true);
    // The convergence was stored in degrees. On a side without projection the field is still zero
    // from the clearing, so the covariance is then rotated with gamma 0.
    const double gamma = node_field::Get<float>(node, node_field::kConvergence) * NumericConstants::kRadPerDeg;
    double local[10];
    double grid[6];
    RotateCovarianceToGrid(geo[0], geo[1], gamma, position.covariance, local, grid);
    std::memcpy(reinterpret_cast<uint8_t*>(&node) + node_field::kLocalCovariance, local, sizeof local);
    std::memcpy(reinterpret_cast<uint8_t*>(&node) + node_field::kGridCovariance, grid, sizeof grid);
    return 1;
}

// Reads the offsets as form 2, whatever byAttr3 holds, and fills the geographic, grid and WGS84
// positions in turn. A return of 0 does not mean an empty node: if only the grid step is refused,
// the geographic position stays in it.
int CDatumTrafo::NodeDefinitionToNodeResult(const sNodeDef& definition, sFiltNodeResult& node, int32_t selector)
{
    std::memset(reinterpret_cast<uint8_t*>(&node) + 6, 0, sizeof node - 6);
    node.nSize = sFiltNodeResult::kSize;
    node.wVersion = sFiltNodeResult::kVersion;
    node.nNodeId = definition.nNumber;
    node.dScale1 = 1.0;
    node.dScale2 = 1.0;
    if (!IsSetUp()) {
        return 0;
    }
    const int32_t t = GetSide(selector);
    const int32_t s = GetSide(definition.nAttr1);
    double geo[3] = {definition.dOffsetX, definition.dOffsetY, definition.dOffsetZ};
    if (Convert(geo, 2, 0, s, t, 1) == kRefused) {
        return 0;
    }
    NodeResultSetPosition(geo, node, 0, true);
    if (side_[SideOfIndex(t)].current == nullptr) {
        return 1; // a side without projection: the geographic position only
    }
    double grid[3] = {geo[0], geo[1], geo[2]};
    if (Convert(grid, 0, 1, t, t, 1) == kRefused) {
        return 0;
    }
    NodeResultSetPosition(grid, node, 1, false);
    // No coordinates are passed here and the results are read back from the side, so keep this
    // behind the grid conversion. If it fails, the scales stay 1.0 and the convergence zero, and
    // the result still counts as done.
    if (ComputeGridFactorsAt(t, 1) == 1) {
        const Side& side = side_[SideOfIndex(t)];
        node_field::Set(node, node_field::kConvergence, static_cast<float>(side.convergence * NumericConstants::kDegPerRad));
        node.dScale1 = side.scale[0];
        node.dScale2 = side.scale[1];
    }
    if (working_.wgs84_index >= 0) {
        double wgs[3] = {geo[0], geo[1], geo[2]};
        // Works on a copy of the geographic position in radians; the node takes degrees. A refusal
        // leaves the WGS84 fields zero without changing the return value.
        if (Convert(wgs, 0, 0, t, -2, 1) != kRefused) {
            node_field::Set(node, node_field::kWgsLatitude, wgs[0] * NumericConstants::kDegPerRad);
            node_field::Set(node, node_field::kWgsLongitude, wgs[1] * NumericConstants::kDegPerRad);
            node_field::Set(node, node_field::kWgsHeight, wgs[2]);
        }
    }
    return 1;
}

// Returns false only for a type other than 1 or 2. True means the definition is of a convertible
// type, not that it was changed: a missing setup, a form that already matches or a refused
// conversion also give true.
bool CDatumTrafo::ConvertNodeDefinition(sNodeDef& definition, int32_t target_form)
{
    if (definition.nType != 1 && definition.nType != 2) {
        return false;
    }
    if (!IsSetUp() || definition.byAttr3 == target_form) {
        return true;
    }
    // Side B is the target only when flag bit 0 is set and B is also the WGS84 side; otherwise the
    // result refers to side A.
    const bool gnss_side_b = (working_.flags & 1) != 0 && working_.wgs84_index == index_[kB];
    const int32_t target = gnss_side_b ? index_[kB] : index_[kA];
    double p[3] = {definition.dOffsetX, definition.dOffsetY, definition.dOffsetZ};
    if (Convert(p, definition.byAttr3, target_form, definition.nAttr1, target, 0) == kRefused) {
        return true;
    }
    // Coordinates, form and side index change together, and only after success, because they are
    // meaningful only as a set.
    definition.dOffsetX = p[0];
    definition.dOffsetY = p[1];
    definition.dOffsetZ = p[2];
    definition.byAttr3 = static_cast<uint8_t>(target_form);
    definition.nAttr1 = target;
    definition.byAttr2 = kNodeDefinitionCode;
    return true;
}

bool CDatumTrafo::ConvertNodeDefinitions(CNodeDefList& definitions, int32_t target_form)
{
    bool any = false;
    POSITION position = definitions.GetHeadPosition();
    while (position != nullptr) {
        // GetNextRecord advances position, so the loop moves on even when the record is null. The
        // result tells whether a definition of type 1 or 2 was met, not whether one changed.
        sNodeDef* definition = definitions.GetNextRecord(position);
        if (definition != nullptr && ConvertNodeDefinition(*definition, target_form)) {
            any = true;
        }
    }
    return any;
}

// Boolean operations on areas in the flat ring form of area_measures.h, by a scanbeam sweep:
// both operands are cut into bounds that rise monotonically from local minima, a sweep line
// moves upwards from vertex height to vertex height, and at every beam boundary and at every
// crossing of two edges the occupancy of the four quadrants around the point decides which
// result contour is started, extended, joined or closed.
//
// Operands use the even-odd rule over all their rings: is_hole and ring orientation are ignored.
// Result rings: outer rings clockwise (negative signed area), holes counter-clockwise; a contour
// that passes one point twice is split there; rings of fewer than three points are dropped.
#pragma once

#include "numerics/geometry/area_measures.h"

namespace Vexlo::cg {

enum class area_operation : int {
    intersection = 0,
    difference = 1,    // subject minus clip
    exclusive_or = 2,
    union_ = 3,
};

// Replaces `result` by the result of `op` on subject and clip. `result` may be the same object
// as either operand. Throws std::runtime_error "malformed area given as input to area binary
// operation" when the sweep meets an edge whose contour is missing (the result is then left as
// it was; such a sweep never ends quietly with a partial answer), and "area coordinate is not a
// finite number" for NaN or infinite input.
void area_boolean_operation(area_operation op, const area_rings& subject, const area_rings& clip,
                            area_rings& result);

// False when either area has no ring; otherwise whether their intersection has a ring. Errors
// of the operation pass to the caller: a failed operation never answers "no overlap".
bool area_overlaps(const area_rings& a, const area_rings& b);

area_rings area_intersection(const area_rings& a, const area_rings& b);
area_rings area_difference(const area_rings& a, const area_rings& b);
area_rings area_exclusive_or(const area_rings& a, const area_rings& b);
area_rings area_union(const area_rings& a, const area_rings& b);

} // namespace Vexlo::cg

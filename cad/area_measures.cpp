/*
 * Sums each point's x times the y step between its cyclic neighbours; the square (0,0), (1,0),
 * (1,1), (0,1) gives 0.5 * (0 + 1 + 1 + 0) = 1.
 */
#include "cad/area_measures.h"

namespace Vexlo::cg {

double polygon_area(const point_2d* first, const point_2d* last)
{
    const ptrdiff_t n = last - first;
    if (n < 3) {
        return 0.0;
    }
    double sum = 0.0;
    for (ptrdiff_t i = 0; i < n; ++i) {
        const point_2d& before = first[(i + n - 1) % n];
        const point_2d& after = first[(i + 1) % n];
        sum += first[i].x * (after.y - before.y);
    }
    return 0.5 * sum;
}

} // namespace Vexlo::cg

#include "numerics/geometry/robust_predicates.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace Vexlo::cg {
namespace {

// A number held exactly as the sum of its components (increasing magnitude, non-overlapping).
using expansion = std::vector<double>;

// a + b = s + e exactly.
void two_sum(double a, double b, double& s, double& e)
{
    s = a + b;
    const double bv = s - a;
    const double av = s - bv;
    e = (a - av) + (b - bv);
}

expansion from_difference(double a, double b)
{
    double s = 0.0;
    double e = 0.0;
    two_sum(a, -b, s, e);
    return e != 0.0 ? expansion{e, s} : expansion{s};
}

// Adds one double to an expansion, keeping it exact.
void grow(expansion& x, double b)
{
    double q = b;
    expansion out;
    out.reserve(x.size() + 1);
    for (double c : x) {
        double s = 0.0;
        double e = 0.0;
        two_sum(q, c, s, e);
        q = s;
        if (e != 0.0) {
            out.push_back(e);
        }
    }
    out.push_back(q);
    x.swap(out);
}

expansion add(expansion x, const expansion& y)
{
    for (double c : y) {
        grow(x, c);
    }
    return x;
}

expansion negate(expansion x)
{
    for (double& c : x) {
        c = -c;
    }
    return x;
}

expansion multiply(const expansion& x, const expansion& y)
{
    expansion out;
    for (double a : x) {
        for (double b : y) {
            const double p = a * b;
            grow(out, std::fma(a, b, -p)); // the product's rounding error, exactly
            grow(out, p);
        }
    }
    return out;
}

int sign(const expansion& x)
{
    // Non-overlapping components: the largest non-zero one decides.
    for (auto it = x.rbegin(); it != x.rend(); ++it) {
        if (*it != 0.0) {
            return *it > 0.0 ? 1 : -1;
        }
    }
    return 0;
}

// Relative error bounds of the plain determinants (Shewchuk's bounds, doubled for margin).
constexpr double half_ulp = DBL_EPSILON / 2.0;
constexpr double orientation_bound = 2.0 * (3.0 + 16.0 * half_ulp) * half_ulp;
constexpr double in_circle_bound = 2.0 * (10.0 + 96.0 * half_ulp) * half_ulp;

} // namespace

int orientation_sign(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double left = (bx - ax) * (cy - ay);
    const double right = (by - ay) * (cx - ax);
    const double det = left - right;
    const double bound = orientation_bound * (std::fabs(left) + std::fabs(right));
    if (det > bound) {
        return 1;
    }
    if (-det > bound) {
        return -1;
    }
    const expansion exact = add(multiply(from_difference(bx, ax), from_difference(cy, ay)),
                                negate(multiply(from_difference(by, ay), from_difference(cx, ax))));
    return sign(exact);
}

int in_circle_sign(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy)
{
    const double adx = ax - dx;
    const double ady = ay - dy;
    const double bdx = bx - dx;
    const double bdy = by - dy;
    const double cdx = cx - dx;
    const double cdy = cy - dy;
    const double alift = adx * adx + ady * ady;
    const double blift = bdx * bdx + bdy * bdy;
    const double clift = cdx * cdx + cdy * cdy;
    const double bc = bdx * cdy - cdx * bdy;
    const double ca = cdx * ady - adx * cdy;
    const double ab = adx * bdy - bdx * ady;
    const double det = alift * bc + blift * ca + clift * ab;
    const double permanent = alift * (std::fabs(bdx * cdy) + std::fabs(cdx * bdy)) +
                             blift * (std::fabs(cdx * ady) + std::fabs(adx * cdy)) +
                             clift * (std::fabs(adx * bdy) + std::fabs(bdx * ady));
    const double bound = in_circle_bound * permanent;
    if (det > bound) {
        return 1;
    }
    if (-det > bound) {
        return -1;
    }
    const expansion ex[3] = {from_difference(ax, dx), from_difference(bx, dx), from_difference(cx, dx)};
    const expansion ey[3] = {from_difference(ay, dy), from_difference(by, dy), from_difference(cy, dy)};
    expansion sum;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const int k = (i + 2) % 3;
        const expansion lift = add(multiply(ex[i], ex[i]), multiply(ey[i], ey[i]));
        const expansion cross = add(multiply(ex[j], ey[k]), negate(multiply(ex[k], ey[j])));
        sum = add(sum, multiply(lift, cross));
    }
    return sign(sum);
}

} // namespace Vexlo::cg

#include "numerics/geometry/robust_predicates.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Vexlo::cg {
namespace {

// A signed integer of any size: magnitude in 32-bit limbs, least significant first, without
// leading zero limbs (zero has none and is never negative).
struct big_integer {
    bool negative = false;
    std::vector<uint32_t> limbs;
};

int compare_magnitude(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    for (size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

void trim(std::vector<uint32_t>& a)
{
    while (!a.empty() && a.back() == 0) {
        a.pop_back();
    }
}

std::vector<uint32_t> add_magnitude(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    std::vector<uint32_t> out(std::max(a.size(), b.size()) + 1, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const uint64_t sum = carry + (i < a.size() ? a[i] : 0u) + (i < b.size() ? b[i] : 0u);
        out[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
    trim(out);
    return out;
}

// a - b for |a| >= |b|.
std::vector<uint32_t> subtract_magnitude(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    std::vector<uint32_t> out(a.size(), 0);
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int64_t d = static_cast<int64_t>(a[i]) - (i < b.size() ? b[i] : 0u) - borrow;
        borrow = d < 0 ? 1 : 0;
        d += borrow << 32;
        out[i] = static_cast<uint32_t>(d);
    }
    trim(out);
    return out;
}

big_integer operator+(const big_integer& a, const big_integer& b)
{
    big_integer out;
    if (a.negative == b.negative) {
        out.limbs = add_magnitude(a.limbs, b.limbs);
        out.negative = a.negative && !out.limbs.empty();
        return out;
    }
    const int c = compare_magnitude(a.limbs, b.limbs);
    if (c == 0) {
        return out;
    }
    out.limbs = c > 0 ? subtract_magnitude(a.limbs, b.limbs) : subtract_magnitude(b.limbs, a.limbs);
    out.negative = c > 0 ? a.negative : b.negative;
    return out;
}

big_integer operator-(big_integer a)
{
    a.negative = !a.negative && !a.limbs.empty();
    return a;
}

big_integer operator-(const big_integer& a, const big_integer& b) { return a + -b; }

big_integer operator*(const big_integer& a, const big_integer& b)
{
    big_integer out;
    if (a.limbs.empty() || b.limbs.empty()) {
        return out;
    }
    out.limbs.assign(a.limbs.size() + b.limbs.size(), 0);
    for (size_t i = 0; i < a.limbs.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.limbs.size(); ++j) {
            const uint64_t t = static_cast<uint64_t>(a.limbs[i]) * b.limbs[j] + out.limbs[i + j] + carry;
            out.limbs[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        out.limbs[i + b.limbs.size()] = static_cast<uint32_t>(carry);
    }
    trim(out.limbs);
    out.negative = a.negative != b.negative;
    return out;
}

int sign(const big_integer& a) { return a.limbs.empty() ? 0 : (a.negative ? -1 : 1); }

// Finite doubles as integers in one common unit: every finite double is an integer multiple of
// 2^-1074, so v = m * 2^e with a 53-bit integer m, and with the least e of the inputs as the
// unit each input is m shifted left by its own e minus that least one. Signs of polynomials in
// the inputs are then signs of the same polynomials in these integers, exactly.
class integer_inputs {
public:
    explicit integer_inputs(std::initializer_list<double> values)
    {
        for (const double v : values) {
            int e = 0;
            const double f = std::frexp(v, &e); // v = f * 2^e, 0.5 <= |f| < 1
            mantissas_.push_back(static_cast<int64_t>(std::ldexp(f, 53)));
            exponents_.push_back(e - 53);
            if (v != 0.0) {
                least_ = std::min(least_, e - 53);
            }
        }
    }

    big_integer operator[](size_t i) const
    {
        big_integer out;
        const int64_t m = mantissas_[i];
        if (m == 0) {
            return out;
        }
        out.negative = m < 0;
        const uint64_t magnitude = m < 0 ? static_cast<uint64_t>(-m) : static_cast<uint64_t>(m);
        const int shift = exponents_[i] - least_;
        out.limbs.assign(static_cast<size_t>(shift / 32) + 3, 0);
        const int bits = shift % 32;
        const unsigned __int128 wide = static_cast<unsigned __int128>(magnitude) << bits;
        const size_t at = static_cast<size_t>(shift / 32);
        out.limbs[at] = static_cast<uint32_t>(wide);
        out.limbs[at + 1] = static_cast<uint32_t>(wide >> 32);
        out.limbs[at + 2] = static_cast<uint32_t>(wide >> 64);
        trim(out.limbs);
        return out;
    }

private:
    std::vector<int64_t> mantissas_;
    std::vector<int> exponents_;
    int least_ = 0;
};

// The inputs multiplied by one power of two that brings the largest magnitude into [1, 2): the
// signs do not change, and the floating-point filter below then neither overflows nor loses
// its relative error bound to underflow, whatever the inputs' own magnitude. A tiny input that
// a downward scaling rounds is off by at most 2^-1074 in the scaled unit, which the filter's
// floor below covers.
template <size_t N>
bool scale_to_unit(double (&v)[N])
{
    double largest = 0.0;
    for (const double x : v) {
        largest = std::max(largest, std::fabs(x));
    }
    if (largest == 0.0) {
        return false;
    }
    const int shift = -std::ilogb(largest);
    for (double& x : v) {
        x = std::ldexp(x, shift);
    }
    return true;
}

// Relative error bounds of the plain determinants (Shewchuk's bounds, doubled for margin).
constexpr double half_ulp = DBL_EPSILON / 2.0;
constexpr double orientation_bound = 2.0 * (3.0 + 16.0 * half_ulp) * half_ulp;
constexpr double in_circle_bound = 2.0 * (10.0 + 96.0 * half_ulp) * half_ulp;
// Below this sum of magnitudes (in the scaled unit, inputs below 2) the absolute errors of
// underflow and of the scaling could reach the margin of the bounds: the exact path decides.
constexpr double filter_floor = 0x1p-900;

} // namespace

int orientation_sign(double ax, double ay, double bx, double by, double cx, double cy)
{
    double v[6] = {ax, ay, bx, by, cx, cy};
    if (!scale_to_unit(v)) {
        return 0;
    }
    const double left = (v[2] - v[0]) * (v[5] - v[1]);
    const double right = (v[3] - v[1]) * (v[4] - v[0]);
    const double det = left - right;
    const double permanent = std::fabs(left) + std::fabs(right);
    const double bound = orientation_bound * permanent;
    if (permanent >= filter_floor) {
        if (det > bound) {
            return 1;
        }
        if (-det > bound) {
            return -1;
        }
    }
    const integer_inputs n{ax, ay, bx, by, cx, cy};
    return sign((n[2] - n[0]) * (n[5] - n[1]) - (n[3] - n[1]) * (n[4] - n[0]));
}

int in_circle_sign(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy)
{
    double v[8] = {ax, ay, bx, by, cx, cy, dx, dy};
    if (!scale_to_unit(v)) {
        return 0;
    }
    const double adx = v[0] - v[6];
    const double ady = v[1] - v[7];
    const double bdx = v[2] - v[6];
    const double bdy = v[3] - v[7];
    const double cdx = v[4] - v[6];
    const double cdy = v[5] - v[7];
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
    if (permanent >= filter_floor) {
        if (det > bound) {
            return 1;
        }
        if (-det > bound) {
            return -1;
        }
    }
    const integer_inputs n{ax, ay, bx, by, cx, cy, dx, dy};
    big_integer ex[3];
    big_integer ey[3];
    for (size_t i = 0; i < 3; ++i) {
        ex[i] = n[2 * i] - n[6];
        ey[i] = n[2 * i + 1] - n[7];
    }
    big_integer sum;
    for (size_t i = 0; i < 3; ++i) {
        const size_t j = (i + 1) % 3;
        const size_t k = (i + 2) % 3;
        const big_integer lift = ex[i] * ex[i] + ey[i] * ey[i];
        sum = sum + lift * (ex[j] * ey[k] - ex[k] * ey[j]);
    }
    return sign(sum);
}

} // namespace Vexlo::cg

// Orientation and in-circle signs on nearly degenerate inputs (points within an ulp of a line or
// a circle, far from the origin) against exact rational arithmetic: the table is written by
// tests/data/gen_oracles.py with Python's fractions module.
#include "numerics/geometry/robust_predicates.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace Vexlo::cg;

TEST(RobustPredicates, SignsMatchExactRationalArithmetic)
{
    std::ifstream file(std::string(VEXLO_TEST_DATA_DIR) + "/predicate_signs.txt");
    ASSERT_TRUE(file) << "oracle table missing";
    std::string line;
    int cases = 0;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        double v[8] = {};
        int expected = 0;
        const int count = kind == "O" ? 6 : 8;
        for (int i = 0; i < count; ++i) {
            in >> v[i];
        }
        in >> expected;
        ASSERT_TRUE(in) << line;
        const int got = kind == "O" ? orientation_sign(v[0], v[1], v[2], v[3], v[4], v[5])
                                    : in_circle_sign(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        EXPECT_EQ(got, expected) << line;
        ++cases;
    }
    EXPECT_EQ(cases, 600);
}

TEST(RobustPredicates, ExactZerosAndSymmetry)
{
    // Exactly collinear and exactly cocircular points far from the origin give 0; moving the
    // last point by one ulp decides the sign.
    const double big = 1e15;
    EXPECT_EQ(orientation_sign(big, big, big + 1, big + 1, big + 3, big + 3), 0);
    EXPECT_EQ(orientation_sign(0.5, 0.5, 12.0, 12.0, 24.0, std::nextafter(24.0, 30.0)), 1);
    EXPECT_EQ(orientation_sign(0.5, 0.5, 12.0, 12.0, 24.0, std::nextafter(24.0, 0.0)), -1);
    const double cx = 1e9;
    const double cy = -3e8;
    // Circle of radius 5 through Pythagorean points, counter-clockwise.
    EXPECT_EQ(in_circle_sign(cx + 5, cy, cx, cy + 5, cx - 5, cy, cx + 3, cy - 4), 0);
    EXPECT_EQ(in_circle_sign(cx + 5, cy, cx, cy + 5, cx - 5, cy, cx + 3, std::nextafter(cy - 4, cy)), 1);
    EXPECT_EQ(in_circle_sign(cx + 5, cy, cx, cy + 5, cx - 5, cy, cx + 3, std::nextafter(cy - 4, -1e9)), -1);
    // Clockwise order flips the sign.
    EXPECT_EQ(in_circle_sign(cx - 5, cy, cx, cy + 5, cx + 5, cy, cx, cy), -1);
}

namespace robust_predicates_test {

// Exact signs by Python's fractions module; inputs travel as hexadecimal doubles, so nothing is
// rounded on the way. Lines "O ax ay bx by cx cy" or "I ax ay bx by cx cy dx dy".
const char* const exact_sign_script = R"PY(
import sys
from fractions import Fraction as F
def sign(v):
    return (v > 0) - (v < 0)
for line in sys.stdin:
    t = line.split()
    if not t:
        continue
    v = [F(float.fromhex(s)) for s in t[1:]]
    if t[0] == 'O':
        ax, ay, bx, by, cx, cy = v
        print(sign((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)))
    else:
        ax, ay, bx, by, cx, cy, dx, dy = v
        m = [(px - dx, py - dy) for px, py in ((ax, ay), (bx, by), (cx, cy))]
        (a, b), (c, d), (e, f) = m
        print(sign((a * a + b * b) * (c * f - e * d) + (c * c + d * d) * (e * b - a * f)
                   + (e * e + f * f) * (a * d - c * b)))
)PY";

struct sign_case {
    bool orientation;
    std::vector<double> v;
};

std::string to_line(const sign_case& c)
{
    std::string line = c.orientation ? "O" : "I";
    char buffer[40];
    for (const double x : c.v) {
        std::snprintf(buffer, sizeof buffer, " %a", x);
        line += buffer;
    }
    return line;
}

int our_sign(const sign_case& c)
{
    const std::vector<double>& v = c.v;
    return c.orientation ? orientation_sign(v[0], v[1], v[2], v[3], v[4], v[5])
                         : in_circle_sign(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

} // namespace robust_predicates_test

// Nearly collinear and nearly cocircular points at every magnitude a double has: scaled by
// powers of two from the subnormal range to near the largest double, and with magnitudes mixed
// within one case (a subnormal coordinate beside ordinary ones). The signs must equal those of
// exact rational arithmetic.
TEST(RobustPredicates, SignsAtAllMagnitudesMatchExactRationalArithmetic)
{
    using namespace robust_predicates_test;
    VEXLO_REQUIRE_PYTHON();
    std::vector<sign_case> cases = {
        // Near-collinear points below 1e-154, where products of differences underflow.
        {true, {0x1p-600, 0x1p-600, 0x1.8p-599, 0x1.8p-599, std::nextafter(0x1p-598, 1.0), 0x1p-598}},
        {true, {0.0, 0.0, 0x1p-1074, 0x1p-1074, 0x1p-1073, 0x1p-1073}},
        {true, {0.0, 0.0, 0x1p-1074, 0x1p-1074, 0x1p-1073, 0x1p-1072}},
        {true, {1.0, 1.0, 3.0, 3.0, 0x1p-1074, 0.0}},
        {true, {1e300, 1e300, -1e300, -1e300, 0x1p-1074, 0.0}},
        // Unit circle through (1, 0), (0, 1), (-1, 0) scaled down; d on it, or a unit in the
        // last place off it, or at a subnormal offset from the centre.
        {false, {0x1p-300, 0.0, 0.0, 0x1p-300, -0x1p-300, 0.0, 0.0, -0x1p-300}},
        {false, {0x1p-300, 0.0, 0.0, 0x1p-300, -0x1p-300, 0.0, 0.0, std::nextafter(-0x1p-300, 0.0)}},
        {false, {0x1p-1000, 0.0, 0.0, 0x1p-1000, -0x1p-1000, 0.0, 0.0, std::nextafter(-0x1p-1000, -1.0)}},
        {false, {1.0, 0.0, 0.0, 1.0, -1.0, 0.0, 0x1p-1074, -1.0}},
        {false, {1e300, 0.0, 0.0, 1e300, -1e300, 0.0, 0.0, std::nextafter(-1e300, 0.0)}},
    };
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> nudge(-2, 2);
    const int magnitudes[] = {-1070, -1040, -1000, -700, -520, -300, -160, -80, 0, 80, 300, 500, 700, 1000};
    for (const int m : magnitudes) {
        for (int trial = 0; trial < 16; ++trial) {
            // c on the line through a and b as far as rounding allows, moved by a few ulps.
            double a[2] = {unit(rng), unit(rng)};
            double b[2] = {unit(rng), unit(rng)};
            const double t = 3.0 * unit(rng);
            double c[2] = {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])};
            for (double& x : c) {
                for (int k = nudge(rng); k != 0; k += k > 0 ? -1 : 1) {
                    x = std::nextafter(x, k > 0 ? 2.0 : -2.0);
                }
            }
            cases.push_back({true, {std::ldexp(a[0], m), std::ldexp(a[1], m), std::ldexp(b[0], m), std::ldexp(b[1], m),
                                    std::ldexp(c[0], m), std::ldexp(c[1], m)}});
            // Four points on a circle as far as rounding allows.
            const double cx = unit(rng);
            const double cy = unit(rng);
            const double r = 0.5 + 0.4 * unit(rng);
            std::vector<double> p;
            for (int k = 0; k < 4; ++k) {
                const double w = 1.5 * k + 0.3 * unit(rng);
                p.push_back(std::ldexp(cx + r * std::cos(w), m));
                p.push_back(std::ldexp(cy + r * std::sin(w), m));
            }
            cases.push_back({false, p});
            // The same shapes with one coordinate replaced by a subnormal.
            cases.push_back({true, {std::ldexp(a[0], m), std::ldexp(a[1], m), std::ldexp(b[0], m), 0x1p-1070,
                                    std::ldexp(c[0], m), std::ldexp(c[1], m)}});
            p[7] = 0x1p-1065;
            cases.push_back({false, p});
        }
    }
    std::vector<std::string> input;
    for (const sign_case& c : cases) {
        input.push_back(to_line(c));
    }
    const std::vector<std::string> expected = vexlo_test::run_python(exact_sign_script, input);
    ASSERT_GE(expected.size(), cases.size());
    int zeros = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(our_sign(cases[i]), std::stoi(expected[i])) << to_line(cases[i]);
        zeros += expected[i] == "0";
    }
    // The table holds degenerate cases, and mostly ones that are not.
    EXPECT_GT(zeros, 2);
    EXPECT_LT(zeros, static_cast<int>(cases.size()) / 2);
}

#include "numerics/lever_arm_heave.h"

#include <cmath>

#include "foundation/base/numeric_basics.h"

using namespace NumericConstants;

double InducedHeave(const LeverArm& arm, double roll, double pitch, int32_t order)
{
    const double r = roll * kRadPerDeg;
    const double p = pitch * kRadPerDeg;
    if (order <= 0) {
        return ((arm.z * std::cos(p) - arm.x * std::sin(p)) * std::cos(r) + arm.y * std::sin(r)) -
               arm.z;
    }
    if (order == 1) {
        return ((arm.y * std::sin(r) + arm.z * std::cos(r)) * std::cos(p) - arm.x * std::sin(p)) -
               arm.z;
    }
    return 0.0;
}

double InducedHeaveChange(const LeverArm& arm, double roll1, double pitch1, double roll2,
                          double pitch2, int32_t order)
{
    return InducedHeave(arm, roll1, pitch1, order) - InducedHeave(arm, roll2, pitch2, order);
}

double HeaveCorrectedValue(const LeverArm& arm, double roll1, double pitch1, double value,
                           double roll2, double pitch2, double offset, int32_t order)
{
    return value - InducedHeaveChange(arm, roll1, pitch1, roll2, pitch2, order) - offset;
}

double HeaveChangePlus(const LeverArm& arm, double roll1, double pitch1, double value,
                       double roll2, double pitch2, double /*unused*/, int32_t order)
{
    return InducedHeaveChange(arm, roll1, pitch1, roll2, pitch2, order) + value;
}

double RemoveLeverArmHeave(const LeverArm& arm, double value, bool positive, double roll,
                           double pitch, int32_t order)
{
    const double s = positive ? 1.0 : -1.0;
    if (roll == 0.0 && pitch == 0.0) {
        return value - s * arm.z;
    }
    return value - s * InducedHeave(arm, roll, pitch, order) - s * arm.z;
}

double AddLeverArmHeave(const LeverArm& arm, double value, bool positive, double roll,
                        double pitch, int32_t order)
{
    const double s = positive ? 1.0 : -1.0;
    if (roll == 0.0 && pitch == 0.0) {
        return value + s * arm.z;
    }
    return value + s * InducedHeave(arm, roll, pitch, order) + s * arm.z;
}

double TiltHeightChange(double a, double angle1, double angle2)
{
    if (angle1 == 0.0 && angle2 == 0.0) {
        return 0.0;
    }
    return a * std::cos(angle2 * kRadPerDeg) * std::cos(angle1 * kRadPerDeg) - a;
}

double TiltHeightChangeDifference(double a, double angle1, double angle2, double angle3,
                                  double angle4)
{
    return TiltHeightChange(a, angle1, angle2) - TiltHeightChange(a, angle3, angle4);
}

double VerticalFromTilted(double a, bool positive, double angle1, double angle2)
{
    const double v = positive ? a : -a;
    if (angle1 == 0.0 && angle2 == 0.0) {
        return v;
    }
    return v / std::cos(angle2 * kRadPerDeg) / std::cos(angle1 * kRadPerDeg);
}

double TiltedFromVertical(double a, bool positive, double angle1, double angle2)
{
    const double v = positive ? a : -a;
    if (angle1 == 0.0 && angle2 == 0.0) {
        return v;
    }
    return v * std::cos(angle2 * kRadPerDeg) * std::cos(angle1 * kRadPerDeg);
}

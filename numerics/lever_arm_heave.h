// Vertical displacement of a point at a lever arm from the motion sensor caused by roll and
// pitch, and its combination with measured heave. Lever arm (x, y, z) in the vessel frame; roll
// mixes y and z, pitch mixes x and z; angles in degrees. order 0 (or negative) and 1 select the
// sequence of the two rotations; any other order gives 0 displacement.
#pragma once

#include <cstdint>

struct LeverArm {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

double InducedHeave(const LeverArm& arm, double roll, double pitch, int32_t order);
double InducedHeaveChange(const LeverArm& arm, double roll1, double pitch1, double roll2,
                          double pitch2, int32_t order);
double HeaveCorrectedValue(const LeverArm& arm, double roll1, double pitch1, double value,
                           double roll2, double pitch2, double offset, int32_t order);
double HeaveChangePlus(const LeverArm& arm, double roll1, double pitch1, double value,
                       double roll2, double pitch2, double unused, int32_t order);
double RemoveLeverArmHeave(const LeverArm& arm, double value, bool positive, double roll,
                           double pitch, int32_t order);
double AddLeverArmHeave(const LeverArm& arm, double value, bool positive, double roll,
                        double pitch, int32_t order);
double TiltHeightChange(double a, double angle1, double angle2);
double TiltHeightChangeDifference(double a, double angle1, double angle2, double angle3,
                                  double angle4);
double VerticalFromTilted(double a, bool positive, double angle1, double angle2);
double TiltedFromVertical(double a, bool positive, double angle1, double angle2);

// Arcs over a chord with a signed radius (positive turns clockwise from the first point to the
// second, 0 is the straight segment) and points that move in the plane. Plane conventions as in
// plane_geometry.h; speeds in length units per second, times in seconds, rates of turn in
// degrees per second (positive clockwise).
#pragma once

#include <cstdint>

// Arcs over a chord.
double ChordToArcLength(double x0, double y0, double x1, double y1, double r);
// Takes differences instead of end points; dz is the height difference, and 0 leaves the plane
// length.
double ChordToArcLengthDelta(double dx, double dy, double dz, double r);
double ArcLength3D(double x0, double y0, double z0, double x1, double y1, double z1, double r);
// A result of 0 can mean a straight segment or a chord longer than the diameter, so it does not
// prove r is 0.
double ArcSagitta(double x0, double y0, double x1, double y1, double r);
double ArcSagittaDelta(double dx, double dy, double r);
// Returns the direction of the chord in radians; the point itself comes out in outX and outY.
double ArcMidPoint(double x0, double y0, double x1, double y1, double r, double& outX,
                   double& outY);
void ArcCentreFromChord(double x0, double y0, double x1, double y1, double r, double& outX,
                        double& outY, bool byAngle);
// Bearings are in degrees and end may exceed 360 so that it is not below start. True means the two
// ends were exchanged.
bool ArcSweepFromCentre(double x0, double y0, double x1, double y1, double cx, double cy,
                        double& start, double& end);
// The result is in degrees and never below 0.1, even for a shorter sweep.
double ArcStepAngle(double startAngle, double endAngle, double radius, int32_t minimumSteps,
                    double maximumPieceLength);
// Returns the direction of travel in radians, from 0 up to but not including a full turn.
double PointAtChainage(double chainage, double x1, double y1, double ch1, double x2, double y2,
                       double ch2, double r, double& outX, double& outY);
// The return value repeats along; direction is in degrees, unlike that of PointAtChainage.
double StationOffsetOnArc(double x0, double y0, double x1, double y1, double r, double px,
                          double py, double& along, double& remaining, double& offset,
                          double& length, double& direction);
// Check the return value before using the point: after false, outX and outY may still hold a
// position.
bool IntersectRadialLineWithArc(double radius, double startBearing, double endBearing, double cx,
                                double cy, double x1, double y1, double x2, double y2,
                                double& outX, double& outY, int32_t& quadrant);

// Motion of a point.
bool AdvanceByBearing(double& x, double& y, double speed, double bearing, double time);
// Scales are length units per coordinate unit: a move of 100 at scale 2 changes the coordinate by
// 50.
bool AdvanceByBearingScaled(double& x, double& y, double speed, double bearing, double scaleX,
                            double scaleY, double time);
// False means the position was left as it was; a negative time runs the motion backwards.
bool AdvanceWithTurn(double& x, double& y, double speed, double heading, double rateOfTurn,
                     double time);
bool AdvanceWithTurnScaled(double& x, double& y, double speed, double heading, double rateOfTurn,
                           double scaleX, double scaleY, double time);
void AdvanceAlongArc(double x, double y, double length, double heading0, double heading1,
                     double& outX, double& outY);
// The starting point is on the reference line; only the result is offset.
void AdvanceAlongArcWithOffset(double x, double y, double offset, double length, double heading0,
                               double heading1, double& outX, double& outY);
void AdvanceAlongArcBetweenOffsets(double x, double y, double offset0, double chainage0,
                                   double offset1, double chainage1, double heading0,
                                   double heading1, double& outX, double& outY);
// Returns the chord as well as storing it.
double ChordFromArc(double length, double heading0, double heading1, double& chord,
                    double& direction);
double SpeedFromDisplacement(double dx, double dy, double dt);
// Positive when the first speed has the larger component along axis: 10 at bearing 0 against 10 at
// 60, axis 0, gives 5.
double ProjectedSpeedDifference(double bearing1, double speed1, double bearing2, double speed2,
                                double axis);
// A negative t means the closest approach is already past; the output positions then lie behind
// the given ones.
double ClosestPointOfApproach(double x1, double y1, double speed1, double course1, double x2,
                              double y2, double speed2, double course2, double& t,
                              double& distance, double& outX1, double& outY1, double& outX2,
                              double& outY2);

// Vector differences of speeds and bearings.
void VectorDifference(double x, double y, double m1, double b1, double b2, double rotation,
                      double m2, double& magnitude, double& bearing, bool relative);
void VectorMinusProjection(double x, double y, double m1, double b1, double axis, double rotation,
                           double m2, double b2, double& magnitude, double& bearing,
                           bool relative);
// With offset 0 the bearing is opposite to that of VectorDifference.
void VectorDifferenceRotated(double m1, double b1, double b2, double rotation, double m2,
                             double offset, double& magnitude, double& bearing, bool relative);

// 95 % confidence factors of normal errors of one to four dimensions, the horizontal error
// ellipse and the circular and spherical error measures. A packed covariance is the lower
// triangle row by row: xx, xy, yy (2-D) or xx, xy, yy, xz, yz, zz (3-D); the 2-D functions
// also accept a 3-D matrix. A null matrix gives 0.
#pragma once

#include <cstdint>

using PackedCovariance = const double*;

double ConfidenceFactor(int32_t dimension);
double InverseConfidenceFactor(int32_t dimension);
double ConfidenceScaleFactor(double sigma, int32_t dimension);
double RemoveConfidenceScale(double value, int32_t dimension);

double ErrorEllipseMajor(PackedCovariance cov);
double ErrorEllipseMajor95(PackedCovariance cov);
double VerticalSd(PackedCovariance cov);
double VerticalSd95(PackedCovariance cov);
double FirstAxisSd(PackedCovariance cov);
double FirstAxisSd95(PackedCovariance cov);
double SecondAxisSd(PackedCovariance cov);
double SecondAxisSd95(PackedCovariance cov);
// Selector 1 gives the x axis, 0 the y axis; anything else 0.
double AxisSd(PackedCovariance cov, int32_t selector);
double AxisSd95(PackedCovariance cov, int32_t selector);
// Selector 0 gives the x axis, 1 the y axis; anything else 0.
double AxisSdB(PackedCovariance cov, int32_t selector);
double AxisSdB95(PackedCovariance cov, int32_t selector);

double Drms(PackedCovariance cov);
double Cep(PackedCovariance cov);
double Mrse(PackedCovariance cov);
double Sep(PackedCovariance cov);
double Drms(double vx, double vy);
double Cep(double vx, double vy, double cxy);
double Mrse(double vx, double vy, double vz);
double Sep(double vx, double vy, double vz);

double SumOfSquares(int32_t n, ...);
double RootSumOfSquares(int32_t n, ...);

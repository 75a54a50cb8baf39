// The normalised Fresnel integrals C(x) = int_0^x cos(pi t^2 / 2) dt and
// S(x) = int_0^x sin(pi t^2 / 2) dt, accurate to about 2.5e-8 over 0 < |x| <= 8.
#pragma once

void FresnelIntegrals(double x, double& c, double& s);

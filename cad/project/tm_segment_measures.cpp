// Measures of one segment and the kp scale helpers; no project needed.
#include "cad/project/tm_project_file.h"

#include <cmath>

double KpScaleRatio(double a, double b)
{
    if (a == 0.0 || b == 0.0) {
        return 0.0;
    }
    if (std::fabs(std::fabs(a) - std::fabs(b)) > 5e-6) {
        return a / b;
    }
    return (a < 0.0) != (b < 0.0) ? -1.0 : 1.0;
}

bool IsKpScaled(double x)
{
    return x != 0.0 && std::fabs(std::fabs(x) - 1.0) > 1e-6;
}

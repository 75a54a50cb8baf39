/*
 * Does the arithmetic between a world window and its pixel rectangle on a plain struct that the
 * caller owns. Fitting, zooming, panning, centring and setting corners change the window bounds
 * alone, fitting also aspect and valid. The pixel size is only read here, so the caller has to set
 * it before the conversions give anything but zeros.
 */
#include "cad/display/view_port.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Vexlo::cad::display {

namespace {

int clamped_int(double value)
{
    // Converting a double outside the range of int is undefined, so the limits are tested first.
    // The negated comparison also catches NaN, which compares false with everything.
    if (!(value > double(INT_MIN))) {
        return std::isnan(value) ? 0 : INT_MIN;
    }
    if (value >= double(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(value); // truncation toward zero
}

} // namespace

void FitView(TMViewPort& v, double xmin, double ymin, double xmax, double ymax, double aspect, int32_t valid)
{
    v.aspect = aspect;
    v.valid = valid;
    const double cx = (xmin + xmax) / 2, cy = (ymin + ymax) / 2;
    const double half = std::max(xmax - xmin, ymax - ymin) / 2;
    v.xmin = cx - half;
    v.xmax = cx + half;
    v.ymin = cy - half;
    v.ymax = cy + half;
}

void ZoomView(TMViewPort& v, double factor)
{
    double w = v.xmax - v.xmin, h = v.ymax - v.ymin;
    // A side of 0 would stay 0 under any factor. The minimum applies before scaling, so the result
    // can be smaller: a side of 2 zoomed by 0.5 becomes 2.5.
    if (std::fabs(w) < 5) {
        w = 5;
    }
    if (std::fabs(h) < 5) {
        h = 5;
    }
    const double cx = (v.xmin + v.xmax) / 2, cy = (v.ymin + v.ymax) / 2;
    w *= factor;
    h *= factor;
    v.xmin = cx - w / 2;
    v.xmax = cx + w / 2;
    v.ymin = cy - h / 2;
    v.ymax = cy + h / 2;
}

void PanView(TMViewPort& v, int direction, double fraction)
{
    const double dx = fraction * (v.xmax - v.xmin), dy = fraction * (v.ymax - v.ymin);
    switch (direction) {
    case 0: v.ymin += dy; v.ymax += dy; break;
    case 1: v.ymin -= dy; v.ymax -= dy; break;
    case 2: v.xmin -= dx; v.xmax -= dx; break;
    case 3: v.xmin += dx; v.xmax += dx; break;
    default: break;
    }
}

void CentreView(TMViewPort& v, double x, double y)
{
    const double hw = (v.xmax - v.xmin) / 2, hh = (v.ymax - v.ymin) / 2;
    v.xmin = x - hw;
    v.xmax = x + hw;
    v.ymin = y - hh;
    v.ymax = y + hh;
}

void SetViewWindow(TMViewPort& v, double x1, double y1, double x2, double y2)
{
    v.xmin = std::min(x1, x2);
    v.xmax = std::max(x1, x2);
    v.ymin = std::min(y1, y2);
    v.ymax = std::max(y1, y2);
}

bool IsViewUndrawn(const TMViewPort& v) { return v.width == 0 || v.height == 0; }

double ViewWidthToHeight(const TMViewPort& v)
{
    const double h = v.ymax - v.ymin;
    return h == 0.0 ? 0.0 : (v.xmax - v.xmin) / h;
}

void PixelToWorld(const TMViewPort& v, int px, int py, double* x, double* y)
{
    double wx = 0.0, wy = 0.0;
    if (!IsViewUndrawn(v)) {
        wx = v.xmin + (v.xmax - v.xmin) * px / v.width;
        // World y grows upwards and pixel rows downwards, so row 0 is at ymax.
        wy = v.ymax - py * (v.ymax - v.ymin) / v.height;
    }
    if (x != nullptr) {
        *x = wx;
    }
    if (y != nullptr) {
        *y = wy;
    }
}

void WorldToPixel(const TMViewPort& v, double x, double y, int pixel[2])
{
    pixel[0] = 0;
    pixel[1] = 0;
    if (IsViewUndrawn(v) || v.xmax == v.xmin || v.ymax == v.ymin) {
        return;
    }
    // Truncation toward zero puts a point less than one pixel left of the window, say at -0.5,
    // into column 0 as well.
    pixel[0] = clamped_int((x - v.xmin) * v.width / (v.xmax - v.xmin));
    pixel[1] = clamped_int((v.ymax - y) * v.height / (v.ymax - v.ymin));
}

void AspectPixels(const TMViewPort& v, int32_t& width, int32_t& height)
{
    const double w = v.xmax - v.xmin, h = v.ymax - v.ymin;
    if (w == 0.0 || h == 0.0 || v.aspect == 0.0) {
        return;
    }
    // Compares height / width with the window's h / w * aspect, without dividing. A window of 100
    // by 50 at aspect 1 in a target of 200 by 200 gives 20000 > 10000, so the height becomes
    // ceil(0.5 * 200) = 100 and the width stays.
    if (height * w > h * v.aspect * width) {
        height = static_cast<int32_t>(static_cast<uint16_t>(clamped_int(std::ceil(h / w * v.aspect * width))));
    } else {
        width = static_cast<int32_t>(static_cast<uint16_t>(clamped_int(std::ceil(w / h / v.aspect * height))));
    }
}

} // namespace Vexlo::cad::display

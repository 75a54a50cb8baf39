// The view on a CAD project: a world window (project units, y up) mapped to a pixel rectangle
// (y down), and the operations that move and scale it. Pure arithmetic: the project adapter asks
// the engine for the extents and keeps the view and its stack of saved views.
#pragma once

#include <cstdint>

namespace Vexlo::cad::display {

struct TMViewPort {
    double xmin = 0.0;
    double ymin = 0.0;
    double xmax = 0.0;
    double ymax = 0.0;
    double aspect = 1.0;  // from the engine's view extents
    int32_t width = 0;    // pixels; 0: never drawn
    int32_t height = 0;
    int32_t valid = 0;    // from the engine's view extents; nothing is drawn while 0
    int32_t reserved1 = 0; // both set to 0 whenever the view is drawn
    int32_t reserved2 = 0;
    int32_t further = 0;
};

// The window fitted to extents: the shorter side widened about the centre to the longer one.
void FitView(TMViewPort& v, double xmin, double ymin, double xmax, double ymax, double aspect, int32_t valid);
// Width and height (each taken as 5 when its magnitude is below 5) scaled by factor about the
// window's centre.
void ZoomView(TMViewPort& v, double factor);
// 0 up (y + fraction * height), 1 down, 2 left (x - fraction * width), 3 right; other directions
// leave the view.
void PanView(TMViewPort& v, int direction, double fraction);
void CentreView(TMViewPort& v, double x, double y);
// The window spanning two corners given in any order.
void SetViewWindow(TMViewPort& v, double x1, double y1, double x2, double y2);
bool IsViewUndrawn(const TMViewPort& v);
// (xmax - xmin) / (ymax - ymin); 0 when the height is 0.
double ViewWidthToHeight(const TMViewPort& v);
// Both 0 when the view was never drawn.
void PixelToWorld(const TMViewPort& v, int px, int py, double* x, double* y);
// Truncated pixels; both 0 when the view was never drawn or its window is empty. Positions too far
// outside to fit an int clamp to its range.
void WorldToPixel(const TMViewPort& v, double x, double y, int pixel[2]);
// The pixel size of a target rectangle with keep_aspect: one side shortened so that the window
// keeps its shape at the view's aspect, each kept to its low 16 bits.
void AspectPixels(const TMViewPort& v, int32_t& width, int32_t& height);

} // namespace Vexlo::cad::display

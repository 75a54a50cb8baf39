// The engine's drawing and display calls (engine_display.cpp): view extents, the mapping of the
// world window to pixels, plotting the records of a view through the caller's callbacks, the
// grid and display settings and the undo of commands.
//
// Grid and display settings and the undo steps are held by the engine for the process (they are
// not part of the project file); undo steps are whole copies of the project taken by
// TM_SetUndoCmd and dropped when another project is opened.
#pragma once

#include <cstdint>

using TmPenCallback = void (*)(int32_t pen);
using TmPointCallback = void (*)(int32_t x, int32_t y);

// Callbacks of TM_PlotWindow: set pen (a record's colour index), move to and line to (pixels),
// mark a point (pixels). Null callbacks are skipped. reserved is ignored.
int32_t P3RegisterCallbacksGraphic(TmPenCallback set_pen, TmPointCallback move_to, TmPointCallback line_to,
                                   TmPointCallback mark_point, void* reserved);

// The box of the view's live records on visible layers; valid 0 (and a zero box) when there is
// none. aspect is 1 (square pixels).
int32_t TM_GetViewExtents(int32_t view, double* xmin, double* ymin, double* xmax, double* ymax, double* aspect,
                          int32_t* valid);
// Pixel rectangle outside which point marks are not drawn.
int32_t TM_SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The pixel corners (x0, y0) and (x1, y1) onto which the world corners (wx0, wy0) and (wx1, wy1)
// map, linearly in each axis.
int32_t TM_SetViewport(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t TM_SetWorld(double wx0, double wy0, double wx1, double wy1);
// Draws the live records of the view on visible layers whose box meets the world window (x1, y1)
// to (x2, y2): points and texts as marks, PLINEs and SETs as lines (radius points left out, arcs
// as chords), each after set pen with its colour. kTmBadArgument when the world mapping is empty.
// The other values are kept.
int32_t TM_PlotWindow(double x1, double y1, double x2, double y2, int32_t a, int32_t view, int32_t b, int32_t c,
                      int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, int32_t i, int32_t j);

// Grid settings of a view: two spacings, two origins, on flag, two further values (kept).
int32_t TM_GetGridSettings(int32_t view, double* a, double* b, double* e, double* f, int32_t* on, int32_t* c,
                           int32_t* d);
int32_t TM_SetGridSettings(int32_t view, double a, double b, double e, double f, int32_t on, int32_t c, int32_t d);

// Display settings: sixteen values; values[10] (the eleventh) is the point-mark mode 1..3
// (default 1); the others are kept.
struct TmDisplaySettings {
    int32_t values[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
};
int32_t TM_GetDisplaySettings(TmDisplaySettings* settings);
// kTmBadArgument for a point-mark mode outside 1..3.
int32_t TM_SetDisplaySettings(const TmDisplaySettings* settings);

// Undo: at most n steps kept (n >= 0; 0 switches undo off).
int32_t TM_UndoInit(int32_t n);
// Records the project as it is now as an undo step; command receives the number of steps.
int32_t TM_SetUndoCmd(int32_t mode, int32_t* command);
// The number of undo steps available.
int32_t TM_SelectUndoRecs(int32_t mode, int32_t* count);
// Restores the project of the last step and drops the step; kTmNotFound when there is none.
int32_t TM_UndoCommand(int32_t mode);

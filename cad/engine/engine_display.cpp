// Drawing, display settings and undo of the engine.
#include "cad/engine/engine_display.h"

#include "cad/engine/engine_model.h"
#include "cad/engine/tm_engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <string>

using namespace Vexlo::TmEngine;

namespace {

// Draws the current project's records through the caller's callbacks and keeps the grid, display
// and undo state beside them. The caller registers callbacks and sets the viewport and world
// corners; TM_PlotWindow then picks records with visible, turns each into positions with shape and
// scales them with to_pixel. TM_GetViewExtents uses the same two record helpers, so it measures
// what a plot would draw. The settings sit in one display_state behind display_mutex, while the
// records come from current(). Undo steps are kept there too, and the calls that use them run
// check_undo_owner first.
struct grid_settings {
    double a = 10.0, b = 10.0, e = 0.0, f = 0.0;
    int32_t on = 0, c = 0, d = 0;
};

// One instance serves the whole process, so a viewport, clip or callback set for one project stays
// in force for the next. Only the undo steps are tied to a project.
struct display_state {
    TmPenCallback set_pen = nullptr;
    TmPointCallback move_to = nullptr;
    TmPointCallback line_to = nullptr;
    TmPointCallback mark_point = nullptr;
    // Left, top, right, bottom, limits included. The defaults span the whole int32_t range that
    // to_pixel can return, so until TM_SetClip is called no mark is clipped.
    int32_t clip[4] = {INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    int32_t viewport[4] = {0, 0, 0, 0};
    // Starts with zero extent, which TM_PlotWindow refuses, so TM_SetWorld must come before the
    // first plot.
    double world[4] = {0, 0, 0, 0};
    std::map<int32_t, grid_settings> grids;
    TmDisplaySettings display;
    int32_t undo_depth = 10;
    // Oldest step at the front, newest at the back: trimming pops the front, undoing pops the
    // back. Each step is a whole Project, so memory grows with undo_depth times the project's
    // size.
    std::deque<Project> undo;
    const Project* undo_owner = nullptr; // the project the steps belong to
    std::string undo_path;
};

// The display state is the process's, shared by every context: its calls take turns.
std::recursive_mutex& display_mutex()
{
    // Recursive because TM_PlotWindow holds the lock while it runs the caller's callbacks; a
    // callback that calls back into this interface on the same thread would otherwise deadlock.
    static std::recursive_mutex m;
    return m;
}

// Returns a reference to shared data, so take display_mutex before calling this and hold it for as
// long as the reference is used.
display_state& state()
{
    static display_state s;
    return s;
}

bool visible(const Project& p, const Record& r, int32_t view)
{
    // The layer index is checked against both ends before it is used, so a record with layer -1 or
    // one past the last layer counts as invisible instead of reading outside p.layers.
    return !r.deleted && r.view == view && r.layer >= 0 && r.layer < static_cast<int32_t>(p.layers.size()) &&
           p.layers[static_cast<size_t>(r.layer)].values.visible != 0;
}

// The world positions a record draws: one for points and texts, the vertices of lines.
std::vector<std::array<double, 2>> shape(Project& p, const Record& r)
{
    // Stays empty when a record has nothing to draw, such as a point record whose number is no
    // longer found; callers must allow for that before reading the first position.
    std::vector<std::array<double, 2>> out;
    switch (r.type) {
    case kTmPoint:
        if (const PointEntry* e = p.point(r.point_number)) {
            out.push_back({e->x, e->y});
        }
        break;
    case kTmText:
        out.push_back({r.data().text_doubles[4], r.data().text_doubles[5]});
        break;
    case kTmPline:
        for (const auto& cp : r.data().cps) {
            out.push_back(cp);
        }
        break;
    case kTmSet:
        for (const int32_t n : r.data().set_points) {
            // Zero and negative entries are not point numbers to draw. They and missing points are
            // left out without breaking the line: 5, -7, 8 gives one segment from 5 to 8.
            if (n > 0) {
                if (const PointEntry* e = p.point(n)) {
                    out.push_back({e->x, e->y});
                }
            }
        }
        break;
    default:
        break;
    }
    return out;
}

// Rounds to the nearest pixel, halves away from zero (2.5 gives 3, -2.5 gives -3), and saturates
// at the int32_t limits, because converting an out-of-range double to an integer has no defined
// result.
int32_t to_pixel(double v)
{
    // Written as a negated comparison so that NaN, for which every ordering test is false, lands
    // here as well; it becomes 0, while values at or below INT_MIN become INT_MIN.
    if (!(v > double(INT_MIN))) {
        return std::isnan(v) ? 0 : INT_MIN;
    }
    return v >= double(INT_MAX) ? INT_MAX : static_cast<int32_t>(std::lround(v));
}

// Drops undo steps of another project (opened, closed or replaced since).
void check_undo_owner(display_state& s)
{
    // The path is compared as well as the address because a new project can occupy the same
    // Project object. undo_owner is only compared, never dereferenced, so it may outlive its
    // project. A change of path alone also drops the steps.
    const Project* p = current();
    if (p != s.undo_owner || (p != nullptr && p->path != s.undo_path)) {
        s.undo.clear();
        s.undo_owner = p;
        s.undo_path = p != nullptr ? p->path : std::string();
    }
}

} // namespace

int32_t P3RegisterCallbacksGraphic(TmPenCallback set_pen, TmPointCallback move_to, TmPointCallback line_to,
                                   TmPointCallback mark_point, void*)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    display_state& s = state();
    s.set_pen = set_pen;
    s.move_to = move_to;
    s.line_to = line_to;
    s.mark_point = mark_point;
    return kTmOk;
}

int32_t TM_GetViewExtents(int32_t view, double* xmin, double* ymin, double* xmax, double* ymax, double* aspect,
                          int32_t* valid)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (xmin == nullptr || ymin == nullptr || xmax == nullptr || ymax == nullptr || aspect == nullptr ||
        valid == nullptr) {
        return kTmBadArgument;
    }
    // The inverted infinite box makes the first position set all four sides. If no position is
    // added, box[0] stays above box[2], which is how the empty case is recognised below.
    double box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Record& r : p->records) {
        if (!visible(*p, r, view)) {
            continue;
        }
        for (const auto& q : shape(*p, r)) {
            box[0] = std::min(box[0], q[0]);
            box[1] = std::min(box[1], q[1]);
            box[2] = std::max(box[2], q[0]);
            box[3] = std::max(box[3], q[1]);
        }
    }
    const bool any = box[0] <= box[2];
    *xmin = any ? box[0] : 0.0;
    *ymin = any ? box[1] : 0.0;
    *xmax = any ? box[2] : 0.0;
    *ymax = any ? box[3] : 0.0;
    *aspect = 1.0;
    *valid = any ? 1 : 0;
    return kTmOk;
}

int32_t TM_SetClip(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    display_state& s = state();
    // The corners may come in any order: left 100 and right 20 are stored as 20 and 100.
    // TM_PlotWindow relies on the lower limit standing first.
    s.clip[0] = std::min(left, right);
    s.clip[1] = std::min(top, bottom);
    s.clip[2] = std::max(left, right);
    s.clip[3] = std::max(top, bottom);
    return kTmOk;
}

int32_t TM_SetViewport(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    display_state& s = state();
    // The order is kept as given, unlike the clip rectangle, because swapped corners are how an
    // axis is flipped.
    s.viewport[0] = x0;
    s.viewport[1] = y0;
    s.viewport[2] = x1;
    s.viewport[3] = y1;
    return kTmOk;
}

int32_t TM_SetWorld(double wx0, double wy0, double wx1, double wy1)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    // Checked before anything is stored, so a NaN or infinite corner leaves the previous world
    // window untouched.
    if (!std::isfinite(wx0) || !std::isfinite(wy0) || !std::isfinite(wx1) || !std::isfinite(wy1)) {
        return kTmBadArgument;
    }
    display_state& s = state();
    s.world[0] = wx0;
    s.world[1] = wy0;
    s.world[2] = wx1;
    s.world[3] = wy1;
    return kTmOk;
}

int32_t TM_PlotWindow(double x1, double y1, double x2, double y2, int32_t, int32_t view, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    const display_state& s = state();
    const double dwx = s.world[2] - s.world[0], dwy = s.world[3] - s.world[1];
    // Guards the divisions below. A negative extent is allowed and mirrors the axis.
    if (dwx == 0.0 || dwy == 0.0) {
        return kTmBadArgument;
    }
    // Pixels per world unit. World y 0 to 100 on viewport y 600 to 0 gives sy = -6, so y = 50 maps
    // to 600 + 50 * -6 = 300, with world y pointing up on a screen that counts down.
    const double sx = (s.viewport[2] - s.viewport[0]) / dwx, sy = (s.viewport[3] - s.viewport[1]) / dwy;
    auto px = [&](double x) { return to_pixel(s.viewport[0] + (x - s.world[0]) * sx); };
    auto py = [&](double y) { return to_pixel(s.viewport[1] + (y - s.world[1]) * sy); };
    const double wx0 = std::min(x1, x2), wx1 = std::max(x1, x2), wy0 = std::min(y1, y2), wy1 = std::max(y1, y2);
    for (const Record& r : p->records) {
        if (!visible(*p, r, view)) {
            continue;
        }
        const auto points = shape(*p, r);
        if (points.empty()) {
            continue;
        }
        double box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const auto& q : points) {
            box[0] = std::min(box[0], q[0]);
            box[1] = std::min(box[1], q[1]);
            box[2] = std::max(box[2], q[0]);
            box[3] = std::max(box[3], q[1]);
        }
        // Only boxes are compared, and touching edges count as meeting. A diagonal line can pass
        // this test without crossing the window, and a line that passes is sent whole, not cut at
        // the window.
        if (box[2] < wx0 || box[0] > wx1 || box[3] < wy0 || box[1] > wy1) {
            continue;
        }
        // The pen is set before the clip test below, so a mark outside the clip rectangle still
        // produces a pen call. Texts take their pen from text_ints[1], other records from their
        // colour.
        if (s.set_pen != nullptr) {
            s.set_pen(r.type == kTmText ? r.data().text_ints[1] : r.colour);
        }
        if (r.type == kTmPoint || r.type == kTmText) {
            const int32_t x = px(points[0][0]), y = py(points[0][1]);
            if (s.mark_point != nullptr && x >= s.clip[0] && x <= s.clip[2] && y >= s.clip[1] && y <= s.clip[3]) {
                s.mark_point(x, y);
            }
            continue;
        }
        if (s.move_to != nullptr) {
            s.move_to(px(points[0][0]), py(points[0][1]));
        }
        // Starts at 1 because move_to has taken the first vertex; a line with a single vertex
        // therefore yields a move and no line_to.
        for (size_t k = 1; k < points.size() && s.line_to != nullptr; ++k) {
            s.line_to(px(points[k][0]), py(points[k][1]));
        }
    }
    return kTmOk;
}

int32_t TM_GetGridSettings(int32_t view, double* a, double* b, double* e, double* f, int32_t* on, int32_t* c,
                           int32_t* d)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    if (current() == nullptr) {
        return kTmNoProject;
    }
    if (a == nullptr || b == nullptr || e == nullptr || f == nullptr || on == nullptr || c == nullptr || d == nullptr) {
        return kTmBadArgument;
    }
    // Indexing the map creates a default entry for a view not seen before, so such a view reports
    // spacings of 10, zero origins and the grid off.
    const grid_settings g = state().grids[view];
    *a = g.a;
    *b = g.b;
    *e = g.e;
    *f = g.f;
    *on = g.on;
    *c = g.c;
    *d = g.d;
    return kTmOk;
}

int32_t TM_SetGridSettings(int32_t view, double a, double b, double e, double f, int32_t on, int32_t c, int32_t d)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    if (current() == nullptr) {
        return kTmNoProject;
    }
    // The negated comparisons reject NaN along with zero and negative spacings. The origins need
    // only be finite, and on, c and d are stored unchecked.
    if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(e) || !std::isfinite(f)) {
        return kTmBadArgument;
    }
    state().grids[view] = {a, b, e, f, on, c, d};
    return kTmOk;
}

int32_t TM_GetDisplaySettings(TmDisplaySettings* settings)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    if (current() == nullptr) {
        return kTmNoProject;
    }
    if (settings == nullptr) {
        return kTmBadArgument;
    }
    *settings = state().display;
    return kTmOk;
}

int32_t TM_SetDisplaySettings(const TmDisplaySettings* settings)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    if (current() == nullptr) {
        return kTmNoProject;
    }
    // Only values[10] is checked; the other fifteen are stored as they come.
    if (settings == nullptr || settings->values[10] < 1 || settings->values[10] > 3) {
        return kTmBadArgument;
    }
    state().display = *settings;
    return kTmOk;
}

int32_t TM_UndoInit(int32_t n)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    if (n < 0) {
        return kTmBadArgument;
    }
    display_state& s = state();
    check_undo_owner(s);
    // The depth is kept for later projects too, and no project need be open to set it. Lowering it
    // from 10 to 3 with ten steps held drops the seven oldest.
    s.undo_depth = n;
    while (static_cast<int32_t>(s.undo.size()) > n) {
        s.undo.pop_front();
    }
    return kTmOk;
}

int32_t TM_SetUndoCmd(int32_t, int32_t* command)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    const Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    display_state& s = state();
    check_undo_owner(s);
    if (s.undo_depth > 0) {
        // The copy is taken before the caller's change, so this call belongs ahead of the edit it
        // should undo. At depth 0 nothing is copied.
        s.undo.push_back(*p);
        while (static_cast<int32_t>(s.undo.size()) > s.undo_depth) {
            s.undo.pop_front();
        }
    }
    // This is a count, not an identifier: once the depth of 10 is reached, each further call
    // reports 10 again.
    if (command != nullptr) {
        *command = static_cast<int32_t>(s.undo.size());
    }
    return kTmOk;
}

int32_t TM_SelectUndoRecs(int32_t, int32_t* count)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    if (current() == nullptr) {
        return kTmNoProject;
    }
    if (count == nullptr) {
        return kTmBadArgument;
    }
    display_state& s = state();
    check_undo_owner(s);
    *count = static_cast<int32_t>(s.undo.size());
    return kTmOk;
}

int32_t TM_UndoCommand(int32_t)
{
    const std::lock_guard<std::recursive_mutex> lock(display_mutex());
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    display_state& s = state();
    // Must precede the restore, or a step from another project could overwrite the current one.
    // After a change of project the steps are gone and the call returns kTmNotFound.
    check_undo_owner(s);
    if (s.undo.empty()) {
        return kTmNotFound;
    }
    *p = std::move(s.undo.back());
    s.undo.pop_back();
    // The restored copy brings back its own flag from when it was taken, so it is set again here.
    // The state being replaced is not saved, so an undo cannot itself be undone.
    p->dirty = true;
    return kTmOk;
}

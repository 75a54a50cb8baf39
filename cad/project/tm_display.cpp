// CTMProjectFile: the view, drawing into a device context through the engine's callbacks, grid
// and display settings, undo, and the program's files.
#include "cad/project/tm_project_file.h"

#include "cad/display/pen_colours.h"
#include "cad/display/view_port.h"
#include "cad/engine/engine_display.h"
#include "cad/engine/tm_engine.h"
#include "platform/mfc/ui.h"

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

namespace display = Vexlo::cad::display;

// The device context being drawn into (only while a drawing runs) and the pen the callbacks made.
CDC* g_drawing_dc = nullptr;
// Owns the pen last selected by set_pen_callback. It has to outlive that selection, because the
// device context refers to the pen without owning it.
std::unique_ptr<CPen> g_callback_pen;

// The new pen is selected before the old one is released, so the device context never holds a
// deleted pen. Width 0 gives a line one pixel wide at any scale.
void set_pen_callback(int32_t index)
{
    if (g_drawing_dc == nullptr) {
        return;
    }
    auto pen = std::make_unique<CPen>(PS_SOLID, 0, display::GetPenColour(index));
    g_drawing_dc->SelectObject(pen.get());
    g_callback_pen = std::move(pen); // the replaced pen is deleted
}

void move_to_callback(int32_t x, int32_t y)
{
    if (g_drawing_dc != nullptr) {
        g_drawing_dc->MoveTo(x, y);
    }
}

void line_to_callback(int32_t x, int32_t y)
{
    if (g_drawing_dc != nullptr) {
        g_drawing_dc->LineTo(x, y);
    }
}

// LineTo leaves out its end pixel, so a line to x + 1 marks the single pixel at x.
void dash_mark_callback(int32_t x, int32_t y)
{
    if (g_drawing_dc != nullptr) {
        g_drawing_dc->MoveTo(x, y);
        g_drawing_dc->LineTo(x + 1, y);
    }
}

// The ends lie at +2 because LineTo leaves out the last pixel: for x = 10 the horizontal stroke
// covers 9, 10 and 11, which centres the cross on the point.
void cross_mark_callback(int32_t x, int32_t y)
{
    if (g_drawing_dc != nullptr) {
        g_drawing_dc->MoveTo(x - 1, y);
        g_drawing_dc->LineTo(x + 2, y);
        g_drawing_dc->MoveTo(x, y - 1);
        g_drawing_dc->LineTo(x, y + 2);
    }
}

// The values are matched by position, so their order must follow the members of the display
// structure. value1, value2 and value3 land in reserved1, reserved2 and further, and from_display
// takes them back from there; a new member has to be added to both.
display::TMViewPort to_display(const TMViewPort& v)
{
    return {v.xmin, v.ymin, v.xmax, v.ymax, v.aspect, v.width, v.height, v.valid, v.value1, v.value2, v.value3};
}

void from_display(const display::TMViewPort& d, TMViewPort& v)
{
    v.xmin = d.xmin;
    v.ymin = d.ymin;
    v.xmax = d.xmax;
    v.ymax = d.ymax;
    v.aspect = d.aspect;
    v.width = d.width;
    v.height = d.height;
    v.valid = d.valid;
    v.value1 = d.reserved1;
    v.value2 = d.reserved2;
    v.value3 = d.further;
}

// The drawing's scope: the device context is current and a black pen selected; afterwards the
// pen selected before is back, the callbacks' pen deleted and no device context is current.
class drawing_scope {
public:
    // The callbacks carry no context argument, so they reach the device context through the global
    // set here. Only one scope may exist at a time, since the end of an inner one would clear the
    // global for the outer.
    explicit drawing_scope(CDC* dc) : dc_(dc), black_(PS_SOLID, 0, RGB(0, 0, 0))
    {
        g_drawing_dc = dc;
        previous_ = dc->SelectObject(&black_);
    }
    ~drawing_scope()
    {
        // The earlier pen goes back first: only then are the callbacks' pen and black_ out of use
        // and free to be destroyed.
        dc_->SelectObject(previous_);
        g_callback_pen.reset();
        g_drawing_dc = nullptr;
    }
    // A copy would restore the pen and clear the globals a second time.
    drawing_scope(const drawing_scope&) = delete;
    drawing_scope& operator=(const drawing_scope&) = delete;

private:
    CDC* dc_;
    CPen black_;
    CPen* previous_ = nullptr;
};

} // namespace

// The style of the point marks is fixed at registration: value 1, or settings that cannot be read,
// gives the dash, and any other value the cross. A change of the setting shows only after
// registering again, which SetPointMarkMode does.
int32_t CTMProjectFile::RegisterDrawCallbacks()
{
    const ContextScope context_scope(m_nContext);
    TmDisplaySettings settings;
    const bool read = TM_GetDisplaySettings(&settings) == kTmOk;
    const bool dash = !read || settings.values[10] == 1;
    return P3RegisterCallbacksGraphic(set_pen_callback, move_to_callback, line_to_callback,
                                      dash ? dash_mark_callback : cross_mark_callback, nullptr);
}

// A factor of 0 is a request to fit: the view is set to the extents of the project's view and then
// zoomed by 1.2. The work is done on a display copy that is written back at the end, as in the
// other view methods.
void CTMProjectFile::ZoomView(double factor)
{
    const ContextScope context_scope(m_nContext);
    display::TMViewPort v = to_display(m_ViewPort);
    if (factor == 0.0) {
        double xmin = 0, ymin = 0, xmax = 0, ymax = 0, aspect = 1.0;
        int32_t valid = 0;
        if (Keep(TM_GetViewExtents(m_nView, &xmin, &ymin, &xmax, &ymax, &aspect, &valid)) == 0) {
            display::FitView(v, xmin, ymin, xmax, ymax, aspect, valid);
        }
        factor = 1.2;
    }
    display::ZoomView(v, factor);
    from_display(v, m_ViewPort);
}

void CTMProjectFile::PanView(int32_t direction, double fraction)
{
    const ContextScope context_scope(m_nContext);
    display::TMViewPort v = to_display(m_ViewPort);
    display::PanView(v, direction, fraction);
    from_display(v, m_ViewPort);
}

void CTMProjectFile::CentreView(double x, double y)
{
    const ContextScope context_scope(m_nContext);
    display::TMViewPort v = to_display(m_ViewPort);
    display::CentreView(v, x, y);
    from_display(v, m_ViewPort);
}

void CTMProjectFile::SetViewWindow(double x1, double y1, double x2, double y2)
{
    const ContextScope context_scope(m_nContext);
    display::TMViewPort v = to_display(m_ViewPort);
    display::SetViewWindow(v, x1, y1, x2, y2);
    from_display(v, m_ViewPort);
}

// Saves the whole view port, pixel size included; PopView takes the views back in reverse order
// and leaves the current one alone when none is saved.
void CTMProjectFile::PushView() { m_arrViewPorts.push_back(m_ViewPort); }

BOOL CTMProjectFile::PopView()
{
    const ContextScope context_scope(m_nContext);
    if (m_arrViewPorts.empty()) {
        return FALSE;
    }
    m_ViewPort = m_arrViewPorts.back();
    m_arrViewPorts.pop_back();
    return TRUE;
}

BOOL CTMProjectFile::IsViewUndrawn() const { return display::IsViewUndrawn(to_display(m_ViewPort)); }

double CTMProjectFile::ViewWidthToHeight() const { return display::ViewWidthToHeight(to_display(m_ViewPort)); }

void CTMProjectFile::PixelToWorld(int32_t px, int32_t py, double* x, double* y) const
{
    const ContextScope context_scope(m_nContext);
    display::PixelToWorld(to_display(m_ViewPort), px, py, x, y);
}

void CTMProjectFile::WorldToPixel(double x, double y, int32_t pixel[2]) const
{
    const ContextScope context_scope(m_nContext);
    display::WorldToPixel(to_display(m_ViewPort), x, y, pixel);
}

// Draws the part of the view that falls in the rectangle, or in the device context's paint
// rectangle if none is given. A view not drawn before is fitted first, and one still not valid
// ends the call before the device context is touched.
BOOL CTMProjectFile::DrawProject(CDC* dc, const RECT* rect, BOOL keep_aspect)
{
    const ContextScope context_scope(m_nContext);
    if (dc == nullptr) {
        return FALSE;
    }
    if (IsViewUndrawn()) {
        ZoomView(0.0);
    }
    if (m_ViewPort.valid == 0) {
        return FALSE;
    }
    const RECT r = rect != nullptr ? *rect : dc->m_rcPaint;
    drawing_scope scope(dc);
    // The clip is one pixel wider on each side than the rectangle: 0 to 800 becomes -1 to 801.
    TM_SetClip(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    int32_t width = r.right - r.left, height = r.bottom - r.top;
    m_ViewPort.value1 = 0;
    m_ViewPort.value2 = 0;
    if (keep_aspect) {
        display::TMViewPort v = to_display(m_ViewPort);
        // AspectPixels may change width and height, so from here on they can differ from the
        // rectangle's size.
        display::AspectPixels(v, width, height);
    }
    m_ViewPort.width = width;
    m_ViewPort.height = height;
    // The conversions below divide by both values. Returning here still restores the pen through
    // the scope's destructor.
    if (width == 0 || height == 0) {
        return FALSE;
    }
    const TMViewPort& v = m_ViewPort;
    TM_SetViewport(0, 0, width, height);
    // ymax is passed before ymin because pixel rows grow downwards while world y grows upwards, so
    // row 0 shows ymax.
    TM_SetWorld(v.xmin, v.ymax, v.xmax, v.ymin);
    // With xmin 100, xmax 500 and a width of 800, column 200 gives 100 + 400 * 200 / 800 = 200.
    // The multiplication comes first and is in double, so no fraction is lost to integer division.
    auto world_x = [&](int32_t c) { return v.xmin + (v.xmax - v.xmin) * c / width; };
    auto world_y = [&](int32_t row) { return v.ymax - (v.ymax - v.ymin) * row / height; };
    // The window comes from the rectangle's edges, not from the view's limits, so it covers the
    // rectangle even where the aspect changed the size. If the width above became 400 for a
    // rectangle 800 wide, its right edge maps to 900, beyond xmax.
    Keep(TM_PlotWindow(world_x(r.left), world_y(r.bottom), world_x(r.right), world_y(r.top), 0, m_nView, 0, 0, -1,
                       4, 0, 0, 0, 1, 0));
    return m_nStatus == 0;
}

// Unlike DrawProject this neither fits the view nor tests that it is valid. The world is set from
// unit, 3 by 4 of them (1.5 by 2 for a unit of 0.5), and the plot window is a fixed range, not one
// derived from the rectangle.
BOOL CTMProjectFile::DrawProjectScaled(CDC* dc, const RECT* rect, BOOL keep_aspect, double unit)
{
    const ContextScope context_scope(m_nContext);
    if (dc == nullptr) {
        return FALSE;
    }
    const RECT r = rect != nullptr ? *rect : dc->m_rcPaint;
    drawing_scope scope(dc);
    TM_SetClip(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    int32_t width = r.right - r.left, height = r.bottom - r.top;
    if (keep_aspect) {
        display::TMViewPort v = to_display(m_ViewPort);
        display::AspectPixels(v, width, height);
    }
    m_ViewPort.width = width;
    m_ViewPort.height = height;
    const TMViewPort& v = m_ViewPort;
    TM_SetViewport(static_cast<int32_t>(-v.xmin), static_cast<int32_t>(v.ymin), static_cast<int32_t>(-v.xmax),
                   static_cast<int32_t>(v.ymax));
    if (Keep(TM_SetWorld(3 * unit, 4 * unit, 0, 0)) != 0) {
        return FALSE;
    }
    Keep(TM_PlotWindow(-99999, -99999, 99999, 99999, 0, m_nView, 0, 0, -1, 4, 0, 0, 0, 1, 0));
    return m_nStatus == 0;
}

// Any target may be null, and none is written if the settings cannot be read. Two of the engine's
// values, ge and gf, are not handed out.
BOOL CTMProjectFile::GetGridSettings(int32_t* on, double* a, double* b, int32_t* c, int32_t* d)
{
    const ContextScope context_scope(m_nContext);
    double ga = 0, gb = 0, ge = 0, gf = 0;
    int32_t flag = 0, gc = 0, gd = 0;
    if (Keep(TM_GetGridSettings(m_nView, &ga, &gb, &ge, &gf, &flag, &gc, &gd)) != 0) {
        return FALSE;
    }
    if (on != nullptr) *on = flag == 1;
    if (a != nullptr) *a = ga;
    if (b != nullptr) *b = gb;
    if (c != nullptr) *c = gc;
    if (d != nullptr) *d = gd;
    return TRUE;
}

int32_t CTMProjectFile::SetGridSettings(BOOL on, double a, double b, int32_t c, int32_t d)
{
    const ContextScope context_scope(m_nContext);
    double ga = 0, gb = 0, ge = 0, gf = 0;
    int32_t flag = 0, gc = 0, gd = 0;
    // The engine takes all settings at once, so the present ones are read first to carry ge and gf
    // over unchanged. If that read fails, nothing is set.
    if (Keep(TM_GetGridSettings(m_nView, &ga, &gb, &ge, &gf, &flag, &gc, &gd)) != 0) {
        return m_nStatus;
    }
    return Keep(TM_SetGridSettings(m_nView, a, b, ge, gf, on ? 1 : 0, c, d));
}

int32_t CTMProjectFile::GetPointMarkMode()
{
    const ContextScope context_scope(m_nContext);
    TmDisplaySettings settings;
    return TM_GetDisplaySettings(&settings) == kTmOk ? settings.values[10] : 1;
}

// Limits the mode to 1 to 3 (0 becomes 1, 7 becomes 3) and writes only on a change. The callbacks
// are registered again afterwards, since the mark's style was chosen at the last registration.
int32_t CTMProjectFile::SetPointMarkMode(int32_t mode)
{
    const ContextScope context_scope(m_nContext);
    mode = mode < 1 ? 1 : (mode > 3 ? 3 : mode);
    TmDisplaySettings settings;
    if (Keep(TM_GetDisplaySettings(&settings)) != 0 || settings.values[10] == mode) {
        return m_nStatus;
    }
    settings.values[10] = mode;
    if (Keep(TM_SetDisplaySettings(&settings)) == 0) {
        Keep(RegisterDrawCallbacks());
    }
    return m_nStatus;
}

void CTMProjectFile::UndoInit(int32_t n) { Keep(TM_UndoInit(n)); }

void CTMProjectFile::SetUndoCommand()
{
    const ContextScope context_scope(m_nContext);
    Keep(TM_SetUndoCmd(0, &m_nUndoCommand));
    m_bUndoAvailable = m_nStatus == 0;
}

// The result tells whether more can be undone, not whether this call undid something: undoing the
// last command gives FALSE. The records are therefore counted again after the undo.
BOOL CTMProjectFile::Undo()
{
    const ContextScope context_scope(m_nContext);
    int32_t count = 0;
    if (Keep(TM_SelectUndoRecs(0, &count)) == 0 && count > 0) {
        Keep(TM_UndoCommand(0));
        Keep(TM_SelectUndoRecs(0, &count));
    }
    m_bUndoAvailable = m_nStatus == 0 && count > 0;
    return m_bUndoAvailable;
}

CString CTMProjectFile::GetModuleFolder(BOOL cut, BOOL keep_slash)
{
    return CString(display::GetModuleFolder(cut != FALSE, keep_slash != FALSE).c_str());
}

// TRUE means go on. A null path, a missing file or a size that cannot be read raises no question
// here.
BOOL CTMProjectFile::CheckLineDatabaseSize(const char* path)
{
    const ContextScope context_scope(m_nContext);
    std::error_code error;
    if (path == nullptr || !std::filesystem::exists(path, error)) {
        return TRUE;
    }
    const auto size = std::filesystem::file_size(path, error);
    // The limit is 2.5 * 1024 * 1024 = 2621440 bytes, and a file of exactly that size passes. The
    // error is tested first because the size has no meaning after a failure.
    if (error || size <= 2621440) {
        return TRUE;
    }
    CString text;
    text.Format("The filesize of the selected linedatabase file %s\nis larger than the recommended maximum filesize "
                "(2.5 MB)\nSelect OK if you want to continue...",
                path);
    // The second button, Cancel, is the default, so just pressing Enter does not accept the large
    // file.
    return Ask(text, MB_OKCANCEL | MB_DEFBUTTON2) == IDOK;
}

// Device contexts and pens for a program without a desktop: a CDC records what is drawn into it
// as strokes (pixel segments with their pen colour) and point marks, for whoever shows or checks
// the drawing. Pens are solid; only their colour and width are kept.
#pragma once

#include "platform/win32/win32_types.h"

#include <vector>

class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }
    BOOL CreatePen(int style, int width, COLORREF colour)
    {
        m_nStyle = style;
        m_nWidth = width;
        m_crColour = colour;
        m_bCreated = TRUE;
        return TRUE;
    }
    COLORREF GetColour() const { return m_crColour; }
    int GetWidth() const { return m_nWidth; }
    BOOL IsCreated() const { return m_bCreated; }

private:
    int m_nStyle = 0;
    int m_nWidth = 0;
    COLORREF m_crColour = 0;
    BOOL m_bCreated = FALSE;
};

constexpr int PS_SOLID = 0;

class CDC {
public:
    struct Stroke {
        POINT from;
        POINT to;
        COLORREF colour;
    };

    virtual ~CDC() = default;

    // Selects the pen and answers the one it replaces; null selects none (black strokes), so that
    // the pen a context had before a drawing can always be put back.
    virtual CPen* SelectObject(CPen* pen)
    {
        CPen* old = m_pPen;
        m_pPen = pen;
        return old;
    }
    virtual POINT MoveTo(int x, int y)
    {
        const POINT old = m_ptCurrent;
        m_ptCurrent = {x, y};
        return old;
    }
    // A stroke from the current position in the selected pen's colour (black without a pen).
    virtual BOOL LineTo(int x, int y)
    {
        m_arrStrokes.push_back({m_ptCurrent, {x, y}, m_pPen != nullptr ? m_pPen->GetColour() : 0});
        m_ptCurrent = {x, y};
        return TRUE;
    }
    CPen* GetCurrentPen() const { return m_pPen; }

    // The rectangle a paint message asks to draw (the whole target when not set).
    RECT m_rcPaint{0, 0, 0, 0};
    std::vector<Stroke> m_arrStrokes;

private:
    CPen* m_pPen = nullptr;
    POINT m_ptCurrent{0, 0};
};

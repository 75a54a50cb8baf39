// A list box and a report-style list control as the classic code fills them: ordered texts with
// one item datum each (the list control with columns of sub-item texts). There is no desktop
// here; the lists are what a dialog would show, and redrawing switches are remembered only.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#ifndef LB_ERR
#define LB_ERR (-1)
#endif

class CListBox {
public:
    void ResetContent() { m_items.clear(); }
    // Appends at the end (no sorting); the new item's index.
    int AddString(const char* text)
    {
        m_items.push_back({CString(text != nullptr ? text : ""), 0});
        return static_cast<int>(m_items.size()) - 1;
    }
    int GetCount() const { return static_cast<int>(m_items.size()); }
    int SetItemData(int index, DWORD_PTR data)
    {
        if (index < 0 || index >= GetCount()) {
            return LB_ERR;
        }
        m_items[static_cast<size_t>(index)].data = data;
        return 0;
    }
    DWORD_PTR GetItemData(int index) const
    {
        return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].data
                                                : static_cast<DWORD_PTR>(LB_ERR);
    }
    CString GetText(int index) const
    {
        return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].text : CString();
    }
    void SetRedraw(BOOL redraw) { m_redraw = redraw; }
    BOOL GetRedraw() const { return m_redraw; }

private:
    struct Item {
        CString text;
        DWORD_PTR data;
    };
    std::vector<Item> m_items;
    BOOL m_redraw = TRUE;
};

constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;

class CListCtrl {
public:
    struct Column {
        CString heading;
        int width = 0;
    };
    BOOL DeleteAllItems()
    {
        m_rows.clear();
        return TRUE;
    }
    void DeleteAllColumns() { m_columns.clear(); }
    // Appends a column (the index is taken as the position); the column's index.
    int InsertColumn(int index, const char* heading, int width)
    {
        const size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), m_columns.size());
        m_columns.insert(m_columns.begin() + static_cast<std::ptrdiff_t>(at), Column{CString(heading ? heading : ""), width});
        return static_cast<int>(at);
    }
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    const Column& GetColumn(int index) const { return m_columns.at(static_cast<size_t>(index)); }
    // Appends a row with its first column's text; the row's index.
    int InsertItem(int, const char* text)
    {
        m_rows.push_back(Row{{CString(text ? text : "")}, 0});
        return static_cast<int>(m_rows.size()) - 1;
    }
    BOOL SetItemText(int row, int column, const char* text)
    {
        if (row < 0 || row >= GetItemCount() || column < 0) {
            return FALSE;
        }
        auto& texts = m_rows[static_cast<size_t>(row)].texts;
        if (texts.size() <= static_cast<size_t>(column)) {
            texts.resize(static_cast<size_t>(column) + 1);
        }
        texts[static_cast<size_t>(column)] = text ? text : "";
        return TRUE;
    }
    CString GetItemText(int row, int column) const
    {
        if (row < 0 || row >= GetItemCount() || column < 0) {
            return CString();
        }
        const auto& texts = m_rows[static_cast<size_t>(row)].texts;
        return static_cast<size_t>(column) < texts.size() ? texts[static_cast<size_t>(column)] : CString();
    }
    BOOL SetItemData(int row, DWORD_PTR data)
    {
        if (row < 0 || row >= GetItemCount()) {
            return FALSE;
        }
        m_rows[static_cast<size_t>(row)].data = data;
        return TRUE;
    }
    DWORD_PTR GetItemData(int row) const
    {
        return row >= 0 && row < GetItemCount() ? m_rows[static_cast<size_t>(row)].data : 0;
    }
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    DWORD SetExtendedStyle(DWORD style)
    {
        const DWORD old = m_style;
        m_style = style;
        return old;
    }
    DWORD GetExtendedStyle() const { return m_style; }
    // The client area's width in pixels (a dialog would give it; set by the caller here).
    void SetClientWidth(int width) { m_clientWidth = width; }
    int GetClientWidth() const { return m_clientWidth; }

private:
    struct Row {
        std::vector<CString> texts;
        DWORD_PTR data;
    };
    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    DWORD m_style = 0;
    int m_clientWidth = 400;
};

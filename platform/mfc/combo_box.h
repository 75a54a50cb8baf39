// A combo box as the classic code fills it: an ordered list of texts, each with one item datum,
// and a current selection. There is no desktop here; the list is what a dialog would show.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/win32/win32_types.h"

#include <vector>

#ifndef CB_ERR
#define CB_ERR (-1)
#endif

class CComboBox {
public:
    void ResetContent()
    {
        m_items.clear();
        m_selected = CB_ERR;
    }
    // Appends at the end (no sorting); the new item's index.
    int AddString(const char* text)
    {
        m_items.push_back({CString(text != nullptr ? text : ""), 0});
        return static_cast<int>(m_items.size()) - 1;
    }
    // Inserts before the index (-1: at the end); the new item's index, CB_ERR outside the list.
    int InsertString(int index, const char* text)
    {
        if (index == -1) {
            return AddString(text);
        }
        if (index < 0 || index > GetCount()) {
            return CB_ERR;
        }
        m_items.insert(m_items.begin() + index, Item{CString(text != nullptr ? text : ""), 0});
        if (m_selected >= index) {
            ++m_selected;
        }
        return index;
    }
    // The remaining count, CB_ERR outside the list; a deleted selection clears it.
    int DeleteString(int index)
    {
        if (!Valid(index)) {
            return CB_ERR;
        }
        m_items.erase(m_items.begin() + index);
        if (m_selected == index) {
            m_selected = CB_ERR;
        } else if (m_selected > index) {
            --m_selected;
        }
        return GetCount();
    }
    int GetCount() const { return static_cast<int>(m_items.size()); }
    // CB_ERR for an index outside the list.
    int SetItemData(int index, DWORD_PTR data)
    {
        if (!Valid(index)) {
            return CB_ERR;
        }
        m_items[static_cast<size_t>(index)].data = data;
        return 0;
    }
    DWORD_PTR GetItemData(int index) const
    {
        return Valid(index) ? m_items[static_cast<size_t>(index)].data : static_cast<DWORD_PTR>(CB_ERR);
    }
    // An empty text for an index outside the list.
    CString GetLBText(int index) const { return Valid(index) ? m_items[static_cast<size_t>(index)].text : CString(); }
    // Selecting an index outside the list clears the selection and answers CB_ERR.
    int SetCurSel(int index)
    {
        m_selected = Valid(index) ? index : CB_ERR;
        return m_selected;
    }
    int GetCurSel() const { return m_selected; }

private:
    struct Item {
        CString text;
        DWORD_PTR data;
    };
    bool Valid(int index) const { return index >= 0 && index < GetCount(); }
    std::vector<Item> m_items;
    int m_selected = CB_ERR;
};

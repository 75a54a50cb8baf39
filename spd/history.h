// The processing history of a processed-data file.
//
// CHistoryItem, version int32 2: int32 kind, CString user, CString comment, start time, end
//   time; version 1 (read only): int32 kind, start, end. Each time in its own archive form
//   (int32 1, int32 day, double seconds of day).
// CHistory, version int32 1: int32 count, the items.
#pragma once

#include "foundation/time/vexlo_time.h"
#include "platform/mfc/archive.h"

#include <cstdint>
#include <memory>
#include <vector>

class CHistoryItem : public CObject {
    DECLARE_SERIAL(CHistoryItem)
public:
    CHistoryItem() = default;
    CHistoryItem(const CHistoryItem& other) : CObject() { *this = other; }
    CHistoryItem& operator=(const CHistoryItem& other);
    void Serialize(CArchive& ar) override;
    CString GetKindName() const;
    void Reset() { *this = CHistoryItem(); }

    int32_t m_nVersion = 2;
    int32_t m_nKind = 0;
    CVEXLOTime m_Start;
    CVEXLOTime m_End;
    CString m_strUser;
    CString m_strComment;
};

class CHistory : public CObject {
    DECLARE_SERIAL(CHistory)
public:
    CHistory() = default;
    CHistory(const CHistory& other) : CObject() { *this = other; }
    CHistory& operator=(const CHistory& other);
    void Serialize(CArchive& ar) override;

    void Add(const CHistoryItem& item) { m_Items.push_back(std::make_unique<CHistoryItem>(item)); }
    int CountOfKind(int kind) const;
    // The n-th item of the kind (from 1), or the last of the kind for -1 or too few; null
    // when none has the kind.
    CHistoryItem* FindItem(int kind, int n) const;
    CVEXLOTime GetTime(int kind, int which, int n) const;
    void RemoveAll() { m_Items.clear(); }
    void Reset();
    int GetCount() const { return static_cast<int>(m_Items.size()); }
    CHistoryItem* GetAt(int i) const { return m_Items[static_cast<size_t>(i)].get(); }

    int32_t m_nVersion = 1;
    std::vector<std::unique_ptr<CHistoryItem>> m_Items;
};

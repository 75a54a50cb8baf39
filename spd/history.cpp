/*
 * Keeps the processing steps of a data file, answers queries by kind, and reads and writes the
 * list. CHistory owns its items through unique pointers, so copying it clones each item, and a
 * pointer from FindItem is good only until the items are removed. On storing, the list writes its
 * version and count and then lets each item write itself; loading follows the same order and
 * raises the schema error on an unknown version.
 */
#include "spd/history.h"

#include "serialization/mfc_archive_wrapper.h"
#include "spd/record.h"

IMPLEMENT_SERIAL(CHistoryItem, CObject, 2)
IMPLEMENT_SERIAL(CHistory, CObject, 1)

namespace {
constexpr const char* kHistoryItemTag = "Hystory item";
constexpr const char* kHistoryTag = "Hystory data";
// A version-1 item: version, kind and two times.
constexpr uint32_t kMinHistoryItemBytes = 4 + 4 + 16 + 16;
} // namespace

CHistoryItem& CHistoryItem::operator=(const CHistoryItem& other)
{
    m_nVersion = other.m_nVersion;
    m_nKind = other.m_nKind;
    m_Start = other.m_Start;
    m_End = other.m_End;
    m_strUser = other.m_strUser;
    m_strComment = other.m_strComment;
    return *this;
}

CString CHistoryItem::GetKindName() const
{
    switch (m_nKind) {
    case 1: return "Recording";
    case 2: return "Import";
    case 3: return "First Time";
    case 4: return "Tide Processor";
    case 5: return "Validate";
    case 6: return "Tide Manager";
    case 7: return "Export";
    case 8: return "Sound Velocity Processor";
    default: return "";
    }
}

void CHistoryItem::Serialize(CArchive& ar)
{
    Vexlo::MFCArchiveWrapper wrapper(ar);
    if (ar.IsStoring()) {
        // An item read as version 1 is stored as version 2, so the member is set before it is
        // written.
        m_nVersion = 2;
        ar << m_nVersion << m_nKind << m_strUser << m_strComment;
        m_Start.serialize_to(wrapper, 1);
        m_End.serialize_to(wrapper, 1);
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (version != 1 && version != 2) {
        Spd::ThrowBadSchema(ar, kHistoryItemTag);
    }
    m_nVersion = version;
    ar >> m_nKind;
    if (version == 2) {
        ar >> m_strUser >> m_strComment;
    }
    m_Start.serialize_from(wrapper);
    m_End.serialize_from(wrapper);
}

CHistory& CHistory::operator=(const CHistory& other)
{
    // Without this test RemoveAll would destroy the very items the loop is about to copy.
    if (this == &other) {
        return *this;
    }
    m_nVersion = other.m_nVersion;
    RemoveAll();
    for (const auto& item : other.m_Items) {
        Add(*item);
    }
    return *this;
}

void CHistory::Reset()
{
    m_nVersion = 1;
    RemoveAll();
}

int CHistory::CountOfKind(int kind) const
{
    int n = 0;
    for (const auto& item : m_Items) {
        n += item->m_nKind == kind ? 1 : 0;
    }
    return n;
}

// The scan remembers the latest match, so a number never reached falls back to it: with three
// items of the kind, 2 gives the second, while 5, 0 and -1 give the third.
CHistoryItem* CHistory::FindItem(int kind, int n) const
{
    CHistoryItem* last = nullptr;
    int seen = 0;
    for (const auto& item : m_Items) {
        if (item->m_nKind != kind) {
            continue;
        }
        last = item.get();
        if (++seen == n) {
            return last;
        }
    }
    return last;
}

// A which of 1 selects the start and 2 the end; other values, or a kind with no item, give a
// default-made time.
CVEXLOTime CHistory::GetTime(int kind, int which, int n) const
{
    const CHistoryItem* item = FindItem(kind, n);
    if (item == nullptr || (which != 1 && which != 2)) {
        return CVEXLOTime();
    }
    return which == 1 ? item->m_Start : item->m_End;
}

void CHistory::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        m_nVersion = 1;
        ar << m_nVersion << static_cast<int32_t>(m_Items.size());
        for (const auto& item : m_Items) {
            item->Serialize(ar);
        }
        return;
    }
    int32_t version = 0;
    ar >> version;
    if (version != 1) {
        Spd::ThrowBadSchema(ar, kHistoryTag);
    }
    m_nVersion = version;
    const int32_t n = Spd::ReadCount(ar, kHistoryTag, kMinHistoryItemBytes);
    for (int32_t i = 0; i < n; ++i) {
        auto item = std::make_unique<CHistoryItem>();
        // The item joins the list only after it has been read whole, so one whose reading throws
        // is freed and not kept.
        item->Serialize(ar);
        m_Items.push_back(std::move(item));
    }
}

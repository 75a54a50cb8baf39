// The processing history of a file: one item per step that made or changed it, each a packet
// of the "History" stream.
//
// Item layouts (little-endian; a time is int32 1, int32 day, double seconds of day):
//   3: int32 3; int32 action; user and comment as fixed text fields of 128 bytes (the length
//      prefix 0x80, then 128 bytes: the text cut to 128 bytes on a whole UTF-8 character,
//      then zero bytes); start; end                                         (298 bytes)
//   2: int32 2; int32 action; user and comment as counted texts (MFC length prefix and the
//      bytes); start; end
//   1 (read only): int32 1; int32 action; start; end
// A text reads back as the bytes before its first zero byte.
// History layouts: 2 is int32 2, int32 count, items in layout 3; 1 is int32 1, int32 count,
// items in layout 2.
#pragma once

#include "foundation/time/vexlo_time.h"
#include "foundation/archive/archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::Spd2 {

enum HistoryAction : int32_t {
    kHistoryRecording = 1,
    kHistoryImport = 2,
    kHistoryOrganized = 3,
    kHistoryTideProcessor = 4,
    kHistoryValidate = 5,
    kHistoryTideManager = 6,
    kHistoryExport = 7,
    kHistorySoundVelocityProcessor = 8,
    kHistorySidescanViewer = 9,
    kHistoryTrackImport = 10,
    kHistoryRecordingFormat = 11,
};

class CHistoryItem : public ISerializable {
public:
    static int32_t Version() { return 3; }

    CHistoryItem() = default;
    CHistoryItem(int32_t action, const CVEXLOTime& start, const CVEXLOTime& end);
    CHistoryItem(int32_t action, const CVEXLOTime& start, const CVEXLOTime& end, const std::string& user,
                 const std::string& comment);

    // Layout 3 for version 0 or 3, layout 2 for 2; any other fails with code 7, "HISTORY ITEM".
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Layouts 1 to 3, keeping the layout as the item's version (layout 1 leaves the texts);
    // any other fails with code 7, "SPD HISTORY ITEM".
    void serialize_from(IArchive& archive) override;

    // The action's name; "" for codes outside 1..11.
    std::string ActionName() const;
    void Reset() { *this = CHistoryItem(); }

    // Action, times and texts; not the version.
    bool operator==(const CHistoryItem& other) const;
    bool operator!=(const CHistoryItem& other) const { return !(*this == other); }

    int32_t version = 3;
    int32_t action = 0;
    CVEXLOTime start;
    CVEXLOTime end;
    std::string user;
    std::string comment;
};

class CHistory : public ISerializable {
public:
    // Layout 2 for version 0 or 2, layout 1 for 1; any other fails with code 7, "HISTORY".
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Empties the list, then reads layout 1 or 2 (another fails with code 7, "SPD HISTORY";
    // so does a count that is negative or more than the packet can hold). Items read before
    // a failure stay.
    void serialize_from(IArchive& archive) override;

    void Clear();
    // Replaces the last item with the same action, or appends a copy.
    void AddOrReplace(const CHistoryItem& item);
    int32_t CountOf(int32_t action) const;
    // The n-th item with the action (from 1), the last such item when there are fewer than n
    // (n of 0 or less included); null when no item has it.
    const CHistoryItem* Find(int32_t action, int32_t n) const;
    // The start (which 1) or end (which 2) of what Find gives; the invalid time otherwise.
    CVEXLOTime GetTime(int32_t action, int32_t which, int32_t n) const;

    bool operator==(const CHistory& other) const { return items == other.items; }
    bool operator!=(const CHistory& other) const { return !(*this == other); }

    int32_t version = 2;
    std::vector<CHistoryItem> items;
};

} // namespace Vexlo::Spd2

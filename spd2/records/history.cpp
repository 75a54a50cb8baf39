/*
 * Keeps the list of processing steps of a file and moves it to and from an archive. The list
 * writes its own layout number and count, then hands the archive to each item in turn, and the
 * item writes a layout number of its own. Reading follows the same nesting, and the lookups by
 * action work on the list in stored order.
 */
#include "spd2/records/history.h"

#include "spd2/records/record_io.h"

namespace Vexlo::Spd2 {

namespace {
constexpr uint32_t kTextField = 128;
} // namespace

CHistoryItem::CHistoryItem(int32_t action_, const CVEXLOTime& start_, const CVEXLOTime& end_)
    : action(action_), start(start_), end(end_)
{
}

CHistoryItem::CHistoryItem(int32_t action_, const CVEXLOTime& start_, const CVEXLOTime& end_,
                           const std::string& user_, const std::string& comment_)
    : action(action_), start(start_), end(end_), user(user_), comment(comment_)
{
}

void CHistoryItem::serialize_to(IArchive& archive, int32_t requested) const
{
    if (requested == 0) {
        requested = 3;
    }
    if (requested != 2 && requested != 3) {
        archive.fail(7, "HISTORY ITEM");
    }
    // The layout written comes from the argument, not from the version member, so an item read
    // from layout 1 goes out as layout 3 when 0 is asked for.
    archive.write_int32(requested);
    archive.write_int32(action);
    if (requested == 3) {
        write_mfc_fixed_string(archive, CutUtf8(user, kTextField), kTextField);
        write_mfc_fixed_string(archive, CutUtf8(comment, kTextField), kTextField);
    } else {
        write_mfc_string(archive, user);
        write_mfc_string(archive, comment);
    }
    start.serialize_to(archive, 0);
    end.serialize_to(archive, 0);
}

void CHistoryItem::serialize_from(IArchive& archive)
{
    int32_t layout = 0;
    archive.read_int32(layout);
    if (layout < 1 || layout > 3) {
        archive.fail(7, "SPD HISTORY ITEM");
    }
    version = layout;
    archive.read_int32(action);
    // Layout 1 goes straight from the action to the times, so reading texts here would consume the
    // bytes of the start time.
    if (layout >= 2) {
        read_mfc_string(archive, user);
        read_mfc_string(archive, comment);
    }
    start.serialize_from(archive);
    end.serialize_from(archive);
}

std::string CHistoryItem::ActionName() const
{
    static const char* const kNames[] = {"",
                                         "Recording",
                                         "Import",
                                         "Organized",
                                         "Tide Processor",
                                         "Validate",
                                         "Tide Manager",
                                         "Export",
                                         "Sound Velocity Processor",
                                         "SidescanViewer",
                                         "Track Import",
                                         "SPD Recording Format"};
    // The empty entry at index 0 lets the action code index the table directly: 4 gives "Tide
    // Processor". The range test keeps other codes from reading outside the table.
    return action >= 1 && action <= 11 ? kNames[action] : "";
}

bool CHistoryItem::operator==(const CHistoryItem& other) const
{
    return action == other.action && start == other.start && end == other.end && user == other.user &&
           comment == other.comment;
}

// ---- CHistory -------------------------------------------------------------------------------

void CHistory::serialize_to(IArchive& archive, int32_t requested) const
{
    if (requested == 0) {
        requested = 2;
    }
    if (requested != 1 && requested != 2) {
        archive.fail(7, "HISTORY");
    }
    archive.write_int32(requested);
    archive.write_int32(static_cast<int32_t>(items.size()));
    for (const CHistoryItem& item : items) {
        // The list's layout decides the items' layout: 2 takes items of layout 3, and 1 takes
        // items of layout 2.
        item.serialize_to(archive, requested == 2 ? 3 : 2);
    }
}

void CHistory::serialize_from(IArchive& archive)
{
    const char* const tag = "SPD HISTORY";
    items.clear();
    archive.read_int32(version);
    if (version != 1 && version != 2) {
        archive.fail(7, tag);
    }
    int32_t count = 0;
    // The minimum of 40 is two int32 fields, 8 bytes, plus two times of 16 bytes each.
    archive.read_int32(count);
    // An item of layout 1 is the smallest: 40 bytes.
    const size_t n = CheckedCount(archive, count, 40, tag);
    for (size_t i = 0; i < n; ++i) {
        // A new item for each pass, so that a layout 1 item, which sets no texts, has empty ones
        // and not those of the item before.
        CHistoryItem item;
        item.serialize_from(archive);
        items.push_back(item);
    }
}

void CHistory::Clear()
{
    version = 2;
    items.clear();
}

void CHistory::AddOrReplace(const CHistoryItem& item)
{
    // Searches from the back, so with actions 1, 2, 1 a new item of action 1 replaces the third
    // entry and leaves the first alone.
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->action == item.action) {
            *it = item;
            return;
        }
    }
    items.push_back(item);
}

int32_t CHistory::CountOf(int32_t action) const
{
    int32_t n = 0;
    for (const CHistoryItem& item : items) {
        n += item.action == action ? 1 : 0;
    }
    return n;
}

const CHistoryItem* CHistory::Find(int32_t action, int32_t n) const
{
    const CHistoryItem* found = nullptr;
    int32_t seen = 0;
    for (const CHistoryItem& item : items) {
        if (item.action == action) {
            // Remembers each match before counting it, so running out of items leaves the last
            // one: with two matches, n = 5 gives the second. The pointer refers into items and is
            // not valid after the list is reallocated or cleared.
            found = &item;
            if (++seen == n) {
                break;
            }
        }
    }
    return found;
}

CVEXLOTime CHistory::GetTime(int32_t action, int32_t which, int32_t n) const
{
    const CHistoryItem* item = Find(action, n);
    if (item == nullptr || (which != 1 && which != 2)) {
        return CVEXLOTime();
    }
    return which == 1 ? item->start : item->end;
}

} // namespace Vexlo::Spd2

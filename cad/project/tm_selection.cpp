// CTMProjectFile: selecting, counting and finding records, deleting, copying, reversing and
// converting them, the terrain-model link of a layer and quick profiles.
#include "cad/project/tm_project_file.h"

#include <cstring>

namespace {

// The kinds here are not those of CollectRecordNames: 3 means SETs, which are 1 and 2 there. Kinds
// 1 and 2 share a mask, so they can't be told apart by a count.
int32_t count_mask(int32_t kind)
{
    switch (kind) {
    case 0: return 2;
    case 1:
    case 2: return 8;
    case 3: return 32;
    case 4: return 16;
    case 5: return 256;
    default: return kTmMaskAll;
    }
}

// Differs from count_mask for kinds 4 and 5, which have masks of their own there but select every
// type here.
int32_t select_mask(int32_t kind)
{
    switch (kind) {
    case 0: return 2;
    case 1:
    case 2: return 8;
    case 3: return 32;
    default: return kTmMaskAll;
    }
}

// A layer name for a selection: names longer than 16 characters are refused (empty).
std::string selection_name(const char* name)
{
    // Looking at 17 characters is enough to decide: a name of 16 gives 16 and passes, while 17 or
    // more gives 17 and is refused. A null name is refused the same way.
    if (name == nullptr || strnlen(name, 17) > 16) {
        return std::string();
    }
    return name;
}

} // namespace

// Selects by layer, then applies the current view with the same type mask, and copies the selected
// record numbers out. The library's selection is replaced in the process, so a caller can't expect
// an earlier one to survive.
int32_t CTMProjectFile::SelectLayerRecords(const char* layer_name, int32_t kind, std::vector<int32_t>& records)
{
    const ContextScope context_scope(m_nContext);
    records.clear();
    const std::string name = selection_name(layer_name);
    const int32_t mask = select_mask(kind);
    if (Keep(TM_SelectByLayer(name.c_str(), mask, 0, 3, 0)) != 0) {
        return 0;
    }
    Keep(TM_SelectByView(m_nView, mask, 0, 0, 0));
    int32_t n = 0;
    // The count is taken before the walk, so the callback can end it as soon as n records are
    // gathered.
    Keep(TM_SelectFlagCount(0, 0, &n));
    WalkSelection([&](int32_t r) {
        records.push_back(r);
        return static_cast<int32_t>(records.size()) < n;
    });
    return static_cast<int32_t>(records.size());
}

// Counts the selection without walking it. The view plays no part here, so the number can differ
// from what SelectLayerRecords returns for the same layer.
int32_t CTMProjectFile::CountObjectsOnLayer(const char* layer_name, int32_t kind)
{
    const ContextScope context_scope(m_nContext);
    const std::string name = selection_name(layer_name);
    if (Keep(TM_SelectByLayer(name.c_str(), count_mask(kind), 0, 3, 0)) != 0) {
        return 0;
    }
    int32_t count = 0;
    Keep(TM_SelectFlagCount(0, 0, &count));
    return count;
}

// Without a layer name the points of the whole project are counted, and visible_only has no
// effect.
int32_t CTMProjectFile::CountPoints(const char* layer_name, BOOL include_set_points, BOOL visible_only)
{
    const ContextScope context_scope(m_nContext);
    if (layer_name != nullptr) {
        if (visible_only && !IsLayerVisible(FindLayer(layer_name))) {
            return 0;
        }
        if (Keep(TM_SelectByLayer(selection_name(layer_name).c_str(), 2, 0, 3, 0)) != 0) {
            return 0;
        }
    } else {
        Keep(TM_SelectByType(kTmPoint, 0, 3, 0));
    }
    int32_t count = 0;
    WalkSelection([&](int32_t r) {
        TMPointAttributes a;
        // A point counts as free when its nSetRec is 0 or when its attributes can't be read. With
        // include_set_points the attributes are not read at all.
        if (include_set_points || !GetPointAttributes(r, a) || a.nSetRec == 0) {
            ++count;
        }
        return true;
    });
    return count;
}

namespace {

// The SETs of a layer (all SETs without a name); none when visible_only and the layer is hidden.
std::vector<int32_t> layer_sets(CTMProjectFile& p, const char* layer_name, BOOL visible_only)
{
    std::vector<int32_t> sets;
    if (layer_name != nullptr) {
        if (visible_only && !p.IsLayerVisible(p.FindLayer(layer_name))) {
            return sets;
        }
        // A free function has to set m_nStatus itself. A failed selection gives an empty list, so
        // callers see no lines and find the reason in the status.
        if ((p.m_nStatus = TM_SelectByLayer(selection_name(layer_name).c_str(), 32, 0, 3, 0)) != 0) {
            return sets;
        }
    } else {
        p.m_nStatus = TM_SelectByType(kTmSet, 0, 3, 0);
    }
    int32_t from = 1;
    int32_t record = 0;
    // Each search starts one past the last hit, so a hit at record 7 continues from 8; without
    // that step the same record would be found forever. The status that ends the loop is not kept,
    // since running out of records is no error.
    while (TM_Search4SelectRec(0, 0, from, 1, &record) == 0) {
        sets.push_back(record);
        from = record + 1;
    }
    return sets;
}

} // namespace

// Counts by segments, not points, so an arc of three points with one radius point is a single
// segment line.
int32_t CTMProjectFile::CountSingleSegmentLines(const char* layer_name, BOOL visible_only)
{
    const ContextScope context_scope(m_nContext);
    int32_t count = 0;
    for (int32_t r : layer_sets(*this, layer_name, visible_only)) {
        TMRecInfo rec;
        int32_t segments = 0;
        if (GetSegmentCount(r, rec, segments) && segments == 1) {
            ++count;
        }
    }
    return count;
}

// SETs with no segment at all are in neither this count nor the one for single segments, so the
// two need not add up to the number of SETs.
int32_t CTMProjectFile::CountMultiSegmentLines(const char* layer_name, BOOL visible_only)
{
    const ContextScope context_scope(m_nContext);
    int32_t count = 0;
    for (int32_t r : layer_sets(*this, layer_name, visible_only)) {
        TMRecInfo rec;
        int32_t segments = 0;
        if (GetSegmentCount(r, rec, segments) && segments > 1) {
            ++count;
        }
    }
    return count;
}

// Returns the first single segment SET with exactly this name, upper and lower case being
// different, or -1. Hidden layers are searched as well. szName holds at most 80 characters, so a
// longer name never matches.
int32_t CTMProjectFile::FindSingleSegmentLine(const char* name, const char* layer_name)
{
    const ContextScope context_scope(m_nContext);
    if (name == nullptr) {
        return -1;
    }
    for (int32_t r : layer_sets(*this, layer_name, FALSE)) {
        TMRecInfo rec;
        int32_t segments = 0;
        if (GetSegmentCount(r, rec, segments) && segments == 1 && std::strcmp(rec.szName, name) == 0) {
            return r;
        }
    }
    return -1;
}

BOOL CTMProjectFile::SearchObject(double x, double y, int32_t& found, int32_t option)
{
    const ContextScope context_scope(m_nContext);
    double o1 = 0.0, o2 = 0.0, o3 = 0.0;
    int32_t o4 = 0, o5 = 0;
    found = 0;
    // The search box is 1 percent of the visible area in each direction: a view 500 wide gives 5.
    // The sign is removed in the call below, as an axis whose min exceeds its max would make it
    // negative.
    const double dx = 0.01 * (m_ViewPort.xmax - m_ViewPort.xmin);
    const double dy = 0.01 * (m_ViewPort.ymax - m_ViewPort.ymin);
    Keep(TM_SearchObject(x, y, 0.0, dx < 0 ? -dx : dx, dy < 0 ? -dy : dy, 0, 0, 0, m_nView, 0, 0, 0, &o1, &o2, &o3,
                         &found, option, &o4, &o5));
    // A search can succeed without a hit, so found must be checked along with the status.
    return m_nStatus == 0 && found > 0;
}

BOOL CTMProjectFile::DeleteRecord(int32_t record)
{
    const ContextScope context_scope(m_nContext);
    return Keep(TM_DeleteRecs(record)) == 0;
}

int32_t CTMProjectFile::CopyRecord(int32_t record)
{
    const ContextScope context_scope(m_nContext);
    int32_t copy = -1;
    if (Keep(TM_CopyRec(record, &copy)) != 0) {
        return -1;
    }
    return copy;
}

BOOL CTMProjectFile::ReversePolyline(int32_t record)
{
    const ContextScope context_scope(m_nContext);
    const int32_t n = GetElementCount(record);
    if (n < 0) {
        return FALSE;
    }
    // With fewer than two points there is nothing to reverse, and the library is not called; this
    // still counts as success when the record was read without error.
    if (n > 1) {
        Keep(TM_PlineReverse(record, 1, n));
    }
    return m_nStatus == 0;
}

// Returns -1 for a record that can't be read, which keeps it apart from a readable one with 0
// elements.
int32_t CTMProjectFile::GetElementCount(int32_t record)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    return GetRecInfo(record, rec) ? rec.nCount : -1;
}

// Opens the source layer if it is locked, converts, locks it again and then gives the resulting
// SETs the name of the source. rec is read first because name and layer are needed after the
// conversion.
BOOL CTMProjectFile::ConvertPlineToSet(int32_t record, int32_t mode, BOOL to_converted_layer, int32_t* set)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    if (!GetRecInfo(record, rec)) {
        return FALSE;
    }
    const int32_t target = to_converted_layer ? GetOrCreateLayer("CONVERTED PLINES") : rec.nLayer;
    if (target < 0) {
        return FALSE;
    }
    TMLayerInfo source;
    source.nIndex = rec.nLayer;
    // True when the layer was locked and is opened here for the time of the conversion. source
    // keeps the locked state for the way back; only the copy is changed.
    const bool unlocked = GetLayerInfo(source) && source.bLocked;
    if (unlocked) {
        TMLayerInfo open = source;
        open.bLocked = FALSE;
        open.bIsolated = FALSE;
        open.bCurrent = FALSE;
        SetLayerInfo(open);
    }
    // This call and the one with 7 after the conversion belong together: the walk that follows
    // them picks up the records the conversion made. Keep both in place and in this order.
    Keep(TM_ChangeRecStatus(3, 0, 0));
    const int32_t converted = TM_ConvertRec(record, kTmSet, mode, 0, target);
    // The lock is restored before the result is looked at, so a failed conversion doesn't leave
    // the layer open.
    if (unlocked) {
        source.bIsolated = FALSE;
        source.bCurrent = FALSE;
        SetLayerInfo(source);
    }
    // Kept only now because SetLayerInfo may have changed m_nStatus in the meantime; from here on
    // the status is that of the conversion.
    Keep(converted);
    if (converted == 0) {
        Keep(TM_ChangeRecStatus(7, 0, 0));
        std::vector<int32_t> created;
        WalkSelection([&](int32_t r) {
            created.push_back(r);
            return true;
        });
        for (int32_t r : created) {
            int32_t type = 0, layer = 0, colour = 0, a = 0, link = 0, b = 0, c = 0, status = 0, count = 0;
            if (TM_GetRecInfo(r, &type, &layer, &colour, &a, &link, &b, &c, &status, &count) == 0 && type == kTmSet) {
                PutRecName(r, rec.szName);
                // If several SETs were made, each gets the name, but the caller receives the
                // number of the last one.
                if (set != nullptr) {
                    *set = r;
                }
            }
        }
        // The conversion itself has succeeded at this point, so trouble in selecting or naming the
        // new SETs doesn't turn the result into FALSE.
        m_nStatus = 0;
    }
    return m_nStatus == 0;
}

BOOL CTMProjectFile::LinkDtmLayer(int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    layer = ResolveLayer(layer);
    int32_t value = 0, reference = -1, value2 = 0, linked = 0;
    if (TM_CheckDtm(layer, &value, &reference, &value2, &linked) == 0 && linked == 1) {
        return TRUE;
    }
    double angle = 0.0;
    double distance = 0.0;
    TmLinkSettings link;
    if (TM_GetLinkSettings(&link) == 0) {
        angle = link.d[0];
        distance = link.d[1];
        link.d[0] = angle;
        link.d[1] = distance;
        TM_SetLinkSettings(&link);
    }
    if (Keep(TM_DtmLink(layer, &reference)) == 0) {
        // A layer is moved from one set to the other, so that an earlier "not linked" answer
        // cached by QueryDtmLink no longer applies.
        m_setDtmLayers.insert(layer);
        m_setPlainLayers.erase(layer);
        return TRUE;
    }
    // The link error is saved across the report and put back, so the caller gets the reason for
    // the failure and not a status from the reporting.
    const int32_t status = m_nStatus;
    CString text;
    text.Format("Could not link DTM layer %s", GetLayerName(layer).GetString());
    Report(true, text);
    m_nStatus = status;
    return FALSE;
}

// Answers from the cached set alone and never asks the library. A layer that hasn't been linked or
// queried through this object gives FALSE; QueryDtmLink is the one that looks it up.
BOOL CTMProjectFile::IsDtmLinked(int32_t layer) const
{
    const ContextScope context_scope(m_nContext);
    return m_setDtmLayers.count(ResolveLayer(layer)) != 0;
}

// Asks the library once per layer and remembers either answer. A cached "not linked" stays until
// LinkDtmLayer removes it, so a link made by other means is not noticed here.
BOOL CTMProjectFile::QueryDtmLink(int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    layer = ResolveLayer(layer);
    if (m_setDtmLayers.count(layer)) {
        return TRUE;
    }
    if (m_setPlainLayers.count(layer)) {
        return FALSE;
    }
    int32_t value = 0, reference = -1, value2 = 0, linked = 0;
    const bool is_linked = Keep(TM_CheckDtm(layer, &value, &reference, &value2, &linked)) == 0 && linked == 1;
    if (m_nStatus != 0) {
        // A failed look-up says nothing about the layer: it is not cached.
        return FALSE;
    }
    (is_linked ? m_setDtmLayers : m_setPlainLayers).insert(layer);
    return is_linked;
}

// Lets the library draw the profile as temporary PLINEs, then moves them into the TMProfile and
// deletes them. Returns what AddPlineToProfile said of the last one, so no PLINE at all means
// FALSE.
BOOL CTMProjectFile::QuickProfile(TMProfile& profile)
{
    const ContextScope context_scope(m_nContext);
    int32_t out = 0, n = 0;
    double value = 0.0;
    const int32_t code = TM_QuickProfile(0, "*", profile.dStartX, profile.dStartY, profile.dEndX, profile.dEndY, &out,
                                         &n, &value);
    Keep(code);
    if (code < 0 || code != 0) {
        return FALSE;
    }
    BOOL last = FALSE;
    int32_t taken = 0;
    // Goes from the highest record down and stops once n PLINEs are taken, so it need not read the
    // whole project. Only PLINEs with the profile status bit count; others are left in place.
    for (int32_t r = GetObjectCount(); r >= 1 && taken < n; --r) {
        int32_t type = 0, layer = 0, colour = 0, a = 0, link = 0, b = 0, c = 0, status = 0, count = 0;
        if (TM_GetRecInfo(r, &type, &layer, &colour, &a, &link, &b, &c, &status, &count) != 0 || type != kTmPline ||
            (status & kTmStatusProfile) == 0) {
            continue;
        }
        last = AddPlineToProfile(r, profile, taken == 0);
        TM_DeleteRecs(r);
        ++taken;
    }
    return last;
}

// Does the same as QuickProfile but finds the PLINEs through a selection. An empty result counts
// as success here, while QuickProfile returns FALSE for it.
BOOL CTMProjectFile::QuickProfileSelected(TMProfile& profile)
{
    const ContextScope context_scope(m_nContext);
    int32_t out = 0, n = 0;
    double value = 0.0;
    const int32_t code = TM_QuickProfile(0, "*", profile.dStartX, profile.dStartY, profile.dEndX, profile.dEndY, &out,
                                         &n, &value);
    Keep(code);
    if (code != 0) {
        return FALSE;
    }
    if (n == 0) {
        return TRUE;
    }
    Keep(TM_SelectByType(kTmPline, 0, 3, 0));
    // The numbers are collected before any PLINE is deleted, so the walk never runs over a
    // selection that is being changed.
    std::vector<int32_t> plines;
    WalkSelection([&](int32_t r) {
        plines.push_back(r);
        return true;
    });
    BOOL last = FALSE;
    int32_t taken = 0;
    for (int32_t r : plines) {
        if (taken >= n) {
            break;
        }
        int32_t type = 0, layer = 0, colour = 0, a = 0, link = 0, b = 0, c = 0, status = 0, count = 0;
        if (TM_GetRecInfo(r, &type, &layer, &colour, &a, &link, &b, &c, &status, &count) != 0 ||
            (status & kTmStatusProfile) == 0) {
            continue;
        }
        last = AddPlineToProfile(r, profile, taken == 0);
        TM_DeleteRecs(r);
        ++taken;
    }
    return last;
}

// Takes the PLINE points as they are, without AddPlineToProfile, and puts those of all PLINEs one
// after another into one profile.
BOOL CTMProjectFile::QuickProfilePoints(TMProfile& profile)
{
    const ContextScope context_scope(m_nContext);
    Keep(TM_ChangeRecStatus(3, 0, 0));
    int32_t out = 0, n = 0;
    double value = 0.0;
    if (Keep(TM_QuickProfile(0, "*", profile.dStartX, profile.dStartY, profile.dEndX, profile.dEndY, &out, &n,
                             &value)) != 0 ||
        n == 0) {
        return FALSE;
    }
    Keep(TM_ChangeRecStatus(7, 0, 0));
    std::vector<int32_t> created;
    WalkSelection([&](int32_t r) {
        created.push_back(r);
        return static_cast<int32_t>(created.size()) < n;
    });
    BOOL last = FALSE;
    bool first = true;
    for (int32_t r : created) {
        TMRecInfo rec;
        last = FALSE;
        if (GetRecInfo(r, rec) && rec.nCount > 0) {
            // The old points are dropped only when the first PLINE with points turns up. If there
            // is none, the profile keeps what it had.
            if (first) {
                profile.points.clear();
                first = false;
            }
            last = TRUE;
            for (int32_t j = 1; j <= rec.nCount; ++j) {
                sProfileAttr point;
                // The source PLINE is deleted after the loop, so this number serves to tell which
                // points belong together, not to look the record up later.
                point.nRecord = r;
                point.nIndex = j;
                // A point that can't be read is left out and the rest are still taken; FALSE is
                // returned if this happens in the last PLINE.
                if (Keep(TM_PlineGetCp(r, j, &point.x, &point.y)) != 0) {
                    last = FALSE;
                    continue;
                }
                profile.points.push_back(point);
            }
        }
        TM_DeleteRecs(r);
    }
    return last;
}

// Returns one profile per PLINE where the methods above merge them into one. The list owns the
// profiles, and each carries the same start and end as the request.
TMProfileList CTMProjectFile::QuickProfiles(double x1, double y1, double x2, double y2)
{
    const ContextScope context_scope(m_nContext);
    TMProfileList list;
    Keep(TM_ChangeRecStatus(3, 0, 0));
    int32_t out = 0, n = 0;
    double value = 0.0;
    // An empty list can mean an error or simply no profile along the line; m_nStatus tells which.
    if (Keep(TM_QuickProfile(0, "*", x1, y1, x2, y2, &out, &n, &value)) != 0 || n == 0) {
        return list;
    }
    Keep(TM_ChangeRecStatus(7, 0, 0));
    std::vector<int32_t> created;
    WalkSelection([&](int32_t r) {
        created.push_back(r);
        return true;
    });
    bool first = true;
    for (int32_t r : created) {
        auto profile = std::make_unique<TMProfile>();
        profile->dStartX = x1;
        profile->dStartY = y1;
        profile->dEndX = x2;
        profile->dEndY = y2;
        if (AddPlineToProfile(r, *profile, first)) {
            list.push_back(std::move(profile));
            TM_DeleteRecs(r);
        }
        first = false;
    }
    return list;
}

// CTMProjectFile::SynchronizeSets: keeps SET records consistent with the point records they are
// made of (each point knows its SET and lies on its layer, undefined heights become 0, chainage is
// present), removes SETs whose points are gone and points whose SET is gone.
//
// Deletions happen only on evidence: a SET is removed only when the engine reports that its
// control point's number has no point (kTmNoPoint), a point only when the engine reports that its
// SET reference names no live SET. Any other failure (a look-up that failed for another reason)
// leaves the records as they are.
#include "cad/project/tm_project_file.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::vector<int32_t> select_all(int32_t type)
{
    std::vector<int32_t> found;
    if (TM_SelectByType(type, 0, 3, 0) != 0) {
        return found;
    }
    int32_t from = 1;
    int32_t record = 0;
    while (TM_Search4SelectRec(0, 0, from, 1, &record) == 0) {
        found.push_back(record);
        from = record + 1;
    }
    return found;
}

bool is_live_set(int32_t record)
{
    int32_t type = 0, layer = 0, colour = 0, a = 0, link = 0, b = 0, c = 0, status = 0, count = 0;
    return TM_GetRecInfo(record, &type, &layer, &colour, &a, &link, &b, &c, &status, &count) == 0 && type == kTmSet;
}

} // namespace

void CTMProjectFile::SynchronizeSets()
{
    const ContextScope context_scope(m_nContext);
    if (!m_bAttributes) {
        return;
    }
    std::vector<int32_t> removals;
    // Phase 1: SETs.
    for (int32_t set : select_all(kTmSet)) {
        TMRecInfo rec;
        if (!GetRecInfo(set, rec)) {
            continue;
        }
        const int32_t layer = rec.nLayer;
        bool corrupted = false;
        for (int32_t j = 1; j <= rec.nCount; ++j) {
            int32_t number = 0;
            if (Keep(TM_GetSetPoint(set, j, &number)) != 0) {
                break;
            }
            int32_t point = 0;
            const int32_t found = Keep(TM_PtNum2PtRec(std::abs(number), &point));
            if (found == kTmNoPoint) {
                CString text;
                text.Format("Corrupted SET record (%d) on layer %s detected\nCan not find POINT (Cp %d/%d)\nSET will "
                            "be removed",
                            set, GetLayerName(layer < 0 ? m_nCurrentLayer : layer).GetString(), j, rec.nCount);
                Report(true, text);
                removals.push_back(set);
                corrupted = true;
                break;
            }
            if (found != 0) {
                break;
            }
            TMPointAttributes a;
            if (GetPointAttributes(point, a) && a.nSetRec != set) {
                a.nSetRec = set;
                PutPointAttributes(point, a);
            }
            TMRecInfo prec;
            if (GetRecInfo(point, prec) && prec.nLayer != layer) {
                prec.nLayer = layer;
                PutRecInfo(point, prec);
            }
        }
        if (corrupted || !IsClosed(set, TRUE) || QueryDtmLink(layer)) {
            continue;
        }
        // A closed SET shares its end point record: each end gets a point record of its own at
        // the old point's place, and the shared record goes.
        TMPointInfo first;
        if (!GetSetPoint(set, first, 1)) {
            continue;
        }
        auto own_copy = [&]() -> int32_t {
            TMRecInfo new_rec;
            new_rec.nType = kTmPoint;
            new_rec.nLayer = layer;
            TMPointInfo copy = first;
            copy.attr.nSetRec = set;
            const int32_t record = NewPoint(new_rec, copy);
            int32_t number = 0;
            return record > 0 && TM_PtRec2PtNum(record, &number) == 0 ? number : 0;
        };
        const int32_t head = own_copy();
        const int32_t tail = own_copy();
        if (head == 0 || tail == 0) {
            continue;
        }
        if (Keep(TM_SetAddPt(0, set, 1, head)) != 0 || Keep(TM_SetDelPt(0, set, 2, 2)) != 0) {
            continue;
        }
        TMRecInfo now;
        if (!GetRecInfo(set, now) || Keep(TM_SetAddPt(0, set, kTmSetAppend, tail)) != 0 ||
            Keep(TM_SetDelPt(0, set, now.nCount, now.nCount)) != 0) {
            continue;
        }
        TM_DeleteRecs(first.nRecord);
    }
    for (int32_t set : removals) {
        TM_DeleteRecs(set);
    }
    // Phase 2: points.
    for (int32_t point : select_all(kTmPoint)) {
        int32_t number = 0;
        double x = 0.0, y = 0.0, z = 0.0;
        if (TM_PtRec2PtNum(point, &number) != 0 || TM_GetPtXyz(number, &x, &y, &z) != 0) {
            continue;
        }
        TMPointAttributes a;
        const bool has_attributes = GetPointAttributes(point, a);
        if (z == kTmUndefinedHeight) {
            Keep(TM_PutPtXyz(number, x, y, 0.0));
            if (has_attributes && (HasAttribute(m_nAttrPointTML, point) || HasAttribute(m_nAttrPoint, point))) {
                PutPointAttributes(point, a);
            }
        }
        if (has_attributes && a.nSetRec != 0 && !is_live_set(a.nSetRec)) {
            int32_t valid = TM_ValidRec(a.nSetRec, 0);
            if (valid == kTmNoRecord || valid == 0) {
                TM_DeleteRecs(point);
            }
        }
    }
    // Phase 3: chainage.
    for (int32_t set : select_all(kTmSet)) {
        TMLineAttributes line;
        if (!GetLineAttributes(set, line) || line.dKpScaleFactor == 0.0) {
            ComputeKp(set, 0.0, -1, -1, FALSE);
            continue;
        }
        double station = 0.0;
        if (TM_GetBegStation(set, &station) == 0 && station != 0.0) {
            ComputeKp(set, station * 0.001, -1, -1, FALSE);
        }
    }
}

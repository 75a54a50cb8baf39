// CTMProjectFile: reading and writing record descriptions, points, SET points and segments, line
// summaries and record lists.
#include "cad/project/tm_project_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Moves record data between the project and plain structs, and builds segments, line summaries and
// record lists from it. GetRecInfo is the base: its nType and nCount decide how the other readers
// go on, up through GetSetPoint and GetSetSegment to the control point lists. Point numbers and
// record numbers are separate, so points are translated through TM_PtRec2PtNum or TM_PtNum2PtRec
// before use. Results of TM_ calls are mostly kept in m_nStatus, which many methods test for their
// return value, so helpers called in between can change the outcome. Records, points and segments
// are counted from 1.
BOOL CTMProjectFile::GetRecInfo(int32_t record, TMRecInfo& rec)
{
    const ContextScope context_scope(m_nContext);
    if (Keep(TM_GetRecInfo(record, &rec.nType, &rec.nLayer, &rec.nColor, &rec.nValueA, &rec.nLink, &rec.nValueB,
                           &rec.nValueC, &rec.nStatus, &rec.nCount)) != 0) {
        return FALSE;
    }
    rec.nRecord = record;
    std::memset(rec.szName, 0, sizeof rec.szName);
    if (rec.nType == kTmText) {
        // The buffer is static for each thread and still holds the text of an earlier call, so it
        // is read only after TM_GetTextRec has succeeded.
        static thread_local char text[4000];
        int32_t ints[4] = {};
        double doubles[7] = {};
        // Asks for two characters more than nCount but never more than the buffer holds: nCount 10
        // gives 12, nCount 5000 gives 4000. Only the first 80 characters reach szName.
        const int32_t capacity = std::min<int32_t>(rec.nCount + 2, static_cast<int32_t>(sizeof text));
        if (Keep(TM_GetTextRec(record, capacity, ints, doubles, text)) == 0) {
            std::memcpy(rec.szName, text, strnlen(text, 80));
        }
    } else if (rec.nType == kTmBlock) {
        char name[64] = {};
        TmBlockInsert insert;
        if (Keep(TM_GetBlockInsert(record, name, &insert)) == 0) {
            std::memcpy(rec.szName, name, strnlen(name, 63));
        }
    } else {
        char name[81] = {};
        // The result is not kept, so a record whose name can't be read simply has an empty szName
        // and does not fail the call for that reason.
        if (TM_GetRecName(record, 81, name) == 0) {
            std::memcpy(rec.szName, name, 80);
        }
    }
    rec.szName[80] = '\0';
    // With attributes off, szHyperlink and szComment are not touched and keep whatever the caller
    // had in them.
    if (m_bAttributes) {
        std::memset(rec.szHyperlink, 0, sizeof rec.szHyperlink);
        std::memset(rec.szComment, 0, sizeof rec.szComment);
        m_nStatus = 0;
        // A negative id means there is no such attribute to ask for. HasAttribute comes first so
        // that a record without a hyperlink yields an empty string instead of a read error.
        if (m_nAttrHyperLink >= 0 && HasAttribute(m_nAttrHyperLink, record)) {
            KeepFirst(TM_GetStringAttrib(m_nAttrHyperLink, "hyperlink", record, 1, 256, rec.szHyperlink));
        }
        if (m_nAttrComments >= 0 && HasAttribute(m_nAttrComments, record)) {
            KeepFirst(TM_GetStringAttrib(m_nAttrComments, "comment1", record, 1, 256, rec.szComment));
        }
    }
    return m_nStatus == 0;
}

// Writes name or text, colour, layer, one status bit and the two string attributes. A failure on
// the name or text returns at once, before anything else is changed; the later writes are all
// attempted and their results gathered with KeepFirst.
BOOL CTMProjectFile::PutRecInfo(int32_t record, const TMRecInfo& rec)
{
    const ContextScope context_scope(m_nContext);
    char name[81] = {};
    // The copy stops at 80 bytes, so the zero in name[80] stays and the string is terminated even
    // if szName is full.
    std::memcpy(name, rec.szName, 80);
    if (rec.nType == kTmText) {
        static thread_local char text[4000];
        int32_t ints[4] = {};
        double doubles[7] = {};
        int32_t type = 0, layer = 0, colour = 0, a = 0, link = 0, b = 0, c = 0, status = 0, count = 0;
        if (Keep(TM_GetRecInfo(record, &type, &layer, &colour, &a, &link, &b, &c, &status, &count)) != 0) {
            return FALSE;
        }
        const int32_t capacity = std::min<int32_t>(count + 2, static_cast<int32_t>(sizeof text));
        // The old record is read for its ints and doubles, which TM_ModifyTextRec needs back.
        // Without this read the text would be rewritten with zeros in their place. The old
        // characters themselves are not used.
        if (Keep(TM_GetTextRec(record, capacity, ints, doubles, text)) != 0) {
            return FALSE;
        }
        // The new length is nCount held between 0 and the real length of the name: "ABCDEFGH" with
        // nCount 5 writes 5 characters, with nCount 20 it writes 8. Text is therefore limited to
        // 80 characters here.
        const int32_t length = std::clamp<int32_t>(rec.nCount, 0, static_cast<int32_t>(strnlen(name, 80)));
        if (Keep(TM_ModifyTextRec(record, doubles, ints, length, name)) != 0) {
            return FALSE;
        }
    } else if (!PutRecName(record, name)) {
        return FALSE;
    }
    m_nStatus = 0;
    KeepFirst(TM_SetRecInfo(record, 1, rec.nColor));
    KeepFirst(TM_SetRecInfo(record, 1024, rec.nLayer));
    // Only bit 0x80 of the status is passed on: nStatus 0x85 is written as 0x80. The other bits of
    // rec.nStatus are ignored.
    KeepFirst(TM_SetRecInfo(record, 128, rec.nStatus & 0x80));
    if (m_bAttributes && (m_nAttrHyperLink >= 0 || m_nAttrComments >= 0)) {
        char text[256] = {};
        if (m_nAttrHyperLink >= 0) {
            std::memcpy(text, rec.szHyperlink, 255);
            // An empty text is written only over an existing attribute. This lets a caller clear a
            // hyperlink without giving an empty one to records that never had any.
            if (text[0] != '\0' || HasAttribute(m_nAttrHyperLink, record)) {
                KeepFirst(TM_PutStringAttrib(m_nAttrHyperLink, "hyperlink", record, 1, 256, text));
            }
        }
        if (m_nAttrComments >= 0) {
            // The buffer is shared with the hyperlink above. Copying the full 255 bytes, not just
            // up to the terminator, leaves nothing of the hyperlink behind.
            std::memcpy(text, rec.szComment, 255);
            text[255] = '\0';
            if (text[0] != '\0' || HasAttribute(m_nAttrComments, record)) {
                KeepFirst(TM_PutStringAttrib(m_nAttrComments, "comment1", record, 1, 256, text));
            }
        }
    }
    return m_nStatus == 0;
}

// Fills rec as well as count, so callers need no second read. Types other than SET and PLINE
// succeed with a count of 0, and so do lines with fewer than two points.
BOOL CTMProjectFile::GetSegmentCount(int32_t record, TMRecInfo& rec, int32_t& count)
{
    const ContextScope context_scope(m_nContext);
    count = 0;
    if (!GetRecInfo(record, rec)) {
        return FALSE;
    }
    if (rec.nType == kTmSet) {
        TMLineAttributes line;
        // The status is saved and put back because a SET without line attributes is normal: it
        // just has no radius points, and the failed look-up must not reach the caller.
        const int32_t status = m_nStatus;
        const int32_t radius_points = GetLineAttributes(record, line) ? line.nRadiusPoints : 0;
        m_nStatus = status;
        // Radius points lie between the ends of a segment and add none of their own. A SET of 5
        // points with 1 radius point has 5 - 1 - 1 = 3 segments; an arc of 3 points with 1 radius
        // point has 1.
        count = std::max(0, rec.nCount - radius_points - 1);
    } else if (rec.nType == kTmPline) {
        count = std::max(0, rec.nCount - 1);
    }
    return TRUE;
}

// Points the records of layer_a at one line on layer_b. A negative record accepts the first PLINE
// or SET found there; otherwise only that record will do, and it must be on layer_b. Nothing is
// written until the target is found.
BOOL CTMProjectFile::LinkLayerRecords(int32_t layer_a, int32_t layer_b, int32_t record)
{
    const ContextScope context_scope(m_nContext);
    if (layer_a < 0 || layer_b < 0 || layer_a == layer_b) {
        return FALSE;
    }
    int32_t found = 0;
    for (int32_t r = 1; r <= GetObjectCount(); ++r) {
        TMRecInfo rec;
        if (!GetRecInfo(r, rec) || rec.nLayer != layer_b || (rec.nType != kTmPline && rec.nType != kTmSet)) {
            continue;
        }
        if (record < 0 || r == record) {
            found = r;
            break;
        }
    }
    // Record numbers start at 1, so 0 can stand for no match.
    if (found == 0) {
        return FALSE;
    }
    m_nStatus = 0;
    for (int32_t r = 1; r <= GetObjectCount(); ++r) {
        TMRecInfo rec;
        if (GetRecInfo(r, rec) && rec.nLayer == layer_a) {
            KeepFirst(TM_SetRecInfo(r, 8, found));
        }
    }
    return m_nStatus == 0;
}

// Changes the link in the struct and in the project together. rec->nRecord must already be filled,
// as GetRecInfo does, since it decides which record is written.
BOOL CTMProjectFile::SetRecLink(TMRecInfo* rec, const int32_t* link)
{
    const ContextScope context_scope(m_nContext);
    if (rec == nullptr || link == nullptr) {
        return FALSE;
    }
    rec->nLink = *link;
    return Keep(TM_SetRecInfo(rec->nRecord, 8, *link)) == 0;
}

// Reads coordinates by point number and attributes by record number. bRadiusPoint is not set here,
// because it depends on the SET through which the point is reached; GetSetPoint fills it in.
BOOL CTMProjectFile::GetPoint(int32_t point_record, TMPointInfo& point)
{
    const ContextScope context_scope(m_nContext);
    int32_t number = 0;
    if (Keep(TM_PtRec2PtNum(point_record, &number)) != 0) {
        return FALSE;
    }
    if (Keep(TM_GetPtXyz(number, &point.x, &point.y, &point.z)) != 0) {
        return FALSE;
    }
    point.nRecord = point_record;
    if (m_bAttributes) {
        // The return value is dropped, but the final test of m_nStatus still sees any status the
        // attribute read leaves there.
        GetPointAttributes(point_record, point.attr);
    }
    return m_nStatus == 0;
}

BOOL CTMProjectFile::GetPointCoordinates(int32_t point_record, TMRecInfo& rec, TMPointInfo& point)
{
    const ContextScope context_scope(m_nContext);
    if (!GetRecInfo(point_record, rec)) {
        return FALSE;
    }
    return GetPoint(point_record, point);
}

// Counterpart of GetPoint: coordinates go first, and attributes follow only when they are switched
// on and the point attribute exists. If the coordinates can't be written, the attributes are left
// alone.
BOOL CTMProjectFile::PutPoint(int32_t point_record, const TMPointInfo& point)
{
    const ContextScope context_scope(m_nContext);
    int32_t number = 0;
    if (Keep(TM_PtRec2PtNum(point_record, &number)) != 0) {
        return FALSE;
    }
    if (Keep(TM_PutPtXyz(number, point.x, point.y, point.z)) != 0) {
        return FALSE;
    }
    if (m_bAttributes && m_nAttrPointTML >= 0) {
        PutPointAttributes(point_record, point.attr);
    }
    return m_nStatus == 0;
}

BOOL CTMProjectFile::SetPointXyz(int32_t point_record, const TMRecInfo& rec, const TMPointInfo& point)
{
    const ContextScope context_scope(m_nContext);
    // The record description goes first; if it fails, the coordinates are not written.
    if (!PutRecInfo(point_record, rec)) {
        return FALSE;
    }
    return PutPoint(point_record, point);
}

// Takes a point number, not a record number. The owner comes from the point's own nSetRec
// attribute, not from a search through the SETs, so a point with no owner noted there gives -1.
int32_t CTMProjectFile::GetSetOfPoint(int32_t point_number)
{
    const ContextScope context_scope(m_nContext);
    int32_t record = 0;
    if (Keep(TM_PtNum2PtRec(point_number, &record)) != 0) {
        return -1;
    }
    TMRecInfo rec;
    TMPointInfo point;
    if (!GetPointCoordinates(record, rec, point)) {
        return -1;
    }
    return point.attr.nSetRec > 0 ? point.attr.nSetRec : -1;
}

int32_t CTMProjectFile::GetSetPointNumber(int32_t set, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    int32_t number = 0;
    if (Keep(TM_GetSetPoint(set, n, &number)) != 0) {
        return -1;
    }
    // The sign is passed on as stored. A negative number marks a radius point, so callers need the
    // absolute value to look the point up.
    return number;
}

// Reads the n-th point of a SET, n running from 1 to nCount with radius points included.
BOOL CTMProjectFile::GetSetPoint(int32_t set, TMPointInfo& point, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    if (!GetRecInfo(set, rec) || rec.nType != kTmSet) {
        return FALSE;
    }
    if (n < 1 || n > rec.nCount) {
        return FALSE;
    }
    int32_t number = 0;
    if (Keep(TM_GetSetPoint(set, n, &number)) != 0) {
        return FALSE;
    }
    int32_t record = 0;
    // The SET stores point numbers with a sign. An entry of -57 refers to point 57 and marks it as
    // a radius point in this SET, so the sign is removed for the look-up and evaluated at the end.
    if (Keep(TM_PtNum2PtRec(std::abs(number), &record)) != 0) {
        CString text;
        text.Format("Corrupted SET record (%d) on layer %s detected\nCan not find POINT (Cp %d/%d)\nSET will be removed",
                    set, GetLayerName(rec.nLayer).GetString(), n, rec.nCount);
        Report(true, text);
        // Set after Report, so that the caller finds kTmNoPoint in m_nStatus whatever the
        // reporting did to it.
        Keep(kTmNoPoint);
        return FALSE;
    }
    if (!GetPoint(record, point)) {
        return FALSE;
    }
    point.bRadiusPoint = number < 0 ? 1 : 0;
    return TRUE;
}

// Writes to the project: the caller's coordinates and attributes go to the n-th point of the SET.
// On the way bRadiusPoint is set from the sign of the stored number and nSetRec from the set
// argument, so both fields of the caller's struct change.
BOOL CTMProjectFile::GetSetPointInfo(int32_t set, TMPointInfo& point, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    if (!GetRecInfo(set, rec) || rec.nType != kTmSet || n < 1 || n > rec.nCount) {
        return FALSE;
    }
    int32_t number = 0;
    if (Keep(TM_GetSetPoint(set, n, &number)) != 0) {
        return FALSE;
    }
    point.bRadiusPoint = number < 0 ? 1 : 0;
    point.attr.nSetRec = set;
    int32_t record = 0;
    if (Keep(TM_PtNum2PtRec(std::abs(number), &record)) != 0) {
        return FALSE;
    }
    return PutPoint(record, point);
}

// Builds the segment that starts at point n. Kp, radius and the two attributes come from the start
// point; the end point supplies only its coordinates and dKp2.
BOOL CTMProjectFile::GetSetSegment(int32_t set, TMSegmentInfo& segment, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    if (!GetRecInfo(set, rec) || rec.nType != kTmSet) {
        return FALSE;
    }
    // The last point starts no segment, so it stands for the one that ends there: with nCount 5, n
    // = 5 becomes 4. A SET of one point ends up with n = 0 and is refused below.
    if (n == rec.nCount) {
        n = rec.nCount - 1;
    }
    if (n < 1 || n > rec.nCount) {
        return FALSE;
    }
    TMPointInfo start;
    // A radius point can't start a segment. Callers that step through all points rely on this
    // FALSE to pass over it.
    if (!GetSetPoint(set, start, n) || start.bRadiusPoint) {
        return FALSE;
    }
    segment.nRecord = set;
    segment.nIndex = n;
    segment.x1 = start.x;
    segment.y1 = start.y;
    segment.z1 = start.z;
    segment.dKp1 = start.attr.dKp;
    segment.dRadius = start.attr.dRadius1;
    segment.dAttr1 = start.attr.dAttr1;
    segment.dAttr2 = start.attr.dAttr2;
    int32_t next = n + 1;
    if (next <= rec.nCount) {
        TMPointInfo end;
        if (!GetSetPoint(set, end, next)) {
            return FALSE;
        }
        // An arc is stored as start, radius point, end. If point 2 is a radius point, segment 1
        // runs from point 1 to point 3; a SET that ends on the radius point has no such end and
        // fails.
        if (end.bRadiusPoint) {
            ++next;
            if (next > rec.nCount || !GetSetPoint(set, end, next)) {
                return FALSE;
            }
        }
        segment.x2 = end.x;
        segment.y2 = end.y;
        segment.z2 = end.z;
        segment.dKp2 = end.attr.dKp;
    } else {
        segment.x2 = start.x;
        segment.y2 = start.y;
        segment.z2 = start.z;
        segment.dKp1 = segment.dKp2 = 0.0;
    }
    return TRUE;
}

// Unlike GetSetSegment, n = nCount is accepted and gives a segment of zero length on the last
// point. The radius and attribute fields are not filled, as nothing here supplies them.
BOOL CTMProjectFile::GetPlineSegment(int32_t pline, TMSegmentInfo& segment, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    if (!GetRecInfo(pline, rec) || rec.nType != kTmPline || n < 1 || n > rec.nCount) {
        return FALSE;
    }
    int32_t value = 0;
    double begin = 0.0;
    double elevation = 0.0;
    if (Keep(TM_PlineGetHeader(pline, &value, &begin, &elevation)) != 0) {
        return FALSE;
    }
    // An undefined elevation is replaced by 0, so the marker value never appears as a height in z1
    // and z2.
    if (elevation == kTmUndefinedHeight) {
        elevation = 0.0;
    }
    if (Keep(TM_PlineGetCp(pline, n, &segment.x1, &segment.y1)) != 0) {
        return FALSE;
    }
    if (n + 1 <= rec.nCount) {
        if (Keep(TM_PlineGetCp(pline, n + 1, &segment.x2, &segment.y2)) != 0) {
            return FALSE;
        }
    } else {
        segment.x2 = segment.x1;
        segment.y2 = segment.y1;
    }
    double azimuth = 0.0;
    double distance = 0.0;
    // Only the distance is used. If the calculation fails the segment is still filled, but
    // m_nStatus makes the method return FALSE.
    Keep(TM_Inverse(segment.x1, segment.y1, segment.x2, segment.y2, &azimuth, &distance));
    segment.nRecord = pline;
    segment.nIndex = n;
    segment.z1 = segment.z2 = elevation;
    // Header start and distance are scaled by 0.001 to kp: for the first segment, a start of 1500
    // and a distance of 250 give 1.5 and 1.75.
    segment.dKp1 = begin * 0.001;
    segment.dKp2 = (begin + distance) * 0.001;
    return m_nStatus == 0;
}

BOOL CTMProjectFile::GetRecAndPlineSegment(int32_t pline, TMRecInfo& rec, TMSegmentInfo& segment, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    return GetRecInfo(pline, rec) && GetPlineSegment(pline, segment, n);
}

// Returns the count worked out by GetSegmentCount, while the vector holds just the segments that
// could be read. Index the vector by its own size.
int32_t CTMProjectFile::GetPolylineControlPoints(int32_t set, std::vector<TMSegmentInfo>& segments)
{
    const ContextScope context_scope(m_nContext);
    segments.clear();
    TMRecInfo rec;
    int32_t count = 0;
    if (!GetSegmentCount(set, rec, count)) {
        return 0;
    }
    if (rec.nType != kTmSet) {
        CString text;
        text.Format("Current record %s (%d) is not a SET", rec.szName, set);
        Report(true, text);
        return 0;
    }
    // At most count segments are kept, whatever a stale "radiuspoints" claims.
    for (int32_t n = 1; n < rec.nCount && static_cast<int32_t>(segments.size()) < count; ++n) {
        TMSegmentInfo segment;
        // Indexes that fall on a radius point fail and are skipped. With 4 points and a radius
        // point at 2, n = 1 gives 1 to 3, n = 2 is skipped and n = 3 gives 3 to 4: two segments,
        // matching count = 4 - 1 - 1.
        if (GetSetSegment(set, segment, n)) {
            segments.push_back(segment);
        }
    }
    return count;
}

int32_t CTMProjectFile::GetPlineControlPoints(int32_t pline, std::vector<TMSegmentInfo>& segments)
{
    const ContextScope context_scope(m_nContext);
    segments.clear();
    TMRecInfo rec;
    int32_t count = 0;
    if (!GetSegmentCount(pline, rec, count)) {
        return 0;
    }
    if (rec.nType != kTmPline) {
        CString text;
        text.Format("Current record %s (%d) is not a PLINE", rec.szName, pline);
        Report(true, text);
        return 0;
    }
    // Stopping before nCount leaves out the zero-length segment that GetPlineSegment would return
    // for the last point, so 4 points give 3 segments.
    for (int32_t n = 1; n < rec.nCount && static_cast<int32_t>(segments.size()) < count; ++n) {
        TMSegmentInfo segment;
        if (GetPlineSegment(pline, segment, n)) {
            segments.push_back(segment);
        }
    }
    return count;
}

// Summarises a point or a SET. For other types the common fields are filled but the result is
// FALSE.
BOOL CTMProjectFile::GetLineInfo(int32_t record, TMLineInfo& info)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    int32_t segments = 0;
    if (!GetSegmentCount(record, rec, segments) || m_nStatus != 0) {
        return FALSE;
    }
    std::snprintf(info.szPath, sizeof info.szPath, "%s", m_szFileName);
    std::memcpy(info.szName, rec.szName, 80);
    info.szName[80] = '\0';
    info.nCount = rec.nCount;
    info.nColor = rec.nColor;
    info.nRecord = record;
    info.nReserved = 0;
    if (rec.nType == kTmPoint) {
        TMPointInfo point;
        const BOOL ok = GetPoint(record, point);
        // A point is given as a line whose start and end coincide, with nKind 0 and nMarker -1 to
        // tell it from a SET.
        info.dStartX = info.dEndX = point.x;
        info.dStartY = info.dEndY = point.y;
        info.dKp1 = info.dKp2 = point.attr.dKp;
        info.dRadius = point.attr.dRadius1;
        info.dAttr1 = point.attr.dAttr1;
        info.dAttr2 = point.attr.dAttr2;
        info.nKind = 0;
        info.nMarker = -1;
        return ok;
    }
    if (rec.nType == kTmSet) {
        TMSegmentInfo segment;
        // Only the first segment is described, even for a longer SET; nKind tells whether there is
        // exactly one (1) or not (2).
        const BOOL ok = GetSetSegment(record, segment, 1);
        info.dStartX = segment.x1;
        info.dStartY = segment.y1;
        info.dEndX = segment.x2;
        info.dEndY = segment.y2;
        info.dKp1 = segment.dKp1;
        info.dKp2 = segment.dKp2;
        info.dRadius = segment.dRadius;
        info.dAttr1 = segment.dAttr1;
        info.dAttr2 = segment.dAttr2;
        info.nKind = segments == 1 ? 1 : 2;
        info.nMarker = 0;
        return ok;
    }
    return FALSE;
}

// Names and record numbers are added in pairs, so the same index in both arrays means the same
// record. The fill methods below depend on that.
int32_t CTMProjectFile::CollectRecordNames(CStringArray& names, CArray<int32_t, int32_t>& records, int32_t kind,
                                           BOOL include_unnamed)
{
    const ContextScope context_scope(m_nContext);
    names.RemoveAll();
    records.RemoveAll();
    for (int32_t r = 1; r <= GetObjectCount(); ++r) {
        if (TM_ValidRec(r, 0) != 0) {
            continue;
        }
        TMRecInfo rec;
        int32_t segments = 0;
        if (!GetSegmentCount(r, rec, segments) || m_nStatus != 0) {
            continue;
        }
        bool match = false;
        // Kind 0 takes points, 1 SETs of one segment, 2 SETs of two or more, -1 any SET and -3
        // closed SETs of more than one segment. Every other value takes all readable records.
        switch (kind) {
        case 0: {
            TMPointAttributes a;
            // Points that belong to a SET are left out, which can be told only from their
            // attributes; with attributes off, every point matches.
            match = rec.nType == kTmPoint && (!m_bAttributes || (GetPointAttributes(r, a), a.nSetRec == 0));
            break;
        }
        case 1: match = rec.nType == kTmSet && segments == 1; break;
        case -1: match = rec.nType == kTmSet; break;
        case 2: match = rec.nType == kTmSet && segments >= 2; break;
        case -3: match = rec.nType == kTmSet && segments > 1 && IsClosed(r, FALSE); break;
        default: match = true; break;
        }
        if (!match) {
            continue;
        }
        CString name = rec.szName;
        if (name.IsEmpty()) {
            if (!include_unnamed) {
                continue;
            }
            // Record 12 on layer ROAD becomes "noname (layer=ROAD) (rec=  12)", the number being
            // padded to four places.
            name.Format("noname (layer=%s) (rec=%4d)", GetLayerName(rec.nLayer).GetString(), r);
        }
        names.Add(name);
        records.Add(r);
    }
    return static_cast<int32_t>(names.GetSize());
}

int32_t CTMProjectFile::FillRecordComboBox(CComboBox& combo, int32_t kind, BOOL include_unnamed)
{
    const ContextScope context_scope(m_nContext);
    combo.ResetContent();
    CStringArray names;
    CArray<int32_t, int32_t> records;
    const int32_t n = CollectRecordNames(names, records, kind, include_unnamed);
    for (int32_t i = 0; i < n; ++i) {
        // The record number is stored at the index AddString returns, which differs from i when
        // the combo box sorts its entries.
        combo.SetItemData(combo.AddString(names[i].GetString()), static_cast<DWORD_PTR>(records[i]));
    }
    // An empty result shows a placeholder line. It has no record number set, so callers should go
    // by the returned 0 and not by the selection.
    if (n == 0) {
        const CString caption = GetLineKindName(kind == -1 ? 2 : kind);
        CString text;
        text.Format(" No %s found", caption.GetString());
        combo.SetCurSel(combo.AddString(text.GetString()));
    }
    return n;
}

int32_t CTMProjectFile::FillRecordListBox(CListBox& list, int32_t kind, BOOL include_unnamed)
{
    const ContextScope context_scope(m_nContext);
    // Redrawing is off while the list is rebuilt, and must be turned on again before returning;
    // keep that in mind when adding an early return.
    list.SetRedraw(FALSE);
    list.ResetContent();
    CStringArray names;
    CArray<int32_t, int32_t> records;
    const int32_t n = CollectRecordNames(names, records, kind, include_unnamed);
    for (int32_t i = 0; i < n; ++i) {
        list.SetItemData(list.AddString(names[i].GetString()), static_cast<DWORD_PTR>(records[i]));
    }
    list.SetRedraw(TRUE);
    return n;
}

int32_t CTMProjectFile::FillRecordListCtrl(CListCtrl& list, int32_t kind, BOOL with_layer_column,
                                           BOOL include_unnamed)
{
    const ContextScope context_scope(m_nContext);
    list.DeleteAllItems();
    // The columns are rebuilt too, since the heading depends on kind and the Layer column on the
    // caller.
    list.DeleteAllColumns();
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    // With a Layer column, a client width of 400 gives w = 200 and columns of 240 and 140.
    const double w = with_layer_column ? list.GetClientWidth() / 2.0 : list.GetClientWidth();
    list.InsertColumn(0, GetLineKindName(kind).GetString(), static_cast<int>(1.2 * w));
    if (with_layer_column) {
        list.InsertColumn(1, "Layer", static_cast<int>(0.7 * w));
    }
    // Kinds 0, 1 and 2 select; any other value, -1 included, lists every record.
    const int32_t collect = kind == 0 || kind == 1 || kind == 2 ? kind : 7;
    CStringArray names;
    CArray<int32_t, int32_t> records;
    const int32_t n = CollectRecordNames(names, records, collect, include_unnamed);
    for (int32_t i = 0; i < n; ++i) {
        const int row = list.InsertItem(i, names[i].GetString());
        list.SetItemData(row, static_cast<DWORD_PTR>(records[i]));
        if (with_layer_column) {
            TMRecInfo rec;
            // The record is read again because CollectRecordNames passes on only names and
            // numbers. If that fails, the row stays with an empty layer cell.
            if (GetRecInfo(records[i], rec)) {
                list.SetItemText(row, 1, GetLayerName(rec.nLayer).GetString());
            }
        }
    }
    return n;
}

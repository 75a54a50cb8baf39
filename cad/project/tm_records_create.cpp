// CTMProjectFile: naming and creating records (points, PLINEs, SETs, texts, images, blocks).
#include "cad/project/tm_project_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Strips spaces only, so a tab or line end at either edge stays. At most 4096 bytes of the input
// are read, a null pointer gives an empty string, and so does a text made of spaces alone.
std::string trimmed(const char* text, size_t limit)
{
    if (text == nullptr) {
        return std::string();
    }
    std::string s(text, strnlen(text, 4096));
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    s = s.substr(first, s.find_last_not_of(' ') - first + 1);
    // The cut comes after the trimming, so leading spaces don't use up the limit; a space that
    // lands on the cut stays at the end of the result.
    if (s.size() > limit) {
        s.resize(limit);
    }
    return s;
}

// One batch of at most ten points through TM_PutPtArray, named by the point numbers they will
// get; the engine's code.
int32_t put_point_batch(const double* x, const double* y, const double* z, int32_t count, int32_t layer, int32_t view,
                        int32_t o3, int32_t& created, int32_t numbers[10], int32_t records[10])
{
    // The names are settled before the points exist, so the batch counts on the engine numbering
    // its points consecutively from the first free number. If that number is 41, the names
    // prepared are "41" to "50".
    int32_t first = 0;
    const int32_t code = TM_FirstAvailablePt(&first);
    if (code != 0) {
        return code;
    }
    // Each point is named by its number in decimal (what "%d" prints, without the format parse
    // per point).
    char names[10][17] = {};
    // All ten slots are filled whatever the count. The zeroed array and the byte held back from
    // to_chars keep each name terminated.
    for (int32_t i = 0; i < 10; ++i) {
        std::to_chars(names[i], names[i] + sizeof names[i] - 1, first + i);
    }
    char work[810] = {};
    int32_t outs[5] = {};
    created = 0;
    // The caller must keep count at ten or less, because names, numbers and records have ten
    // entries. Numbers and records are different identifiers: sets are built from point numbers,
    // while names and attributes are written by record.
    return TM_PutPtArray(x, y, z, names, count, layer, view, 0, 0, o3, 1, 0, work, &created, numbers, records, outs);
}

} // namespace

// An empty result means either a record without a name or a failed read; m_nStatus tells them
// apart. The buffer of 81 holds the 80 characters PutRecName allows plus the terminator.
CString CTMProjectFile::GetRecName(int32_t record)
{
    const ContextScope context_scope(m_nContext);
    char name[81] = {};
    if (Keep(TM_GetRecName(record, 81, name)) != 0) {
        return CString();
    }
    return name;
}

// A null or blank name is not refused: it is written as a name of length 0. Callers that want to
// leave the name alone test for null and empty before they call.
BOOL CTMProjectFile::PutRecName(int32_t record, const char* name)
{
    const ContextScope context_scope(m_nContext);
    const std::string s = trimmed(name, 80);
    return Keep(TM_PutRecName(record, static_cast<int32_t>(s.size()), s.c_str())) == 0;
}

// Returns the new record, or -1. The point is created first and described afterwards, so -1 can
// also mean that it exists with its description or attributes unwritten; rec.nRecord then already
// holds its number. A negative layer is replaced in the caller's rec too.
int32_t CTMProjectFile::NewPoint(TMRecInfo& rec, const TMPointInfo& point)
{
    const ContextScope context_scope(m_nContext);
    if (rec.nLayer < 0) {
        rec.nLayer = m_nCurrentLayer;
    }
    int32_t number = 0;
    int32_t record = 0;
    Keep(TM_NewPtRec(point.x, point.y, point.z, rec.nLayer, m_nView, 0, &number, &record));
    if (m_nStatus != 0) {
        return -1;
    }
    // The whole description is written (name included), then the point's attributes.
    rec.nRecord = record;
    if (rec.nType == 0) {
        rec.nType = kTmPoint;
    }
    const TMRecInfo wanted = rec;
    if (!PutRecInfo(record, wanted)) {
        return -1;
    }
    // Attributes need both the switch and a valid attribute index; without them the point counts
    // as complete once its description is written.
    if (m_bAttributes && m_nAttrPointTML >= 0 && !PutPointAttributes(record, point.attr)) {
        return -1;
    }
    return record;
}

// The other overloads taking plain coordinates end here. The outputs are filled as soon as the
// point exists, so they are valid even when the circle or the name then fails and the result is
// FALSE. A failed circle also means the name is not written.
BOOL CTMProjectFile::NewPoint(double x, double y, double z, const char* name, int32_t* point_number, int32_t* record,
                              double radius, BOOL circle, int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    layer = ResolveLayer(layer);
    int32_t number = 0;
    int32_t rec = 0;
    if (Keep(TM_NewPtRec(x, y, z, layer, m_nView, 0, &number, &rec)) != 0) {
        return FALSE;
    }
    if (point_number) *point_number = number;
    if (record) *record = rec;
    // A circle needs both the flag and a positive radius; otherwise the radius is ignored without
    // an error. The circle is a separate record whose number is not handed back.
    if (circle && radius > 0.0) {
        int32_t circle_record = 0;
        if (Keep(TM_CreatePlineCircle(x, y, radius, m_nView, layer, &circle_record)) != 0) {
            return FALSE;
        }
    }
    if (name != nullptr && *name != '\0') {
        PutRecName(rec, name);
    }
    return m_nStatus == 0;
}

BOOL CTMProjectFile::NewPoint(double x, double y, double z, double radius, BOOL circle, int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    return NewPoint(x, y, z, nullptr, nullptr, nullptr, radius, circle, layer);
}

BOOL CTMProjectFile::NewPoint(double x, double y, double z, const char* name, double radius, BOOL circle,
                              int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    return NewPoint(x, y, z, name, nullptr, nullptr, radius, circle, layer);
}

// Looks for a record of the same name, ignoring case, on the resolved layer and in the current
// view, and passes a match to SetPointXyz with the caller's values. With no match, with find off,
// or when the layer name can't be read, it falls through to NewPoint.
int32_t CTMProjectFile::FindOrNewPoint(TMRecInfo& rec, TMPointInfo& point, BOOL find)
{
    const ContextScope context_scope(m_nContext);
    if (find) {
        const int32_t layer = ResolveLayer(rec.nLayer);
        char layer_name[17] = {};
        if (TM_GetLayerName(layer, layer_name) == 0) {
            // The two selections work as a pair, by layer and then by view, and WalkSelection goes
            // through what they leave selected. Their order and arguments belong together.
            Keep(TM_SelectByLayer(layer_name, 2, 0, 3, 0));
            Keep(TM_SelectByView(m_nView, 2, 0, 0, 0));
            int32_t found = 0;
            WalkSelection([&](int32_t r) {
                char name[81] = {};
                // This read bypasses Keep, so a record whose name can't be read is passed over
                // without leaving its code in m_nStatus. Returning false ends the walk at the
                // first match.
                if (TM_GetRecName(r, 81, name) == 0 && strcasecmp(name, rec.szName) == 0) {
                    found = r;
                    return false;
                }
                return true;
            });
            if (found > 0) {
                rec.nLayer = layer;
                rec.nType = kTmPoint;
                return SetPointXyz(found, rec, point) ? found : -1;
            }
        }
    }
    return NewPoint(rec, point);
}

// Returns how many points were made. A count of zero or less comes straight back, before the
// arrays are checked, and null arrays give -1. For n = 23 the batches are 10, 10 and 3.
int32_t CTMProjectFile::NewPointArray(const double* x, const double* y, const double* z, int32_t n, int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    if (n <= 0) {
        return n;
    }
    if (x == nullptr || y == nullptr || z == nullptr) {
        Keep(kTmBadArgument);
        return -1;
    }
    layer = ResolveLayer(layer);
    int32_t done = 0;
    while (done < n) {
        const int32_t batch = std::min(10, n - done);
        int32_t created = 0;
        int32_t numbers[10] = {};
        int32_t records[10] = {};
        if (Keep(put_point_batch(x + done, y + done, z + done, batch, layer, m_nView, 0, created, numbers, records)) !=
            0) {
            // Batches already written stay in the project, so -1 does not mean that nothing was
            // created.
            return -1;
        }
        // A short batch without an error code ends the work early with the true total: if the
        // second batch makes 4 of its 10 points, the result is 10 + 4 = 14.
        if (created < batch) {
            return done + created;
        }
        done += batch;
    }
    return n;
}

// Returns the engine's code, so 0 is success here, the reverse of the BOOL methods around it.
int32_t CTMProjectFile::PutPointLabel(int32_t record)
{
    const ContextScope context_scope(m_nContext);
    return Keep(TM_PutPtLabel(record, 0.1, 0.0, 0.0, 0.0, 0.0, 0, 0, 1, 107, 0, 0));
}

// The coordinates are x, y pairs and count is the number of vertices, so xy must hold 2 * count
// doubles. A failed name does not change the returned record; it shows only in m_nStatus.
int32_t CTMProjectFile::NewPolyline(const double* xy, int32_t count, const char* name, int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    int32_t record = 0;
    if (Keep(TM_NewPlineRec(ResolveLayer(layer), m_nView, count, xy, &record)) != 0) {
        return -1;
    }
    if (name != nullptr && *name != '\0') {
        PutRecName(record, name);
    }
    return record;
}

BOOL CTMProjectFile::NewPolyline(double x1, double y1, double x2, double y2, const char* name, int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    const double xy[4] = {x1, y1, x2, y2};
    return NewPolyline(xy, 2, name, layer) > 0;
}

// Only the x and y of the segment's ends are used. The rec is touched after the engine has made
// the record, so a refused creation leaves it as it was, while a failed PutRecInfo returns -1 with
// rec.nRecord already set.
int32_t CTMProjectFile::NewPolyline(TMRecInfo& rec, const TMSegmentInfo& segment)
{
    const ContextScope context_scope(m_nContext);
    const double xy[4] = {segment.x1, segment.y1, segment.x2, segment.y2};
    int32_t record = 0;
    // The description's layer is taken as it stands (the engine refuses a negative one).
    if (Keep(TM_NewPlineRec(rec.nLayer, m_nView, 2, xy, &record)) != 0) {
        return -1;
    }
    rec.nRecord = record;
    rec.nType = kTmPline;
    return PutRecInfo(record, rec) ? record : -1;
}

BOOL CTMProjectFile::NewCircle(double x, double y, double radius, int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    // Refused before the engine is called and without recording a code, so m_nStatus does not
    // explain this FALSE.
    if (radius <= 0.0) {
        return FALSE;
    }
    int32_t record = 0;
    return Keep(TM_CreatePlineCircle(x, y, radius, m_nView, ResolveLayer(layer), &record)) == 0;
}

// Creates points in batches of ten and ties them into one set, whose record is returned. The
// creation calls take no colour, so a colour other than -1 is applied by recolouring the layer for
// the duration and restoring it afterwards.
int32_t CTMProjectFile::NewLine(const double* x, const double* y, const double* z, int32_t n, const char* name,
                                int32_t layer, int32_t colour)
{
    const ContextScope context_scope(m_nContext);
    if (n < 1 || x == nullptr || y == nullptr || z == nullptr) {
        Keep(kTmBadArgument);
        return -1;
    }
    layer = ResolveLayer(layer);
    TMLayerInfo saved;
    saved.nIndex = layer;
    bool recoloured = false;
    // Recolouring is attempted only if the current settings could be read, since they are what the
    // restore writes back. If either step fails, the line is still made, in the layer's own
    // colour.
    if (colour != -1 && GetLayerInfo(saved)) {
        TMLayerInfo coloured = saved;
        coloured.nColor = coloured.nColor2 = colour;
        coloured.bIsolated = FALSE;
        coloured.bCurrent = FALSE;
        recoloured = SetLayerInfo(coloured) != FALSE;
    }
    int32_t set = 0;
    int32_t status = 0;
    int32_t done = 0;
    // From here to the restore, errors go into the local status and leave by break. An early
    // return would skip the restore and leave the layer in the temporary colour.
    while (done < n) {
        const int32_t batch = std::min(10, n - done);
        int32_t created = 0;
        int32_t numbers[10] = {};
        int32_t records[10] = {};
        status = put_point_batch(x + done, y + done, z + done, batch, layer, m_nView, 1, created, numbers, records);
        if (status != 0 || created != batch) {
            // A batch that comes up short without an error code is reported as kTmLimit, so a line
            // with missing points is not taken for a finished one.
            status = status != 0 ? status : kTmLimit;
            break;
        }
        // The set can't be created empty, so the first batch founds it and later points are
        // appended singly, in order. For n = 23 that is one set of 10 points followed by 13
        // appends.
        if (set == 0) {
            status = TM_NewSetRec(layer, m_nView, batch, numbers, &set);
        } else {
            for (int32_t i = 0; i < batch && status == 0; ++i) {
                status = TM_SetAddPt(0, set, kTmSetAppend, numbers[i]);
            }
        }
        if (status != 0) {
            break;
        }
        if (m_bAttributes && m_nAttrPointTML >= 0) {
            for (int32_t i = 0; i < batch; ++i) {
                // Stores the set's record in each point's attributes, which is why it waits until
                // the set exists. The result is not checked, so a failure here does not stop the
                // line.
                PutPointAttributes(records[i], 0.0, 0.0, 0.0, set, 0.0, 0.0);
            }
        }
        done += batch;
    }
    if (recoloured) {
        saved.bIsolated = FALSE;
        saved.bCurrent = FALSE;
        SetLayerInfo(saved);
    }
    // Recorded only after the restore, because SetLayerInfo may leave a code of its own; the
    // result must reflect the creation of the line.
    Keep(status);
    if (m_nStatus != 0 || set == 0) {
        return -1;
    }
    if (name != nullptr && *name != '\0') {
        PutRecName(set, name);
    }
    return set;
}

// Splits packed x, y, z triples into the three arrays the main overload takes; point 1, for
// example, comes from elements 3, 4 and 5. The array must hold 3 * n doubles.
int32_t CTMProjectFile::NewLine(const double* xyz, int32_t n, const char* name, int32_t layer, int32_t colour)
{
    const ContextScope context_scope(m_nContext);
    if (n < 1 || xyz == nullptr) {
        Keep(kTmBadArgument);
        return -1;
    }
    std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n)), z(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        x[static_cast<size_t>(i)] = xyz[3 * i];
        y[static_cast<size_t>(i)] = xyz[3 * i + 1];
        z[static_cast<size_t>(i)] = xyz[3 * i + 2];
    }
    return NewLine(x.data(), y.data(), z.data(), n, name, layer, colour);
}

// A set number of zero or less starts a new unnamed line instead, and the returned record is then
// the new set. Points go on the current layer, whatever layer the set is on.
int32_t CTMProjectFile::AddPointsToSet(int32_t set, const double* x, const double* y, const double* z, int32_t n)
{
    const ContextScope context_scope(m_nContext);
    if (set <= 0) {
        return NewLine(x, y, z, n, nullptr, m_nCurrentLayer, -1);
    }
    if (n < 1 || x == nullptr || y == nullptr || z == nullptr) {
        Keep(kTmBadArgument);
        return -1;
    }
    TMRecInfo rec;
    if (!GetRecInfo(set, rec) || rec.nType != kTmSet) {
        // A failed read has already left its own code; kTmWrongType is added only when the record
        // was read but is not a set.
        if (m_nStatus == 0) Keep(kTmWrongType);
        return -1;
    }
    for (int32_t i = 0; i < n; ++i) {
        int32_t number = 0;
        int32_t record = 0;
        // Each point is created and appended before the next, so after a failure the earlier
        // points remain in the set.
        if (Keep(TM_NewPtRec(x[i], y[i], z[i], m_nCurrentLayer, m_nView, 0, &number, &record)) != 0 ||
            Keep(TM_SetAddPt(0, set, kTmSetAppend, number)) != 0) {
            return -1;
        }
        if (m_bAttributes && m_nAttrPointTML >= 0) {
            PutPointAttributes(record, 0.0, 0.0, 0.0, set, 0.0, 0.0);
        }
    }
    return set;
}

// Takes point numbers, not record numbers. An empty or null list gives FALSE without recording a
// code.
BOOL CTMProjectFile::NewSet(const int32_t* point_numbers, int32_t count, const char* name, int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    if (count < 1 || point_numbers == nullptr) {
        return FALSE;
    }
    int32_t set = 0;
    if (Keep(TM_NewSetRec(ResolveLayer(layer), m_nView, count, point_numbers, &set)) != 0) {
        return FALSE;
    }
    if (name != nullptr && *name != '\0') {
        PutRecName(set, name);
    }
    return m_nStatus == 0;
}

BOOL CTMProjectFile::NewSet(const double* x, const double* y, const double* z, int32_t n, const char* name,
                            int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    // The point-number buffer holds ten entries: longer lines go through NewLine.
    if (n < 1 || n > 10 || x == nullptr || y == nullptr || z == nullptr) {
        Keep(kTmBadArgument);
        return FALSE;
    }
    layer = ResolveLayer(layer);
    int32_t created = 0;
    int32_t numbers[10] = {};
    int32_t records[10] = {};
    if (Keep(put_point_batch(x, y, z, n, layer, m_nView, 0, created, numbers, records)) != 0 || created != n) {
        return FALSE;
    }
    return NewSet(numbers, n, name, layer);
}

// Creates a new two-point set from the segment rather than changing an existing one, and stores
// its record in rec.nRecord. A colour of -1 leaves the layer's colour untouched while the line is
// made.
int32_t CTMProjectFile::SetRecInfo(TMRecInfo& rec, const TMSegmentInfo& segment)
{
    const ContextScope context_scope(m_nContext);
    const double x[2] = {segment.x1, segment.x2};
    const double y[2] = {segment.y1, segment.y2};
    const double z[2] = {segment.z1, segment.z2};
    const int32_t set = NewLine(x, y, z, 2, rec.szName, rec.nLayer, rec.nColor);
    if (set < 0) {
        return -1;
    }
    // NewLine has put the layer's colour back by now, so the colour is also given to the set
    // itself.
    Keep(TM_SetRecInfo(set, 1, rec.nColor));
    rec.nRecord = set;
    TMPointInfo point;
    // Positions in a set count from 1. The radius and the two extra attributes go with the first
    // point only; the second receives just its dKp.
    if (GetSetPoint(set, point, 1)) {
        point.attr.dKp = segment.dKp1;
        point.attr.dRadius1 = segment.dRadius;
        point.attr.dAttr1 = segment.dAttr1;
        point.attr.dAttr2 = segment.dAttr2;
        GetSetPointInfo(set, point, 1);
    }
    // Cleared so that the first point's radius and attributes can't carry over to the second.
    point = TMPointInfo{};
    if (GetSetPoint(set, point, 2)) {
        point.attr.dKp = segment.dKp2;
        GetSetPointInfo(set, point, 2);
    }
    ScaleKp(set, segment.dKp1, segment.dKp2, -1, -1, FALSE);
    return m_nStatus == 0 ? set : -1;
}

// The result has three meanings: 0 when the record is not a set of at least two points, -1 when a
// step failed, and the set's record on success.
int32_t CTMProjectFile::AppendPointToSet(int32_t set, const TMRecInfo& rec, TMSegmentInfo& segment)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo set_rec;
    if (!GetRecInfo(set, set_rec) || set_rec.nType != kTmSet || set_rec.nCount < 2) {
        return 0;
    }
    // The place after the last point: a set of 4 points gets its new one at position 5. The
    // caller's segment.nIndex receives it before the point is created, so it is changed even if a
    // later step fails.
    const int32_t position = set_rec.nCount + 1;
    segment.nIndex = position;
    TMRecInfo point_rec;
    point_rec.nLayer = rec.nLayer;
    point_rec.nColor = rec.nColor;
    point_rec.nType = kTmPoint;
    TMPointInfo point;
    point.attr.nSetRec = set;
    point.attr.dKp = segment.dKp2;
    const int32_t record = NewPoint(point_rec, point);
    if (record < 0) {
        return -1;
    }
    int32_t number = 0;
    // NewPoint returns a record, but sets are made of point numbers, hence the conversion before
    // the append.
    if (Keep(TM_PtRec2PtNum(record, &number)) != 0 || Keep(TM_SetAddPt(0, set, position, number)) != 0) {
        return -1;
    }
    TMPointInfo check;
    // The values read back are not used; the read is there for its status, which decides the
    // result below.
    GetSetPoint(set, check, position);
    return m_nStatus == 0 ? set : -1;
}

BOOL CTMProjectFile::NewText(double x, double y, double z, const char* text, int32_t layer)
{
    const ContextScope context_scope(m_nContext);
    if (text == nullptr || *text == '\0') {
        return FALSE;
    }
    // The scan stops at 4000, so an unterminated text is not followed further. A text of 3999
    // characters passes and one of 4000 is refused rather than cut.
    const size_t length = strnlen(text, 4000);
    if (length > 3999) {
        Keep(kTmBadArgument);
        return FALSE;
    }
    int32_t record = 0;
    return Keep(TM_NewTextRec(x, y, z, 3.0, 0.0, 1.0, 0.0, 2, ResolveLayer(layer), 15, m_nView, 0, 0, 2, 0,
                              static_cast<int32_t>(length), text, &record)) == 0;
}

// Fills in the record and position only; the text itself is read but not returned.
BOOL CTMProjectFile::GetTextInfo(int32_t record, TMPointInfo& point)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    if (!GetRecInfo(record, rec) || rec.nType != kTmText) {
        return FALSE;
    }
    // One buffer per thread, kept off the stack. The size passed to the engine is capped at the
    // same 4000, so the two must change together.
    static thread_local char text[4000];
    int32_t ints[4] = {};
    double doubles[7] = {};
    if (Keep(TM_GetTextRec(record, std::min<int32_t>(rec.nCount + 2, 4000), ints, doubles, text)) != 0) {
        return FALSE;
    }
    point.nRecord = record;
    point.x = doubles[4];
    point.y = doubles[5];
    point.z = doubles[6];
    return TRUE;
}

// The list is emptied first, even if the count then fails. The return value is the engine's image
// count; images whose details can't be read are skipped, so it can exceed the number of names.
int32_t CTMProjectFile::GetImageNames(CStringArray& names)
{
    const ContextScope context_scope(m_nContext);
    names.RemoveAll();
    int32_t count = 0;
    if (Keep(TM_NumImages(&count)) != 0) {
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        double values[4] = {};
        int32_t ints[2] = {};
        char name[256] = {};
        if (Keep(TM_GetImageInfo(i, values, ints, name)) == 0) {
            names.Add(name);
        }
    }
    return count;
}

BOOL CTMProjectFile::NewImage(const char* file_name, double first, double second, double third, double fourth)
{
    const ContextScope context_scope(m_nContext);
    if (file_name == nullptr || strnlen(file_name, 256) > 255) {
        Keep(kTmBadArgument);
        return FALSE;
    }
    int32_t record = 0;
    // The engine takes the values in another order than this method: 1, 2, 3, 4 are passed on as
    // 1, 3, 4, 2.
    return Keep(TM_NewImage(first, third, fourth, second, 1, m_nView, file_name, &record)) == 0;
}

// Relies on the type and record already in rec and does not read the record again, so rec must be
// filled beforehand.
CString CTMProjectFile::GetBlockName(const TMRecInfo& rec)
{
    const ContextScope context_scope(m_nContext);
    if (rec.nType != kTmBlock) {
        return CString();
    }
    char name[64] = {};
    TmBlockInsert insert;
    if (Keep(TM_GetBlockInsert(rec.nRecord, name, &insert)) != 0) {
        return CString();
    }
    return name;
}

BOOL CTMProjectFile::GetBlockInsert(int32_t record, TMRecInfo& rec, TMPointInfo* point)
{
    const ContextScope context_scope(m_nContext);
    // The engine writes straight into the caller's rec, so its fields are overwritten even when
    // the record turns out not to be a block and the result is FALSE.
    if (Keep(TM_GetRecInfo(record, &rec.nType, &rec.nLayer, &rec.nColor, &rec.nValueA, &rec.nLink, &rec.nValueB,
                           &rec.nValueC, &rec.nStatus, &rec.nCount)) != 0 ||
        rec.nType != kTmBlock) {
        return FALSE;
    }
    rec.nRecord = record;
    char name[64] = {};
    TmBlockInsert insert;
    if (Keep(TM_GetBlockInsert(record, name, &insert)) != 0) {
        return FALSE;
    }
    // Clearing the whole field first removes any longer earlier name and supplies the terminator
    // that the memcpy leaves out.
    std::memset(rec.szName, 0, sizeof rec.szName);
    std::memcpy(rec.szName, name, strnlen(name, 63));
    if (point != nullptr) {
        *point = TMPointInfo{};
        point->nRecord = record;
        point->x = insert.x;
        point->y = insert.y;
        point->z = insert.z;
    }
    return TRUE;
}

// Changes an insert, or with create makes a new one modelled on it. In both cases rec.nRecord must
// name an existing insert, because the fields not set here are carried over from it.
BOOL CTMProjectFile::PutBlockInsert(TMRecInfo& rec, BOOL create, const TMPointInfo* point)
{
    const ContextScope context_scope(m_nContext);
    if (rec.nType != kTmBlock) {
        return FALSE;
    }
    char old_name[64] = {};
    TmBlockInsert insert;
    if (Keep(TM_GetBlockInsert(rec.nRecord, old_name, &insert)) != 0) {
        return FALSE;
    }
    char name[60] = {};
    // At most 59 characters of the name are used, leaving the last byte of the buffer as
    // terminator.
    std::memcpy(name, rec.szName, strnlen(rec.szName, 59));
    if (point != nullptr) {
        insert.x = point->x;
        insert.y = point->y;
        insert.z = point->z;
    }
    // Layer and colour are taken from rec only for a new insert; a modified one keeps those it
    // had. After a creation rec.nRecord points to the new insert, not to the model.
    if (create) {
        insert.layer = ResolveLayer(rec.nLayer);
        insert.colour = rec.nColor;
        int32_t record = 0;
        if (Keep(TM_NewBlockInsert(name, &insert, &record)) != 0) {
            return FALSE;
        }
        rec.nRecord = record;
        return TRUE;
    }
    return Keep(TM_ModifyBlockInsert(rec.nRecord, name, &insert)) == 0;
}

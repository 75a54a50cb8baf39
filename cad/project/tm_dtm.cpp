// CTMProjectFile: the terrain model of a layer (link, elevations, contours), link and contour
// settings, polyseg areas and profile points.
#include "cad/project/tm_project_file.h"

#include "cad/engine/tm_engine.h"
#include "platform/mfc/archive.h"

#include <iterator>

// Links a layer to a terrain model through the engine, answers height and triangle queries on that
// model and draws contours from it. Layer arguments pass through ResolveLayer before they reach
// the engine, and Keep leaves the engine's code in m_nStatus for the caller to read. LinkDtm and
// GenerateContours also keep the cached link states, m_setDtmLayers and m_setPlainLayers, in step
// with the engine. Contouring depends on a fixed order: link settings, link, removal of the old
// contour layer, new layer, contour values, generation.
BOOL CTMProjectFile::LinkDtm(int32_t layer, int32_t* dtm_reference)
{
    const ContextScope context_scope(m_nContext);
    const int32_t l = ResolveLayer(layer);
    int32_t local = -1;
    if (Keep(TM_DtmLink(l, dtm_reference != nullptr ? dtm_reference : &local)) != 0) {
        return FALSE;
    }
    // Both sets change together, so the layer is not listed as linked and plain at once. A failed
    // link has already returned and leaves them as they were.
    m_setDtmLayers.insert(l);
    m_setPlainLayers.erase(l);
    return TRUE;
}

// The reference is preset to -1, so a caller does not read an old value if the engine writes none.
// TRUE needs both a zero status and linked equal to 1.
BOOL CTMProjectFile::CheckDtm(int32_t layer, int32_t* dtm_reference)
{
    const ContextScope context_scope(m_nContext);
    int32_t local = -1;
    int32_t* reference = dtm_reference != nullptr ? dtm_reference : &local;
    *reference = -1;
    int32_t value = 0, value2 = 0, linked = 0;
    return Keep(TM_CheckDtm(ResolveLayer(layer), &value, reference, &value2, &linked)) == 0 && linked == 1;
}

// The return value tells whether the position is inside the model, not just whether the call
// worked. Outside it the outputs are still written, so z can be 0.0 together with FALSE; after an
// engine error they are left untouched.
BOOL CTMProjectFile::GetDtmElevation(int32_t dtm_reference, double x, double y, double* z, int32_t* vertex_a,
                                     int32_t* vertex_b, int32_t* vertex_c)
{
    const ContextScope context_scope(m_nContext);
    int32_t a = 0, b = 0, c = 0, value = 0, inside = 0;
    double height = 0.0;
    if (Keep(TM_GetDtmElevation(dtm_reference, x, y, &a, &b, &c, &value, &inside, &height)) != 0) {
        return FALSE;
    }
    // The engine's marker for an undefined height is turned into 0.0 here, so callers cannot tell
    // it from a real height of zero by z alone.
    if (height == kTmUndefinedHeight) {
        height = 0.0;
    }
    if (z != nullptr) {
        *z = height;
    }
    if (vertex_a != nullptr) {
        *vertex_a = a;
    }
    if (vertex_b != nullptr) {
        *vertex_b = b;
    }
    if (vertex_c != nullptr) {
        *vertex_c = c;
    }
    return inside != 0;
}

// Finds the triangle under a position and returns the SET record that owns each of its three
// corners. It fails if a corner belongs to no SET.
BOOL CTMProjectFile::GetDtmTriangleSets(double x, double y, double* z, int32_t layer, int32_t sets[3])
{
    const ContextScope context_scope(m_nContext);
    int32_t reference = -1;
    if (Keep(TM_DtmLink(ResolveLayer(layer), &reference)) != 0) {
        return FALSE;
    }
    int32_t vertices[3] = {}, value = 0, inside = 0;
    double local = 0.0;
    if (Keep(TM_GetDtmElevation(reference, x, y, &vertices[0], &vertices[1], &vertices[2], &value, &inside,
                                z != nullptr ? z : &local)) != 0) {
        return FALSE;
    }
    // Without a sets array this is a height query only, and the inside flag is not looked at.
    if (sets == nullptr) {
        return TRUE;
    }
    if (inside == 0) {
        return FALSE;
    }
    int32_t found[3] = {};
    for (int k = 0; k < 3; ++k) {
        int32_t record = 0;
        // The engine reports corners as point numbers, while GetRecInfo and GetPoint take record
        // indices, so each number is converted first.
        if (Keep(TM_PtNum2PtRec(vertices[k], &record)) != 0) {
            return FALSE;
        }
        TMRecInfo rec;
        TMPointInfo point;
        if (!GetRecInfo(record, rec) || !GetPoint(record, point) || point.attr.nSetRec <= 0) {
            return FALSE;
        }
        found[k] = point.attr.nSetRec;
    }
    // Copied only after all three corners are resolved, so a failure at the third corner does not
    // leave the caller's array half filled.
    for (int k = 0; k < 3; ++k) {
        sets[k] = found[k];
    }
    return TRUE;
}

BOOL CTMProjectFile::DtmEdge(int32_t layer, int32_t value, int32_t* out)
{
    const ContextScope context_scope(m_nContext);
    int32_t local = 0;
    return Keep(TM_DtmEdge(ResolveLayer(layer), value, out != nullptr ? out : &local)) == 0;
}

// Reads the settings, changes some and writes them back, so the fields not named here survive.
// With keep FALSE, i[0] and i[8] are also zeroed. The outcome is found only in m_nStatus.
void CTMProjectFile::SetLinkSettings(double angle_radians, double distance, BOOL keep)
{
    const ContextScope context_scope(m_nContext);
    TmLinkSettings settings;
    if (Keep(TM_GetLinkSettings(&settings)) != 0) {
        return;
    }
    settings.d[0] = angle_radians;
    settings.d[1] = distance;
    if (!keep) {
        settings.i[0] = 0;
        settings.i[8] = 0;
    }
    Keep(TM_SetLinkSettings(&settings));
}

int32_t CTMProjectFile::GetLinkSettings(double* angle_radians, double* distance)
{
    const ContextScope context_scope(m_nContext);
    TmLinkSettings settings;
    if (Keep(TM_GetLinkSettings(&settings)) == 0) {
        if (angle_radians != nullptr) {
            *angle_radians = settings.d[0];
        }
        if (distance != nullptr) {
            *distance = settings.d[1];
        }
    }
    return m_nStatus;
}

// Sets d[0] and d[2] and clears i[3]; d[1] keeps the value just read from the engine, which is why
// the settings are fetched first.
int32_t CTMProjectFile::SetContourValues(double first, double third)
{
    const ContextScope context_scope(m_nContext);
    TmContourSettings settings;
    if (Keep(TM_GetContourSettings(&settings)) != 0) {
        return m_nStatus;
    }
    settings.d[0] = first;
    settings.d[2] = third;
    settings.i[3] = 0;
    return Keep(TM_SetContourSettings(&settings));
}

int32_t CTMProjectFile::GetContourValues(double* first, double* third)
{
    const ContextScope context_scope(m_nContext);
    TmContourSettings settings;
    if (Keep(TM_GetContourSettings(&settings)) == 0) {
        if (first != nullptr) {
            *first = settings.d[0];
        }
        if (third != nullptr) {
            *third = settings.d[2];
        }
    }
    return m_nStatus;
}

// Makes CONT the current layer as a side effect, through GetOrCreateLayer. Contours of an earlier
// run are removed first, so repeated calls do not pile up.
BOOL CTMProjectFile::GenerateContours(int32_t layer, double angle_radians, double distance, double first, double third)
{
    const ContextScope context_scope(m_nContext);
    SetLinkSettings(angle_radians, distance, FALSE);
    int32_t l = ResolveLayer(layer);
    int32_t reference = -1;
    // A failed link is kept in the status; the contour call below then fails on the model.
    if (Keep(TM_DtmLink(l, &reference)) == 0) {
        m_setDtmLayers.insert(l);
        m_setPlainLayers.erase(l);
    }
    const int32_t old = FindLayer("CONT");
    if (old >= 0) {
        for (int32_t kind = 0; kind <= 4; ++kind) {
            Keep(TM_DeleteObjectsOnLayer(kind, old));
        }
        // Layer 0 is emptied but not deleted. If the deletion fails, no index moves and
        // GetOrCreateLayer below finds the existing layer again.
        if (old > 0 && Keep(TM_DeleteLayer(old)) == 0) {
            // Deleting a layer moves the layers above it down one index: the model's layer and
            // the cached link states follow.
            auto shifted = [old](const std::set<int32_t>& in) {
                std::set<int32_t> out;
                for (const int32_t i : in) {
                    if (i != old) {
                        out.insert(i > old ? i - 1 : i);
                    }
                }
                return out;
            };
            m_setDtmLayers = shifted(m_setDtmLayers);
            m_setPlainLayers = shifted(m_setPlainLayers);
            if (l > old) {
                --l;
            }
            if (m_nCurrentLayer > old) {
                --m_nCurrentLayer;
            }
        }
    }
    const int32_t contour = GetOrCreateLayer("CONT");
    if (contour < 0) {
        return FALSE;
    }
    if (SetContourValues(first, third) != 0) {
        return FALSE;
    }
    return Keep(TM_GenerateContours(0, l, contour, contour)) == 0;
}

BOOL CTMProjectFile::GetPolysegArea(int32_t record, double* out1, double* out2)
{
    const ContextScope context_scope(m_nContext);
    int32_t a = 0, b = 0, polyseg = 0;
    // The polyseg is a temporary engine object owned by this method, so it has to be deleted
    // whether or not the area call works.
    if (TM_ComputePolysegRec(record, 0, 0.0, &a, &b, &polyseg) != 0) {
        return FALSE;
    }
    double area = 0.0, first = 0.0, second = 0.0;
    int32_t value = 0;
    const int32_t code = TM_AreaOfPolyseg(polyseg, &area, out1 != nullptr ? out1 : &first,
                                          out2 != nullptr ? out2 : &second, &value);
    // The first failure is kept: a failed area is not hidden by a successful deletion.
    const int32_t deleted = TM_DeletePolyseg(polyseg);
    Keep(code != 0 ? code : deleted);
    return m_nStatus == 0;
}

// Appends the control points of a PLINE to the profile. Points that cannot be read are left out
// while the others are still added, so FALSE can come with a partly filled profile. The old points
// are cleared only after the record proves readable and not empty.
BOOL CTMProjectFile::AddPlineToProfile(int32_t pline, TMProfile& profile, BOOL reset)
{
    const ContextScope context_scope(m_nContext);
    TMRecInfo rec;
    if (!GetRecInfo(pline, rec) || rec.nCount <= 0) {
        return FALSE;
    }
    if (reset) {
        profile.points.clear();
    }
    int32_t first_failure = 0;
    for (int32_t i = 1; i <= rec.nCount; ++i) {
        double x = 0.0, y = 0.0;
        const int32_t code = TM_PlineGetCp(pline, i, &x, &y);
        if (code == 0) {
            profile.points.push_back({pline, i, x, y});
        } else if (first_failure == 0) {
            first_failure = code;
        }
    }
    Keep(first_failure);
    return m_nStatus == 0;
}

// Storing and loading must use the same field order. Loading fills a separate vector and moves it
// into place at the end, so an exception part-way leaves the caller's points unchanged.
void SerializeProfilePoints(CArchive& ar, std::vector<sProfileAttr>& points)
{
    if (ar.IsStoring()) {
        ar.WriteCount(points.size());
        for (const sProfileAttr& p : points) {
            ar << p.nRecord << p.nIndex << p.x << p.y;
        }
        return;
    }
    const DWORD_PTR count = ar.ReadCount();
    // The count comes from the archive, so this check has to stand before the vector is sized by
    // it.
    ar.CheckAvailable(count, sizeof(sProfileAttr));
    std::vector<sProfileAttr> loaded(count);
    for (sProfileAttr& p : loaded) {
        ar >> p.nRecord >> p.nIndex >> p.x >> p.y;
    }
    points = std::move(loaded);
}

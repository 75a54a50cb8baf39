// CTMProjectFile: layers.
#include "cad/project/tm_project_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The first 16 characters of a name, as the engine takes layer names.
std::string layer_cut(const char* name)
{
    // A null name becomes an empty one. A longer name is cut: SURVEYLINES_NORTH becomes
    // SURVEYLINES_NORT.
    if (name == nullptr) {
        return std::string();
    }
    return std::string(name, strnlen(name, 16));
}

} // namespace

// The count stays 0 if the engine writes none, so loops over the layers then do nothing.
int32_t CTMProjectFile::GetNumLayers()
{
    const ContextScope context_scope(m_nContext);
    int32_t count = 0;
    Keep(TM_NumLayers(&count));
    return count;
}

// Compares without regard to case and returns the first match, or -1. Engine names have at most 16
// characters, so a longer name does not match unless the caller cuts it first.
int32_t CTMProjectFile::FindLayer(const char* name)
{
    const ContextScope context_scope(m_nContext);
    if (name == nullptr) {
        return -1;
    }
    const int32_t n = GetNumLayers();
    for (int32_t i = 0; i < n; ++i) {
        if (strcasecmp(GetLayerName(i).GetString(), name) == 0) {
            return i;
        }
    }
    return -1;
}

// The name is cut before the search as well as before the creation; otherwise a long name would
// not be found again and each call would try to create the layer anew. The result becomes
// m_nCurrentLayer, but TM_SetCurrentLayer is not called here.
int32_t CTMProjectFile::GetOrCreateLayer(const char* name)
{
    const ContextScope context_scope(m_nContext);
    const std::string cut = layer_cut(name);
    int32_t index = FindLayer(cut.c_str());
    if (index < 0) {
        if (Keep(TM_NewLayer(m_nNewLayerColor, m_nNewLayerColor2, 0, 1, 0, 1, 0, cut.c_str(), &index)) != 0) {
            return -1;
        }
    }
    m_nCurrentLayer = index;
    return index;
}

// GetOrCreateLayer sets only this object's current layer, so the engine is switched by name
// afterwards and the index is read back from it.
void CTMProjectFile::CreateSurveyLinesLayer()
{
    const ContextScope context_scope(m_nContext);
    GetOrCreateLayer("SURVEYLINES");
    if (Keep(TM_SetCurrentLayer("SURVEYLINES")) == 0) {
        Keep(TM_GetLayerIndex("SURVEYLINES", &m_nCurrentLayer));
    }
}

// The engine is switched first and m_nCurrentLayer follows only when the index is known. On
// failure the result is -1 and the member keeps its old value.
int32_t CTMProjectFile::SetCurrentLayer(const char* name)
{
    const ContextScope context_scope(m_nContext);
    const std::string cut = layer_cut(name);
    if (Keep(TM_SetCurrentLayer(cut.c_str())) != 0) {
        return -1;
    }
    int32_t index = -1;
    if (Keep(TM_GetLayerIndex(cut.c_str(), &index)) != 0) {
        return -1;
    }
    m_nCurrentLayer = index;
    return index;
}

// The engine takes its current layer by name, so the index is turned into a name first. The index
// is used as given, without ResolveLayer.
BOOL CTMProjectFile::SetCurrentLayerByIndex(int32_t index)
{
    const ContextScope context_scope(m_nContext);
    char name[17] = {};
    if (Keep(TM_GetLayerName(index, name)) != 0) {
        return FALSE;
    }
    if (Keep(TM_SetCurrentLayer(name)) != 0) {
        return FALSE;
    }
    SetCurrentLayerIndex(index);
    return TRUE;
}

int32_t CTMProjectFile::SetCurrentLayerIndex(int32_t index)
{
    const ContextScope context_scope(m_nContext);
    const int32_t n = GetNumLayers();
    // An index out of range is pulled to the nearest layer: with 4 layers, 9 gives 3 and -2 gives
    // 0. The inner max keeps the upper bound at 0 when there are no layers, since std::clamp
    // requires that it is not below the lower one.
    m_nCurrentLayer = std::clamp(index, 0, std::max(0, n - 1));
    return m_nCurrentLayer;
}

// The cached link states are stored by layer index, so they are dropped when the layers they were
// taken from may no longer be the same.
void CTMProjectFile::ResetLayerState(int32_t index)
{
    const ContextScope context_scope(m_nContext);
    SetCurrentLayerIndex(index);
    m_setDtmLayers.clear();
    m_setPlainLayers.clear();
}

CString CTMProjectFile::GetLayerName(int32_t index)
{
    const ContextScope context_scope(m_nContext);
    // Room for 16 characters and the terminator.
    char name[17] = {};
    Keep(TM_GetLayerName(ResolveLayer(index), name));
    return m_nStatus == 0 ? CString(name) : CString();
}

BOOL CTMProjectFile::RenameLayer(int32_t index, const char* name)
{
    const ContextScope context_scope(m_nContext);
    return Keep(TM_SetLayerName(ResolveLayer(index), layer_cut(name).c_str())) == 0;
}

// The caller fills info.nIndex, which is used without ResolveLayer. TRUE means that the basic
// values were read; a failed link query or object count shows only as not linked or 0 objects.
BOOL CTMProjectFile::GetLayerInfo(TMLayerInfo& info)
{
    const ContextScope context_scope(m_nContext);
    TmLayerValues v;
    if (Keep(TM_GetLayerInfo(info.nIndex, &v)) != 0) {
        return FALSE;
    }
    info.nColor = v.colour;
    info.nColor2 = v.colour2;
    info.bVisible = v.visible == 1;
    info.bLocked = v.locked == 1;
    // GetIsolatedLayer returns -1 when nothing is isolated, so the second test stops an index of
    // -1 from passing as isolated.
    info.bIsolated = GetIsolatedLayer() == info.nIndex && info.nIndex >= 0;
    info.bCurrent = info.nIndex == m_nCurrentLayer;
    int32_t value = 0, reference = -1, value2 = 0, linked = 0;
    Keep(TM_CheckDtm(info.nIndex, &value, &reference, &value2, &linked));
    info.bDtmLinked = m_nStatus == 0 && linked == 1;
    std::snprintf(info.szName, sizeof info.szName, "%s", GetLayerName(info.nIndex).GetString());
    int32_t count = 0;
    // Objects are counted by running a selection on the layer name, so szName must be filled
    // before this point, and the query makes a selection call in the engine.
    Keep(TM_SelectByLayer(info.szName, kTmMaskAll, 0, 3, 0));
    Keep(TM_SelectFlagCount(0, 0, &count));
    info.nObjects = count;
    return TRUE;
}

// Each output pointer may be null and is then skipped. The link query bypasses Keep, so its
// failure reads as not linked and does not change m_nStatus.
BOOL CTMProjectFile::GetLayerInfo(int32_t index, int32_t* colour, int32_t* colour2, BOOL* visible, BOOL* locked,
                                  BOOL* isolated, BOOL* current, BOOL* dtm_linked)
{
    const ContextScope context_scope(m_nContext);
    index = ResolveLayer(index);
    TmLayerValues v;
    if (Keep(TM_GetLayerInfo(index, &v)) != 0) {
        return FALSE;
    }
    if (colour) *colour = v.colour;
    if (colour2) *colour2 = v.colour2;
    if (visible) *visible = v.visible == 1;
    if (locked) *locked = v.locked == 1;
    if (isolated) *isolated = GetIsolatedLayer() == index;
    if (current) *current = index == m_nCurrentLayer;
    if (dtm_linked) {
        int32_t value = 0, reference = -1, value2 = 0, linked = 0;
        *dtm_linked = TM_CheckDtm(index, &value, &reference, &value2, &linked) == 0 && linked == 1;
    }
    return TRUE;
}

// Isolation and the current layer are acted on only when their flags are set: FALSE neither ends
// an isolation nor moves the current layer elsewhere.
BOOL CTMProjectFile::SetLayerInfo(const TMLayerInfo& info)
{
    const ContextScope context_scope(m_nContext);
    char name[17] = {};
    // Copies 16 characters into a zeroed buffer of 17, so the name is terminated even if szName
    // uses all 16.
    std::memcpy(name, info.szName, 16);
    if (Keep(TM_SetLayerName(info.nIndex, name)) != 0) {
        return FALSE;
    }
    // The present values are read first so that fields not set below, such as dtm, are written
    // back unchanged.
    TmLayerValues v;
    if (Keep(TM_GetLayerInfo(info.nIndex, &v)) != 0) {
        return FALSE;
    }
    v.colour = info.nColor;
    v.colour2 = info.nColor2;
    v.visible = info.bVisible ? 1 : 0;
    v.locked = info.bLocked ? 1 : 0;
    v.value10 = 0;
    Keep(TM_SetLayerInfo(info.nIndex, &v));
    if (m_nStatus == 0 && info.bIsolated) {
        Keep(TM_SetLayerIsolate(1, info.nIndex));
    }
    if (m_nStatus == 0 && info.bCurrent && Keep(TM_SetCurrentLayer(name)) == 0) {
        Keep(TM_GetLayerIndex(name, &m_nCurrentLayer));
    }
    return m_nStatus == 0;
}

// Same rules as the overload above, but the layer keeps its name and the index goes through
// ResolveLayer.
BOOL CTMProjectFile::SetLayerInfo(int32_t index, int32_t colour, int32_t colour2, BOOL visible, BOOL locked,
                                  BOOL isolate, BOOL make_current)
{
    const ContextScope context_scope(m_nContext);
    index = ResolveLayer(index);
    TmLayerValues v;
    if (Keep(TM_GetLayerInfo(index, &v)) != 0) {
        return FALSE;
    }
    v.colour = colour;
    v.colour2 = colour2;
    v.visible = visible ? 1 : 0;
    v.locked = locked ? 1 : 0;
    v.value10 = 0;
    Keep(TM_SetLayerInfo(index, &v));
    if (m_nStatus == 0 && isolate) {
        Keep(TM_SetLayerIsolate(1, index));
    }
    if (m_nStatus == 0 && make_current) {
        char name[17] = {};
        // The engine selects the current layer by name, so the name is fetched before the switch.
        if (Keep(TM_GetLayerName(index, name)) == 0 && Keep(TM_SetCurrentLayer(name)) == 0) {
            Keep(TM_GetLayerIndex(name, &m_nCurrentLayer));
        }
    }
    return m_nStatus == 0;
}

// Goes through the full GetLayerInfo, including its selection by layer, to obtain a single colour.
int32_t CTMProjectFile::GetLayerColor(int32_t index)
{
    const ContextScope context_scope(m_nContext);
    TMLayerInfo info;
    info.nIndex = ResolveLayer(index);
    // A layer that cannot be read has no colour: -1.
    return GetLayerInfo(info) ? info.nColor : -1;
}

BOOL CTMProjectFile::SetLayerColors(int32_t index, int32_t colour, int32_t colour2)
{
    const ContextScope context_scope(m_nContext);
    TMLayerInfo info;
    info.nIndex = ResolveLayer(index);
    if (!GetLayerInfo(info)) {
        return FALSE;
    }
    info.nColor = colour;
    // A second colour of -1 means the same as the first: colour 5 with -1 stores 5 twice.
    info.nColor2 = colour2 == -1 ? colour : colour2;
    // SetLayerInfo acts on these two flags when they are set. Clearing them keeps a colour change
    // from isolating the layer again or making it current again.
    info.bIsolated = FALSE;
    info.bCurrent = FALSE;
    return SetLayerInfo(info);
}

BOOL CTMProjectFile::SetLayerVisible(int32_t index, BOOL visible)
{
    const ContextScope context_scope(m_nContext);
    TMLayerInfo info;
    info.nIndex = ResolveLayer(index);
    if (!GetLayerInfo(info)) {
        return FALSE;
    }
    info.bVisible = visible;
    // Cleared for the same reason as in SetLayerColors: only the visible flag should change.
    info.bIsolated = FALSE;
    info.bCurrent = FALSE;
    return SetLayerInfo(info);
}

BOOL CTMProjectFile::SetLayerLocked(int32_t index, BOOL locked)
{
    const ContextScope context_scope(m_nContext);
    TMLayerInfo info;
    info.nIndex = ResolveLayer(index);
    if (!GetLayerInfo(info)) {
        return FALSE;
    }
    info.bLocked = locked;
    info.bIsolated = FALSE;
    info.bCurrent = FALSE;
    return SetLayerInfo(info);
}

// A layer counts as visible when its own flag is set and no other layer is isolated. With layer 3
// isolated, layer 2 gives FALSE even if its flag is 1.
BOOL CTMProjectFile::IsLayerVisible(int32_t index)
{
    const ContextScope context_scope(m_nContext);
    index = ResolveLayer(index);
    TmLayerValues v;
    if (Keep(TM_GetLayerInfo(index, &v)) != 0 || v.visible != 1) {
        return FALSE;
    }
    const int32_t isolated = GetIsolatedLayer();
    return isolated == -1 || isolated == index;
}

BOOL CTMProjectFile::IsLayerLocked(int32_t index)
{
    const ContextScope context_scope(m_nContext);
    TmLayerValues v;
    return Keep(TM_GetLayerInfo(ResolveLayer(index), &v)) == 0 && v.locked == 1;
}

// Reads the dtm flag stored with the layer. Whether a model is linked at the moment is a different
// question, answered by CheckDtm.
BOOL CTMProjectFile::IsDtmLayer(int32_t index)
{
    const ContextScope context_scope(m_nContext);
    TmLayerValues v;
    return Keep(TM_GetLayerInfo(ResolveLayer(index), &v)) == 0 && v.dtm == 1;
}

// The layer setters in this file write 0 to value10, so changing a layer's colour, visibility or
// lock also ends this state.
BOOL CTMProjectFile::IsLayerFlag10(int32_t index)
{
    const ContextScope context_scope(m_nContext);
    TmLayerValues v;
    return Keep(TM_GetLayerInfo(ResolveLayer(index), &v)) == 0 && v.value10 == 1;
}

void CTMProjectFile::SetLayerDtm(int32_t index, BOOL flag)
{
    const ContextScope context_scope(m_nContext);
    index = ResolveLayer(index);
    TmLayerValues v;
    if (Keep(TM_GetLayerInfo(index, &v)) != 0) {
        return;
    }
    v.dtm = flag ? 1 : 0;
    v.value10 = 0;
    // Clearing the flag ends here; only setting it goes on to put i[3] to 1 in the engine's link
    // settings.
    if (Keep(TM_SetLayerInfo(index, &v)) != 0 || !flag) {
        return;
    }
    TmLinkSettings link;
    if (Keep(TM_GetLinkSettings(&link)) == 0) {
        link.i[3] = 1;
        Keep(TM_SetLinkSettings(&link));
    }
}

// Both no isolation and a failed query give -1. The code is not passed to Keep, so callers can use
// this in the middle of their work without losing m_nStatus.
int32_t CTMProjectFile::GetIsolatedLayer()
{
    const ContextScope context_scope(m_nContext);
    int32_t flag = 0;
    int32_t layer = -1;
    if (TM_GetLayerIsolate(&flag, &layer) == 0 && flag == 1) {
        return layer;
    }
    return -1;
}

int32_t CTMProjectFile::EndIsolation()
{
    const ContextScope context_scope(m_nContext);
    return Keep(TM_SetLayerIsolate(0, m_nCurrentLayer));
}

// Deletes the objects on a layer and then the layer itself. Layer 0 is only emptied. A cancelled
// question returns TRUE, so TRUE does not prove that anything was deleted.
BOOL CTMProjectFile::DeleteLayer(int32_t index, BOOL ask)
{
    const ContextScope context_scope(m_nContext);
    // A negative index names no layer here: deleting never falls back to the current layer.
    if (index < 0) {
        return FALSE;
    }
    // Read before the deletion, because the failure message needs the name afterwards.
    const CString name = GetLayerName(index);
    if (ask) {
        CString text;
        if (index == 0) {
            text = "All objects on Layer 0 will be deleted\n(The layer itself can not be deleted)";
        } else {
            text.Format("Layer %s will be deleted, inclusive all objects", name.GetString());
        }
        if (Ask(text, MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) {
            return TRUE;
        }
    }
    // Every kind is deleted; the first failure is the one reported.
    m_nStatus = 0;
    for (int32_t kind = 0; kind <= 4; ++kind) {
        KeepFirst(TM_DeleteObjectsOnLayer(kind, index));
    }
    // The layer is removed only when all five kinds of objects were deleted without error.
    if (m_nStatus == 0 && index > 0) {
        Keep(TM_DeleteLayer(index));
        if (m_nStatus == 0) {
            // Indices above the deleted layer moved down by one.
            if (m_nCurrentLayer == index) {
                m_nCurrentLayer = 0;
            } else if (m_nCurrentLayer > index) {
                // With layer 2 deleted, current layer 4 becomes 3; if layer 2 itself was current,
                // layer 0 takes over.
                --m_nCurrentLayer;
            }
            // The cached indices no longer match the layers, so both sets are emptied rather than
            // shifted.
            m_setDtmLayers.clear();
            m_setPlainLayers.clear();
        }
    }
    if (ask && m_nStatus != 0) {
        CString text;
        text.Format("Could not delete layer %s", name.GetString());
        Report(true, text);
    }
    return m_nStatus == 0;
}

BOOL CTMProjectFile::DeleteLayer(const char* name, BOOL ask)
{
    const ContextScope context_scope(m_nContext);
    const int32_t index = FindLayer(name);
    if (index < 0) {
        return FALSE;
    }
    return DeleteLayer(index, ask);
}

void CTMProjectFile::SetNewLayerColors(int32_t colour, int32_t colour2)
{
    const ContextScope context_scope(m_nContext);
    m_nNewLayerColor = colour;
    m_nNewLayerColor2 = colour2;
}

void CTMProjectFile::GetNewLayerColors(int32_t& colour, int32_t& colour2) const
{
    const ContextScope context_scope(m_nContext);
    colour = m_nNewLayerColor;
    colour2 = m_nNewLayerColor2;
}

// The arrays run in parallel: names[k] belongs to layer indices[k]. With skip_layer0 the first
// entry is layer 1, so a position must not be used as a layer index.
int32_t CTMProjectFile::GetLayerNames(CStringArray& names, CArray<int32_t, int32_t>& indices, BOOL skip_layer0)
{
    const ContextScope context_scope(m_nContext);
    names.RemoveAll();
    indices.RemoveAll();
    const int32_t n = GetNumLayers();
    for (int32_t i = skip_layer0 ? 1 : 0; i < n; ++i) {
        names.Add(GetLayerName(i));
        indices.Add(i);
    }
    return static_cast<int32_t>(names.GetSize());
}

int32_t CTMProjectFile::FillLayerComboBox(CComboBox& combo, BOOL skip_layer0)
{
    const ContextScope context_scope(m_nContext);
    combo.ResetContent();
    CStringArray names;
    CArray<int32_t, int32_t> indices;
    GetLayerNames(names, indices, skip_layer0);
    for (int32_t i = 0; i < names.GetSize(); ++i) {
        // A sorted combo box may insert the text anywhere, so the layer index is attached at the
        // position AddString returns. Readers should take the layer from the item data.
        combo.SetItemData(combo.AddString(names[i].GetString()), static_cast<DWORD_PTR>(indices[i]));
    }
    return combo.GetCount();
}

int32_t CTMProjectFile::FillLayerListBox(CListBox& list, BOOL skip_layer0)
{
    const ContextScope context_scope(m_nContext);
    // Redrawing is switched off while the list fills and must be switched on again below, or the
    // control stays unpainted.
    list.SetRedraw(FALSE);
    list.ResetContent();
    const int32_t n = GetNumLayers();
    for (int32_t i = skip_layer0 ? 1 : 0; i < n; ++i) {
        CString text = GetLayerName(i);
        int32_t value = 0, reference = -1, value2 = 0, linked = 0;
        if (TM_CheckDtm(i, &value, &reference, &value2, &linked) == 0 && linked == 1) {
            // The shown text can differ from the layer name, so the item data and not the text
            // identifies the layer.
            text += " (linked)";
        }
        list.SetItemData(list.AddString(text.GetString()), static_cast<DWORD_PTR>(i));
    }
    list.SetRedraw(TRUE);
    return list.GetCount();
}

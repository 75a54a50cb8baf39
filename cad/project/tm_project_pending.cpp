// Operations whose implementation lives with the drawing converters, the terrain model and the
// display settings. Until those are built they fail with kTmUnsupported and say so in the log.
#include "cad/project/tm_project_file.h"

#include "foundation/logging/slog.h"

namespace {

int32_t pending_refusal(const char* what)
{
    SLog::log_plain(SLog::Error, "CAD project: %s is not available in this build", what);
    return kTmUnsupported;
}

} // namespace

BOOL CTMProjectFile::ImportDwg(const char*)
{
    return Keep(pending_refusal("drawing import")) == 0;
}

BOOL CTMProjectFile::DgnIn(const char*, const char*, int32_t, int32_t, int32_t, int32_t)
{
    return Keep(pending_refusal("DGN import")) == 0;
}

BOOL CTMProjectFile::AddPlineToProfile(int32_t, TMProfile&, BOOL)
{
    return Keep(pending_refusal("profile reading")) == 0;
}

int32_t CTMProjectFile::RegisterDrawCallbacks()
{
    // Nothing is drawn in this build; registering no callbacks is not a failure of opening.
    return 0;
}

// The terrain-model wrappers the core operations use. They call the engine as the terrain-model
// file will; that file takes them over (this block then goes).
BOOL CTMProjectFile::LinkDtm(int32_t layer, int32_t* dtm_reference)
{
    layer = ResolveLayer(layer);
    int32_t local = -1;
    if (Keep(TM_DtmLink(layer, dtm_reference != nullptr ? dtm_reference : &local)) != 0) {
        return FALSE;
    }
    m_setDtmLayers.insert(layer);
    m_setPlainLayers.erase(layer);
    return TRUE;
}

BOOL CTMProjectFile::CheckDtm(int32_t layer, int32_t* dtm_reference)
{
    int32_t local = -1;
    int32_t* reference = dtm_reference != nullptr ? dtm_reference : &local;
    *reference = -1;
    int32_t value = 0, value2 = 0, linked = 0;
    return Keep(TM_CheckDtm(ResolveLayer(layer), &value, reference, &value2, &linked)) == 0 && linked == 1;
}

void CTMProjectFile::SetLinkSettings(double angle_radians, double distance, BOOL keep)
{
    TmLinkSettings link;
    if (Keep(TM_GetLinkSettings(&link)) != 0) {
        return;
    }
    link.d[0] = angle_radians;
    link.d[1] = distance;
    if (!keep) {
        link.i[0] = 0;
        link.i[8] = 0;
    }
    Keep(TM_SetLinkSettings(&link));
}

int32_t CTMProjectFile::GetLinkSettings(double* angle_radians, double* distance)
{
    TmLinkSettings link;
    if (Keep(TM_GetLinkSettings(&link)) == 0) {
        if (angle_radians != nullptr) *angle_radians = link.d[0];
        if (distance != nullptr) *distance = link.d[1];
    }
    return m_nStatus;
}

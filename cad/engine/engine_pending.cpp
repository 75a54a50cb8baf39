// Terrain-model calls whose implementation (triangulation of a layer's points, elevations,
// contours, quick profiles) lives in engine_dtm.cpp. Until it is built they refuse with
// kTmUnsupported, so a caller never takes a missing model for a flat one.
#include "cad/engine/tm_engine.h"

int32_t TM_DtmLink(int32_t, int32_t*)
{
    return kTmUnsupported;
}

int32_t TM_GetDtmElevation(int32_t, double, double, int32_t*, int32_t*, int32_t*, int32_t*, int32_t* inside, double*)
{
    if (inside != nullptr) {
        *inside = 0;
    }
    return kTmUnsupported;
}

int32_t TM_DtmEdge(int32_t, int32_t, int32_t*)
{
    return kTmUnsupported;
}

int32_t TM_GenerateContours(int32_t, int32_t, int32_t, int32_t)
{
    return kTmUnsupported;
}

int32_t TM_QuickProfile(int32_t, const char*, double, double, double, double, int32_t*, int32_t* count, double*)
{
    if (count != nullptr) {
        *count = 0;
    }
    return kTmUnsupported;
}

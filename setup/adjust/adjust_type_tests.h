// The observation, object and system type families that the computation definitions test.
// Records are the definition records of the set-up; a null record is false unless said.
#pragma once

#include "setup/records/def_records.h"
#include "setup/records/record_bytes.h"

#include <cstdint>

namespace adjust_types {

using setup_record::in;

inline bool IsHeightAiding(const sObsDef* o) { return o && (o->nType == 40 || o->nType == 71 || o->nType == 72); }
inline bool IsHeight(const sObsDef* o) { return o && (o->nType == 20 || o->nType == 32 || o->nType == 40); }
inline bool IsLink(const sObsDef* o) { return o && (o->nType == 45 || o->nType == 49 || o->nType == 60); }
inline bool IsUsbl(const sObsDef* o) { return o && in(o->nType, 43, 45); }
inline bool IsPositionComponent(const sObsDef* o)
{
    return o && (in(o->nType, 30, 32) || o->nType == 68 || o->nType == 69);
}
inline bool IsTideOrDraft(const sObsDef* o) { return o && (o->nType == 59 || o->nType == 88); }
// Angles, bearings and courses without a to-node; attitude and rotation components; ROV Depth.
inline bool IsAttitudeOrHeading(const sObsDef* o)
{
    if (!o) {
        return false;
    }
    const int32_t t = o->nType;
    return ((in(t, 10, 13) || t == 57) && o->nNodeB <= 0) || in(t, 46, 48) || t == 51 || in(t, 92, 94);
}
// Free angles (8, 11, 13), speeds (56, 67) and vertical speeds (77): no to-node, an id above 0.
inline bool IsFree(const sObsDef* o)
{
    if (!o || o->nNodeB > 0 || o->nId <= 0) {
        return false;
    }
    const int32_t t = o->nType;
    return t == 8 || t == 11 || t == 13 || t == 56 || t == 67 || t == 77;
}
// The types that a system may contribute to a computation.
inline bool IsComputation(const sObsDef* o)
{
    if (!o) {
        return false;
    }
    const int32_t t = o->nType;
    if (t == 8 || t == 49) {
        return o->nNodeB > 0;
    }
    if (t == 57) {
        return o->nNodeB <= 0;
    }
    return t == 1 || in(t, 10, 13) || t == 20 || in(t, 30, 33) || in(t, 37, 40) || in(t, 43, 48) || t == 50 ||
           t == 51 || t == 54 || t == 60 || t == 62 || t == 68 || t == 69 || t == 73 || t == 74 || t == 76 ||
           t == 80 || in(t, 92, 94) || t == 97 || t == 113;
}
// 2 for the heads 30 and 68, 3 for 37, 43 and 46, else 0.
inline int32_t GroupSize(const sObsDef* o)
{
    if (!o) {
        return 0;
    }
    if (o->nType == 30 || o->nType == 68) {
        return 2;
    }
    return o->nType == 37 || o->nType == 43 || o->nType == 46 ? 3 : 0;
}

inline bool IsComputedSystem(const sSysDef* s)
{
    return s && (s->nType == 0 || s->nType == 16 || s->nType == 41 || s->nType == 46);
}

// The object's ROV Depth observation code: one of its ten codes at anList3 above 1000000 whose
// type (code / 1000000, plus the last decimal digit for the group heads) is 51.
inline bool HasRovDepthCode(const sObjDef* object)
{
    if (!object) {
        return false;
    }
    for (int32_t code : object->anList3) {
        if (code <= 1000000) {
            continue;
        }
        int32_t type = code / 1000000;
        if (type == 30 || type == 37 || type == 43 || type == 46 || type == 68) {
            type += code % 10;
        }
        if (type == 51) {
            return true;
        }
    }
    return false;
}
// Object types other than Streamer (1) and Pipe Bundle (13); a missing object is admissible.
inline bool IsAdmissibleObject(const sObjDef* object) { return !object || (object->nType != 1 && object->nType != 13); }
// Vessel (0, 10) or towed object (3) without a ROV Depth code; a missing object counts.
inline bool IsVesselOrTowedObject(const sObjDef* object)
{
    if (!object) {
        return true;
    }
    return (object->nType == 0 || object->nType == 3 || object->nType == 10) && !HasRovDepthCode(object);
}

} // namespace adjust_types

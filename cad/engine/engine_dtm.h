// The engine's terrain models (engine_dtm.cpp): what the core asks of a layer's model, and the
// link walk of the project reader. A model's reference is a point number of it: the one the
// caller preset when linking, if that point is a vertex, else its lowest vertex number.
#pragma once

#include "cad/engine/engine_model.h"

#include <cstdint>

namespace Vexlo::TmEngine {

int32_t dtm_reference(const DtmModel& model);
int32_t dtm_triangle_count(const DtmModel& model);
int32_t dtm_vertex_count(const DtmModel& model);

} // namespace Vexlo::TmEngine

// The number of points linked to a point of a linked terrain model (0 when the point is in none;
// kTmNoPoint for an unknown point).
int32_t TM_NumLinksAtPnt(int32_t point_number, int32_t* count);
// The k-th (1-based, ascending point numbers) point linked to it.
int32_t TM_LinkPnt(int32_t point_number, int32_t k, int32_t* linked_point);

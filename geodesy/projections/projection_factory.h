// The factory of the classic projections: builds a projection from the projection kind and the
// parameters P1..P7 of a set-up block.
#pragma once

#include "geodesy/core/projection.h"

#include <cstdint>
#include <memory>

// Builds the projection of a set-up: kind 1..23 (null otherwise) with P1..P7 (latitude and
// longitude of origin, false easting, false northing, scale factor, and the two class values),
// wrapped in a local grid for local-grid kinds 1001 and 1002 (entries: 12 values), with the
// correction grid of (correction_id, correction_type) from `source` when both are above 0 and the
// kind is not 14 (without a source, or when the source opens nothing, a correction that refuses
// every point with its reason). The ellipsoid must outlive the projection.
std::unique_ptr<CProjection> CreateProjection(int32_t kind, int32_t local_grid_kind, int16_t correction_id,
                                              int16_t correction_type, const double parameters[7],
                                              const double* local_grid_entries, const sDatumEllipsoid* ellipsoid,
                                              const CGridCorrectionSource* source = nullptr);

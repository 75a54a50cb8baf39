// Station positions (a fixed point given geographically in degrees, minutes and seconds or in
// grid coordinates on a datum of the set-up) and their node definitions. Nothing outside the
// process reads or writes these records: their layout is this program's own.
#pragma once

#include "foundation/text/coordinate_formats.h"

#include <cstdint>

struct sNodeDef;

struct sStation {
    int32_t id = 0;
    char name[61] = {};
    int32_t form = 0;     // 0 geographic (latitude, longitude), 1 grid, 9 the map grid beneath a local grid
    int32_t selector = 0; // datum selector (see CDatumTrafo)
    sDegMinSec latitude{};
    sDegMinSec longitude{};
    double northing = 0.0;
    double easting = 0.0;
    double height = 0.0;
    double height_terms[2] = {0.0, 0.0}; // the two terms a reduced station height is built from
};

// A geographic station whose datum is named by its number (selector = number - 1).
struct sShortStation {
    int32_t id = 0;
    char name[61] = {};
    int32_t datum_number = 1;
    sDegMinSec latitude{};
    sDegMinSec longitude{};
    double height = 0.0;
};

// A polar offset from a reference node: range, bearing (degrees), height and their standard
// deviations (the bearing's in degrees).
struct sPolarOffset {
    double range = 0.0;
    double bearing = 0.0;
    double height = 0.0;
    double range_sd = 0.0;
    double bearing_sd = 0.0;
    double height_sd = 0.0;
    int32_t reference = 0;
    int32_t extra = 0; // carried into the node definition
};

// The rounding limit of seconds written back into degrees, minutes and seconds.
inline constexpr float kStationSecondsLimit = 59.999996f;

// Reads the station's position in `form` (its own when negative) into a zeroed triple: form 0
// latitude, longitude (degrees, radians on request) and height; forms 1 and 9 easting,
// northing, height. The writing twin stores a triple back.
void StationGetPosition(double* triple, const sStation& station, int32_t form, bool radians);
void StationSetPosition(const double* triple, sStation& station, int32_t form, bool radians);
void StationGetPosition(double* triple, const sShortStation& station, bool radians);
void StationSetPosition(const double* triple, sShortStation& station, bool radians);

// Node definitions without conversion: the station's own form (code 25) and selector, angles in
// degrees; the short station gives type 1. The polar offset gives type 4 on its reference, form
// 2, selector -1: with `convert` the offset as easting, northing, height with their propagated
// standard deviations, else its values as they are.
void StationToNodeDefinitionRaw(const sStation& station, sNodeDef& node);
void StationToNodeDefinitionRaw(const sShortStation& station, sNodeDef& node);
void StationToNodeDefinitionRaw(const sPolarOffset& offset, sNodeDef& node, bool convert);

// A survey line in the point form that other code holds: one 96-byte record per section, KPs
// in kilometres.
#pragma once

#include "session/survey_line.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Little-endian doubles; the first 8 bytes are neither written nor read here.
struct sLinePoint {
    uint8_t unused[8];
    double start_x, start_y, start_z;
    double end_x, end_y, end_z;
    double start_km, end_km;
    double radius; // signed: > 0 turns clockwise
    double attr1;  // sos1 of the section
    double attr2;  // sos2 of the section
};
static_assert(sizeof(sLinePoint) == 96);
static_assert(offsetof(sLinePoint, start_x) == 8 && offsetof(sLinePoint, end_x) == 32);
static_assert(offsetof(sLinePoint, start_km) == 56 && offsetof(sLinePoint, radius) == 72);
static_assert(offsetof(sLinePoint, attr2) == 88);

// Fills records 0 .. min(count, sections) - 1 from the sections; true when count is not 0.
bool SurveyLineToLinePoints(const std::vector<Vexlo::CSection>& sections, sLinePoint* points, size_t count);
// One section per record (the next record's attributes become a section's end attributes; the
// last section has none); a single line for one record, else a route, coloured yellow. True
// when the line then holds exactly count sections.
bool LinePointsToSurveyLine(const sLinePoint* points, size_t count, Vexlo::CSurveyLine& line);

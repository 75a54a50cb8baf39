// The record parsers of line geoid models (survey corridors whose vertices carry the geoid
// height): text points, Simrad line records and SZ records fill a pair of consecutive vertices;
// the line file type follows the file's extension. The CAD project side of line models (the
// corridor's lines, outline and DTM) belongs to the CAD project adapter.
#pragma once

#include <cstdint>
#include <string>

// Two consecutive vertices: x, y grid coordinates, z the geoid height, the KP and a second value.
struct sLinePointPair {
    int32_t count = 0;
    double previous[3] = {};
    double current[3] = {};
    double previous_kp = 0.0;
    double current_kp = 0.0;
    double third = 0.0;
    double previous_value = 0.0;
    double current_value = 0.0;
};

// What the SZ records put into the project record they describe.
struct sLineRecordText {
    int32_t number = 0;    // "SZ0003"
    std::string text;      // "SZ0001", "SZ0100"; at most 255 characters
};

// "txt"/"dat" 30, "pro" 31, "vexlo" 32, "geoid" 33, "sz" 34, "csv" 35; -1 otherwise (also for a
// dot before the last path separator).
int32_t LineFileType(const std::string& file_name);
// One vertex per line: x, y, z, KP, value (further numbers ignored). Always true.
bool ParseTextPoint(const char* text, sLineRecordText* record, sLinePointPair* points);
// Simrad: 3rd number KP, 4th the line code, 7th x, 8th y, 9th z. Always true.
bool ParseSimradPoint(const char* text, sLineRecordText* record, sLinePointPair* points);
// True only for "SZ2070" (a complete pair); the other records set their fields.
bool ParseSzRecord(const char* text, sLineRecordText* record, sLinePointPair* points);

// Helpers shared by the engine's source files (not part of the engine's interface).
#pragma once

#include "cad/engine/engine_model.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::TmEngine {

constexpr int32_t kEngineVersion = 100;   // 1.00
constexpr int32_t kDatabaseVersion = 100; // project file revision 1

bool valid_layer_name(const char* name);
// Index of the layer named so (ignoring case), or -1.
int32_t find_layer(const Project& p, const char* name);
// Copies at most capacity - 1 bytes and terminates.
void copy_text(char* out, size_t capacity, const std::string& text);
std::unique_ptr<Project> make_empty_project(const std::string& path);

// A new live record of the type on the layer; its number, or a negative code (-kTmLimit,
// -kTmNoLayer).
int32_t new_record(Project& p, int32_t type, int32_t layer, int32_t view);
// A new POINT record with its point number; the record number or a negative code.
int32_t new_point(Project& p, double x, double y, double z, int32_t layer, int32_t view, int32_t* point_number);
// Parses the text of an attribute definition file (format in engine_attributes.cpp); false, with
// out holding what was parsed so far, for a text it refuses.
bool parse_attribute_definitions(const std::string& text, std::vector<AttributeDefinition>& out);
// Tombstones a record (a POINT frees its point number's entry; numbers are not reused until
// compression).
void delete_record(Project& p, int32_t record);

} // namespace Vexlo::TmEngine

// The drawing converters of the CAD engine: DXF and DWG (TM_DwgIn, TM_DwgOut) and DGN v7
// (TM_DgnIn, TM_DgnOut) between drawing files (drawing_files.h) and the engine's current project.
//
// Reading: every entity becomes records on the layer of its name (created when missing; an empty
// name is layer 0). Layer names are cut to 16 bytes before the first UTF-8 character that does not
// fit whole (a warning in the log names both), and names equal but for case are one layer, so
// drawing layers that differ only there or beyond 16 bytes share a project layer. A point a
// POINT record; a line whose vertices share
// one height a PLINE with that elevation, any other line a SET of new POINT records; a text a TEXT
// record; closed lines repeat their first control point at the end. Colours are kept.
// Writing: the selected records of the view; SETs as lines through their control points (radius
// points left out, arcs as chords), PLINEs at their elevation (0 when undefined).
// The kinds of entity the drawing holds that the import leaves out (DXF: drawing_files.h,
// drawing::left_out) are named with their counts in the log at the errors' level, shown at its
// default level; the rest is imported.
// An import that fails leaves the project as it was (records, points, layers): its code is that of
// the engine call that refused an entity (kTmBadArgument for an empty text, or one longer than
// 3999 bytes), and the log names the entity.
// Codes: kTmBadArgument for a null or over-long (255+) file name, kTmFileError when the drawing
// cannot be read or written, kTmUnsupported for writing DWG (no free DWG writer exists).
#pragma once

#include <cstdint>

int32_t TM_DwgIn(int32_t dxf, int32_t view, const char* file_name);
// The first nine and the thirteenth values are the converter's options and are not used; option
// is kept.
int32_t TM_DwgOut(double a, double b, double c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, int32_t i,
                  int32_t option, int32_t dxf, int32_t view, int32_t j, const char* file_name);
// The four options and the second name (a seed or level table of the original converter) are not
// used; out is set to 0.
int32_t TM_DgnIn(int32_t view, int32_t o1, int32_t o2, int32_t o3, int32_t o4, const char* file_name,
                 const char* second_name, int32_t* out);
// mode and the second and third names are not used; out is set to 0.
int32_t TM_DgnOut(int32_t view, int32_t mode, const char* file_name, const char* second_name, const char* third_name,
                  int32_t* out);

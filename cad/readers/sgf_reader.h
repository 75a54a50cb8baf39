// Reading the content of SGF files into the CAD object model. Each reader is handed an iterator
// at the first child block of its block and works through the children in file order; the next
// block is always found from the block header, so unused payload bytes are stepped over.
//
// Hostile input is bounded: group nesting deeper than max_group_depth, payload sizes that do
// not fit their element size, fixed-size payloads shorter than their value, curve blocks in an
// area before its first edge, named-pair and spline sizes beyond the bytes left (checked in 64
// bits) and triangle indices beyond the vertex count are all refused with an error; nothing is
// returned half-built.
#pragma once

#include "cad/model/primitives.h"
#include "serialization/sgf/file_iterator.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>
#include <string>

namespace Vexlo::cad {

// Deeper nesting of group blocks is refused with sgf::structure_error.
inline constexpr int max_group_depth = 256;

// Reads every top-level hierarchical 'grup' block of the region into `target`, then repairs
// the ids; returns the number of primitives renumbered. Errors: the container's, structure_error,
// std::runtime_error "sgf::read_line: missing vertex attributes", end_of_buffer_read_error and
// array_read_error (spline payloads), std::logic_error (spline degree).
uint32_t read_sgf_file(sgf::file_iterator it, group& target);

// The children of one 'grup' block into `target`; `depth` is the nesting level of the block.
void read_sgf_group(sgf::file_iterator it, group& target, int depth = 1);

// An attribute block that the kind readers do not handle; unknown tags are ignored.
void read_sgf_attribute(uint32_t tag, sgf::file_iterator& it, primitive& p);

// One primitive from a stream of SGF blocks: each top-level kind block ('grup', 'line',
// 'area', 'icon', 'labl', 'pcld', 'tmsh') makes a new primitive that replaces the one before;
// other blocks are attributes of the current primitive (skipped before the first). Null when
// the stream holds no kind block.
std::unique_ptr<primitive> read_primitive(std::istream& stream);

// The file's first min(size, limit) bytes into `text`; true when the file holds at least `limit`
// bytes. Throws Vexlo::file_open_error or Vexlo::file_read_error with the path.
bool read_file_to_string(const std::filesystem::path& path, std::string& text, uint64_t limit);

// A drawing from an SGF file, plain or wrapped in a tagged scene-data file: there the SGF data
// are those of the "SD_SGF_DATA" tag (1600) that follows an "SD_SGF" tag (10640) at the start;
// a scene-data file whose first two tags are others gives an empty group. The file is read
// whole into memory below 52,428,800 bytes, else streamed. Throws Vexlo::file_open_error when
// the file cannot be opened and every reader error.
group read_sgf_group_file(const std::filesystem::path& path);

// A drawing from the SGF data of a stream region: `length` bytes from `start` (0: to the end).
group read_sgf_group_region(std::istream& stream, int64_t start, int64_t length);

} // namespace Vexlo::cad

// Texts of the status words that the host's computations report: the adjustment status of a
// computation, the status of a node result, and the names of a position's quality measures.
// Pure functions for set-up and monitoring displays; no state.
//
// Node status word (uint32, the status word of a node result):
//   0                      valid ("OK")
//   0x10000000             predicted       } at most one of these four leads the text, the
//   0x20000000             old             } first that applies in this order
//   0x40000000             invalid         }
//   0x80000000 (sign bit)  reset           }
//   0x1 .. 0x800000        single faults, each with its own text
#pragma once

#include "platform/mfc/cstring.h"

#include <cstdint>

// "OK" for 0; otherwise the texts of the set bits 0x1 to 0x100 in bit order, joined by the
// separator. Bit 0x10 names the node (`node_id`) at which the adjustment was singular; bit 0x20
// the convergence threshold (printed "%2.2G").
CString FormatComputationStatus(uint32_t flags, int32_t node_id, float threshold, const char* separator);
// "OK" for 0; otherwise one bracketed leading state ("[Predicted]", "[Old]", "[Invalid]",
// "[Reset]") when one applies, then the texts of the fault bits joined by the separator.
CString FormatNodeStatus(uint32_t flags, const char* separator);
// "OK", "Predicted", "Old", "Invalid" or "Reset"; empty for a word with fault bits only.
CString ShortNodeStatus(uint32_t flags);
// 0 "GDOP", 1 "PDOP", 2 "HDOP", 3 "TDOP", 4 "VDOP", 5 "user", 6 "RTCM"; "N/A" otherwise.
CString QualityMeasureName(int32_t code);

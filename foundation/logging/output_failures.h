// Failures to write the program's output files (a full disk, a failing device), noted by the
// writers on whatever thread they run and reported by the program when it ends: in its log and
// in its exit status. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::Logging {

// what: a finished text naming the file and the cause.
void NoteOutputFailure(const std::string& what);
// Failures noted since the start (or the last reset).
uint64_t OutputFailureCount();
// The first kKeptOutputFailures texts as noted.
inline constexpr size_t kKeptOutputFailures = 8;
std::vector<std::string> OutputFailures();
void ResetOutputFailures();

} // namespace Vexlo::Logging

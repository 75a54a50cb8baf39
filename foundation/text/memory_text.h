// The process's and the machine's memory figures, the memory-size text of the driver's report,
// and two small checks.
#pragma once

#include <cstdint>
#include <string>

// Resident set size of this process in bytes; -1 when it cannot be read.
int64_t GetProcessMemoryUsage();
// "%.1lf GB" above 1 GiB, "%.1lf MB" above 1 MiB, else "%.1lf KB" (negative counts too).
std::string FormatMemorySize(int64_t bytes);
// Total physical memory in bytes.
uint64_t GetTotalPhysicalMemory();
// Total physical memory less 300 MiB, at most 2 GiB; negative below 300 MiB.
int64_t GetUsableMemoryLimit();
// Bytes the process can still commit: the commit limit less what is committed (0 when the
// system is over its limit), or available memory and swap where the kernel gives no limit.
uint64_t GetAvailableCommitMemory();
// True when the path exists (file or folder); false for a null or empty path.
bool path_accessible(const char* path);
// The version of the PFM I/O library named in its version text, times ten plus 0.05 (4.7 gives
// 47.05); -1 when the text lacks the marker or no number follows it.
float parse_pfm_library_version(const char* text);

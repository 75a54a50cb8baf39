// Thread names by thread id (the kernel's task id in this process). The kernel keeps at most 15
// characters; the full name is kept here and is what GetThreadName gives back.
#pragma once

#include <cstdint>
#include <string>

// True when the thread exists in this process and the kernel took its (cut) name.
bool SetThreadName(uint32_t thread_id, const std::string& name);
// The full name last set here, else the kernel's name; empty when it cannot be read.
std::string GetThreadName(uint32_t thread_id);
// The calling thread's id.
uint32_t GetCurrentThreadIdValue();

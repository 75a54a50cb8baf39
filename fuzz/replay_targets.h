// The fuzz targets linked into the replay program. Each target's libFuzzer entry points are
// renamed for that program only (LLVMFuzzerTestOneInput becomes vexlo_fuzz_<name>, and likewise
// the optional LLVMFuzzerInitialize and __lsan_default_suppressions), and the build generates
// the table `targets` from the declared targets (vexlo_add_fuzz_replay, cmake/VexloModule.cmake).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexlo_fuzz {

struct target {
    const char* name;
    int (*test_one_input)(const uint8_t* data, size_t size);
    int (*initialize)(int* argc, char*** argv); // null when the target has none
    const char* (*lsan_suppressions)();         // null when the target has none
};

extern const target targets[];
extern const size_t target_count;

} // namespace vexlo_fuzz

// The optional entry points are weak references: a target that does not define one leaves a
// null pointer in the table.
#define VEXLO_FUZZ_DECLARE(name)                                                                  \
    extern "C" int vexlo_fuzz_##name(const uint8_t* data, size_t size);                           \
    extern "C" __attribute__((weak)) int vexlo_fuzz_##name##_initialize(int* argc, char*** argv); \
    extern "C" __attribute__((weak)) const char* vexlo_fuzz_##name##_lsan_suppressions();

#define VEXLO_FUZZ_ENTRY(name)                                                                 \
    {#name, vexlo_fuzz_##name, vexlo_fuzz_##name##_initialize, vexlo_fuzz_##name##_lsan_suppressions}

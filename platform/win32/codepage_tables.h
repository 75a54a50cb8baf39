// Upper halves (bytes 0x80-0xFF) of the single-byte code pages; the lower halves are ASCII.
#pragma once

namespace vexlo_win32 {

extern const char16_t upper_half_1252[128];
extern const char16_t upper_half_1250[128];
extern const char16_t upper_half_1251[128];
extern const char16_t upper_half_437[128];
extern const char16_t upper_half_850[128];

} // namespace vexlo_win32

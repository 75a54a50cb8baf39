// The status of a validated beam footprint: a status word S and an extended status E, and the
// one rule through which every write of them goes, so that the derived bits (rejection from
// reasons, the active bit, the modified marker) always agree with the rest.
//
//   word  mask        role
//   S     0x00000FFF  status reasons
//   S     0x00000080  tested by CopyStatus
//   S     0x00030000  rejection (bits 16 and 17, set and cleared together)
//   S     0x00040000  active, derived by the rule
//   S     0x11800000  resolution of the beam's packed offsets (untouched here)
//   S     0x60000000  watched for the modified marker
//   S     0x80000000  override: while set the rule derives nothing
//   E     0x00000001  watched for the modified marker
//   E     0x0003C0F0  extended reasons
//   E     0x00000100  forced rejection
//   E     0x00000400  modified marker, set by the rule
//   E     0x00001000  reasons waived
//
// Reasons are present when S & 0xFFF or E & 0x3C0F0 is not zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vexlo::Spd2 {

namespace StatusBits {
inline constexpr uint32_t kReasons = 0x00000FFF;
inline constexpr uint32_t kBit7 = 0x00000080;
inline constexpr uint32_t kRejected = 0x00030000;
inline constexpr uint32_t kActive = 0x00040000;
inline constexpr uint32_t kTideApplied = 0x00080000;
inline constexpr uint32_t kWatched = 0x60000000;
inline constexpr uint32_t kOverride = 0x80000000;
inline constexpr uint32_t kExtWatched = 0x00000001;
inline constexpr uint32_t kExtReasons = 0x0003C0F0;
inline constexpr uint32_t kExtForced = 0x00000100;
inline constexpr uint32_t kExtModified = 0x00000400;
inline constexpr uint32_t kExtWaived = 0x00001000;
} // namespace StatusBits

struct FootprintStatus {
    uint32_t status = 0;   // S
    uint32_t extended = 0; // E

    FootprintStatus() = default;
    // The rule applied to (0, 0) with the pair requested.
    FootprintStatus(uint32_t s, uint32_t e);

    bool HasReasons() const;
    bool IsActive() const { return (status & StatusBits::kActive) != 0; }
    bool IsOverridden() const { return (status & StatusBits::kOverride) != 0; }
    bool operator==(const FootprintStatus&) const = default;
};
// Stored as the two words in this order (a ping's beam block writes the pair's bytes).
static_assert(sizeof(FootprintStatus) == 8 && offsetof(FootprintStatus, extended) == 4);

// A masked change: bits of a mask that is not zero are taken from the new word, the rest kept;
// a zero mask keeps the whole word.
struct FootprintStatusChange {
    uint32_t status = 0;
    uint32_t extended = 0;
    uint32_t status_mask = 0;
    uint32_t extended_mask = 0;
};

// The status rule: stores the requested (s, e) into stored after deriving
//  1. the rejection bits, when S has none of 0x80030000 and E forces rejection or reasons are
//     present and not waived;
//  2. the active bit from the rejection bits, unless overridden;
//  3. the modified marker, when a watched bit changes and the stored status was not (0, 0).
// True when S changed or the requested E differs from the stored one.
bool SetFootprintStatus(FootprintStatus& stored, uint32_t s, uint32_t e);
bool ApplyStatusChange(FootprintStatus& stored, const FootprintStatusChange& change);

// Transitions; each returns whether the status changed. "Waive cleared" below: when no reasons
// are present, E bit 12 is cleared as well.
// Clears override and rejection and forced rejection, and marks reasons waived when present;
// an active overridden status only has its waive cleared.
bool ClearRejection(FootprintStatus& status);
// As ClearRejection unless overridden.
bool ClearRejectionUnlessOverride(FootprintStatus& status);
// Active by the user's decision.
bool OverrideActive(FootprintStatus& status);
// Rejected (override cleared), unless overridden while not active.
bool SetRejection(FootprintStatus& status);
bool SetRejectionUnlessOverride(FootprintStatus& status);
// Rejected by the user's decision.
bool OverrideRejected(FootprintStatus& status);
// Forced rejection; an active overridden status loses its override.
bool ForceRejection(FootprintStatus& status);
bool ForceRejectionKeepOverride(FootprintStatus& status);
// Reasons count again (waive cleared), rejecting unless active and overridden.
bool ApplyReasons(FootprintStatus& status);
// Reasons waived; the rejection goes unless overridden while not active.
bool WaiveReasons(FootprintStatus& status);

// Copies the decision bits of source into target (with their reasons when with_reasons).
bool CopyStatus(const FootprintStatus& source, FootprintStatus& target, bool with_reasons);

} // namespace Vexlo::Spd2

/*
 * Holds the one write path for a footprint's status words and the transitions built on it. Each
 * transition works out a requested S and E from the stored pair and hands them to
 * SetFootprintStatus, which derives the rejection, active and modified bits and stores the result.
 * No transition assigns the words itself, so a new one must also end in that call or the derived
 * bits go stale.
 */
#include "spd2/records/footprint_status.h"

namespace Vexlo::Spd2 {

using namespace StatusBits;

namespace {

bool reasons_in(uint32_t s, uint32_t e)
{
    return (s & kReasons) != 0 || (e & kExtReasons) != 0;
}

// E with the waive bit cleared when no reasons are present.
uint32_t waive_cleared(uint32_t s, uint32_t e)
{
    return reasons_in(s, e) ? e : (e & ~kExtWaived);
}

} // namespace

FootprintStatus::FootprintStatus(uint32_t s, uint32_t e)
{
    // The default member values make the stored pair (0, 0) at this point, so the rule adds no
    // modified marker during construction.
    SetFootprintStatus(*this, s, e);
}

bool FootprintStatus::HasReasons() const
{
    return reasons_in(status, extended);
}

bool SetFootprintStatus(FootprintStatus& stored, uint32_t s, uint32_t e)
{
    const uint32_t s0 = stored.status;
    const uint32_t e0 = stored.extended;
    const uint32_t requested_e = e;
    // Worked case: S 1 with E 0 on a (0, 0) status stores S 0x00030001. WaiveReasons then requests
    // S 1 with E 0x1000, which stores S 0x00040001 and E 0x1400 because bit 18 changed. This step
    // only adds rejection, so a caller that wants it gone must drop the bits itself.
    if ((s & (kOverride | kRejected)) == 0 &&
        ((e & kExtForced) != 0 || (reasons_in(s, e) && (e & kExtWaived) == 0))) {
        s |= kRejected;
    }
    if ((s & kOverride) == 0) {
        if ((s & kRejected) != 0) {
            s &= ~kActive;
        } else {
            s |= kActive;
        }
    }
    // Has to follow the active step, since an active bit flipped by the rule counts as a change
    // too.
    if ((((s ^ s0) & (kWatched | kActive)) != 0 || ((e ^ e0) & kExtWatched) != 0) && (s0 != 0 || e0 != 0)) {
        e |= kExtModified;
    }
    stored.status = s;
    stored.extended = e;
    // Compares the requested E, without an added marker; the watched change behind a marker
    // already makes one of these tests true.
    return s != s0 || requested_e != e0;
}

bool ApplyStatusChange(FootprintStatus& stored, const FootprintStatusChange& change)
{
    const uint32_t s = change.status_mask != 0
                           ? (change.status_mask & change.status) | (stored.status & ~change.status_mask)
                           : stored.status;
    const uint32_t e = change.extended_mask != 0
                           ? (change.extended_mask & change.extended) | (stored.extended & ~change.extended_mask)
                           : stored.extended;
    // The rule can undo part of a change: clearing the rejection bits of S 0x00030001 with E 0
    // requests S 1, and the unwaived reason sets them again.
    return SetFootprintStatus(stored, s, e);
}

namespace {

// The first row of ClearRejection.
bool clear_rejection(FootprintStatus& status)
{
    const uint32_t s = status.status & ~(kOverride | kRejected);
    uint32_t e = status.extended & ~kExtForced;
    // With the force gone and any reasons waived, the rule finds no cause to reject again and sets
    // the active bit.
    e = status.HasReasons() ? (e | kExtWaived) : (e & ~kExtWaived);
    return SetFootprintStatus(status, s, e);
}

// Callers get here only with the override set, so the rule derives neither rejection nor active
// and bit 12 of E is all that can change.
bool only_waive_cleared(FootprintStatus& status)
{
    return SetFootprintStatus(status, status.status, waive_cleared(status.status, status.extended));
}

// The first row of SetRejection.
bool set_rejection(FootprintStatus& status)
{
    const uint32_t s = (status.status | kRejected) & ~kOverride;
    uint32_t e = status.extended;
    if (!(status.HasReasons() && (e & kExtForced) != 0)) {
        e &= ~kExtWaived;
    }
    return SetFootprintStatus(status, s, e);
}

} // namespace

bool ClearRejection(FootprintStatus& status)
{
    if (!(status.IsActive() && status.IsOverridden())) {
        return clear_rejection(status);
    }
    return only_waive_cleared(status);
}

bool ClearRejectionUnlessOverride(FootprintStatus& status)
{
    return status.IsOverridden() ? only_waive_cleared(status) : clear_rejection(status);
}

bool OverrideActive(FootprintStatus& status)
{
    // The rule leaves bit 18 alone under an override, so the active bit is set by hand here and
    // cleared by hand in OverrideRejected.
    const uint32_t s = (status.status | kOverride | kActive) & ~kRejected;
    return SetFootprintStatus(status, s, waive_cleared(status.status, status.extended));
}

bool SetRejection(FootprintStatus& status)
{
    if (status.IsActive() || !status.IsOverridden()) {
        return set_rejection(status);
    }
    return only_waive_cleared(status);
}

bool SetRejectionUnlessOverride(FootprintStatus& status)
{
    return status.IsOverridden() ? only_waive_cleared(status) : set_rejection(status);
}

bool OverrideRejected(FootprintStatus& status)
{
    const uint32_t s = (status.status | kOverride | kRejected) & ~kActive;
    return SetFootprintStatus(status, s, waive_cleared(status.status, status.extended));
}

bool ForceRejection(FootprintStatus& status)
{
    uint32_t s = status.status;
    if (status.IsActive() && status.IsOverridden()) {
        // Once the override is gone, the rule sees kExtForced and turns active into rejected.
        s &= ~kOverride;
    }
    return SetFootprintStatus(status, s, waive_cleared(status.status, status.extended) | kExtForced);
}

bool ForceRejectionKeepOverride(FootprintStatus& status)
{
    return SetFootprintStatus(status, status.status, waive_cleared(status.status, status.extended) | kExtForced);
}

bool ApplyReasons(FootprintStatus& status)
{
    uint32_t s = status.status;
    if (status.HasReasons() && !(status.IsActive() && status.IsOverridden())) {
        s |= kRejected;
    }
    return SetFootprintStatus(status, s, status.extended & ~kExtWaived);
}

bool WaiveReasons(FootprintStatus& status)
{
    if (!status.HasReasons()) {
        return SetFootprintStatus(status, status.status, status.extended & ~kExtWaived);
    }
    uint32_t s = status.status;
    if (status.IsActive() || !status.IsOverridden()) {
        // Without an override, a forced rejection outlasts this: with E bit 0x100 set, the rule
        // puts the rejection bits straight back.
        s &= ~kRejected;
    }
    return SetFootprintStatus(status, s, status.extended | kExtWaived);
}

bool CopyStatus(const FootprintStatus& source, FootprintStatus& target, bool with_reasons)
{
    constexpr uint32_t kCopiedS = 0xE003F080;
    constexpr uint32_t kCopiedE = 0x00003101;
    constexpr uint32_t kDecision = 0x00070000; // bits 16 to 18
    FootprintStatusChange change;
    change.status = source.status & kCopiedS;
    change.status_mask = kCopiedS;
    change.extended = source.extended & kCopiedE;
    change.extended_mask = kCopiedE;
    if ((source.status & kReasons) == 0 && (source.extended & 0x3C1F0) == 0 && !source.IsOverridden() &&
        (source.status & kRejected) != 0) {
        // A rejection with no reason or force to derive it from travels as an override: source S
        // 0x00030000 with E 0 requests 0x80030000 in these bits.
        change.status |= kOverride;
    }
    if ((change.status & (kOverride | kBit7)) != 0 || target.IsOverridden() ||
        (change.extended & (kExtForced | kExtWaived)) != 0) {
        // Bits 16 and 17 are in kCopiedS already, so this adds the active bit, which the rule
        // would not derive under an override.
        change.status = (change.status & ~kDecision) | (source.status & kDecision);
        change.status_mask |= kDecision;
    }
    // A source without reasons does not clear the target's own, apart from bit 7, which kCopiedS
    // overwrites. Those left can make the rule reject the target.
    if (with_reasons && source.HasReasons()) {
        constexpr uint32_t kReasonAndDecision = kDecision | kReasons;
        change.status = (change.status & ~kReasonAndDecision) | (source.status & kReasonAndDecision);
        change.status_mask |= kReasonAndDecision;
        change.extended = (change.extended & ~kExtReasons) | (source.extended & kExtReasons);
        change.extended_mask |= kExtReasons;
    }
    return ApplyStatusChange(target, change);
}

} // namespace Vexlo::Spd2

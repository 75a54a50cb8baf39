// The status rule, its transitions and the copy of decisions, against the vectors the status
// layout states and hand-derived tables of its bit rules.
#include "spd2/records/footprint_status.h"

#include <gtest/gtest.h>

using namespace Vexlo::Spd2;

namespace {

FootprintStatus stored(uint32_t s, uint32_t e)
{
    FootprintStatus status;
    status.status = s;
    status.extended = e;
    return status;
}

} // namespace

TEST(FootprintStatusRule, StatedCases)
{
    FootprintStatus reason(0x1, 0);
    EXPECT_EQ(reason.status, 0x30001u); // rejected, not active
    EXPECT_EQ(reason.extended, 0u);     // old status was (0, 0): no modified marker

    FootprintStatus waived(0x1, 0x1000);
    EXPECT_EQ(waived.status, 0x40001u);

    FootprintStatus overridden(0x80000001, 0);
    EXPECT_EQ(overridden.status, 0x80000001u); // nothing derived

    FootprintStatus active = stored(0x40000, 0);
    EXPECT_TRUE(SetFootprintStatus(active, 0x30000, 0));
    EXPECT_EQ(active.status, 0x30000u);
    EXPECT_EQ(active.extended, 0x400u); // modified

    FootprintStatus again = stored(0x30001, 0x400);
    EXPECT_FALSE(SetFootprintStatus(again, 0x30001, 0x400));
    EXPECT_EQ(again, stored(0x30001, 0x400));

    FootprintStatus unchanged = stored(0x1, 0);
    EXPECT_TRUE(ApplyStatusChange(unchanged, FootprintStatusChange{}));
    EXPECT_EQ(unchanged, stored(0x30001, 0));

    FootprintStatus forced = stored(0x40000, 0);
    EXPECT_TRUE(ForceRejection(forced));
    EXPECT_EQ(forced, stored(0x30000, 0x500));
}

TEST(FootprintStatusRule, ResultAndMarker)
{
    // The result tells a change of S or of the requested E; the marker follows watched bits only.
    FootprintStatus s = stored(0x40000, 0);
    EXPECT_TRUE(SetFootprintStatus(s, 0x40000, 0x2)); // E changed, unwatched bit
    EXPECT_EQ(s.extended, 0x2u);
    EXPECT_TRUE(SetFootprintStatus(s, 0x20040000, 0x2)); // watched S bit 29
    EXPECT_EQ(s.extended, 0x402u);
    FootprintStatus e = stored(0x40000, 0x2);
    EXPECT_TRUE(SetFootprintStatus(e, 0x40000, 0x3)); // watched E bit 0
    EXPECT_EQ(e.extended, 0x403u);
    // Masked change: only the masked bits are taken.
    FootprintStatus m = stored(0x40000 | 0x10000000, 0);
    EXPECT_TRUE(ApplyStatusChange(m, {0x20000, 0, 0x20000, 0}));
    EXPECT_EQ(m.status, 0x10020000u); // resolution bit kept; one rejection bit clears active
}

TEST(FootprintStatusTransitions, Table)
{
    using Transition = bool (*)(FootprintStatus&);
    struct Case {
        const char* name;
        Transition transition;
        FootprintStatus before;
        FootprintStatus after;
    };
    const Case cases[] = {
        // Rejected for a reason: cleared and the reason waived.
        {"ClearRejection", ClearRejection, stored(0x30001, 0), stored(0x40001, 0x1400)},
        // Forced and overridden rejection without reasons: everything cleared.
        {"ClearRejection forced", ClearRejection, stored(0x80030000, 0x1100), stored(0x40000, 0x400)},
        // Active and overridden: only the waive is cleared (no reasons).
        {"ClearRejection active override", ClearRejection, stored(0x80040000, 0x1000), stored(0x80040000, 0)},
        {"ClearRejectionUnlessOverride", ClearRejectionUnlessOverride, stored(0x80030000, 0), stored(0x80030000, 0)},
        {"ClearRejectionUnlessOverride plain", ClearRejectionUnlessOverride, stored(0x30000, 0x100),
         stored(0x40000, 0x400)},
        {"OverrideActive", OverrideActive, stored(0x30001, 0), stored(0x80040001, 0x400)},
        {"SetRejection", SetRejection, stored(0x40000, 0x1000), stored(0x30000, 0x400)},
        // Overridden while not active: nothing but the waive rule.
        {"SetRejection overridden rejected", SetRejection, stored(0x80030000, 0), stored(0x80030000, 0)},
        // Reasons present and forced: the waive bit stays.
        {"SetRejection forced reasons", SetRejection, stored(0x40001, 0x1100), stored(0x30001, 0x1500)},
        {"SetRejectionUnlessOverride", SetRejectionUnlessOverride, stored(0x80040000, 0), stored(0x80040000, 0)},
        {"OverrideRejected", OverrideRejected, stored(0x40000, 0), stored(0x80030000, 0x400)},
        {"ForceRejection active override", ForceRejection, stored(0x80040000, 0), stored(0x30000, 0x500)},
        {"ForceRejectionKeepOverride", ForceRejectionKeepOverride, stored(0x80040000, 0), stored(0x80040000, 0x100)},
        {"ApplyReasons", ApplyReasons, stored(0x40002, 0x1000), stored(0x30002, 0x400)},
        {"ApplyReasons active override", ApplyReasons, stored(0x80040002, 0x1000), stored(0x80040002, 0)},
        {"WaiveReasons", WaiveReasons, stored(0x30002, 0), stored(0x40002, 0x1400)},
        {"WaiveReasons none", WaiveReasons, stored(0x40000, 0x1000), stored(0x40000, 0)},
    };
    for (const Case& c : cases) {
        FootprintStatus status = c.before;
        const bool changed = c.transition(status);
        EXPECT_EQ(status.status, c.after.status) << c.name << std::hex << " S " << status.status;
        EXPECT_EQ(status.extended, c.after.extended) << c.name << std::hex << " E " << status.extended;
        EXPECT_EQ(changed, !(c.before == c.after)) << c.name;
    }
}

TEST(FootprintStatusCopy, DecisionsAndReasons)
{
    // A user's rejection without reasons travels as an overridden rejection.
    FootprintStatus target = stored(0x40000, 0);
    EXPECT_TRUE(CopyStatus(stored(0x30000, 0), target, false));
    EXPECT_EQ(target.status, 0x80030000u);
    // The rejection bits always travel, the reasons only with with_reasons.
    FootprintStatus plain = stored(0x40000, 0);
    EXPECT_TRUE(CopyStatus(stored(0x30004, 0x10), plain, false));
    EXPECT_EQ(plain, stored(0x30000, 0x400));
    EXPECT_TRUE(CopyStatus(stored(0x30004, 0x10), plain, true));
    EXPECT_EQ(plain.status, 0x30004u);
    EXPECT_EQ(plain.extended, 0x410u);
    // The resolution bits of the target are not copied over.
    FootprintStatus resolution = stored(0x01040000, 0);
    CopyStatus(stored(0x80040000, 0), resolution, false);
    EXPECT_EQ(resolution.status, 0x81040000u);
}

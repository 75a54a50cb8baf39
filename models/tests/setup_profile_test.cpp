// The sound-velocity profile in the set-up's header records: stored and loaded back, points of
// other profiles left out, an impossible profile time read as 0.
#include "models/svp/setup_profile.h"

#include "setup/headers/hdr_list.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Vexlo::Svp;

// The depths are out of order (10, 0.5, 5) and the point at 5 m has no valid depth, so a round
// trip shows both the sorting and the omission.
CVelocityProfile sample_profile()
{
    CVelocityProfile p;
    p.id = 7;
    p.name = "Cast at the quay";
    p.time = 1700000000.0;  // 2023-11-14 22:13:20 UTC
    p.latitude = -33.5;
    p.longitude = 151.25;
    p.ref_a = 3;
    p.ref_b = 4;
    p.setup_value = 1.5;
    p.velocity_sd = 0.25;
    p.items.emplace_back(10.0, true, 1500.5, true, 12.0);
    p.items.emplace_back(0.5, true, 1490.0, true, 13.0);
    p.items.emplace_back(5.0, false, 1495.0, true);
    for (auto& item : p.items) {
        // The flags are set explicitly for each point. The comparison is exact because 5.0 has an
        // exact binary form.
        item.flags = static_cast<uint8_t>(item.depth == 5.0 ? CVelocityProfileItem::velocity_valid
                                                            : CVelocityProfileItem::depth_valid |
                                                                  CVelocityProfileItem::velocity_valid);
    }
    return p;
}

TEST(SetupProfile, StoredProfileLoadsBack)
{
    CHdrList list;
    CVelocityProfile stored = sample_profile();
    StoreVelocityProfile(list, stored);
    EXPECT_EQ(list.GetRecordCount(kProfileHeaderRecId), 1);
    // The point without a valid depth is not stored.
    EXPECT_EQ(list.GetRecordCount(kProfilePointRecId), 2);
    const uint8_t* h = list.FindRecord(kProfileHeaderRecId, 1);
    int32_t year = 0;
    // The year follows the 4-byte id in the header. It is copied out with memcpy because a byte
    // pointer need not be aligned for an int32_t.
    std::memcpy(&year, h + 4, 4);
    EXPECT_EQ(year, 2023);

    CVelocityProfile loaded;
    ASSERT_TRUE(LoadVelocityProfileFromHeaderList(loaded, list, true));
    EXPECT_EQ(loaded.id, 7);
    EXPECT_EQ(loaded.name, "Cast at the quay");
    EXPECT_DOUBLE_EQ(loaded.time, 1700000000.0);
    EXPECT_NEAR(loaded.latitude, -33.5, 1e-9);
    EXPECT_NEAR(loaded.longitude, 151.25, 1e-9);
    EXPECT_EQ(loaded.ref_a, 3);
    EXPECT_DOUBLE_EQ(loaded.velocity_sd, 0.25);
    ASSERT_EQ(loaded.items.size(), 2u);
    // Stored as 10 and 0.5, the points come back by increasing depth, so the first one added is
    // now at index 1.
    EXPECT_DOUBLE_EQ(loaded.items[0].depth, 0.5);
    EXPECT_DOUBLE_EQ(loaded.items[1].velocity, 1500.5);
    EXPECT_DOUBLE_EQ(loaded.items[1].value3, 12.0);
}

TEST(SetupProfile, OnlyTheFirstProfilesPointsAndNoHeaderNoProfile)
{
    CHdrList list;
    CVelocityProfile profile;
    profile.id = 99;
    EXPECT_FALSE(LoadVelocityProfileFromHeaderList(profile, list, false));

    uint8_t h[kProfileHeaderSize] = {};
    const int32_t id = 1;
    // Year, month, day, hour and minute, with a 30 February that no calendar has. The rest of the
    // header stays zero.
    const int32_t bad_date[5] = {2023, 2, 30, 10, 0};
    std::memcpy(h, &id, 4);
    std::memcpy(h + 4, bad_date, sizeof bad_date);
    list.AddRecord(kProfileHeaderRecId, kProfileHeaderSize, h, -1);
    for (const int32_t owner : {1, 2, 1}) {
        uint8_t r[kProfilePointSize] = {};
        // The count is taken before the record is added, so the depths are 10 + 0 = 10, 20 + 1 =
        // 21 and 10 + 2 = 12. Each depth thus shows its owner and its place in the list.
        const float depth = static_cast<float>(owner * 10 + list.GetRecordCount(kProfilePointRecId));
        std::memcpy(r, &owner, 4);
        std::memcpy(r + 4, &depth, 4);
        list.AddRecord(kProfilePointRecId, kProfilePointSize, r, -1);
    }
    ASSERT_TRUE(LoadVelocityProfileFromHeaderList(profile, list, false));
    // The impossible date does not make loading fail; only the time becomes 0.
    EXPECT_EQ(profile.time, 0.0);
    // The point at 21 belongs to profile 2 and is left out, although it lies between the two
    // points of profile 1.
    ASSERT_EQ(profile.items.size(), 2u);
    EXPECT_FLOAT_EQ(static_cast<float>(profile.items[0].depth), 10.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(profile.items[1].depth), 12.0f);
}

} // namespace

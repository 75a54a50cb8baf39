// The surface sound-velocity observation: holding and replacing its observation, the buffer
// name read within its field, the standard deviation, and the interpolated velocity over
// samples in its ring (samples outside 1200 - 2200 m/s left out, calibration applied).
#include "recording/es/sound_velocity_obs.h"
#include "recording/tests/ipc_folder.h"

#include "foundation/time/time_conversions.h"
#include "setup/observations/ring_buffers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

namespace sound_velocity_obs_test {

using Vexlo::Es::CSoundVelocityObs;

sObsDef definition(int32_t id, const std::string& buffer)
{
    sObsDef d{};
    d.nId = id;
    d.nType = 81;
    d.fAttr1 = 0.25f;
    d.dScale = 2.0;
    std::strncpy(d.szCode3, buffer.c_str(), sizeof d.szCode3);
    return d;
}

std::string unique_name(const char* stem)
{
    return std::string(stem) + std::to_string(::getpid() % 100000);
}

CVEXLOTime at(double unix_seconds)
{
    return CVEXLOTime(unix_seconds);
}

void add_sample(CSoundVelocityObs& obs, double unix_seconds, double value)
{
    sNavBufEntry e{};
    e.tTime = TimeValueToSystemTime(at(unix_seconds));
    e.nId = obs.GetObservationId();
    e.dValue = value;
    e.fStdDev = 0.1f;
    ASSERT_TRUE(obs.GetRing()->AddRecord(e));
}

TEST(SoundVelocityObs, HoldsReplacesAndClearsItsObservation)
{
    recording_ipc_folder::PrivateIpcFolder folder;
    CSoundVelocityObs obs;
    EXPECT_FALSE(obs.IsValid());
    const sObsDef a = definition(5, unique_name("SvA"));
    obs.SetObservation(&a, 0.5);
    EXPECT_TRUE(obs.IsValid());
    EXPECT_EQ(obs.GetObservationId(), 5);
    EXPECT_DOUBLE_EQ(obs.GetStandardDeviation(), 0.5);
    CNavRingBuffer* ring = obs.GetRing();
    ASSERT_NE(ring, nullptr);

    obs.SetObservation(&a, 1.0); // the same id: buffer and ring stay, the factor changes
    EXPECT_EQ(obs.GetRing(), ring);
    EXPECT_EQ(obs.GetUnitFactor(), 1.0);

    const sObsDef b = definition(6, unique_name("SvB"));
    obs.SetObservation(&b, 1.0);
    EXPECT_EQ(obs.GetObservationId(), 6);
    EXPECT_EQ(obs.GetBufferName(), unique_name("SvB"));

    obs.SetObservation(nullptr, 0.3);
    EXPECT_FALSE(obs.IsValid());
    EXPECT_EQ(obs.GetObservationId(), 0);
    EXPECT_EQ(obs.GetRing(), nullptr);
    EXPECT_EQ(obs.GetValueAt(at(1000.0)), 0.0);
}

TEST(SoundVelocityObs, BufferNameWithoutTerminatorStaysInItsField)
{
    recording_ipc_folder::PrivateIpcFolder folder;
    sObsDef d = definition(7, "");
    std::memset(d.szCode3, 'S', sizeof d.szCode3); // no terminator in the field
    d.fTypeValue = 1.0f;                          // the bytes after it are not text
    CSoundVelocityObs obs;
    obs.SetObservation(&d, 1.0);
    EXPECT_EQ(obs.GetBufferName(), std::string(sizeof d.szCode3, 'S'));
}

TEST(SoundVelocityObs, InterpolatesBetweenUsableSamples)
{
    recording_ipc_folder::PrivateIpcFolder folder;
    sObsDef d = definition(8, unique_name("SvC"));
    d.dAddend1 = 1.0; // calibrated = (v + 1) x 1
    d.dScale = 1.0;
    CSoundVelocityObs obs;
    obs.SetObservation(&d, 1.0);
    EXPECT_EQ(obs.GetValueAt(at(1000.0)), 0.0); // no sample yet

    add_sample(obs, 1000.0, 1199.0); // ignored: below 1200
    add_sample(obs, 1002.0, 1500.0);
    add_sample(obs, 1004.0, 1520.0);
    add_sample(obs, 1006.0, 2200.0); // kept: the limit itself
    EXPECT_DOUBLE_EQ(obs.GetValueAt(at(1003.0)), 1511.0);
    EXPECT_DOUBLE_EQ(obs.GetLastValue(), 1511.0);
    EXPECT_DOUBLE_EQ(obs.GetValueAt(at(1005.0)), (1521.0 + 2201.0) / 2);
    // Between the ignored sample and the next one no window forms: the last value stays.
    EXPECT_DOUBLE_EQ(obs.GetValueAt(at(1001.0)), (1521.0 + 2201.0) / 2);
}

TEST(SoundVelocityObs, NonPositiveInterpolationGivesTheWindowEnd)
{
    recording_ipc_folder::PrivateIpcFolder folder;
    sObsDef d = definition(9, unique_name("SvD"));
    d.dScale = 1.0;
    d.dAddend1 = -1600.0; // calibrated values -100 and +100
    CSoundVelocityObs obs;
    obs.SetObservation(&d, 1.0);
    // Samples closer together than the observation type's time limit, so the ring pairs them.
    add_sample(obs, 2000.0, 1500.0);
    add_sample(obs, 2004.0, 1700.0);
    EXPECT_DOUBLE_EQ(obs.GetValueAt(at(2001.0)), 100.0); // -50 interpolated: the end value
    EXPECT_DOUBLE_EQ(obs.GetValueAt(at(2003.5)), 75.0);
}

} // namespace sound_velocity_obs_test

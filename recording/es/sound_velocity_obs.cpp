/*
 * Turns samples of a sound-velocity observation, polled from a shared buffer, into a velocity at a
 * requested time. SetObservation must come first, since it creates the buffer reader and the ring.
 * Poll then feeds the ring, and GetValueAt finds the samples around the time and interpolates.
 * Those samples stay cached as the window, so later times inside it need no ring search.
 */
#include "recording/es/sound_velocity_obs.h"

#include "channel/ipc_record_buffer.h"
#include "numerics/numeric_helpers.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/observations/ring_buffers.h"

#include <vector>

namespace Vexlo::Es {

// Defined here because the header only forward-declares the buffer and ring types, and deleting
// them needs their full definitions.
CSoundVelocityObs::~CSoundVelocityObs()
{
    Clear();
}

double CSoundVelocityObs::UnixSeconds(const CVEXLOTime& time)
{
    if (!time.IsValid()) {
        return 0.0;
    }
    // Day 40587 is 1970-01-01 as a Modified Julian Date, so day 40588 with 3600 s gives 90000.
    return (static_cast<double>(time.GetDay()) - 40587.0) * 86400.0 + time.GetSeconds();
}

std::string CSoundVelocityObs::GetBufferName() const
{
    // The field may hold no terminator: read it within its bounds.
    return setup_record::get_text(&m_definition, offsetof(sObsDef, szCode3), sizeof m_definition.szCode3);
}

void CSoundVelocityObs::SetObservation(const sObsDef* definition, double unit_factor)
{
    m_dUnitFactor = unit_factor;
    const int32_t held = m_definition.nId;
    if (held != 0 && (definition == nullptr || definition->nId != held)) {
        Clear();
        // Clear has just put the factor back to 1.0, so it is stored a second time.
        m_dUnitFactor = unit_factor;
    }
    // With the same id nothing is copied, so other fields changed under that id are not taken
    // over.
    if (definition == nullptr || definition->nId == m_definition.nId) {
        return;
    }
    // Copied before the next two steps: GetBufferName reads the member, and the ring is handed the
    // member's address, not the caller's.
    m_definition = *definition;
    m_pBuffer = std::make_unique<CIpcRecordBuffer>(CString(GetBufferName().c_str()), 0);
    m_pRing = std::make_unique<CNavRingBuffer>(kRingCapacity, &m_definition, -1.0, -1.0, nullptr);
}

void CSoundVelocityObs::Clear()
{
    m_dLastValue = 0.0;
    m_dUnitFactor = 1.0;
    m_pBuffer.reset();
    m_definition = sObsDef{};
    m_pRing.reset();
    m_dWindowStart = m_dWindowEnd = 0.0;
    m_dWindowValues[0] = m_dWindowValues[1] = 0.0;
}

bool CSoundVelocityObs::IsValid() const
{
    return m_definition.nId > 0 && m_pBuffer != nullptr;
}

double CSoundVelocityObs::GetStandardDeviation() const
{
    return static_cast<double>(m_definition.fAttr1) * m_definition.dScale;
}

double CSoundVelocityObs::GetLastValue() const
{
    return m_dLastValue > 0.0 ? m_dLastValue : m_dWindowValues[1];
}

double CSoundVelocityObs::interpolate(double t)
{
    m_dLastValue =
        InterpolateLinear(m_dWindowStart, m_dWindowEnd, m_dWindowValues[0], m_dWindowValues[1], t, false);
    return m_dLastValue > 0.0 ? m_dLastValue : m_dWindowValues[1];
}

double CSoundVelocityObs::GetValueAt(const CVEXLOTime& time)
{
    if (m_pRing == nullptr || m_pRing->GetCount() == 0) {
        m_dLastValue = 0.0;
        return 0.0;
    }
    const double t = UnixSeconds(time);
    if (m_dWindowStart <= t && t <= m_dWindowEnd) {
        return interpolate(t);
    }
    CVEXLOTime t_before;
    CVEXLOTime t_after;
    const sNavBufEntry* before = nullptr;
    const sNavBufEntry* after = nullptr;
    const int32_t found = m_pRing->FindBracket(time, t_before, t_after, before, after);
    struct Sample {
        double time;
        double value;
    };
    std::vector<Sample> samples;
    // The limits are in m/s, the samples in setup units: with a factor of 0.3048 the accepted
    // range is about 3937 to 7218.
    const double lowest = kMinRawVelocity / m_dUnitFactor;
    const double highest = kMaxRawVelocity / m_dUnitFactor;
    // The range test sees the raw value, before calibration; a NaN fails it and is dropped.
    const auto take = [&](const sNavBufEntry* e, const CVEXLOTime& at) {
        if (e != nullptr && e->dValue >= lowest && e->dValue <= highest) {
            samples.push_back({UnixSeconds(at), CObsDefList::ApplyCalibration(e->dValue, &m_definition)});
        }
    };
    if (found == 1) {
        take(before, t_before);
    } else if (found >= 2) {
        take(before, t_before);
        take(after, t_after);
    }
    // A single usable sample shrinks the window to one instant; with none, the previous window
    // stays.
    if (samples.size() == 1) {
        m_dWindowStart = m_dWindowEnd = samples[0].time;
        m_dWindowValues[0] = m_dWindowValues[1] = samples[0].value;
    } else if (samples.size() == 2) {
        m_dWindowStart = samples[0].time;
        m_dWindowEnd = samples[1].time;
        m_dWindowValues[0] = samples[0].value;
        m_dWindowValues[1] = samples[1].value;
    }
    if (m_dWindowStart <= t && t <= m_dWindowEnd) {
        return interpolate(t);
    }
    // Nothing is extrapolated: a time outside the window gets the value kept from before.
    return GetLastValue();
}

bool CSoundVelocityObs::Poll()
{
    if (m_pBuffer == nullptr || m_pRing == nullptr || m_definition.nId == 0) {
        return false;
    }
    sNavBufEntry entry{};
    return m_pRing->AddFromIpc(m_definition.nId, *m_pBuffer, entry);
}

void CSoundVelocityObs::ResetRing()
{
    if (m_pRing != nullptr) {
        m_pRing->Clear();
    }
}

} // namespace Vexlo::Es

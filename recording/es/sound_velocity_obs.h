// The surface sound-velocity observation that an echosounder system uses: its definition
// record, a reader handle on the observation's shared buffer, a ring of recent samples, and the
// sound velocity interpolated at a time between the two samples last used (the window).
// Velocities in setup length units per second; times as Unix seconds ((day - 40587) x 86400 +
// seconds of day, 0 for an invalid time). One object serves one thread.
#pragma once

#include "foundation/time/vexlo_time.h"
#include "setup/records/def_records.h"

#include <cstdint>
#include <memory>
#include <string>

class CIpcRecordBuffer;
class CNavRingBuffer;

namespace Vexlo::Es {

class ISoundVelocityObs {
public:
    virtual ~ISoundVelocityObs() = default;
    virtual bool IsValid() const = 0;
    virtual double GetLastValue() const = 0;
    virtual double GetValueAt(const CVEXLOTime& time) = 0;
    virtual double GetStandardDeviation() const = 0;
};

class CSoundVelocityObs : public ISoundVelocityObs {
public:
    // Samples whose raw value (m/s) lies outside this range are ignored.
    static constexpr double kMinRawVelocity = 1200.0;
    static constexpr double kMaxRawVelocity = 2200.0;
    static constexpr int32_t kRingCapacity = 500;

    CSoundVelocityObs() = default;
    ~CSoundVelocityObs() override;
    CSoundVelocityObs(const CSoundVelocityObs&) = delete;
    CSoundVelocityObs& operator=(const CSoundVelocityObs&) = delete;

    // Stores the unit factor (metres per setup unit). A definition with another observation id
    // than the held one replaces the held observation: the buffer named by the definition's
    // buffer-name field is opened as a reader and a fresh ring is made. No definition clears a
    // held one; the same id again keeps buffer and ring.
    void SetObservation(const sObsDef* definition, double unit_factor);
    void Clear();

    bool IsValid() const override;
    virtual int32_t GetObservationId() const { return m_definition.nId; }
    // The definition's a-priori standard deviation times its scale factor.
    double GetStandardDeviation() const override;
    // The last interpolated value when positive, else the value at the window's end.
    double GetLastValue() const override;
    // The calibrated velocity at the time from the ring (0 when it holds no sample).
    double GetValueAt(const CVEXLOTime& time) override;

    // Takes the newest record of the observation from its buffer into the ring; true on
    // success.
    bool Poll();
    void ResetRing();

    // The buffer name of the held definition, read within its field.
    std::string GetBufferName() const;
    double GetUnitFactor() const { return m_dUnitFactor; }
    CNavRingBuffer* GetRing() { return m_pRing.get(); }
    double GetWindowStart() const { return m_dWindowStart; }
    double GetWindowEnd() const { return m_dWindowEnd; }

    static double UnixSeconds(const CVEXLOTime& time);

private:
    double interpolate(double t);

    std::unique_ptr<CIpcRecordBuffer> m_pBuffer;
    sObsDef m_definition{};
    double m_dWindowStart = 0.0;
    double m_dWindowEnd = 0.0;
    double m_dWindowValues[2] = {0.0, 0.0};
    std::unique_ptr<CNavRingBuffer> m_pRing;
    double m_dUnitFactor = 1.0;
    double m_dLastValue = 0.0;
};

} // namespace Vexlo::Es

// The computation settings of one vehicle: by id, the systems and observations that the survey's
// computation uses for it, with a mode and a few numeric settings.
//
// Stored form (version 5):
//   int32 version 5, time (int32 1, int32 day, float64 seconds), int32 vehicle id, uint32 mode,
//   float64 value, int32 value, float32 value A, uint8 flag, float32 value B, int32 value 3,
//   then each of the five id lists as uint32 count and int32 ids.
// Older versions, as read (ids always go through AppendUnique into the lists' current content):
//   1: time, vehicle id, one id each for position, motion A, motion B, int32 mode, float64 value
//   2: as 1, then int32 value, float32 A, uint8 flag, float32 B, one id for list 4
//   3: as 2, then int32 value 3
//   4: time, vehicle id, int32 mode, float64 value, int32 value, float32 A, uint8 flag,
//      float32 B, int32 value 3, the first four lists
#pragma once

#include "surveyconfig/setup_base.h"

#include <cstdint>
#include <vector>

namespace Vexlo::SurveyConfig {

class Vehicle;

class ComputationSettings : public ISettings {
public:
    ComputationSettings() = default;
    ComputationSettings(const ComputationSettings&) = default;
    ComputationSettings& operator=(const ComputationSettings&) = default;
    ComputationSettings(ComputationSettings&&) noexcept = default;
    ComputationSettings& operator=(ComputationSettings&&) noexcept = default;
    ~ComputationSettings() override = default;

    CVEXLOTime GetTime() const override { return m_Time; }
    void SetTime(const CVEXLOTime& time) override { m_Time = time; }
    int32_t GetTypeId() const override { return 1; }

    // Every field back to its default.
    void Reset() { *this = ComputationSettings(); }

    // Every field but m_IdList5 exactly equal, the time included.
    bool operator==(const ComputationSettings& other) const { return IsEqualWithTime(other, true); }
    bool operator!=(const ComputationSettings& other) const { return !(*this == other); }
    bool IsEqualWithTime(const ComputationSettings& other, bool compare_time) const;

    // Removes the id from the list if it is there and appends it; true when it was not there.
    static bool AppendUnique(std::vector<int32_t>& list, int32_t id);
    // False at once when the id is first already; otherwise removes it if it is there and puts
    // it first; true when it was not there.
    static bool MoveToFront(std::vector<int32_t>& list, int32_t id);

    // Moves to the front of the position, motion B and motion A lists the ids of the vehicle's
    // index_a-th positioning system, index_b-th and index_c-th motion sensors (each counted from 0
    // among the systems of its type); true when all three exist.
    bool AddSystemsByIndex(const Vehicle& vehicle, int32_t index_a, int32_t index_b, int32_t index_c);
    // Appends, when not yet listed, the ids of the positioning system in slot_a and the motion
    // sensors in slot_b (motion B) and slot_c (motion A); true when all three exist.
    bool AddSystemsBySlot(const Vehicle& vehicle, int32_t slot_a, int32_t slot_b, int32_t slot_c);

    void serialize_to(IArchive& archive, int32_t version) const override;
    // An unknown version fails with "ComputationSettings - Version unknown".
    void serialize_from(IArchive& archive) override;

    CVEXLOTime m_Time;
    int32_t m_nVehicleId = 0;
    std::vector<int32_t> m_PositionSystemIds;
    std::vector<int32_t> m_MotionSystemIdsA;
    std::vector<int32_t> m_MotionSystemIdsB;
    std::vector<int32_t> m_IdList4;
    std::vector<int32_t> m_IdList5;
    uint32_t m_nMode = 1;
    double m_dValue = 0.0;
    int32_t m_nValue = 0;
    float m_fValueA = 0.0f;
    uint8_t m_bFlag = 0;
    float m_fValueB = 0.0f;
    int32_t m_nValue3 = 0;

private:
    void ReadStored(IArchive& archive);
};

} // namespace Vexlo::SurveyConfig

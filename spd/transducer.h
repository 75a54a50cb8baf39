// Transducers (a sounding head with its pings), systems (an echosounder with its transducers)
// and the older single-sounding records of a processed-data file.
//
// CTransducer, version uint8 5: int32 system id, int32 transducer id, int32 node id, 3 double
//   first triple, 3 double mount angles (roll, pitch, heading), int32 extra value, int32 ping
//   count, the pings. Versions 1-4 (read only): uint8 system and transducer ids; v2 adds the
//   first triple, v3 the mount angles, v4 the node id (int32, before the first triple); the extra
//   value only from v5.
// CSystem, version int32 6: CString name, int32 system id, int32 type code, 136-byte parameter
//   block (17 doubles), the values as a generic array of doubles. v1: name, id; v2: + type;
//   v3: + one int32 value; v4: + generic values; v5 as v6.
// CPointData, version uint8 2 (43 bytes): double time, uint8 system id, uint8 transducer id,
//   int16 value, 3 int32 first position (cm), 3 int32 second position (cm), int16 tide, int32
//   flags. CTransducerData, version uint8 2 (23 bytes): double time, uint8 system id, uint8
//   transducer id, 3 int32 position (cm). Version 1 of both (read only): see Serialize.
#pragma once

#include "numerics/total_propagated_uncertainty.h"
#include "platform/mfc/archive.h"
#include "spd/ping.h"

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class CSystem;

class CTransducer : public CObject {
    DECLARE_SERIAL(CTransducer)
public:
    struct sBeamParam {
        uint16_t beam = 0;
        uint8_t param = 0;
    };

    CTransducer() = default;
    CTransducer(const CTransducer& other);
    CTransducer& operator=(const CTransducer& other);
    // Moves keep the indexes as they are.
    CTransducer(CTransducer&& other) noexcept = default;
    CTransducer& operator=(CTransducer&& other) noexcept = default;
    void Serialize(CArchive& ar) override;
    // Loads as Serialize does, with the pings' footprints taken from `place` (a file's arena).
    void Load(CArchive& ar, const CPing::FootPrintAllocator& place);
    // Loads as Load does, except that when every ping holds one and the same run of beams
    // key + i on its footprints i, from a key of at most 32767 to a beam of at most 32767, the
    // transducer's indexes (beam set and parameters, beam and ping maps) are left empty and the
    // run is given back (true): for a loader that moves the pings on to a transducer of that run,
    // where the indexes made here would be thrown away. Such a loader calls FinishLoad on a
    // transducer it keeps. False: loaded as Load loads, indexes and all.
    bool LoadLeavingIndexesOfOneRun(CArchive& ar, const CPing::FootPrintAllocator& place, uint16_t& key,
                                    uint32_t& count);
    // The indexes that LoadLeavingIndexesOfOneRun left out, as Load makes them.
    void FinishLoad() { rebuild_indexes_of_loaded_pings(); }
    void Reset();

    void RebuildIndexes();
    void SetBeamParams(const std::vector<sBeamParam>& params);
    void AddBeamsOfPing(const CPing* ping);
    void SetBeamParam(int beam, int value);
    void SetFirstTriple(double b, double a, double c);
    bool GetFirstTriple(double& b, double& a, double& c) const;
    int ClearFirstTriple();
    void SetMountAngles(double pitch, double roll, double heading);
    bool GetMountAngles(double& pitch, double& roll, double& heading) const;
    int GetBeamCount() const;
    int GetValidBeamCount() const;
    int CountValidPings(int first, int last) const;
    void MarkAll();
    void UnmarkAll();
    CPing* GetFirstPing(bool validOnly);
    CPing* GetLastPing(bool validOnly);
    int FindPingAtOrBefore(const CVEXLOTime& t, int start) const;
    int FindPingAtOrAfter(const CVEXLOTime& t, int start) const;
    void GetCourses(std::vector<double>& out, int index, int count) const;

    int32_t m_nSystemId = 0;
    int32_t m_nTransducerId = 0;
    int32_t m_nNodeId = 0;
    std::vector<CPing> m_Pings;
    std::vector<sBeamParam> m_BeamParams;
    Spd::KeyIndexMap m_BeamMap; // beam number to its index in the beam parameters
    Spd::KeyIndexMap m_PingMap; // low 16 bits of the ping number to the ping index
    double m_dFirstTriple[3] = {0, 0, 0};
    double m_dMount[3] = {0, 0, 0}; // roll, pitch, heading
    int32_t m_nExtra = 0;
    std::array<std::map<int, int>, 6> m_IntMaps;
    CSystem* m_pOwner = nullptr;
    std::vector<int> m_BeamSet; // ascending, each beam number once

private:
    // Stores, or loads with the footprints from `place` when given. Loading with `run` given
    // leaves the indexes out where LoadLeavingIndexesOfOneRun says (true, with the run).
    bool serialize(CArchive& ar, const CPing::FootPrintAllocator* place, std::pair<uint16_t, uint32_t>* run);
    // Whether every ping's beam map is one and the same run key_0 + i -> i (count beams) that
    // does not pass from 32767 to -32768.
    bool pings_share_one_run(uint16_t& key_0, uint32_t& count) const;
    // RebuildIndexes for pings whose beam maps were just built from their footprints.
    void rebuild_indexes_of_loaded_pings();
};

class CPointData : public CObject {
    DECLARE_SERIAL(CPointData)
public:
    CPointData() = default;
    CPointData(const CPointData& other) = default;
    CPointData& operator=(const CPointData& other) = default;
    void Serialize(CArchive& ar) override;
    void Reset() { *this = CPointData(); }
    void SetPosition(int kinds, double x, double y, double z);
    void UpdateValidFlag();

    double m_dTime = 0.0;
    uint8_t m_nSystemId = 0;
    uint8_t m_nTransducerId = 0;
    int16_t m_nValue = 0;
    int32_t m_First[3] = {0, 0, 0};
    int32_t m_Second[3] = {0, 0, 0};
    int16_t m_nTide = 0;
    uint32_t m_nFlags = 0;
};

class CTransducerData : public CObject {
    DECLARE_SERIAL(CTransducerData)
public:
    CTransducerData() = default;
    CTransducerData(const CTransducerData& other) = default;
    CTransducerData& operator=(const CTransducerData& other) = default;
    void Serialize(CArchive& ar) override;
    void Reset() { *this = CTransducerData(); }
    void SetPosition(double x, double y, double z);

    double m_dTime = 0.0;
    uint8_t m_nSystemId = 0;
    uint8_t m_nTransducerId = 0;
    int32_t m_Pos[3] = {0, 0, 0};
};

class CSystem : public CObject {
    DECLARE_SERIAL(CSystem)
public:
    CSystem() = default;
    CSystem(const CSystem& other);
    CSystem& operator=(const CSystem& other);
    void Serialize(CArchive& ar) override;
    void Reset();

    void AddTransducer(const CTransducer& t);
    void AddTransducer(CTransducer&& t);
    CTransducer* FindTransducer(int32_t transducer_id);
    int GetBeamCount() const;
    int GetValidBeamCount() const;
    int GetRejectedBeamCount() const { return GetBeamCount() - GetValidBeamCount(); }
    int GetPingCount() const;
    int GetValidPingCount() const;
    int GetInvalidPingCount() const { return GetPingCount() - GetValidPingCount(); }
    double GetMinPointHeight() const;
    double GetMaxPointHeight() const;
    double GetMeanPointHeight() const;
    bool GetPointTimeRange(double& first, double& last) const;
    void GrowTransducerData(int n);
    void GrowPointData(int n);
    void ClearTransducerData() { m_TransducerData.clear(); }
    void ClearPointData() { m_PointData.clear(); }
    int ConvertPointData();
    int MarkAll();
    int UnmarkAll();
    void LinkTransducers();

    int32_t m_nVersion = 6;
    CString m_strName;
    int32_t m_nSystemId = 0;
    int32_t m_nType = 0;
    int32_t m_bHidden = 0;
    std::vector<CTransducerData> m_TransducerData;
    std::vector<CPointData> m_PointData;
    std::vector<CTransducer> m_Transducers;
    std::vector<double> m_Values;
    double m_Parameters[17] = {};
    CTotalPropagatedUncertainty m_Uncertainty;
};

// The vessel configuration and the geodetic settings of a processed-data file's header.
//
// CNodeDefinition, version uint8 1: int32 vehicle id, int32 node id, CString name, 3 double
//   offsets x y z, 3 double standard deviations x y z.
// CSPDVehicle, version uint8 1: CString name, int32 vehicle id, int32 second id, int32 count,
//   then every CNodeDefinition.
// CConfiguration, version uint8 1: CString first text, CString second text, int32 number,
//   int32 count, then every CSPDVehicle.
// CGeodetic, version int32 2: CString name, CString second text, double value 1, double value 2,
//   double scale, CString unit name, int32 code, the parameters as a generic array of doubles
//   (count form, then the doubles). Version 1 (read only) lacks scale and unit name and has the
//   code before the parameters.
#pragma once

#include "platform/mfc/archive.h"

#include <cstdint>
#include <vector>

class CNodeDefinition : public CObject {
    DECLARE_SERIAL(CNodeDefinition)
public:
    CNodeDefinition() = default;
    CNodeDefinition(const CNodeDefinition& other) = default;
    CNodeDefinition& operator=(const CNodeDefinition& other) = default;
    void Serialize(CArchive& ar) override;

    void SetVehicleId(int32_t id) { m_nVehicleId = id; }
    void SetNodeId(int32_t id) { m_nNodeId = id; }
    void SetName(const char* name) { m_strName = name; }
    void SetOffsets(double x, double y, double z);
    void SetStandardDeviations(double x, double y, double z);
    bool IsValid() const { return m_nVehicleId > 0 && m_nNodeId > 0; }
    void Reset() { *this = CNodeDefinition(); }

    int32_t m_nVehicleId = 0;
    int32_t m_nNodeId = 0;
    CString m_strName;
    double m_dOffset[3] = {0, 0, 0};
    double m_dStdDev[3] = {0, 0, 0};
};

class CSPDVehicle : public CObject {
    DECLARE_SERIAL(CSPDVehicle)
public:
    CSPDVehicle() = default;
    CSPDVehicle(const CSPDVehicle& other) = default;
    CSPDVehicle& operator=(const CSPDVehicle& other) = default;
    void Serialize(CArchive& ar) override;

    void SetName(const char* name) { m_strName = name; }
    void SetVehicleId(int32_t id) { m_nVehicleId = id; }
    void SetSecondId(int32_t id) { m_nSecondId = id; }
    void AddNodeDefinition(const CNodeDefinition& definition) { m_NodeDefinitions.push_back(definition); }
    // A copy of the first definition of that node, or a default one.
    CNodeDefinition FindNodeDefinition(int32_t node_id) const;
    bool IsValid() const { return m_nVehicleId > 0 && m_nSecondId > 0; }
    void Reset() { *this = CSPDVehicle(); }

    CString m_strName;
    int32_t m_nVehicleId = 0;
    int32_t m_nSecondId = 0;
    std::vector<CNodeDefinition> m_NodeDefinitions;
};

class CConfiguration : public CObject {
    DECLARE_SERIAL(CConfiguration)
public:
    CConfiguration() = default;
    CConfiguration(const CConfiguration& other) = default;
    CConfiguration& operator=(const CConfiguration& other) = default;
    void Serialize(CArchive& ar) override;

    // Replaces the vehicle of the same vehicle id in place, or appends a copy.
    void SetVehicle(const CSPDVehicle& vehicle);
    // Appends a vehicle of that name with ids 1 and 1 and no node definitions.
    void AddVehicleNamed(const char* name);
    void SetFirstVehicleName(const char* name);
    CSPDVehicle FindVehicle(int32_t vehicle_id) const;
    CSPDVehicle FindVehicleOfNode(int32_t node_id) const;
    std::vector<CSPDVehicle> GetVehicles() const { return m_Vehicles; }
    std::vector<CNodeDefinition> GetAllNodeDefinitions() const;
    void Reset() { *this = CConfiguration(); }

    std::vector<CSPDVehicle> m_Vehicles;
    CString m_strFirst;
    CString m_strSecond;
    int32_t m_nNumber = 0;
};

class CGeodetic : public CObject {
    DECLARE_SERIAL(CGeodetic)
public:
    CGeodetic() = default;
    CGeodetic(const CGeodetic& other) = default;
    CGeodetic& operator=(const CGeodetic& other) = default;
    void Serialize(CArchive& ar) override;
    // Defaults, with an empty parameter list (a new object has eight zeros).
    void Reset();

    int32_t m_nVersion = 2;
    CString m_strName;
    CString m_strSecond;
    double m_dValue1 = 0.0;
    double m_dValue2 = 0.0;
    int32_t m_nCode = 0;
    double m_dScale = 1.0;
    CString m_strUnitName = "Meters";
    std::vector<double> m_Parameters = std::vector<double>(8, 0.0);
};

// The classic catalogue of reference ellipsoids, the text file "SPHEROID.DAT": a header line
// ("V<version>"), then one ellipsoid per line, fields separated by '*' (version 1 and above: id,
// name, semi-major axis, inverse flattening, optional alternative id; version 0 without the id,
// which is then the entry's sequence number). Lines that are empty or start with '#' are skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSpheroidInfo {
public:
    CSpheroidInfo() = default;
    void Reset() { *this = CSpheroidInfo(); }
    // Always true; numbers read as atoi/atof read them.
    bool ReadEntry(const std::string& line, int32_t version, int32_t sequence);
    // Axis within 1e-10 and inverse flattening within 3e-9, both relative (a sphere matches 0).
    bool Matches(double semi_major_axis, double inverse_flattening, double unit_factor) const;

    int32_t m_nId = -1;
    std::string m_sName;
    double m_dSemiMajorAxis = 0.0;
    double m_dSemiMinorAxis = 0.0;
    double m_dInvFlattening = 0.0;
    double m_dUnitFactor = 1.0;
    int32_t m_nAltId = -1;
};

class CSpheroidList {
public:
    void RemoveAll() { m_Entries.clear(); }
    // "SPHEROID.DAT" of the current folder.
    bool Load() { return LoadFile("SPHEROID.DAT"); }
    bool LoadFile(const std::string& path);
    static bool FileExists();
    const CSpheroidInfo* FindById(int32_t key) const;
    const CSpheroidInfo* FindByName(const std::string& name) const;
    const CSpheroidInfo* FindByAxes(double semi_major_axis, double inverse_flattening) const;
    static std::string GetNameById(int32_t key);
    const std::vector<std::unique_ptr<CSpheroidInfo>>& Entries() const { return m_Entries; }

private:
    std::vector<std::unique_ptr<CSpheroidInfo>> m_Entries;
};

double ComputeSemiMinorAxis(double a, double inverse_flattening);
double ComputeInverseFlattening(double a, double b);

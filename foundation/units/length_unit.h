// Length and angle units in which values are shown or stored outside the survey's own unit
// system. Indices are the units library's unit codes: lengths 1..14 (14 user defined), angles
// 1..8 (8 user defined). Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

class LengthUnit {
public:
    LengthUnit();
    explicit LengthUnit(int32_t length_index);
    LengthUnit(int32_t length_index, int32_t angle_index);
    // The table unit whose factor is within 1e-9 m, else "User Defined" with that factor.
    explicit LengthUnit(double metres_per_unit);
    LengthUnit(double metres_per_unit, double degrees_per_unit);
    ~LengthUnit() = default;

    void SetLengthUnit(int32_t index);
    void SetUserLengthUnit(const std::string& name, double metres_per_unit);
    const std::string& GetLengthName() const { return m_lengthName; }
    std::string GetLengthAbbr() const { return LengthUnitAbbr(m_lengthIndex); }
    int32_t GetLengthIndex() const { return m_lengthIndex; }
    double GetLengthFactor() const { return m_lengthFactor; }
    double LengthUnitFactor(int32_t index) const;

    void SetAngleUnit(int32_t index);
    void SetUserAngleUnit(const std::string& name, double degrees_per_unit);
    const std::string& GetAngleName() const { return m_angleName; }
    std::string GetAngleAbbr() const { return AngleUnitAbbr(m_angleIndex); }
    int32_t GetAngleIndex() const { return m_angleIndex; }
    double GetAngleFactor() const { return m_angleFactor; }

    // Conversions with this unit's metres per unit; speeds are in units per second.
    double FromMeters(double x) const;
    double FromFeet(double x) const;
    double FromUSFeet(double x) const;
    double FromNauticalMiles(double x) const;
    double FromKnots(double x) const;
    double FromMph(double x) const;
    double FromKph(double x) const;
    double ToMeters(double x) const;
    double ToFeet(double x) const;
    double ToUSFeet(double x) const;
    double ToKnots(double x) const;
    double ToMph(double x) const;
    double ToKph(double x) const;
    // In-place forms: do nothing for a null pointer.
    void FromMetersInPlace(double* x) const;
    void FromFeetInPlace(double* x) const;
    void FromUSFeetInPlace(double* x) const;
    void FromNauticalMilesInPlace(double* x) const;
    void ToMetersInPlace(double* x) const;
    void ToFeetInPlace(double* x) const;
    void ToUSFeetInPlace(double* x) const;

    // "KP"/"MP" for metres (kilometres or metres), "ft", "ftUS", else "UP".
    std::string GetChainagePrefix(bool kilometres) const;
    double ChainageValue(double value, bool kilometres) const;

    static std::string LengthUnitName(int32_t index);
    static std::string LengthUnitAbbr(int32_t index);
    static std::string LengthUnitWords(int32_t index);
    static std::string AngleUnitName(int32_t index);
    static std::string AngleUnitAbbr(int32_t index);
    static std::string AngleUnitWords(int32_t index);
    static double StandardLengthFactor(int32_t index);
    static double StandardAngleFactor(int32_t index);
    static int32_t LengthIndexFromFactor(double metres_per_unit);
    static int32_t AngleIndexFromFactor(double degrees_per_unit);
    static std::string DegreeSymbol();
    static std::string MinuteSymbol();
    static std::string SecondSymbol();
    // Bar per unit of a pressure code: 1002 psi, 1003 atm, 1004 Pa, 1005 mbar; else 1.
    static double PressureFactor(int32_t code);

    static double AngleToDegrees(double x, int32_t index);
    static double AngleToRadians(double x, int32_t index);
    static double DegreesToAngle(double x, int32_t index);
    static double RadiansToAngle(double x, int32_t index);
    static void AngleToDegreesInPlace(double* x, int32_t index);
    static void AngleToRadiansInPlace(double* x, int32_t index);
    static void DegreesToAngleInPlace(double* x, int32_t index);
    static void RadiansToAngleInPlace(double* x, int32_t index);
    static double DegToRad(double x);
    static double RadToDeg(double x);
    static void DegToRadInPlace(double* x);
    static void RadToDegInPlace(double* x);
    static double DegPerSecToRpm(double x);
    static double RpmToDegPerSec(double x);

private:
    std::string m_lengthName;
    double m_lengthFactor = 1.0;
    int32_t m_lengthIndex = 1;
    std::string m_angleName;
    double m_angleFactor = 1.0;
    int32_t m_angleIndex = 1;
};

// Horizontal and vertical variance of one multibeam sounding from the reference position's
// uncertainty, an 18-entry table of sonar and sensor error parameters and a 7-entry geometry
// table (sound speed, reference deviations, mounting angles). Results are variances in squared
// units of the range.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>
#include <string>

class CTotalPropagatedUncertainty : public Vexlo::ISerializable {
public:
    static constexpr int32_t kErrorCount = 18;
    static constexpr int32_t kGeometryCount = 7;

    CTotalPropagatedUncertainty();
    CTotalPropagatedUncertainty(const CTotalPropagatedUncertainty& other);
    CTotalPropagatedUncertainty& operator=(const CTotalPropagatedUncertainty& other);
    ~CTotalPropagatedUncertainty() override = default;

    // Version 1: uint8 1, int32 model, errorCount, geometryCount, then errorCount doubles of E.
    void serialize_to(Vexlo::IArchive& archive, int32_t version) const override;
    void serialize_from(Vexlo::IArchive& archive) override;

    bool operator==(const CTotalPropagatedUncertainty& other) const;
    bool operator!=(const CTotalPropagatedUncertainty& other) const;

    void Reset();
    void ResetDerived();
    void ResetBeamGeometry();

    bool SetModel(int32_t model);
    void SetErrorParameter(int32_t index, double value);
    double GetErrorParameter(int32_t index) const;
    void SetGeometryValue(int32_t index, double value);
    double GetGeometryValue(int32_t index) const;
    void SetAngles(double mounting, double tilt, double azimuth);
    void Invalidate();

    // 1 not computable, 2 computable; a sound speed below 100 is taken as hundreds of m/s.
    int32_t Validate();
    bool IsComputable();

    double ComputeFromVector(double x, double y, double z);
    double ComputeFromRangeAngle(double range, double angle, bool angleInTransducerFrame);
    double GetVerticalVariance(double x, double y, double z);
    double GetHorizontalVariance(double x, double y, double z);
    double Evaluate();
    double ComputeDtmModel();
    double ComputeSpdModel();
    void SetBeamFromVector(double x, double y, double z);
    void SetBeamFromRangeAngle(double range, double angle, bool angleInTransducerFrame);

    // A negative argument means the object's own model.
    std::string GetModelName(int32_t model) const;
    std::string GetModelReference(int32_t model) const;
    static std::string GetLimitModeName(int32_t mode);

    int32_t model = 0;
    int32_t state = 0;
    int32_t errorCount = kErrorCount;
    int32_t geometryCount = kGeometryCount;
    double E[kErrorCount] = {};
    double G[kGeometryCount] = {};

    double r = 0.0;
    double r2 = 0.0;
    double beamAngle = 0.0;
    double vesselAngle = 0.0;
    double cosTotal = 1.0;
    double cosTilt = 1.0;
    double cosBeam = 1.0;
    double tanBeam = 0.0;
    double rangeVar = 0.0;
    double angleVar = 0.0;
    double horizontalVar = 0.0;
    double verticalVar = 0.0;

private:
    double ComputeModel(int32_t which);
};

double SumOfPowers(int32_t n, double x);
bool WrapAngleInPlace(double& a, double half);
double WrapAngle(double a, double half);

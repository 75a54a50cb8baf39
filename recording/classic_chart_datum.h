// The recording's chart datum on the classic geodesy: a `CChartDatum` set up from the geodetic
// set-up block on every new database set-up, the survey lines' KPs recomputed through a
// chart-datum helper over it, and the writers' grid-to-geographic conversions.
#pragma once

#include "geodesy/chart_datum.h"
#include "geodesy/geo2_shift_models.h"
#include "geodesy/grid_files.h"
#include "recording/recording_chart_datum.h"
#include "session/line_transformation.h"

#include <memory>

namespace Vexlo::Recording {

// The survey lines' geodesy over a classic datum transformation (not owned). Distances and
// azimuths are geodesics on the survey datum's ellipsoid between grid points; a computation the
// transformation refuses gives NaN values (so a KP recomputation sees a length it cannot use)
// rather than zeros that would pass for a real result.
class ChartDatumTransformationHelper final : public ITransformationHelper {
public:
    explicit ChartDatumTransformationHelper(CDatumTrafo* trafo) : m_trafo(trafo) {}
    bool IsUsable() const override { return m_trafo != nullptr && m_trafo->IsSetUp(); }
    void GetDistanceAndAzimuth(double e0, double n0, double h0, double e1, double n1, double h1, double& distance,
                               double& azimuth) const override;
    double GetConvergence(double e, double n, double h) const override;
    void GeographicToGrid(double lon, double lat, double h, double& e, double& n, double& z) const override;

private:
    CDatumTrafo* m_trafo;
};

class ClassicRecordingChartDatum final : public IRecordingChartDatum {
public:
    // `models`: the height-model catalogue of the vertical datum (null: no models, heights are
    // then only converted between ellipsoids); `modes`: the project's KP and bearing modes (may
    // be null); `spheroids`: the legacy ellipsoid catalogue that gives the library's shift models
    // their ellipsoid ids (may be null). None owned.
    explicit ClassicRecordingChartDatum(const CHeightModelSource* models = nullptr,
                                        const ISurveyLineModes* modes = nullptr,
                                        const CSpheroidCatalogue* spheroids = nullptr);

    void Setup(const std::array<uint8_t, kGeodeticSetupSize>& block) override;
    bool IsSetUp() const override { return m_datum.IsSetUp(); }
    std::array<uint8_t, kGeodeticSetupSize> GetGeodeticSetup() const override;
    // Recomputes the line's KPs from true (mode 0) or grid (mode 1) lengths; its coordinates stay.
    bool TransformLine(CSurveyLine& line, int32_t mode) override;
    bool Convert(double point[3], int32_t mode) override;

    CChartDatum& Datum() { return m_datum; }
    CSurveyLineTransformation& LineTransformation() { return m_lines; }

private:
    CGeo2ShiftModels m_shiftModels; // catalogue ids beyond the built-in ones
    CCatalogueGridFiles m_files{&m_shiftModels}; // the catalogue's grid files in the geodetic folders
    CChartDatum m_datum;
    const ISurveyLineModes* m_modes;
    CSurveyLineTransformation m_lines;
};

} // namespace Vexlo::Recording

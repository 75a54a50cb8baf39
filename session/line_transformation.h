// KPs of planned survey lines from grid or true (geodesic) lengths, and the true and grid
// lengths and directions of lines, sections and segments. Coordinates are never changed: only
// KPs, KP scales and the line's KP-state flags are written. Every geodetic computation goes
// through an ITransformationHelper.
#pragma once

#include "session/cad_line_conversions.h"
#include "session/line_conversions.h"
#include "session/session.h"
#include "session/survey_line.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CProjectSettings;
class ProjectSurveyLineModes;

// The geodesy behind the true values. When IsUsable is false the three computations give zeros.
class ITransformationHelper {
public:
    virtual ~ITransformationHelper() = default;
    virtual bool IsUsable() const = 0;
    // Geodesic distance (metres) and azimuth (degrees) between two grid points (heights 0).
    virtual void GetDistanceAndAzimuth(double e0, double n0, double h0, double e1, double n1, double h1,
                                       double& distance, double& azimuth) const = 0;
    // Grid convergence (degrees) at a grid point.
    virtual double GetConvergence(double e, double n, double h) const = 0;
    // Longitude, latitude (degrees) and height to easting, northing and height.
    virtual void GeographicToGrid(double lon, double lat, double h, double& e, double& n, double& z) const = 0;
};

// The project's two modes that steer the transformation: KP mode 0 true lengths, 1 grid
// lengths; bearing mode 0 true azimuths, 1 grid bearings. The project settings store keeps them.
class ISurveyLineModes {
public:
    virtual ~ISurveyLineModes() = default;
    virtual int32_t GetKpMode() const = 0;
    virtual int32_t GetBearingMode() const = 0;
};

// Makes the helper over the geodesy library's coordinate transform for a coordinate system given
// as WKT (its grid and geographic coordinates); a helper that is not usable when the text cannot
// be read. The geodesy library registers it at program start (it lies above this library).
using Geo2HelperFactory = std::function<std::unique_ptr<ITransformationHelper>(const std::string& wkt)>;
// Process-wide; an empty factory removes it.
void SetGeo2HelperFactory(Geo2HelperFactory factory);
bool HasGeo2HelperFactory();

// A segment for the segment operations: start, end (grid) and signed radius (0 straight).
struct sLineSegment {
    double sx = 0.0, sy = 0.0, ex = 0.0, ey = 0.0, radius = 0.0;
};

// Section selector: 0 the first, 1 the current, another value the last (an index outside the
// list falls back to the first); 3 the whole line where an operation allows it.
inline constexpr int32_t kSelectWholeLine = 3;

class CSurveyLineTransformation : public Vexlo::ISessionLineTransformation {
public:
    CSurveyLineTransformation();
    ~CSurveyLineTransformation() override;
    CSurveyLineTransformation(const CSurveyLineTransformation&) = delete;
    CSurveyLineTransformation& operator=(const CSurveyLineTransformation&) = delete;

    // Installs the helper (owned) in place of the old one and attaches the modes: the given ones
    // (not owned), or with null the project's own settings (EnsureSettings); returns the helper's
    // usability. The helper is installed also when it is not usable.
    bool SetHelper(std::unique_ptr<ITransformationHelper> helper, const ISurveyLineModes* modes);
    // SetHelper with the geodesy library's helper for the coordinate system of the WKT text;
    // false (a helper that is not usable, or none when the geodesy library registered no
    // factory) when the text cannot be read or converted.
    bool CreateGeo2Helper(const std::string& wkt, const ISurveyLineModes* modes);
    const ITransformationHelper* GetHelper() const { return m_pHelper.get(); }
    bool IsUsable() const override;
    // Without modes attached: loads the current project's settings (the settings file that the
    // settings store names, followed on "Console_Global_Settings") and attaches their modes,
    // owned by this object. Settings given later replace them without deleting them; a later
    // attach without settings reloads them. True when modes are attached.
    bool EnsureSettings() const;

    // Recomputes every section's KPs in KP mode 0 (true) or 1 (grid); the bearing mode is not
    // used. False, the line untouched, when nothing was recomputed: a null, empty or point
    // line, a line with LINE_KP_SCALED, another mode, a line already in that mode (unless
    // force), or a true length that the helper could not give (not finite). Mode 0 without a
    // helper uses the grid lengths and still marks the line as computed in true mode.
    bool ComputeKp(Vexlo::CSurveyLine* line, int32_t kp_mode, int32_t bearing_mode, bool force);
    // ComputeKp in the project's modes; false without modes or a usable helper.
    bool UpdateLine(Vexlo::CSurveyLine* line, bool force);
    void UpdateLine(Vexlo::CSurveyLine& line) override { UpdateLine(&line, false); }
    // UpdateLine for a line held in another form: an element of a CAD project (by record
    // number), or count line points. The form is read into a line, its KPs recomputed, and the
    // line written back; true when the write-back succeeded. False, the form untouched, without
    // a usable helper or when reading or recomputing fails.
    bool UpdateLineRecord(ICadLineProject& project, int32_t record, bool force);
    bool UpdateLinePoints(sLinePoint* points, size_t count, bool force);

    bool HasKpModeChanged(bool update);
    bool HasKpModeChanged() override { return HasKpModeChanged(false); }
    bool HasBearingModeChanged(bool update);
    bool IsTrueKpMode(bool update);
    bool IsTrueBearingMode(bool update);

    // Lengths (metres) and directions (degrees). Line operations give 0 for a null or empty
    // line or a point line.
    static double GetGridLength(const Vexlo::CSurveyLine* line, int32_t selector);
    double GetTrueLength(const Vexlo::CSurveyLine* line, int32_t selector) const;
    double GetLength(const Vexlo::CSurveyLine* line, int32_t selector) const;
    // GetLength / GetDirection of the section nearest to (x, y), which becomes the line's current
    // section; 0 for a null, empty or point line.
    double GetLengthAt(Vexlo::CSurveyLine* line, double x, double y) const;
    double GetDirectionAt(Vexlo::CSurveyLine* line, double x, double y) const;
    double GetTrueSectionLength(const Vexlo::CSection& section) const;
    static double GetGridSectionLength(const Vexlo::CSection& section) { return section.geometry.horizontal_length; }
    double GetTrueSegmentLength(const sLineSegment& segment) const;
    static double GetGridSegmentLength(const sLineSegment& segment);
    static double GetGridDirection(const Vexlo::CSurveyLine* line, int32_t selector);
    double GetTrueDirection(const Vexlo::CSurveyLine* line, int32_t selector) const;
    double GetDirection(const Vexlo::CSurveyLine* line, int32_t selector) const;
    double GetTrueSectionDirection(const Vexlo::CSection& section) const;
    static double GetGridSectionDirection(const Vexlo::CSection& section);
    double GetTrueSegmentDirection(const sLineSegment& segment) const;
    static double GetGridSegmentDirection(const sLineSegment& segment);

    // Longitude, latitude (degrees) and height in x, y, z to easting, northing and height, in
    // place; false, the point unchanged, without a usable helper or when the helper cannot
    // convert it (a non-finite result).
    bool ConvertPointToGrid(double& x, double& y, double& z) const override;

    int32_t m_nKpMode = 2;
    int32_t m_nBearingMode = 2;

private:
    std::unique_ptr<ITransformationHelper> m_pHelper;
    // The modes in use: given by the caller, or the own ones below. Created on first need by the
    // const queries, hence mutable.
    mutable const ISurveyLineModes* m_pSettings = nullptr;
    mutable std::unique_ptr<CProjectSettings> m_pOwnSettings;
    mutable std::unique_ptr<ProjectSurveyLineModes> m_pOwnModes;
};

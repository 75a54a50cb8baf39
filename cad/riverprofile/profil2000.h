// CProfil2000: imports a river-profile text file, one point per line, into an open CAD project:
// single points, two-point cross profiles and fairway (route) lines on three layers and, when
// asked, a height model built from the cross profiles when the importer is destroyed: a boundary
// area on "GEOIDPOINTS" whose layer is triangulated, and a left, centre and right line on
// "SURVEYLINES".
//
// Lines are fields separated by ';' (decimal commas accepted). A line holding "Rechtsw;Hochw" is
// a header naming the columns; other lines are data lines whose "Typ" column says what they are:
// 1 single point, 2 first point of a line, 3 further point, 4 last point (the line is made),
// 0 accepted without effect. Each importer keeps its own line being read: nothing carries over
// from one import to the next.
//
// With a model to build, an existing "GEOIDPOINTS" layer is deleted only when the project's
// confirmation answers yes (CTMProjectFile::SetConfirmation); when it is kept, no model is built
// (its old points would be mixed into the new model).
#pragma once

#include "cad/project/tm_project_file.h"
#include "platform/mfc/cstring.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CArchive;
class ISettingsProvider;

class CProfil2000 {
public:
    struct CSection {
        double dStartX = 0.0, dStartY = 0.0, dStartZ = 0.0;
        double dEndX = 0.0, dEndY = 0.0, dEndZ = 0.0;
        double dExtX = 0.0, dExtY = 0.0;
    };
    static_assert(sizeof(CSection) == 64);

    // One parsed data line.
    struct ProfileRecord {
        char szDate[11] = {};
        char szName[81] = {};
        double dKm = 0.0;
        double dEasting = 0.0;
        double dNorthing = 0.0;
        double dDepth = 0.0;
        char szSection[81] = {};
        double dHeight = 0.0;
        double dLowWater = 0.0;
        double dStation = 0.0;
        int32_t nBank = 0; // -1 "Links", 1 "Rechts", 0 otherwise
        int32_t nCode = 0;
        int32_t nType = -1; // -1 when the column is absent
    };

    // Reads the settings (LinkAcross, LinkAlong, LinkDist, LinkAngle, LayerPoints, LayerLines,
    // LayerRoutes) from the store, writing defaults of absent values; without a store the
    // defaults hold. Gets or creates the layers.
    CProfil2000(CTMProjectFile* project, bool build_model, ISettingsProvider* settings = nullptr);
    // Builds the model when asked, then releases everything.
    ~CProfil2000();
    CProfil2000(const CProfil2000&) = delete;
    CProfil2000& operator=(const CProfil2000&) = delete;

    // True for a header line and for data lines of types 0 to 4.
    bool ParseLine(const char* line);
    enum class LineKind { unusable, header, data };
    // Splits a line: a header fills the column map; a data line fills the record from the mapped
    // columns (a mapped column the line lacks counts as absent).
    LineKind ReadLine(const char* line, ProfileRecord& record);
    void ParseHeader(const std::vector<std::string>& fields);
    void AddPoint(const ProfileRecord& record);
    void CreateModel();
    // The sections in the class library's archive: the count (as CArray writes it), then each
    // section's eight doubles (64 bytes). Loading checks the count against the bytes left.
    void SerializeSections(CArchive& ar);

    // Set by the caller before the first line: written into created lines as their hyperlink.
    CString m_strSourcePath;

    std::map<int32_t, int32_t> m_mapColumns; // column code -> field index
    int32_t m_nHeaderLines = 0;
    int32_t m_nSinglePoints = 0;
    int32_t m_nRouteVertices = 0;
    int32_t m_nProfileLines = 0;
    int32_t m_nModelProfiles = 0;
    int32_t m_nRoutes = 0;
    int32_t m_nPointsLayer = -1;
    int32_t m_nLinesLayer = -1;
    int32_t m_nRoutesLayer = -1;
    int32_t m_nModelAreaLayer = -1;
    int32_t m_nModelLineLayer = -1;
    CString m_strPointsLayer = "EINZELPUNKTE";
    CString m_strLinesLayer = "PROFILLINIEN";
    CString m_strRoutesLayer = "FAHRRINNEN";
    bool m_bBuildModel = false;
    std::vector<CSection> m_arrSections;
    int32_t m_nLinkAcross = 10;
    int32_t m_nLinkAlong = 10;
    int32_t m_nLinkAngle = 160;
    int32_t m_nLinkDist = 1000;

    // The boundary ring of the model (built by CreateModel; kept for inspection).
    std::vector<std::array<double, 3>> m_arrModelRing;

private:
    void AddLine(const ProfileRecord& record);
    int32_t NewModelLine(const std::vector<std::array<double, 3>>& points, const char* suffix, int32_t layer,
                         int32_t colour, const char* comment_kind);

    CTMProjectFile* m_pProject = nullptr;
    // The line being read: vertices (easting, northing, height, river kilometre) and its first
    // record.
    std::vector<std::array<double, 4>> m_arrVertices;
    ProfileRecord m_firstRecord;
};

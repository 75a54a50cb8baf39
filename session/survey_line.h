// A planned survey line: a named, coloured chain of sections with a KP running along it, its
// stored form, the KP bookkeeping after every change, and the nearest-section search that
// turns a position into a KP.
//
// Stored form, version 6 (written; 5 reads the same): int32 6; name and description as
// archive strings; int32 line type; int32 line id; uint32 colour (0xAARRGGBB when the name
// ends in ".sgf", else the index of the nearest 16-colour palette entry); int32 flags; int32
// section count n; n sections in their version-4 form; double search window. Version 4: the
// same up to the sections, which are in their version-3 form, and no search window.
//
// Names are kept as UTF-8 text: on this platform the file-name code page is UTF-8, so the
// stored bytes are the name's bytes.
#pragma once

#include "foundation/data/color.h"
#include "foundation/archive/archive.h"
#include "session/section.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

class CRealPolygon;

namespace Vexlo {

// What the last barge track was built from: a rebuild with the same source and offsets (within
// 0.005 m) is skipped. Each track line keeps its own.
struct sBargeTrackMemory {
    int32_t source_id = -1;
    double cross = NAN; // no offset comes within 0.005 of NaN: the first call always builds
    double along = NAN;
    bool mirrored = false;
};

inline constexpr int32_t LINE_TYPE_POINT = 0;
inline constexpr int32_t LINE_TYPE_LINE = 1;
inline constexpr int32_t LINE_TYPE_ROUTE = 2;

inline constexpr uint32_t LINE_ACTIVE = 1;
inline constexpr uint32_t LINE_REVERSED = 2;
inline constexpr uint32_t LINE_KP_INCREASING = 4;
inline constexpr uint32_t LINE_FULL_SEARCH = 8;
inline constexpr uint32_t LINE_KP_UNIT_SCALE = 0x1000;
inline constexpr uint32_t LINE_KP_SCALED = 0x2000;
inline constexpr uint32_t LINE_KP_SCALE_FIXED = 0x4000;

// The properties of a line without its sections.
struct SurveyLineProperties {
    int32_t version = 6;
    std::string name; // UTF-8
    std::string description;
    int32_t line_type = LINE_TYPE_LINE;
    int32_t line_id = 0;
    color colour{0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t flags = LINE_ACTIVE | LINE_KP_INCREASING | LINE_FULL_SEARCH;
    double search_window = 10.0; // metres of section length searched each side of the last hit
};

class CSurveyLine : public ISerializable, public SurveyLineProperties {
public:
    static int32_t GetCurrentVersion() { return 6; }

    CSurveyLine() { Reset(); }
    // The properties only: no sections.
    explicit CSurveyLine(const SurveyLineProperties& properties) : SurveyLineProperties(properties) {}
    CSurveyLine(const std::string& name, const std::string& description, int32_t line_type, int32_t line_id,
                const color& colour);
    // From a list built with AppendSectionDefPoint: its last entry, the open start that the
    // builder appends after the last point, is removed from the caller's list; the rest become
    // the sections (see SetSections).
    explicit CSurveyLine(std::vector<sSectionDef>& definitions);

    // Writes version 6 whatever the argument.
    void serialize_to(IArchive& archive, int32_t version) const override;
    void WriteVersion4(IArchive& archive) const;
    // Versions 4 to 6; another fails the archive with code 7, "Survey line" (so does a
    // section's own failure, "Section"); the line is then partly read and to be discarded.
    void serialize_from(IArchive& archive) override;

    void CopyFrom(const CSurveyLine& other) { *this = other; }
    void Reset();
    // Removes the sections and forgets the search state; properties other than the flags kept.
    void ResetGeometry();
    void SetProperties(const std::string& name, const std::string& description, int32_t line_type, int32_t line_id,
                       const color& colour);
    // The same values without a reset and without the type; the sections are kept.
    void UpdateProperties(const std::string& name, const std::string& description, int32_t line_id,
                          const color& colour);
    bool HasSgfName() const;

    // Editing the section list. Each leaves the line type and KPs consistent (UpdateLineType,
    // Update) unless said otherwise.
    //
    // A point line: one section of zero length at (x, y, z), KPs 0 and 1.
    void SetPoint(double x, double y, double z, double value1, double value2, double radius = 0.0);
    // One section; one of zero horizontal length leaves the line empty, its type untouched.
    void SetSingleSection(double sx, double sy, double sz, double ex, double ey, double ez, double start_kp,
                          double end_kp, double radius, double sos1, double sos2, double eos1, double eos2);
    // Sections from definitions, skipping those of zero horizontal length; an empty list
    // changes nothing.
    void SetSections(const std::vector<sSectionDef>& definitions);
    // Appends a section to a new point (see the KP rules in survey_line.cpp); kp 0 continues
    // with the previous KP scale.
    void AddPoint(double x, double y, double z, double kp = 0.0, double value1 = 0.0, double value2 = 0.0);
    // AddPoint for each vertex (anything with x, y and z members), after removing the
    // sections unless append.
    template <class Points>
    void SetFromPoints(const Points& points, bool append)
    {
        if (!append) {
            ClearSections();
        }
        for (const auto& p : points) {
            AddPoint(p.x, p.y, p.z, 0.0, 0.0, 0.0);
        }
    }
    // A one-section line only: appends length metres straight on from its end.
    void ExtendStraight(double length);
    // A one-section line only: replaces it by a straight north-south section of the length
    // centred on the old start point, with the old KPs.
    void MakeNorthSouthLine(double length);
    // Removes count sections from first; a run inside the line is replaced by one straight
    // section that bridges the gap. With keep_kps the KPs after the change continue those
    // before it. False for a first index outside the list or a count below 1.
    bool DeleteSections(int32_t first, int32_t count, bool keep_kps);
    // Turns the line round and toggles LINE_REVERSED (a point line is left as it is); with
    // keep_current the current section follows its section to its new index.
    void Reverse(bool keep_current);
    void ClearSections();
    void UpdateLineType();
    // Keeps KPs, scale flags, open ends and the current section consistent after a change.
    void Update();

    // KPs.
    // Assigns KPs from kp on, running with the horizontal length (down when the line's KPs
    // decrease).
    void SetStartKp(double kp);
    // Spreads KPs from first_kp to last_kp in proportion to the horizontal lengths, and sets
    // LINE_KP_INCREASING to the direction of the new range.
    void SetKpRange(double first_kp, double last_kp);
    void UpdateKpScaleFlags(double scale);
    double GetKpScale() const;
    double GetLength() const;
    double GetSlopeLength() const;

    // Sections by index: false for an index outside the list; null outputs are skipped; a
    // missing attribute gives 0.
    bool GetSection(int32_t index, sSectionPoint* start, sSectionPoint* end, double* start_kp = nullptr,
                    double* end_kp = nullptr, double* sos1 = nullptr, double* sos2 = nullptr, double* eos1 = nullptr,
                    double* eos2 = nullptr) const;
    // The chord's midpoint (x, y, z) and the mean KP.
    bool GetSectionCentre(int32_t index, sSectionPoint* point, double* kp) const;
    bool GetSectionDefinition(int32_t index, sSectionDef& definition) const;

    // The section whose own geometry (its arc, or its chord when not treated as an arc) comes
    // nearest the position, or -1; sections of zero length take no part. Outside a corner,
    // where two neighbours are nearest at their joint, the joint's bisector decides. With
    // LINE_FULL_SEARCH clear the sections within the search window of the last hit are tried
    // first; their answer is kept only when no other section can come as near, so that it is
    // always the answer of a search of the whole line.
    int32_t FindSection(double x, double y);
    // The same choice among the sections from .. to (clamped to the list).
    int32_t SearchSections(int32_t from, int32_t to, double x, double y);
    // Forgets the current section when the position lies more than limit metres off it, so
    // that the next search covers the whole line (routes searched by window only).
    void CheckOffLine(double x, double y, double limit);
    // The position at a KP, offset metres to the right when facing the increasing KP; before
    // the first and past the last section along the end tangents. False without sections.
    bool GetPositionAtKp(double kp, double offset, double& x, double& y, double* z = nullptr);
    // The KP at the position on its section; 0 without sections.
    double GetSectionValueAt(double x, double y);

    // Read-side queries. Selector: 0 the first section, 1 the current one, another value the
    // last; an index outside the list is 0. The selector forms give 0 (null for a section) on a
    // line without sections, as the position forms do; selector 3 means the whole line for the
    // length, slope length and KP scale, and gives a null section.
    int32_t SelectSection(int32_t selector) const;
    CSection* GetSelectedSection(int32_t selector);
    CSection* GetSectionAt(double x, double y);
    double GetSectionLength(int32_t selector);
    double GetSectionLength(double x, double y);
    double GetSectionSlopeLength(int32_t selector);
    double GetSectionSlopeLength(double x, double y);
    double GetSectionKpScale(int32_t selector);
    double GetSectionStartBearing(int32_t selector);
    double GetSectionStartBearing(double x, double y);
    double GetSectionEndBearing(int32_t selector);
    double GetSectionEndBearing(double x, double y);
    sSectionPoint GetSectionStartPoint(int32_t selector);
    sSectionPoint GetSectionStartPoint(double x, double y);
    sSectionPoint GetSectionEndPoint(int32_t selector);
    sSectionPoint GetSectionEndPoint(double x, double y);
    double GetSectionStartKp(int32_t selector);
    double GetSectionStartKp(double x, double y);
    double GetSectionEndKp(int32_t selector);
    double GetSectionEndKp(double x, double y);
    double GetSectionStartKm(int32_t selector) { return GetSectionStartKp(selector) * 0.001; }
    double GetSectionStartKm(double x, double y) { return GetSectionStartKp(x, y) * 0.001; }
    double GetSectionEndKm(int32_t selector) { return GetSectionEndKp(selector) * 0.001; }
    double GetSectionEndKm(double x, double y) { return GetSectionEndKp(x, y) * 0.001; }
    double GetSectionAttribute(int32_t selector, int32_t code);
    double GetSectionRadius(int32_t selector);
    bool IsSectionArc(int32_t selector);
    bool IsSectionArc(double x, double y);
    // Grid bearing from the first section's start to the last section's end.
    double GetLineBearing() const;

    // Values at a position: 0 when no section holds it.
    double GetOffsetAt(double x, double y, double reference = 0.0);
    double GetSignedOffsetAt(double x, double y);
    double GetHeightDifferenceAt(double x, double y, double z);
    double GetDistanceToSectionStartAt(double x, double y);
    double GetDistanceToSectionEndAt(double x, double y);
    double GetBearingToGoAt(double x, double y);
    int32_t GetSideAt(double x, double y);
    double GetDistanceAlongLine(double x, double y, double reference = 0.0);
    double GetDistanceToGoLine(double x, double y, double reference = 0.0);
    double GetRunDistance(double x, double y);
    double GetRunDistanceToGo(double x, double y);
    // Against the line's ends, without a search; 0 without sections.
    double GetDistanceToStart(double x, double y);
    double GetBearingToLineStart(double x, double y);
    double GetDistanceToEnd(double x, double y);
    double GetBearingToLineEnd(double x, double y);
    // The current section's direction: its tangent at the cached query point for an arc, else
    // its chord bearing; 0 without a current section.
    double GetSectionBearing();
    double GetSectionBearing(double x, double y);
    // The section bearing turned round when the KPs decrease.
    double GetLineHeading();
    double GetLineHeading(double x, double y);
    // The writers' along and across values: point line distance and bearing to the point
    // ("DtP", "BtP (°)"); single line KP in metres and offset ("MP", "DX"); route KP in
    // kilometres and offset ("KP", "DX"). Returns the line type; other types give no output.
    int32_t GetAlongAcross(double x, double y, double& along, double& across);
    static void GetAlongAcrossLabels(int32_t line_type, bool no_unit, std::string& along, std::string& across);
    void GetAlongAcrossLabels(std::string& along, std::string& across) const
    {
        GetAlongAcrossLabels(line_type, false, along, across);
    }
    int32_t GetAlongAcross(double x, double y, double& along, double& across, std::string& along_label,
                           std::string& across_label);
    // The inverse of GetAlongAcross; returns the line type, no output for other types.
    int32_t GetPositionFromAlongAcross(double along, double across, double& x, double& y);
    // The 3-D distance to the nearest section (only the first on a line that is not a route)
    // and its closest point; no search. -1 without sections.
    double GetNearestSection3D(double x, double y, double z, sSectionPoint& closest) const;
    // Along and across speed and time to go (seconds) for a vessel at (x, y) with speed and
    // heading (degrees); mode 0 to the line's end, 1 to the section's end, 2 to the line's
    // start. False when no section holds the position.
    bool GetTimeToGo(double x, double y, double speed, double heading, double& along_speed,
                     double& across_speed, double& time, int32_t mode);

    // Derived lines. MakeBargeTrack rebuilds this line as the source shifted cross metres to
    // the right and along metres ahead (the other way round when the heading at (x, y) runs
    // against the line), every piece parallel to its source piece and neighbours joined where
    // they cross: 1 rebuilt, 0 unchanged (same source and offsets as the last build of this
    // line), -1 reset (no source, or x, y, value and heading all zero or less).
    int32_t MakeBargeTrack(const CSurveyLine* source, double cross, double along, double x, double y,
                           double value, double heading);
    // target: this line with every arc replaced by chords step degrees apart (0.1 to 45).
    bool DensifyArcs(CSurveyLine& target, double step) const;
    // target: this line with straight sections split into pieces of at most max_length; false
    // for a line without sections or a point line.
    bool Subdivide(CSurveyLine& target, double max_length) const;
    // The vertices (arcs by their end points only; a point line by its point); with close the
    // first vertex again at the end when the line does not end there.
    void GetOutline(CRealPolygon& polygon, bool close) const;

    bool IsEqual(const CSurveyLine& other) const;
    bool IsDifferent(const CSurveyLine& other) const { return !IsEqual(other); }
    // IsEqual with the search state (cached position, current section) and without the
    // sections when skip_sections is set.
    bool IsSame(const CSurveyLine& other, bool skip_sections) const;
    bool operator==(const CSurveyLine& other) const { return IsEqual(other); }
    bool operator!=(const CSurveyLine& other) const { return !IsEqual(other); }

    std::vector<CSection> sections;
    double cached_x = 0.0;
    double cached_y = 0.0;
    int32_t current_section = -1;
    bool full_search = false;
    sBargeTrackMemory barge_memory;

private:
    void WriteHead(IArchive& archive, int32_t version) const;
    // KPs from `from` on, per_metre KP metres to each metre of horizontal length.
    void AssignKps(double from, double per_metre);
    bool HasProperties(const CSurveyLine& other) const;
};

} // namespace Vexlo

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
#include "serialization/core/archive.h"
#include "session/section.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo {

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

class CSurveyLine : public ISerializable {
public:
    static int32_t GetCurrentVersion() { return 6; }

    CSurveyLine() { Reset(); }

    // Writes version 6 whatever the argument.
    void serialize_to(IArchive& archive, int32_t version) const override;
    void WriteVersion4(IArchive& archive) const;
    // Versions 4 to 6; another fails the archive with code 7, "Survey line" (so does a
    // section's own failure, "Section"); the line is then partly read and to be discarded.
    void serialize_from(IArchive& archive) override;

    void Reset();
    bool HasSgfName() const;

    // Appends a section to a new point (see the KP rules in survey_line.cpp); kp 0 continues
    // with the previous KP scale.
    void AddPoint(double x, double y, double z, double kp = 0.0, double value1 = 0.0, double value2 = 0.0);
    void ClearSections();
    void UpdateLineType();
    // Keeps KPs, scale flags, open ends and the current section consistent after a change.
    void Update();
    void UpdateKpScaleFlags(double scale);
    double GetKpScale() const;
    double GetLength() const;

    // The section that holds the position (window around the last hit first), or -1.
    int32_t FindSection(double x, double y);
    int32_t SearchSections(int32_t from, int32_t to, double x, double y);
    // The KP at the position on its section; 0 without sections.
    double GetSectionValueAt(double x, double y);

    bool IsEqual(const CSurveyLine& other) const;
    bool operator==(const CSurveyLine& other) const { return IsEqual(other); }
    bool operator!=(const CSurveyLine& other) const { return !IsEqual(other); }

    int32_t version = 6;
    std::string name;
    std::string description;
    int32_t line_type = LINE_TYPE_LINE;
    int32_t line_id = 0;
    color colour{0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t flags = LINE_ACTIVE | LINE_KP_INCREASING | LINE_FULL_SEARCH;
    double search_window = 10.0;
    std::vector<CSection> sections;
    double cached_x = 0.0;
    double cached_y = 0.0;
    int32_t current_section = -1;
    bool full_search = false;

private:
    void WriteHead(IArchive& archive, int32_t version) const;
    void AssignKps(double from, double sign);
};

} // namespace Vexlo

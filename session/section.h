// One piece of a planned survey line: a straight segment or a circular arc between two end
// points, each carrying a KP (chainage, metres). Grid metres, x east, y north; bearings in
// degrees clockwise from grid north in [0, 360); right and left seen facing from start to end.
//
// Stored form, version 4 (written): int32 4; double start x, y, z; double end x, y, z; double
// radius; double start KP; double end KP; int32 n; n × (int32 code, double value); int32
// flags. Version 3 (read, and written for version-4 lines): int32 3; the nine doubles; double
// sos1; double sos2; int32 flags.
#pragma once

#include "serialization/core/archive.h"

#include <cstdint>
#include <map>

namespace Vexlo {

struct sSectionPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double kp = 0.0;
    bool operator==(const sSectionPoint&) const = default;
};

// The radius and what follows from it and the end points.
struct sSectionGeometry {
    double radius = 0.0; // 0 straight; > 0 turns clockwise (centre right of the chord)
    double dx = 0.0, dy = 0.0, dz = 0.0;
    double centre_x = 0.0, centre_y = 0.0;
    double horizontal_length = 0.0;
    double slope_length = 0.0;
    double chord_length = 0.0;
    double chord_slope_length = 0.0;
    double sagitta = 0.0;
    double start_bearing = 0.0;
    double chord_bearing = 0.0;
    double end_bearing = 0.0;
    double kp_scale = 1.0;
    double arc_ratio = 1.0;

    void Compute(const sSectionPoint& start, const sSectionPoint& end);
};

// The evaluation of the last query point.
struct sSectionPosition {
    double query_x = 0.0, query_y = 0.0, query_z = 0.0;
    double reference = 0.0;
    double along = 0.0;
    double offset = 0.0; // positive to the right
    double distance_to_start = 0.0, distance_to_end = 0.0;
    double bearing_to_start = 0.0, bearing_to_end = 0.0;
    double tangent_bearing = 0.0;
    double height_difference = 0.0;
    double kp = 0.0;
    bool operator==(const sSectionPosition&) const = default;
};

inline constexpr int32_t kAttrSos1 = 0x736F7331; // 'sos1'
inline constexpr int32_t kAttrSos2 = 0x736F7332; // 'sos2'
inline constexpr int32_t kAttrEos1 = 0x656F7331; // 'eos1'
inline constexpr int32_t kAttrEos2 = 0x656F7332; // 'eos2'

inline constexpr int32_t SECTION_EXTEND_START = 1; // open before the start
inline constexpr int32_t SECTION_EXTEND_END = 2;   // open past the end

// A section is evaluated as an arc only when its sagitta exceeds this (metres).
inline constexpr double kArcSagittaMin = 0.05;

class CSection : public ISerializable {
public:
    CSection() = default;
    CSection(const sSectionPoint& start, const sSectionPoint& end, double radius,
             const std::map<int32_t, double>& attributes, bool open_start, bool open_end);

    // Always version 4.
    void serialize_to(IArchive& archive, int32_t version) const override;
    void WriteVersion3(IArchive& archive) const;
    // Versions 3 and 4; another fails the archive with code 7, "Section". The geometry is
    // recomputed and the cached evaluation cleared.
    void serialize_from(IArchive& archive) override;

    void Set(double sx, double sy, double sz, double ex, double ey, double ez, double start_kp,
             double end_kp, double radius);

    // Runs the evaluation of a query point unless it repeats the cached one.
    const sSectionPosition& Evaluate(double x, double y, double z = 0.0, double reference = 0.0);
    double GetDistanceAlong(double x, double y) { return Evaluate(x, y).along; }
    double GetOffset(double x, double y) { return Evaluate(x, y).offset; }
    double GetKpAt(double x, double y) { return Evaluate(x, y).kp; }
    double GetDistanceToStart(double x, double y) { return Evaluate(x, y).distance_to_start; }
    double GetDistanceToEnd(double x, double y) { return Evaluate(x, y).distance_to_end; }
    // The direction that separates this section from next at their joint.
    double GetJointBisector(const CSection& next) const;
    bool TreatedAsArc() const { return geometry.horizontal_length != 0.0 && geometry.sagitta > kArcSagittaMin; }
    double Attribute(int32_t code) const;

    // Definition, derived geometry, flags and cached evaluation compared exactly (attributes
    // are not compared).
    bool IsEqual(const CSection& other) const;

    int32_t version = 4;
    sSectionPoint start;
    sSectionPoint end;
    sSectionGeometry geometry;
    std::map<int32_t, double> attributes;
    int32_t flags = 0;
    sSectionPosition position;

private:
    // Whether position holds an evaluation: a first query at (0, 0, 0) is evaluated too.
    bool evaluated_ = false;
};

} // namespace Vexlo

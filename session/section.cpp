#include "session/section.h"

#include "foundation/base/numeric_basics.h"
#include "numerics/numeric_helpers.h"
#include "numerics/plane_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Vexlo {

namespace {

constexpr double kDeg = 180.0 / std::numbers::pi;
constexpr double kNear = 1e-5;

} // namespace

void sSectionGeometry::Compute(const sSectionPoint& start, const sSectionPoint& end)
{
    const double r = radius;
    *this = sSectionGeometry();
    radius = r;
    dx = end.x - start.x;
    dy = end.y - start.y;
    dz = end.z - start.z;
    centre_x = (start.x + end.x) / 2.0;
    centre_y = (start.y + end.y) / 2.0;
    chord_length = std::sqrt(dx * dx + dy * dy);
    chord_slope_length = std::sqrt(dx * dx + dy * dy + dz * dz);
    chord_bearing = DirectionDegrees(dx, dy);
    const double c = chord_length;
    if (r != 0.0) {
        const double ratio = std::min(1.0, c / (2.0 * std::fabs(r)));
        const double alpha = std::asin(ratio) * kDeg;
        start_bearing = NormalizeAngle360(r > 0.0 ? chord_bearing - alpha : chord_bearing + alpha);
        end_bearing = NormalizeAngle360(r > 0.0 ? chord_bearing + alpha : chord_bearing - alpha);
        horizontal_length = c / (2.0 * std::fabs(r)) > 1.0 ? c : 2.0 * std::fabs(r) * std::asin(ratio);
        sagitta = c / 2.0 > std::fabs(r) ? 0.0 : std::fabs(r) - std::sqrt(r * r - c * c / 4.0);
    } else {
        start_bearing = chord_bearing;
        end_bearing = chord_bearing;
        horizontal_length = c;
    }
    slope_length = std::sqrt(horizontal_length * horizontal_length + dz * dz);
    if (sagitta > kArcSagittaMin && c > 0.0) {
        // The unit chord turned 90 degrees toward the centre: right for r > 0, left for r < 0.
        double ux = dx / c;
        double uy = dy / c;
        const double rx = r > 0.0 ? uy : -uy;
        const double ry = r > 0.0 ? -ux : ux;
        const double h = std::sqrt(std::max(0.0, r * r - c * c / 4.0));
        centre_x += rx * h;
        centre_y += ry * h;
    }
    kp_scale = horizontal_length > 0.0 ? (end.kp - start.kp) / horizontal_length : 1.0;
    if (r != 0.0 && c > 0.0) {
        arc_ratio = horizontal_length / c;
    }
}

CSection::CSection(const sSectionPoint& s, const sSectionPoint& e, double radius,
                   const std::map<int32_t, double>& attrs, bool open_start, bool open_end)
    : start(s), end(e), attributes(attrs)
{
    geometry.radius = radius;
    geometry.Compute(start, end);
    flags = (open_start ? SECTION_EXTEND_START : 0) | (open_end ? SECTION_EXTEND_END : 0);
}

void CSection::Set(double sx, double sy, double sz, double ex, double ey, double ez, double start_kp,
                   double end_kp, double radius)
{
    *this = CSection();
    start = {sx, sy, sz, start_kp};
    end = {ex, ey, ez, end_kp};
    geometry.radius = radius;
    geometry.Compute(start, end);
}

double CSection::Attribute(int32_t code) const
{
    auto found = attributes.find(code);
    return found == attributes.end() ? 0.0 : found->second;
}

void CSection::serialize_to(IArchive& archive, int32_t) const
{
    archive.write_int32(4);
    for (double v : {start.x, start.y, start.z, end.x, end.y, end.z, geometry.radius, start.kp, end.kp}) {
        archive.write_double(v);
    }
    archive.write_int32(static_cast<int32_t>(attributes.size()));
    for (const auto& [code, value] : attributes) {
        archive.write_int32(code);
        archive.write_double(value);
    }
    archive.write_int32(flags);
}

void CSection::WriteVersion3(IArchive& archive) const
{
    archive.write_int32(3);
    for (double v : {start.x, start.y, start.z, end.x, end.y, end.z, geometry.radius, start.kp, end.kp}) {
        archive.write_double(v);
    }
    archive.write_double(Attribute(kAttrSos1));
    archive.write_double(Attribute(kAttrSos2));
    archive.write_int32(flags);
}

void CSection::serialize_from(IArchive& archive)
{
    archive.read_int32(version);
    if (version != 3 && version != 4) {
        archive.fail(7, "Section");
    }
    double radius = 0.0;
    for (double* v : {&start.x, &start.y, &start.z, &end.x, &end.y, &end.z, &radius, &start.kp, &end.kp}) {
        archive.read_double(*v);
    }
    if (version == 3) {
        double a = 0.0;
        double b = 0.0;
        archive.read_double(a);
        archive.read_double(b);
        attributes = {{kAttrSos1, a}, {kAttrSos2, b}, {kAttrEos1, a}, {kAttrEos2, b}};
    } else {
        int32_t n = 0;
        archive.read_int32(n);
        // Each pair is 12 bytes: a count the archive cannot hold fails before the loop runs long.
        if (n < 0 || (archive.bytes_left() != UINT64_MAX && static_cast<uint64_t>(n) > archive.bytes_left() / 12)) {
            archive.fail(7, "Section");
        }
        for (int32_t i = 0; i < n; ++i) {
            int32_t code = 0;
            double value = 0.0;
            archive.read_int32(code);
            archive.read_double(value);
            attributes[code] = value;
        }
    }
    archive.read_int32(flags);
    geometry.radius = radius;
    geometry.Compute(start, end);
    position = sSectionPosition();
    evaluated_ = false;
}

const sSectionPosition& CSection::Evaluate(double x, double y, double z, double reference)
{
    if (evaluated_ && position.query_x == x && position.query_y == y && position.query_z == z &&
        position.reference == reference) {
        return position;
    }
    evaluated_ = true;
    sSectionPosition p;
    p.query_x = x;
    p.query_y = y;
    p.query_z = z;
    p.reference = reference;
    p.distance_to_start = std::hypot(start.x - x, start.y - y);
    p.distance_to_end = std::hypot(end.x - x, end.y - y);
    p.bearing_to_start = DirectionDegrees(start.x - x, start.y - y);
    p.bearing_to_end = DirectionDegrees(end.x - x, end.y - y);
    p.tangent_bearing = geometry.start_bearing;
    const double length = geometry.horizontal_length;
    const double r = geometry.radius;
    if (length != 0.0 && geometry.sagitta > kArcSagittaMin) {
        if (p.distance_to_start < kNear) {
            p.along = 0.0;
        } else if (p.distance_to_end < kNear) {
            p.along = length;
        } else {
            const double s = r >= 0.0 ? 90.0 : -90.0;
            const double bs = NormalizeAngle360(geometry.start_bearing - s);
            const double be = NormalizeAngle360(geometry.end_bearing - s);
            const double sweep = NormalizeAngle360(be - bs);
            const double bq = DirectionDegrees(x - geometry.centre_x, y - geometry.centre_y);
            const double rho = std::hypot(x - geometry.centre_x, y - geometry.centre_y);
            if (sweep <= 180.0) {
                p.offset = r - rho;
                p.along = length * NormalizeAngle180(bq - bs) / sweep;
                p.tangent_bearing = NormalizeAngle360(bq + 90.0);
            } else {
                p.offset = r + rho;
                p.along = length * NormalizeAngle180(bs - bq) / (360.0 - sweep);
                p.tangent_bearing = NormalizeAngle360(bq - 90.0);
            }
            if (p.along > length) {
                const bool at_start = p.distance_to_start <= p.distance_to_end;
                double a = at_start ? NormalizeAngle360(geometry.start_bearing + 180.0) : geometry.end_bearing;
                const sSectionPoint& ref = at_start ? start : end;
                const double h = std::hypot(x - ref.x, y - ref.y);
                if (h != 0.0) {
                    const double i = DirectionDegrees(x - ref.x, y - ref.y);
                    const double q = (std::sin(a / kDeg) * (x - ref.x) + std::cos(a / kDeg) * (y - ref.y)) / h;
                    const double along = q * h;
                    p.offset = std::sqrt(std::max(0.0, 1.0 - q * q)) * h;
                    if (at_start) {
                        p.along = -along;
                        a = geometry.start_bearing;
                    } else {
                        p.along = along + length;
                    }
                    if (AngleDifference180(i, a) < 0.0) {
                        p.offset = -p.offset;
                    }
                }
            }
        }
    } else if (length != 0.0) {
        if (p.distance_to_start < kNear) {
            p.along = 0.0;
        } else if (p.distance_to_end < kNear) {
            p.along = length;
        } else {
            const double q = (geometry.dx * (x - start.x) + geometry.dy * (y - start.y)) / (p.distance_to_start * length);
            p.along = q * p.distance_to_start;
            p.offset = std::sqrt(std::max(0.0, 1.0 - q * q)) * p.distance_to_start;
            if (AngleDifference180(p.bearing_to_start, geometry.start_bearing) > 0.0) {
                p.offset = -p.offset;
            }
        }
    } else if (p.distance_to_start >= kNear) {
        const double q = std::cos(NormalizeAngle360(p.bearing_to_start - reference) / kDeg);
        p.along = q * p.distance_to_start;
        p.offset = std::sqrt(std::max(0.0, 1.0 - q * q)) * p.distance_to_start;
        if (AngleDifference180(reference, p.bearing_to_start) < 0.0) {
            p.offset = -p.offset;
        }
    }
    if (length == 0.0) {
        p.kp = p.along + start.kp;
    } else {
        p.kp = p.along * geometry.kp_scale + start.kp;
        const bool increasing = end.kp >= start.kp;
        if (!(flags & SECTION_EXTEND_END) && (increasing ? p.kp > end.kp : p.kp < end.kp)) {
            p.kp = end.kp;
        }
        if (!(flags & SECTION_EXTEND_START) && (increasing ? p.kp < start.kp : p.kp > start.kp)) {
            p.kp = start.kp;
        }
    }
    double h = start.z;
    if (geometry.dz != 0.0 && length > 0.0) {
        if (p.along >= length) {
            h = end.z;
        } else if (p.along > 0.0) {
            h = start.z + geometry.dz * p.along / length;
        }
    }
    p.height_difference = z - h;
    position = p;
    return position;
}

double CSection::GetJointBisector(const CSection& next) const
{
    const double a = NormalizeAngle360(geometry.end_bearing + 180.0);
    const double b = next.geometry.start_bearing;
    const double m = (a + b) / 2.0;
    return NormalizeAngle360(m - b) < 180.0 ? m : NormalizeAngle360(m + 180.0);
}

bool CSection::IsEqual(const CSection& other) const
{
    if (this == &other) {
        return true;
    }
    const sSectionGeometry& g = geometry;
    const sSectionGeometry& o = other.geometry;
    return version == other.version && start == other.start && end == other.end && g.radius == o.radius &&
           g.centre_x == o.centre_x && g.centre_y == o.centre_y && g.horizontal_length == o.horizontal_length &&
           g.slope_length == o.slope_length && g.start_bearing == o.start_bearing &&
           g.end_bearing == o.end_bearing && flags == other.flags && position == other.position;
}

} // namespace Vexlo

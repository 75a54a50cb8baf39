/*
 * Reads gridded coordinate shifts from files and applies them to single points in both directions.
 * The two in-memory pairs check the file sizes and the grid definition first and set their kind
 * last, so a negative kind marks an object whose look-ups refuse. The forward direction
 * interpolates the shift at the point and adds it. The inverse has no closed form: it repeats the
 * forward step and corrects its estimate by the miss until the shifted estimate meets the given
 * point. NADCON look-ups work in degrees, the easting and northing grids in the units of their
 * files, and NTv2 in radians.
 */
#include "geodesy/shifts/grid_sets.h"

#include "geo2/grids/grid_shift_operation.h"
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/position_item.h"
#include "geodesy/core/interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr double kGridDegToRad = 3.14159265358979323846 / 180.0;
// Counts beyond these are not grids of this kind (and would overflow the byte offsets).
constexpr int64_t kMaxNodes = int64_t{1} << 28;

// An empty file counts as read, so callers must compare the size with what they need before they
// touch a byte.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Assembling the value byte by byte makes the result independent of the machine's byte order and
// of the alignment of p. The bytes 00 00 80 3F give 0x3F800000, which is 1.0 as a float.
template <typename T>
T LittleEndian(const uint8_t* p)
{
    static_assert(sizeof(T) == 4);
    uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    T out;
    std::memcpy(&out, &v, 4);
    return out;
}

// Halves go away from zero on both sides: 2.5 gives floor(3.0) = 3 and -2.5 gives ceil(-3.0) = -3.
int64_t RoundHalfAway(double v) { return static_cast<int64_t>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The tolerance is a fraction of a grid cell here: 3.00005 counts as node 3, while 3.001 does not.
bool NearWhole(double v) { return std::fabs(v - static_cast<double>(RoundHalfAway(v))) <= 1e-4; }

} // namespace

// ---- NADCON ----

CNadconGridPair::CNadconGridPair(const std::string& las_path, const std::string& los_path, int32_t kind)
{
    std::vector<uint8_t> las;
    std::vector<uint8_t> los;
    if (!ReadWholeFile(las_path, las) || !ReadWholeFile(los_path, los)) {
        error_ = "cannot open the NADCON files";
        return;
    }
    if (las.size() < 96 || los.size() < 96) {
        error_ = "NADCON header truncated";
        return;
    }
    // The eight fields take 4 bytes each from offset 64 and end at byte 96, so the length check
    // above must come first.
    auto header_of = [](const std::vector<uint8_t>& b) {
        Header h;
        h.nc = LittleEndian<int32_t>(&b[64]);
        h.nr = LittleEndian<int32_t>(&b[68]);
        h.nz = LittleEndian<int32_t>(&b[72]);
        h.xmin = LittleEndian<float>(&b[76]);
        h.dx = LittleEndian<float>(&b[80]);
        h.ymin = LittleEndian<float>(&b[84]);
        h.dy = LittleEndian<float>(&b[88]);
        h.angle = LittleEndian<float>(&b[92]);
        return h;
    };
    const Header a = header_of(las);
    const Header b = header_of(los);
    // One row and column index serves both tables and only one header is kept, so the two files
    // must describe the same grid. A NaN in either header also ends here, since it compares
    // unequal to itself.
    if (a.nc != b.nc || a.nr != b.nr || a.nz != b.nz || a.xmin != b.xmin || a.dx != b.dx || a.ymin != b.ymin ||
        a.dy != b.dy || a.angle != b.angle) {
        error_ = "NADCON headers differ";
        return;
    }
    // A record is 4 (nc + 1) bytes and must hold the 96-byte header: nc >= 23. Two nodes per axis
    // at least, a finite non-zero spacing, and no count so large that the offsets overflow.
    if (a.nc < 23 || a.nr < 2 || int64_t{a.nc} * a.nr > kMaxNodes || !std::isfinite(a.xmin) || !std::isfinite(a.ymin) ||
        !std::isfinite(a.dx) || !std::isfinite(a.dy) || a.dx == 0.0f || a.dy == 0.0f) {
        error_ = "NADCON grid definition out of range";
        return;
    }
    const int64_t record = 4 * (int64_t{a.nc} + 1);
    // The header takes up one whole record before the nr data rows. With nc = 23 and nr = 10 a
    // record is 96 bytes and the file needs 96 * 11 = 1056.
    const int64_t needed = record * (int64_t{a.nr} + 1);
    if (static_cast<int64_t>(las.size()) < needed || static_cast<int64_t>(los.size()) < needed) {
        error_ = "NADCON file shorter than its grid";
        return;
    }
    header_ = a;
    xmin_ = a.xmin;
    ymin_ = a.ymin;
    // There is one interval fewer than there are nodes: xmin -130, spacing 0.25 and 121 columns
    // give -130 + 120 * 0.25 = -100.
    xmax_ = xmin_ + static_cast<float>(static_cast<float>(a.nc - 1) * a.dx);
    ymax_ = ymin_ + static_cast<float>(static_cast<float>(a.nr - 1) * a.dy);
    // Radians uses these two bounds to recognise a longitude that lies in the grid's range but is
    // written one full turn away.
    xmax_m360_ = xmax_ - 360.0;
    xmin_p360_ = xmin_ + 360.0;
    // Points up to a hundredth of a cell beyond an edge are still served: 0.0025 degrees for a
    // spacing of 0.25.
    margin_x_ = 0.01 * std::fabs(a.dx);
    margin_y_ = 0.01 * std::fabs(a.dy);
    header_.dx = std::fabs(a.dx);
    header_.dy = std::fabs(a.dy);
    const size_t n = static_cast<size_t>(a.nc) * static_cast<size_t>(a.nr);
    lat_.resize(n);
    lon_.resize(n);
    for (int64_t r = 0; r < a.nr; ++r) {
        // Data row r sits in record r + 1, after the header record. With nc = 23 the first value
        // of row 0 is at byte 96 + 4 = 100.
        const int64_t start = record * (r + 1) + 4; // the row's leading int32 is skipped
        for (int64_t c = 0; c < a.nc; ++c) {
            lat_[static_cast<size_t>(r * a.nc + c)] = LittleEndian<float>(&las[static_cast<size_t>(start + 4 * c)]);
            lon_[static_cast<size_t>(r * a.nc + c)] = LittleEndian<float>(&los[static_cast<size_t>(start + 4 * c)]);
        }
    }
    // Set only once both tables are filled. The early returns above leave -1, which Interpolate
    // and Radians refuse.
    kind_ = kind;
}

// The local x and y may be nudged to find a cell, but the shift found is added to the caller's own
// coordinates, so the nudge never shows up in the result as a displacement.
bool CNadconGridPair::Interpolate(double& x_io, double& y_io) const
{
    if (kind_ < 0) {
        return false;
    }
    double x = x_io;
    double y = y_io;
    if (x >= xmax_) {
        if (!(x < xmax_ + margin_x_)) {
            return false;
        }
        // A point exactly on the upper edge would give u = nc - 1, which has no cell to its right
        // and would be refused below. Moving it 1e-6 degrees inwards selects the last cell.
        x = xmax_ - 1e-6;
    } else if (x <= xmin_) {
        if (!(x > xmin_ - margin_x_)) {
            return false;
        }
        x = xmin_ + 1e-6;
    }
    if (y >= ymax_) {
        if (!(y < ymax_ + margin_y_)) {
            return false;
        }
        y = ymax_ - 1e-6;
    } else if (y <= ymin_) {
        if (!(y > ymin_ - margin_y_)) {
            return false;
        }
        y = ymin_ + 1e-6;
    }
    const double u = (x - xmin_) / header_.dx;
    const double v = (y - ymin_) / header_.dy;
    // A NaN coordinate fails all the edge comparisons above and arrives here. It has to stop
    // before the conversion to an integer, which is undefined for such a value.
    if (!std::isfinite(u) || !std::isfinite(v)) {
        return false;
    }
    const double col_f = std::floor(u);
    const double row_f = std::floor(v);
    // The cell needs a node to the east and one to the north of its south-west corner, so the last
    // usable column is nc - 2 and the last usable row nr - 2.
    if (col_f < 0 || col_f >= header_.nc - 1 || row_f < 0 || row_f >= header_.nr - 1) {
        return false;
    }
    const int64_t col = static_cast<int64_t>(col_f);
    const int64_t row = static_cast<int64_t>(row_f);
    const double fx = u - col_f;
    const double fy = v - row_f;
    auto bilinear = [&](const std::vector<float>& t) {
        const size_t i = static_cast<size_t>(row * header_.nc + col);
        const double sw = t[i];
        const double se = t[i + 1];
        const double nw = t[i + static_cast<size_t>(header_.nc)];
        const double ne = t[i + static_cast<size_t>(header_.nc) + 1];
        // With sw 1, se 2, nw 3, ne 6 and the point in the middle of the cell this is 1 + 0.5 + 1
        // + 2 * 0.25 = 3, the mean of the four corners.
        return sw + (se - sw) * fx + (nw - sw) * fy + (ne - se - nw + sw) * fx * fy;
    };
    const double dlat = bilinear(lat_);
    const double dlon = bilinear(lon_);
    // The tables hold arc-seconds, and the longitude shift counts west as positive while x counts
    // east, hence the minus sign below. A latitude value of 1.8 adds 0.0005 degrees; a longitude
    // value of 3.6 takes 0.001 degrees off x.
    y_io = y_io + dlat / 3600.0;
    x_io = x_io - dlon / 3600.0;
    return true;
}

// Direction 0 is a single look-up. Direction 1 searches for the point that Interpolate carries
// onto the given one, with at most ten evaluations, and fails as soon as an estimate leaves the
// grid and its margin.
bool CNadconGridPair::Solve(double& x_io, double& y_io, int direction) const
{
    if (direction == 0) {
        return Interpolate(x_io, y_io);
    }
    if (direction != 1) {
        return false;
    }
    const double tx = x_io;
    const double ty = y_io;
    double x = tx;
    double y = ty;
    for (int evaluation = 0; evaluation < 10; ++evaluation) {
        double fx = x;
        double fy = y;
        if (!Interpolate(fx, fy)) {
            return false;
        }
        // The test is on the shifted estimate, not on the size of the last step. 1e-10 degrees is
        // about a hundredth of a millimetre on the ground.
        if (std::fabs(fx - tx) <= 1e-10 && std::fabs(fy - ty) <= 1e-10) {
            x_io = x;
            y_io = y;
            return true;
        }
        if (evaluation == 0) {
            // Undo the shift found at the first guess: x = X + dlon, y = Y - dlat.
            x = tx - (fx - x);
            y = ty - (fy - y);
        } else {
            // The estimate moves back by the miss. For target 10 and a shift near 0.001 the first
            // guess 10 lands on 10.001 and becomes 9.999, and later steps remove only the small
            // change of the shift between the two places. In the first step x equals tx, so both
            // branches agree apart from rounding.
            x -= fx - tx;
            y -= fy - ty;
        }
    }
    return false;
}

// Converts to degrees, brings the longitude into the grid's turn, solves, and folds the result
// back. The caller's values are written only after Solve has succeeded.
bool CNadconGridPair::Radians(double& latitude, double& longitude, int direction) const
{
    if (kind_ < 0) {
        return false;
    }
    double x = longitude / kGridDegToRad;
    double y = latitude / kGridDegToRad;
    // For a grid from -130 to -60 the bounds are 230 and -420, so a longitude of 240 becomes -120
    // and is found. Only one turn is added or taken off.
    if (x >= xmin_p360_) {
        x -= 360.0;
    } else if (x <= xmax_m360_) {
        x += 360.0;
    }
    if (!Solve(x, y, direction)) {
        return false;
    }
    // The turn moved above, or the shift itself, can leave the longitude past the half turn:
    // 180.25 becomes -179.75.
    if (x >= 180.0) {
        x -= 360.0;
    } else if (x <= -180.0) {
        x += 360.0;
    }
    latitude = y * kGridDegToRad;
    longitude = x * kGridDegToRad;
    return true;
}

bool CNadconGridPair::Forward(double& latitude, double& longitude) { return Radians(latitude, longitude, 0); }

bool CNadconGridPair::Inverse(double& latitude, double& longitude) { return Radians(latitude, longitude, 1); }

// ---- easting/northing grids ----

CShiftGridPair::CShiftGridPair(const std::string& easting_path, const std::string& northing_path, double no_data,
                               int32_t shift_type)
    : rows_from_north_(shift_type == 6 || shift_type == 15 || shift_type == 16), no_data_(no_data)
{
    // The grid definition comes from the 24-byte header of the easting file. The northing file is
    // read with the same layout and has only its length checked.
    std::vector<uint8_t> e;
    std::vector<uint8_t> n;
    if (!ReadWholeFile(easting_path, e) || !ReadWholeFile(northing_path, n)) {
        error_ = "cannot open the shift grid files";
        return;
    }
    if (e.size() < 24) {
        error_ = "shift grid header truncated";
        return;
    }
    xmin_ = LittleEndian<float>(&e[0]);
    xmax_ = LittleEndian<float>(&e[4]);
    dx_ = LittleEndian<float>(&e[8]);
    ymin_ = LittleEndian<float>(&e[12]);
    ymax_ = LittleEndian<float>(&e[16]);
    dy_ = LittleEndian<float>(&e[20]);
    // The negated comparisons also catch a NaN spacing, which dx_ <= 0 would let through.
    if (!(dx_ > 0) || !(dy_ > 0) || !std::isfinite(xmin_) || !std::isfinite(xmax_) || !std::isfinite(ymin_) ||
        !std::isfinite(ymax_) || xmax_ < xmin_ || ymax_ < ymin_) {
        error_ = "shift grid definition out of range";
        return;
    }
    const double cols = (xmax_ - xmin_) / dx_ + 1.0;
    const double rows = (ymax_ - ymin_) / dy_ + 1.0;
    // The size is tested in floating point, before the counts become integers, because a huge
    // quotient would not fit the conversion. The negation refuses a NaN product too.
    if (!(cols * rows <= static_cast<double>(kMaxNodes))) {
        error_ = "shift grid too large";
        return;
    }
    // The header values are floats, so the quotient can fall just short of a whole number.
    // Rounding makes 699.99996 into 700 intervals and thus 701 columns, where truncation would
    // lose a column and misplace the nodes.
    ncols_ = RoundHalfAway((xmax_ - xmin_) / dx_) + 1;
    nrows_ = RoundHalfAway((ymax_ - ymin_) / dy_) + 1;
    const size_t nodes = static_cast<size_t>(ncols_ * nrows_);
    // A file shorter than its grid is an error, not a grid of zero shifts.
    if (e.size() < 24 + 4 * nodes || n.size() < 24 + 4 * nodes) {
        error_ = "shift grid file shorter than its grid";
        return;
    }
    // The values stay in file order; ReadValue turns a column and row into that order.
    auto load = [&](const std::vector<uint8_t>& bytes, std::vector<float>& out) {
        out.resize(nodes);
        for (size_t i = 0; i < nodes; ++i) {
            out[i] = LittleEndian<float>(&bytes[24 + 4 * i]);
        }
    };
    load(e, east_);
    load(n, north_);
    kind_ = shift_type;
}

// Column and row count from the south-west corner, whichever way the file is laid out. Indices
// past the last column or row are held on it.
double CShiftGridPair::ReadValue(int component, int64_t column, int64_t row) const
{
    if ((component != 1 && component != 2) || kind_ < 0) {
        return 0.0;
    }
    column = std::min(column, ncols_ - 1);
    row = std::min(row, nrows_ - 1);
    int64_t index = 0;
    // Here the rows run from north to south, each from west to east. With 701 columns and 1251
    // rows the south-west node is at 1250 * 701 = 876250 and the north-west node at 0.
    if (rows_from_north_) {
        index = std::max<int64_t>(nrows_ - 1 - row, 0) * ncols_ + column;
    } else {
        // Here whole columns follow one another from east to west, each from south to north. With
        // 3 columns and 4 rows, column 2 row 0 is at 0 and column 0 row 1 at 2 * 4 + 1 = 9.
        index = std::max<int64_t>(ncols_ - 1 - column, 0) * nrows_ + row;
    }
    if (index < 0 || index >= ncols_ * nrows_) {
        return 0.0;
    }
    return (component == 1 ? east_ : north_)[static_cast<size_t>(index)];
}

bool CShiftGridPair::Forward(double& easting, double& northing) const
{
    // Written as negated range tests so that a NaN coordinate is refused as well. The borders
    // themselves belong to the grid.
    if (kind_ < 0 || !(easting >= xmin_ && easting <= xmax_) || !(northing >= ymin_ && northing <= ymax_)) {
        return false;
    }
    const double fx = (easting - xmin_) / dx_;
    const double fy = (northing - ymin_) / dy_;
    auto no_data = [&](double v) { return std::fabs(v - no_data_) <= 1e-4; };
    double de = 0.0;
    double dn = 0.0;
    // A point on a node takes that node's values as they are. It therefore stays usable when a
    // neighbouring node has no data, which the interpolation below would refuse.
    if (NearWhole(fx) && NearWhole(fy)) {
        const int64_t c = RoundHalfAway(fx);
        const int64_t r = RoundHalfAway(fy);
        de = ReadValue(1, c, r);
        dn = ReadValue(2, c, r);
        if (no_data(de) || no_data(dn)) {
            return false;
        }
    } else {
        const int64_t c0 = static_cast<int64_t>(std::floor(fx));
        const int64_t r0 = static_cast<int64_t>(std::floor(fy));
        // Taking the ceiling instead of adding one keeps a point on a grid line off the next
        // column. With fx = 3 and fy = 2.5 both columns are 3, so only the two rows matter.
        const int64_t c1 = static_cast<int64_t>(std::ceil(fx));
        const int64_t r1 = static_cast<int64_t>(std::ceil(fy));
        double v[2][4];
        for (int k = 0; k < 2; ++k) {
            v[k][0] = ReadValue(k + 1, c0, r0);
            v[k][1] = ReadValue(k + 1, c1, r0);
            v[k][2] = ReadValue(k + 1, c0, r1);
            v[k][3] = ReadValue(k + 1, c1, r1);
            // One missing value among the four corners of either component refuses the point,
            // since the marker would otherwise be blended into the shift as a real number.
            for (double x : v[k]) {
                if (no_data(x)) {
                    return false;
                }
            }
        }
        // These are distances from the south-west node, not fractions, and so go with the spacing:
        // xmin 0, dx 1000 and easting 3250 give column 3 and d1 = 250.
        const double d1 = easting - xmin_ - static_cast<double>(c0) * dx_;
        const double d2 = northing - ymin_ - static_cast<double>(r0) * dy_;
        de = BilinearInterpolate(v[0][0], v[0][1], v[0][2], v[0][3], d1, dx_, d2, dy_);
        dn = BilinearInterpolate(v[1][0], v[1][1], v[1][2], v[1][3], d1, dx_, d2, dy_);
        if (de == geodesy::kNoValue || dn == geodesy::kNoValue) {
            return false;
        }
    }
    easting += de;
    northing += dn;
    return true;
}

// Starts from the given point itself and corrects by the miss, for up to 50 steps. The caller's
// values change only on convergence.
bool CShiftGridPair::Inverse(double& easting, double& northing) const
{
    const double tx = easting;
    const double ty = northing;
    double x = tx;
    double y = ty;
    for (int step = 0; step < 50; ++step) {
        double fx = x;
        double fy = y;
        if (!Forward(fx, fy)) {
            // An estimate outside the grid (the given point beyond its border, or a step that
            // overshoots it) is held on the grid's nearest point: the point sought may lie on or
            // just inside the border, which the shifts carry outwards. Only a point the grid
            // serves and that shifts onto the given one is an answer.
            const double cx = std::clamp(x, xmin_, xmax_);
            const double cy = std::clamp(y, ymin_, ymax_);
            // If holding the estimate on the grid does not move it, the refusal came from a node
            // without data or from a NaN, and a second try would fail in the same way.
            if (kind_ < 0 || (cx == x && cy == y)) {
                return false;
            }
            x = cx;
            y = cy;
            fx = x;
            fy = y;
            if (!Forward(fx, fy)) {
                return false;
            }
        }
        // The tolerance is in grid units, one millimetre for a grid in metres.
        if (std::fabs(fx - tx) <= 0.001 && std::fabs(fy - ty) <= 0.001) {
            easting = x;
            northing = y;
            return true;
        }
        x -= fx - tx;
        y -= fy - ty;
    }
    return false; // did not converge
}

// ---- NTv2 ----

CNtv2GridSet::CNtv2GridSet(const std::string& path)
{
    // The grid library may throw on a file it cannot use. That, and a file without any shifts,
    // both end as an empty operation_ and kind -1, so callers test Kind and need not catch
    // anything.
    try {
        operation_ = std::make_unique<Vexlo::geo2::grid_position_operation>(
            0x0212, 0, -1, "ntv2", std::array<double, 3>{1.0, 1.0, 1.0}, 0.0, path, "");
        if (operation_->shifts().empty()) {
            operation_.reset();
        } else {
            kind_ = 12;
        }
    } catch (...) {
        operation_.reset();
        kind_ = -1;
    }
}

CNtv2GridSet::~CNtv2GridSet() = default;

void CNtv2GridSet::Reset()
{
    // The look-ups test operation_, so after this they return false.
    operation_.reset();
    kind_ = -1;
}

bool CNtv2GridSet::Forward(double& latitude, double& longitude) const
{
    if (!operation_) {
        return false;
    }
    try {
        // The geo2 point carries longitude as x and latitude as y, the reverse of this method's
        // argument order.
        const Vexlo::geo2::position_item in("", Vexlo::geo2::kind_geographic_radians,
                                            Vexlo::geo2::point3{longitude, latitude, 0.0});
        const Vexlo::geo2::position_item& out = operation_->forward(in);
        // Any bit of 0x0300 set in valid_mask counts as a refusal here; StartInside relies on
        // is_valid instead.
        if ((out.valid_mask & 0x0300) != 0 || !std::isfinite(out.point.x) || !std::isfinite(out.point.y)) {
            return false;
        }
        longitude = out.point.x;
        latitude = out.point.y;
        return true;
    } catch (...) {
        return false;
    }
}

bool CNtv2GridSet::StartInside(double& latitude, double& longitude) const
{
    if (!operation_) {
        return false;
    }
    try {
        // The grid operation's own inverse starts from the grid's nearest point.
        const Vexlo::geo2::position_item in("", Vexlo::geo2::kind_geographic_radians,
                                            Vexlo::geo2::point3{longitude, latitude, 0.0});
        const Vexlo::geo2::position_item& out = operation_->inverse(in);
        if (!out.is_valid() || !std::isfinite(out.point.x) || !std::isfinite(out.point.y)) {
            return false;
        }
        longitude = out.point.x;
        latitude = out.point.y;
        return true;
    } catch (...) {
        return false;
    }
}

// Works like the other inverses, but changes its starting point once if an estimate falls outside
// the grid.
bool CNtv2GridSet::Inverse(double& latitude, double& longitude) const
{
    const double tlat = latitude;
    const double tlon = longitude;
    double lat = tlat;
    double lon = tlon;
    bool restarted = false;
    for (int step = 0; step < 20; ++step) {
        double flat = lat;
        double flon = lon;
        if (!Forward(flat, flon)) {
            // The given point lies outside the grid, or a step overshoots its border, yet the
            // point sought may lie on or just inside it (the shifts carry the border outwards):
            // the iteration starts again from the grid operation's own inverse, which holds its
            // estimates on the grid.
            lat = tlat;
            lon = tlon;
            // The given point has just been put back because StartInside needs it, not the failed
            // estimate. Only one restart is allowed, so a search that leaves the grid again ends
            // here.
            if (restarted || !StartInside(lat, lon)) {
                return false;
            }
            restarted = true;
            flat = lat;
            flon = lon;
            if (!Forward(flat, flon)) {
                return false;
            }
        }
        // 1.6e-10 radians is about one millimetre on the ground.
        if (std::fabs(flat - tlat) <= 1.6e-10 && std::fabs(flon - tlon) <= 1.6e-10) {
            latitude = lat;
            longitude = lon;
            return true;
        }
        lat -= flat - tlat;
        lon -= flon - tlon;
    }
    return false; // did not converge
}

bool CNtv2GridSet::MatchesSource(const sDatumEllipsoid& e) const
{
    if (!operation_) {
        return false;
    }
    // The library takes the inverse flattening: f = 0.0033528 becomes about 298.257. A sphere has
    // f = 0 and is passed as 0 instead of dividing by it.
    const double inverse_f = e.f != 0.0 ? 1.0 / e.f : 0.0;
    const Vexlo::geo2::datum_ellipsoid d(e.name, e.a * e.unit, inverse_f);
    return operation_->source_ellipsoid_matches(d, 0.001);
}

bool CNtv2GridSet::MatchesTarget(const sDatumEllipsoid& e) const
{
    if (!operation_) {
        return false;
    }
    const double inverse_f = e.f != 0.0 ? 1.0 / e.f : 0.0;
    // The axis is multiplied by the ellipsoid's unit, as in MatchesSource, so that an ellipsoid
    // kept in another length unit can be compared with the one in the file.
    const Vexlo::geo2::datum_ellipsoid d(e.name, e.a * e.unit, inverse_f);
    return operation_->target_ellipsoid_matches(d, 0.001);
}

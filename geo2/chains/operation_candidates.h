// The operations a chain may take between two geographic systems of the EPSG dataset, and the
// choice among them for each point.
//
// The candidates are the dataset's transformations and concatenated operations between the two
// systems, in either direction, that are not deprecated, not superseded by another candidate,
// whose grid files are installed and whose methods the chain applies (Helmert-type
// transformations, geographic offsets, the Molodensky forms, the NTv1, NTv2 and NADCON grids and
// longitude rotations between prime meridians);
// only when the pair has no direct operation at all, the pairs of operations through one
// intermediate system (valid where both are). Each keeps its area of use (a box in degrees) and
// its accuracy. A point takes the first candidate, in the order below, whose box holds it, unless
// a later one that holds it is more accurate, or as accurate with a smaller box (boxes of areas
// named offshore never replace an earlier one). Of equally accurate ones PROJ 9.1 keeps the first
// unless a later one's box lies inside the first's; the chain takes the smaller box also where
// the two boxes only overlap (the Balearic Islands' ED50 operation on Majorca, Kosovo's MGI 1901
// one). A candidate whose grid does not cover the point
// is passed over for the next (at most twice). A point that no candidate holds is not converted:
// no operation is ever applied outside its area of use.
//
// Order: known accuracy before unknown (of two unknown, grids first), then the larger part of the
// area both systems are valid in, the better accuracy, no grid before a grid, fewer steps, the
// shorter pipeline (a null transformation first, Helmert steps last), the shorter name, and the
// name (descending).
//
// Steps are made from the dataset when a point first needs them.
#pragma once

#include "geo2/epsg/epsg_manager.h"
#include "geo2/grids/grid_shift_operation.h"
#include "geo2/items/area_of_use.h"
#include "geo2/items/position_item.h"
#include "geo2/operations/transform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::geo2 {

// One EPSG transformation on geographic coordinates (longitude and latitude in radians on the
// source datum, heights in metres): a transform (a Helmert-type transformation between the
// geocentric forms of the two datums' ellipsoids, geographic offsets, a Molodensky form, a
// longitude rotation) or a
// grid of position shifts.
//
// Or one step between two vertical systems, on a height in metres, positive up (the point's
// longitude and latitude, Greenwich radians, pass unchanged): a vertical offset (9616), a vertical
// offset and slope (1046, EPSG's formula with the radii of curvature at its evaluation point on
// the ellipsoid of its horizontal system), a vertical offset interpolated in a height grid of a
// format this library reads (the grid methods), or, inside a concatenated operation, a change of
// vertical unit or of axis direction, which leaves a height in metres positive up as it is. An
// offset X2 = X1 + A runs on the axis of the step's systems: on depths (axis down) it lowers the
// height by A.
class epsg_step {
public:
    // The step of the transformation `code` (negative: applied reversed); null when the dataset
    // gives no definition, the method is not one of those above, or a grid file is missing (a
    // horizontal step's missing file is named in `problem`, when given). A grid file that is
    // installed but cannot be used (its header is malformed or does not fit the file, or its
    // format is not read here) gives null with the reason in `problem`. method: the step's method when the caller knows it (0: read from the dataset; the
    // conversions inside a concatenated operation have no record of their own).
    static std::unique_ptr<epsg_step> make(epsg_db::epsg_manager& epsg, int64_t code, std::string* problem = nullptr,
                                           int64_t method = 0);
    // The point moved to the other datum (with the ellipsoidal height a transform gives); false
    // (the point unchanged) outside the grid. A vertical step changes the height only; without a
    // position (longitude or latitude not a number) one that needs it fails.
    bool apply(point3& p);
    bool is_grid() const { return grid_ != nullptr || height_grid_ != nullptr; }
    // The point (radians) lies inside one of the step's grids.
    bool grid_covers(const point3& p) const
    {
        return (grid_ != nullptr && grid_->find_shift(p) != nullptr) ||
               (height_grid_ != nullptr && height_grid_->find_shift(p) != nullptr);
    }
    const std::string& grid_file() const { return grid_file_; }
    // Why apply failed at p (radians, the step's input): a grid step's point outside its grids;
    // inside them, no finite shift there (a value that is no number); a reversed horizontal grid
    // whose shift at p is finite but that moves no point of its grids onto p (the point before
    // the shift would lie outside them); any other step, a result that is no number.
    enum class failure : int32_t { no_finite_result, outside_grid, no_finite_shift, no_pre_image };
    failure why_failed(const point3& p);
    // A vertical step whose result depends on the point's position (the slope, the grids).
    bool needs_position() const { return vertical_ == vertical_slope || vertical_ == vertical_grid; }

    // The methods between two vertical systems that a step is made for, and the conversions that
    // may stand between them in a concatenated operation.
    static bool is_vertical_method(int64_t method);
    static bool is_vertical_grid_method(int64_t method);
    static bool is_vertical_conversion(int64_t method);

private:
    enum vertical_kind : int32_t { vertical_none = 0, vertical_offset, vertical_slope, vertical_grid, vertical_same };
    static std::unique_ptr<epsg_step> make_vertical(epsg_db::epsg_manager& epsg, int64_t code, int64_t method,
                                                    std::string* problem);
    bool apply_vertical(point3& p);

    std::unique_ptr<geo2::transform> shift_;
    std::unique_ptr<grid_position_operation> grid_;
    std::string grid_file_;
    bool inverse_ = false;
    position_item scratch_;
    // A vertical step: its kind, the sign of its offsets on heights positive up (-1 on a depth
    // axis, and again -1 reversed), the offset (metres), and for the slope its evaluation point
    // (radians), its inclinations (radians) and the radii of curvature there (metres).
    vertical_kind vertical_ = vertical_none;
    double sign_ = 1.0;
    double offset_ = 0.0;
    double latitude0_ = 0.0;
    double longitude0_ = 0.0;
    double slope_latitude_ = 0.0;
    double slope_longitude_ = 0.0;
    double meridian_radius_ = 0.0;
    double vertical_radius_ = 0.0;
    std::unique_ptr<grid_height_operation> height_grid_;
};

// A box's pseudo-area: its longitude span (degrees; a box across 180 degrees spans past it) times
// the span of the sines of its latitudes. Compares the sizes of areas of use.
double pseudo_area(const area_of_use<double>& box);

// Whether every file an operation's parameters name is installed (in the model folders or as
// written).
bool operation_files_installed(epsg_db::epsg_manager& epsg, int64_t code);

class operation_candidates {
public:
    // One operation (or two through an intermediate system) from the source to the target.
    struct candidate {
        int64_t code = 0;           // the EPSG operation, negative when reversed; 0 through an intermediate
        std::vector<int64_t> steps; // the single transformations in order, negative when reversed
        std::vector<int64_t> methods; // the method of each step
        std::string name;
        double accuracy = -1.0; // metres; negative when unknown
        area_of_use<double> area;
        bool offshore = false; // its area is described as offshore: it never replaces an earlier choice
        double shared_area = 0.0; // the part of the systems' common area it covers (pseudo-area)
        bool has_grids = false;
        bool named = false; // the caller's operation: taken wherever it converts the point
        int32_t pipeline_length = 0; // weighs operations otherwise equal (see the order above)
        int32_t state = 0; // 0 steps not made yet, 1 made, -1 cannot be made
        std::vector<std::unique_ptr<epsg_step>> made;
        // With state -1: the step that cannot be made and why (a grid file that cannot be used,
        // with the reason; empty when no more is known).
        int64_t failed_step = 0;
        std::string problem;
    };

    // The candidates from the source geographic system to the target; interest: the area of
    // interest of the two systems (the smaller of their areas of use), or null when unknown.
    // also: other (source, target) pairs of systems on the same two datums (their geographic 3D
    // or geocentric forms) whose operations count as the pair's own.
    // vertical: the two systems are vertical systems, and the candidates are the dataset's
    // operations between them (vertical offsets, offsets and slopes, offset grids, and
    // concatenations of those with changes of unit or axis direction).
    void collect(epsg_db::epsg_manager& epsg, int64_t source, int64_t target, const area_of_use<double>* interest,
                 const std::vector<std::pair<int64_t, int64_t>>& also = {}, bool vertical = false);
    // The one operation `code` (negative: reversed; a transformation or a concatenated
    // operation), taken everywhere it converts; false when a step's method is not applied here or
    // a grid file is missing. Where its grid does not cover a point, the point goes through the
    // operations collect gives for the pair (each where its area holds the point).
    bool collect_named(epsg_db::epsg_manager& epsg, int64_t code, int64_t source, int64_t target,
                       const area_of_use<double>* interest);
    bool empty() const { return candidates_.empty(); }
    size_t size() const { return candidates_.size(); }
    const candidate& at(size_t index) const { return candidates_[index]; }
    // Some operation between the two was passed over because a grid file it names is missing.
    bool missing_grid() const { return missing_grid_; }
    // The names of those files ("name (EPSG operation N)"), in the order they were found.
    const std::vector<std::string>& missing_files() const { return missing_files_; }
    // Why the last point that convert or convert_without_position did not convert was refused,
    // for that point alone: each operation tried, in order, with what refused it ("EPSG operation
    // 9237 (ATS77 to NAD83(CSRS)v2 (1)): the point (longitude -67.3, latitude 46) lies outside
    // grid file NB7783v2.gsb", a grid file that cannot be used and why, a grid that gives no
    // finite shift where the point reaches it). Empty when no operation's area of use holds the
    // point (nothing was tried), and after a converted point.
    const std::string& refusal() const { return refusal_; }

    // Keeps only the candidates that begin (from_meridian) or end (to_meridian) with a longitude
    // rotation: a system whose prime meridian is not Greenwich counts its longitudes from its own
    // meridian, which only such a step brings to Greenwich (the other methods take Greenwich
    // longitudes). Operations through an intermediate system keep no rotation elsewhere (Tokyo
    // to Korean 1985 through Tokyo 1892, which PROJ does not take either); a rotation that is
    // the pair's own operation (Tokyo 1892 to Tokyo) is kept.
    void keep_rotating(bool from_meridian, bool to_meridian);

    // Moves p (radians on the source datum, longitude from the source's prime meridian; the
    // height is left as it is) to the target datum (longitude from the target's meridian) through
    // the candidate chosen for it; false, with p unchanged, when no candidate whose area holds
    // the point converts it. meridian: the source's prime meridian (degrees east of Greenwich),
    // which places the point in the areas of use. chosen: the index of the candidate that did;
    // grid_missed: a grid that the point lies outside of was tried; height (may be null): the
    // ellipsoidal height on the target datum that the steps give p's height (unchanged by grids
    // and offsets).
    bool convert(epsg_db::epsg_manager& epsg, point3& p, double meridian, size_t& chosen, bool& grid_missed,
                 double* height = nullptr);

    // A height (metres, positive up) through the first candidate in the order above, for a call
    // that carries no position (no area can hold it): false, with the height unchanged, when
    // that candidate's steps cannot be made or one of them needs the position (chosen: its index).
    bool convert_without_position(epsg_db::epsg_manager& epsg, double& height, size_t& chosen);
    // Whether a step of the candidate needs the point's position (its steps made first).
    bool needs_position(epsg_db::epsg_manager& epsg, size_t index);

    // The candidate chosen for a point (Greenwich longitude and latitude in degrees) as convert
    // chooses it, leaving out the (up to two) excluded indices; -1 when no box holds the point.
    int choose(double lon, double lat, const int excluded[2]) const;

private:
    // A box of one candidate (two for an area across 180 degrees), degrees.
    struct box {
        double west = 0;
        double east = 0;
        double south = 0;
        double north = 0;
        double pseudo_area = 0;
        uint32_t index = 0; // the candidate
        bool offshore = false;
    };
    void make_boxes();
    bool make_steps(epsg_db::epsg_manager& epsg, candidate& c);
    // A candidate that cannot be made (state -1) whose box holds the point (degrees); -1 when none.
    int unusable_at(double lon, double lat) const;
    // One operation tried for a point and what refused it: its steps could not be made (step
    // -1), or step `step` failed at `at` (radians, the step's input).
    struct attempt {
        int32_t index = -1;
        int32_t step = -1;
        epsg_step::failure why = epsg_step::failure::no_finite_result;
        point3 at{};
    };
    // refusal_ from the attempts made for the point (degrees).
    void note_refusal(const attempt* attempts, int count, double lon, double lat);
    // Notes the files of the operation's steps that are not installed (missing_grid, missing_files).
    void note_missing(epsg_db::epsg_manager& epsg, int64_t code, const std::vector<int64_t>& steps);

    std::vector<candidate> candidates_;
    std::vector<box> boxes_;
    bool missing_grid_ = false;
    std::vector<std::string> missing_files_;
    // Kept from point to point: a run of refused points allocates once.
    std::string refusal_;
};

} // namespace Vexlo::geo2

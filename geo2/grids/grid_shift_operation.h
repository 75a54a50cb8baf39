// The chain steps that apply a grid shift model: grid_position_operation (kind 9) shifts
// horizontal positions with offset grids (NTv2, NADCON, OSTN and the other position formats),
// grid_height_operation (kind 10) shifts heights with geoid and height-correction grids.
//
// An operation keeps one bounded shift per grid and sub-grid of its model file, nested as the
// file nests them. Forward applies the shift found for the point; inverse undoes it, by fixed-
// point iteration for positions (at most 20 evaluations, to the result position's tolerance) and
// by subtraction for heights.
//
// Positions: both ends carry the definition's form flags with degrees turned into radians (an
// NTv2 definition in 0x0212 gives 274, geographic radians); their tolerance follows the unit bits
// (1e-4 m, 1.5696105811844188e-11 rad).
//
// Failures are never silent: a point that no grid covers, that a grid rejects, or whose value
// cannot be interpolated, takes the grid error policy's answer (the owner's when its mode is not
// 0, else the operation's first policy: the point unchanged, not-a-number, or geo_error) and the
// result's valid-component mask carries 0x100 (position) or 0x200 (height). A position of the
// wrong form takes the second policy's answer with the same marks.
//
// The per-point path allocates nothing. One thread at a time may use an operation.
#pragma once

#include "geo2/grids/grid_shift.h"
#include "geo2/operations/operation.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Vexlo::geo2 {

class grid_shift_operation : public operation {
public:
    // kind code 9 (position) or 10 (height); interpolation 0 bilinear, 1 spline, other none;
    // fallback 0 bilinear (only used with spline), other none; scale factors of the x, y and
    // height values; mask value 0 for none. The collection starts empty.
    grid_shift_operation(uint16_t form_flags, int32_t kind_code, int32_t interpolation, int32_t fallback,
                         std::string format_name, const std::array<double, 3>& scale, double mask_value);
    // Copies the fields; the collection starts empty (the derived copy rebuilds it).
    grid_shift_operation(const grid_shift_operation& other);
    ~grid_shift_operation() override;

    // The window half edge (cells) of every grid shift of the operation's type.
    virtual void set_cell_edge(uint32_t n) = 0;
    // The first shift's grid file names a source (target) ellipsoid whose two axes lie within the
    // tolerance (metres) of the given one's; false for an empty collection.
    virtual bool source_ellipsoid_matches(const datum_ellipsoid& e, double tolerance) const = 0;
    virtual bool target_ellipsoid_matches(const datum_ellipsoid& e, double tolerance) const = 0;

    // Empties the collection.
    void release() override { shifts_.clear(); }
    const position_item& forward(const position_item& position) override;
    // Reversed when the grid's target ellipsoid is the first datum's and its source ellipsoid the
    // second datum's (both within 1 mm).
    bool runs_reversed(const geodetic_datum& first, const geodetic_datum& second) const override;
    bool runs_forward(const geodetic_datum& first, const geodetic_datum& second) const override
    {
        return !runs_reversed(first, second);
    }

    void clear_shifts() { shifts_.clear(); }
    // The shift at the index; an index past the end gives the first, an empty collection none.
    bounded_shift* shift_at(size_t index) const;
    bounded_shift* find_shift(const point3& p) const { return shifts_.find(p); }
    // The shift found for the point accepts it.
    bool point_accepted(const point3& p) const;
    // A new loader of the model's format; null when the format is not registered.
    std::unique_ptr<grid_loader> create_loader() const;
    // Stores the flags as the definition flags; the positions take them with degrees turned into
    // radians, and the tolerance of that form.
    void set_form_flags(uint16_t flags);

    const std::string& format_name() const { return format_name_; }
    int32_t interpolation() const { return interpolation_; }
    int32_t fallback() const { return fallback_; }
    uint16_t definition_flags() const { return definition_flags_; }
    const std::array<double, 3>& scale() const { return scale_; }
    double mask_value() const { return mask_value_; }
    const bounded_shift_list& shifts() const { return shifts_; }
    // Why the collection stayed empty: the grid file and the reason its loader gave ("" when the
    // shifts were built, or when no reason is known).
    const std::string& load_problem() const { return load_problem_; }

protected:
    // Interpolation codes of a new shift's interpolator: primary 0 or 1 as the definition says,
    // else -1; the fallback code only behind a spline.
    int primary_code() const;
    int fallback_code() const;
    // One shift step on the work position: its point shifted by `shift` into the work position
    // (true), or, on failure, the grid error policy's answer marked with the failure bit.
    bool apply_shift(bounded_shift* shift);
    // The refusal of a position of the wrong form: the second policy's answer, marked, in `side`.
    const position_item& refuse_form(const position_item& given, position_item& side);
    // The result of an inverse: the work point when the steps succeeded, else the given point t,
    // with the work mask either way.
    const position_item& finish_inverse(const point3& t);
    uint16_t failure_bit() const { return kind_ == operation_grid_height ? 0x0200 : 0x0100; }

    std::string format_name_;
    std::string load_problem_;
    int32_t interpolation_ = -1;
    int32_t fallback_ = -1;
    uint16_t definition_flags_ = 0;
    std::array<double, 3> scale_{1.0, 1.0, 1.0};
    double mask_value_ = 0.0;
    bounded_shift_list shifts_;
};

class grid_height_operation : public grid_shift_operation {
public:
    // Loads the height file through the loader registry and builds the collection; without a
    // loader for the format the collection stays empty.
    grid_height_operation(uint16_t form_flags, int32_t interpolation, int32_t fallback, std::string format_name,
                          const std::array<double, 3>& scale, double mask_value, const std::string& height_file);
    // Rebuilds the collection from the first shift's loader; the grids' values are shared.
    grid_height_operation(const grid_height_operation& other);

    std::unique_ptr<operation> clone() const override { return std::make_unique<grid_height_operation>(*this); }
    // z - h going forward, z + h going back; x and y pass unchanged.
    const position_item& inverse(const position_item& position) override;
    void set_cell_edge(uint32_t n) override;
    bool source_ellipsoid_matches(const datum_ellipsoid& e, double tolerance) const override;
    bool target_ellipsoid_matches(const datum_ellipsoid& e, double tolerance) const override;

    grid_height_shift* height_shift_at(size_t index) const;
    grid_height_shift* find_height_shift(const point3& p) const;
    // Resets the loader, gives it the definition flags, the height scale and the mask value (0:
    // the loader's own), opens the file and reads its header; true when that read succeeds.
    bool load_height_grid(const std::string& file, grid_loader& loader, double height_scale, double mask) const;
    // One shift per sub-grid of the loader's file, nested under their parents.
    void build_shifts(const grid_loader& loader);
};

class grid_position_operation : public grid_shift_operation {
public:
    // Reads the one or two grid files through a grid_2d_loader and builds the collection; an
    // unknown format throws geo_error.
    grid_position_operation(uint16_t form_flags, int32_t interpolation, int32_t fallback, std::string format_name,
                            const std::array<double, 3>& scale, double mask_value, const std::string& first_file,
                            const std::string& second_file);
    grid_position_operation(const grid_position_operation& other);

    std::unique_ptr<operation> clone() const override { return std::make_unique<grid_position_operation>(*this); }
    // The point whose forward shift gives the position, by fixed-point iteration.
    const position_item& inverse(const position_item& position) override;
    void set_cell_edge(uint32_t n) override;
    bool source_ellipsoid_matches(const datum_ellipsoid& e, double tolerance) const override;
    bool target_ellipsoid_matches(const datum_ellipsoid& e, double tolerance) const override;

    grid_position_shift* position_shift_at(size_t index) const;
    grid_position_shift* find_position_shift(const point3& p) const;
    void build_shifts(const grid_2d_loader& front);
    // The point of a top-level grid's extent nearest to p (p itself without grids).
    point3 nearest_grid_point(const point3& p) const;
};

} // namespace Vexlo::geo2

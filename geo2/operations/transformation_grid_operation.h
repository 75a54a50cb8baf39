// The datum-chain step of a grid-based datum transformation (NADCON, NTv2, OSTN, RDNAPTRANS):
// a grid shift operation in the middle, optionally framed by a first and a last operation (the
// projections of a grid given in projected coordinates, the last one run backwards), and
// optionally accompanied by an approximating Helmert operation.
//
// Both ends are geocentric (4113) on the transformation's source and target datums. The grid
// shifts horizontally only: with an approximation, the approximation gives every result its
// ellipsoidal height, and its whole result replaces a point the grid fails to shift (the failure
// marks 0x0F00 are then cleared); without one, a point the grid fails to shift keeps its failure
// marks through the conversion back to geocentric.
//
// A step whose grid cannot be had at all (its file missing or unreadable, or no catalogue entry
// naming it) refuses every point in either direction with undefined_result and the reason given
// to refuse_points: a grid transformation is never run as an unshifted datum change.
#pragma once

#include "geo2/operations/datum_copies.h"
#include "geo2/operations/transformation.h"
#include "geo2/operations/transformation_matrix.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::geo2 {

class transformation_grid_operation : public transformation_operation {
public:
    // The grid shift operation alone, with an optional approximation (copied).
    transformation_grid_operation(std::unique_ptr<operation> middle,
                                  const transformation_matrix_operation* approximation);
    // First, grid shift and last operation; first and last are kept only when both are given.
    transformation_grid_operation(std::unique_ptr<operation> first, std::unique_ptr<operation> middle,
                                  std::unique_ptr<operation> last, const transformation_matrix_operation* approximation);
    // Clones of the parts; the datum operation copies start anew.
    transformation_grid_operation(const transformation_grid_operation& other);

    // Copies, replaces or drops the approximation, then passes the owner on again.
    void set_approximation(const transformation_matrix_operation* approximation);
    // From now on every point is refused with undefined_result carrying `reason` (not empty:
    // the grid or catalogue entry that is missing); an empty reason takes the refusal back.
    void refuse_points(std::string reason) { refusal_ = std::move(reason); }
    const std::string& refusal() const { return refusal_; }
    const operation* first() const { return first_.get(); }
    const operation* middle() const { return middle_.get(); }
    const operation* last() const { return last_.get(); }
    const transformation_matrix_operation* approximation() const
    {
        return approximation_ ? &*approximation_ : nullptr;
    }

    // Destroys the parts, the approximation and the datum operation copies.
    void release() override;
    std::unique_ptr<operation> clone() const override
    {
        return std::make_unique<transformation_grid_operation>(*this);
    }
    bool set_position(const position_item& position) override;
    void set_owner(operation_owner* new_owner) override;
    // Its own finder first, then the first, middle and last operation's.
    operation* find(int32_t kind, uint32_t form, int32_t node) override;
    operation* find(int32_t kind, uint32_t form, const std::string& name) override;
    operation* find(uint32_t form, int32_t node) override;
    operation* find(uint32_t form, const std::string& name) override;
    operation* find_by_number(int32_t number) override;
    operation* find(int32_t kind, int32_t node) override;
    // Input n, then the parts and the approximation in order, the output last.
    int32_t number_nodes(int32_t n) override;
    bool advance_up(position_item& position, int32_t limit, int32_t node, uint32_t form) override;
    bool advance_up(position_item& position, int32_t limit, const std::string& name, uint32_t form) override;
    const position_item& forward(const position_item& position) override;
    bool advance_down(position_item& position, int32_t limit, int32_t node, uint32_t form) override;
    bool advance_down(position_item& position, int32_t limit, const std::string& name, uint32_t form) override;
    const position_item& inverse(const position_item& position) override;
    bool has_result_at(int32_t node, uint32_t form) const override;
    bool has_result_named(const std::string& name, uint32_t form) const override;
    bool has_position_at(int32_t node, uint32_t form) const override;
    bool has_position_named(const std::string& name, uint32_t form) const override;
    void clear_positions() override;
    size_t collect_result_numbers(std::vector<int32_t>& list) const override;
    const position_item& result_position(int32_t node, uint32_t form) const override;
    // The grid shift operation's answers; without one, forward.
    bool runs_forward(const geodetic_datum& first, const geodetic_datum& second) const override;
    bool runs_reversed(const geodetic_datum& first, const geodetic_datum& second) const override;
    void set_position_names(const std::string& first, const std::string& second, bool reversed) override;
    void set_nodes(int32_t first, int32_t second, bool reversed) override;
    bool to_geographic(position_item& w, const position_item& target) override;
    bool to_geocentric(position_item& w, const position_item& target) override;

private:
    // One direction of forward and inverse; `forward_direction` picks the ends.
    const position_item& run(const position_item& position, bool forward_direction);
    template <class Target>
    bool advance(position_item& p, int32_t limit, const Target& target, uint32_t form, bool up, bool whole);
    // to_geocentric that keeps the failure marks (0x0F00) of the converted position.
    void geocentric_keeping_marks(position_item& w, const position_item& target);

    std::unique_ptr<operation> first_;
    std::unique_ptr<operation> middle_;
    std::unique_ptr<operation> last_;
    std::optional<transformation_matrix_operation> approximation_;
    datum_operation_copies datums_;
    std::string refusal_;
};

} // namespace Vexlo::geo2

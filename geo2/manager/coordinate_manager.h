// One complete coordinate reference system set-up: every geodetic datum it mentions, the
// transformation definitions that link them, the projection, the vertical datums and the
// engineering datum, and the operations and chains built from them. A caller sets a source point
// in a datum and coordinate form and asks for it in a target datum and form; the manager runs the
// conversions of the source datum down to geographic radians, the shortest chain of datum
// transformations, and the conversions of the target datum up to the requested form.
//
// Forms are the 16-bit coordinate kinds of the library (form bits 0x000F, height bits 0x0030,
// angular unit 0x0F00, linear unit 0xF000; 0x0800 and 0x8000 stand for the manager's own units).
//
// A manager is used by one thread at a time: a conversion changes the cached positions of its
// operations. Lookups never throw: finders return null or -1. Exceptions leave conversions only
// when an error policy is in mode 3.
#pragma once

#include "geo2/manager/engineering_datum.h"
#include "geo2/manager/model_file_list.h"
#include "geo2/manager/vertical_datum.h"
#include "geo2/operations/geodetic_datum.h"
#include "geo2/operations/operation_sequence.h"
#include "geo2/operations/transformation.h"
#include "geo2/grids/projection.h"

#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::geo2 {

class transformation_matrix;

// Component codes of the name and authority operations.
enum manager_component : uint16_t {
    component_datum = 2,
    component_projection = 4,
    component_engineering = 8,
    component_compound = 12,
    component_vertical = 32,
    component_setup = 255,
};

// How the WGS 84 datum of a set-up was found.
enum wgs84_mode_t : int32_t {
    wgs84_mode_none = -1,
    wgs84_mode_derived = 11,
    wgs84_mode_named = 12,
    wgs84_mode_caller_21 = 21,
    wgs84_mode_itrf = 22,
    wgs84_mode_caller_23 = 23,
    wgs84_mode_ellipsoid = 33,
};

// The prepared conversions of a coordinate manager (see the manager's private section).
namespace manager_plans {

struct planned_operation {
    operation* op = nullptr;
    int32_t input_node = -1;
    int32_t output_node = -1;
    uint16_t input_kind = 0;
    uint16_t output_kind = 0;
    // 0: another type, cleared and given the source through its own virtual calls.
    // 1: geodetic datum; 2: Helmert-type matrix; 3: map projection; 4: identity edge (given the
    // source by a plan, never run as a planned step).
    uint8_t type = 0;
    bool takes_input = false;
    bool takes_output = false;
};
struct source_plan {
    int32_t node = -1;
    uint16_t form = 0;
    bool usable = false;
    // The tolerance of a position of that form.
    double tolerance = 0.0;
    std::vector<planned_operation> operations;
};
struct planned_step {
    planned_operation op;
    bool forward = true;
    // The validity of both sides the step finds (0 or 0x000F).
    uint16_t input_mask = 0;
    uint16_t output_mask = 0;
    // After the step the position is the side it returned; where a chain ends at this step the
    // side holding the target (0 input, 1 output) replaces it (-1: the chain goes on).
    int8_t stop_side = -1;
};
struct target_plan {
    int32_t source_node = -1;
    uint16_t source_form = 0;
    int32_t node = -1;
    uint16_t form = 0;
    bool usable = false;
    std::vector<planned_step> steps;
};

} // namespace manager_plans

class coordinate_manager : public authorized_alias_item, public operation_owner {
public:
    // A source and target description of one direction of a conversion: names, datum nodes and
    // internal forms, with the unit fields of the forms as the caller gave them.
    struct transform_pair {
        position_item source;
        position_item target;
        uint16_t source_units = 0;
        uint16_t target_units = 0;
    };

    coordinate_manager();
    coordinate_manager(const coordinate_manager& other);
    coordinate_manager& operator=(const coordinate_manager& other);
    coordinate_manager(coordinate_manager&& other) noexcept;
    coordinate_manager& operator=(coordinate_manager&& other) noexcept;
    ~coordinate_manager() override;
    void clear();

    // --- Datums -------------------------------------------------------------------------------
    int32_t datum_count() const { return static_cast<int32_t>(datums_.size()); }
    // Indices 0 .. count-1 give that datum; -1 and indices above give null; -2 and below look up
    // the name index_name gives (WGS 84 for -2, GRS 80 for -3, the default datum otherwise).
    geodetic_datum* datum(int32_t index);
    const geodetic_datum* datum(int32_t index) const;
    int32_t resolve_datum_index(int32_t index) const;
    // Exact name, else the first datum (or ellipsoid) holding every word of the name, else the
    // current datum (which may be -1).
    int32_t datum_index(const std::string& name_text) const;
    // Case-free equality; -1 when none. The skip form never returns `skip` (when 0 or more).
    int32_t index_of(const std::string& name_text, int32_t skip = -1) const;
    int32_t find_datum_index_by_words(const std::vector<std::string>& words, int32_t skip = -1) const;
    // The current datum wins a tie.
    const geodetic_datum* find_datum(const std::string& name_text, int32_t skip = -1) const;
    geodetic_datum* find_datum(const std::string& name_text, int32_t skip = -1);
    const geodetic_datum* find_datum_by_words(const std::vector<std::string>& words, int32_t skip = -1) const;
    const geodetic_datum* find_equal_datum(const geodetic_datum& other) const;
    // Modes {4, 3}: the name or ellipsoid name holds every word and the ellipsoid matches within
    // 0.001 m; then only the semi-axes within 0.001 m.
    const geodetic_datum* find_matching_datum(const std::vector<std::string>& words,
                                              const geodetic_datum& reference) const;
    const geodetic_datum* find_matching_datum(const std::vector<std::string>& words, const geodetic_datum& reference,
                                              const std::vector<int>& modes) const;
    int32_t count_datums(const std::vector<std::string>& words) const;
    std::string index_name(int32_t index) const;

    // The index of the new datum; -1 when a datum of that name (case-free) exists.
    int32_t add_datum(const geodetic_datum& new_datum);
    int32_t add_current_datum(const geodetic_datum& new_datum);
    int32_t add_other_datum(const geodetic_datum& new_datum);
    int32_t rename_datum(geodetic_datum* target, const std::string& new_name);
    int32_t rename_datum(const std::string& old_name, const std::string& new_name);
    int32_t replace_datum(int32_t index, const geodetic_datum& replacement);
    int32_t replace_datum(const std::string& name_text, const geodetic_datum& replacement);

    int32_t select_datum(int32_t index);
    int32_t select_datum(const std::string& name_text);
    const geodetic_datum* current_datum() const;
    geodetic_datum* current_datum();
    // Resolves the stored datum name when no index is set, and keeps the result.
    int32_t current_datum_index();
    int32_t current_datum_index() const;
    bool has_current_datum() const { return current_datum() != nullptr; }
    bool ensure_current_datum();
    void set_datum_name(const std::string& name_text);
    const std::string& datum_name() const { return datum_identity_.name; }
    const std::string& datum_alias() const { return datum_identity_.alias; }
    const geo2::authority& datum_authority() const { return datum_identity_.authority; }
    void set_datum_alias(const std::string& alias_text) { datum_identity_.alias = alias_text; }
    void set_datum_authority(const geo2::authority& a);
    std::string ellipsoid_name() const;

    // --- Transformation definitions -----------------------------------------------------------
    // Takes ownership; -1 (and the transformation destroyed) for null, equal names or a name that
    // resolves to no datum.
    int32_t add_transformation(const std::string& source_name, const std::string& target_name,
                               std::unique_ptr<transformation> t);
    // An existing definition with the same source and target names (in that direction) takes a
    // clone of the new transformation; otherwise the definition is appended.
    int32_t add_transformation_definition(const geo2::transformation_definition& definition);
    int32_t definition_count() const { return static_cast<int32_t>(definitions_.size()); }
    geo2::transformation_definition* transformation_definition(int32_t index);
    const geo2::transformation_definition* transformation_definition(int32_t index) const;
    const geo2::transformation_definition* find_transformation_definition(const std::string& source_name,
                                                                          const std::string& target_name) const;
    geo2::transformation_definition* find_transformation_definition(const std::string& source_name,
                                                                    const std::string& target_name);
    const transformation* find_transformation(const std::string& source_name, const std::string& target_name) const;
    transformation* find_transformation(const std::string& source_name, const std::string& target_name);
    // The first definition joining the two datums in either direction; -1 when none.
    int32_t find_definition_index(int32_t first, int32_t second) const;
    const geo2::transformation_definition* find_definition_by_words(const std::vector<std::string>& words) const;
    // Epoch as a decimal year, 0 for now; the number of time-dependent definitions changed.
    int32_t set_epoch(double epoch_year);
    double epoch(int32_t index) const;

    // --- Units and forms ----------------------------------------------------------------------
    double linear_factor(uint16_t form) const;
    double angular_factor(uint16_t form) const;
    double degree_factor(uint16_t form) const;
    static uint16_t unit_bits(uint16_t form) { return static_cast<uint16_t>(form & 0xFF00); }
    static uint16_t internal_form(uint16_t form);
    // The form a node can serve: vertical heights only with a vertical datum that has models,
    // engineering coordinates only at the current datum with a local grid.
    uint16_t effective_form(int32_t node, uint16_t form) const;
    uint16_t to_internal_units(uint16_t form, point3& p) const;
    void from_internal_units(uint16_t form, point3& p) const;
    const unit_of_measure& linear_unit() const { return linear_unit_; }
    const unit_of_measure& angular_unit() const { return angular_unit_; }
    bool has_linear_unit() const;
    bool has_angular_unit() const;
    void set_linear_unit(const unit_of_measure& u);
    void set_angular_unit(const unit_of_measure& u);
    void default_linear_unit();
    void default_angular_unit();

    // --- Building -----------------------------------------------------------------------------
    bool is_prepared() const { return prepared_; }
    void prepare();
    void build_operations();
    // Builds when operations exist (either list not empty).
    void rebuild_operations();
    // Builds when no operations exist (both lists empty).
    void ensure_operations();
    bool has_operations() const { return !datum_operations_.empty() || !transformation_operations_.empty(); }
    void attach_operation(operation* op, const std::string& position_name, int32_t node);
    void attach_pair(operation* op, const std::string& first_name, int32_t first_node, const std::string& second_name,
                     int32_t second_node, bool reversed);
    void reset_positions();
    const std::vector<operation*>& datum_operations() const { return datum_operations_; }
    const std::vector<operation*>& transformation_operations() const { return transformation_operations_; }
    const datum_conversion_map& conversions() const { return conversions_; }

    // --- Chains -------------------------------------------------------------------------------
    // One chain per ordered pair of datums, the fewest steps by breadth-first search over the
    // definitions; an unreachable target gets a chain of the source datum's operation alone.
    void build_chains();
    const datum_transformation* find_chain(int32_t source, int32_t target) const;
    // +1 when second is first + 1, -1 when first is second + 1, else 0.
    static int32_t datum_step(int32_t first, int32_t second);
    int32_t datum_step(const std::string& first, const std::string& second) const;
    bool make_pair(const std::string& source_name, uint16_t source_form, const std::string& target_name,
                   uint16_t target_form, transform_pair& pair) const;
    bool make_pair(int32_t source_node, uint16_t source_form, int32_t target_node, uint16_t target_form,
                   transform_pair& pair) const;
    // The point converted along the pair; its validity is the result's mask.
    point3 transform_with_pair(const point3& p, const transform_pair& pair, uint16_t* validity = nullptr);
    void set_point_and_convert(const point3& p, int32_t node, uint16_t from_form, uint16_t to_form);

    // --- Source and target --------------------------------------------------------------------
    void set_source(const point3& p, int32_t node, uint16_t form);
    void set_source(const point3& p, const std::string& datum_name_text, uint16_t form);
    void set_source(const position_item& position);
    // The point in the node and form; the validity is 0 when no result reached them.
    point3 target(int32_t node, uint16_t form, uint16_t* validity = nullptr);
    point3 target(const std::string& datum_name_text, uint16_t form, uint16_t* validity = nullptr);
    // Reads node (or name) and form from the position, writes the point and ORs the validity in.
    void target(position_item& position);
    const position_item& source_position() const { return source_position_; }
    const position_item& target_position() const { return target_position_; }
    // Why the last target computed had no result because a conversion found the point outside
    // its domain (e.g. beyond a projection's reach); empty when it had one or no reason is known.
    const std::string& last_refusal_text() const { return refusal_text_; }

    // --- operation_owner ----------------------------------------------------------------------
    operation* find_operation(int32_t kind, uint32_t form, int32_t node) override;
    operation* find_operation(int32_t kind, uint32_t form, const std::string& name_text) override;
    operation* find_operation(uint32_t form, int32_t node) override;
    operation* find_operation(uint32_t form, const std::string& name_text) override;
    operation* find_operation(int32_t kind, int32_t node) override;
    operation* find_operation(int32_t kind, const std::string& name_text) override;
    void transform(position_item& position, int32_t node, uint32_t form) override;
    void transform(position_item& position, const std::string& name_text, uint32_t form) override;
    void set_outside_policy(const error_policy& policy) override;
    const error_policy& outside_policy() const override { return outside_error_policy_; }
    void set_input_policy(const error_policy& policy) override;
    const error_policy& input_policy() const override { return input_error_policy_; }
    void set_outside_policy(int32_t mode) { outside_error_policy_.set_mode(mode); }
    void set_input_policy(int32_t mode) { input_error_policy_.set_mode(mode); }

    // --- Reference datums ---------------------------------------------------------------------
    int32_t set_other_datum(int32_t index, bool allow_current);
    int32_t set_other_datum(const std::string& name_text, bool allow_current);
    int32_t set_other_datum(const geo2::transformation_definition& definition, bool allow_current);
    int32_t select_other_datum(bool allow_reference);
    bool has_other_datum(bool allow_reference) const;
    int32_t other_datum_index(bool allow_reference) const;
    geodetic_datum* other_datum(bool allow_reference);
    std::string other_datum_name(bool allow_reference) const;

    int32_t wgs84_datum_index(bool allow_itrf) const;
    geodetic_datum* wgs84_datum();
    int32_t find_wgs84_by_name(bool allow_itrf);
    bool resolve_wgs84_datum(bool allow_itrf);
    int32_t set_wgs84_datum(const std::string& name_text);
    void set_wgs84_mode(int32_t mode, int32_t index);
    void force_wgs84_mode(int32_t mode, int32_t index);
    int32_t wgs84_mode() const { return wgs84_mode_; }
    int32_t resolved_wgs84_mode();
    bool has_wgs84_reference(bool allow_itrf);
    bool wgs84_named(bool allow_itrf) const;
    bool wgs84_by_ellipsoid(bool flag) const;
    bool uses_reference(bool flag) const;
    int32_t wgs84_index() const { return wgs84_; }
    int32_t reference_index() const { return reference_; }
    std::string wgs84_datum_name(bool allow_itrf) const;
    int32_t reference_datum_index(bool allow_itrf) const;
    std::string reference_datum_name(bool allow_itrf) const;

    int32_t grs80_datum_index(bool allow_itrf) const;
    bool ensure_grs80_datum(bool allow_itrf);

    int32_t closest_datums(const datum_ellipsoid& e, std::vector<int32_t>& candidates, int32_t skip) const;
    int32_t pick_by_year(int32_t year, const std::vector<int32_t>& candidates) const;
    int32_t pick_by_chain(int32_t target_index, const std::vector<int32_t>& candidates) const;
    int32_t derive_wgs84_datum();
    int32_t derive_grs80_datum();
    void link_wgs84_datum();
    void link_wgs84_to_nearest();
    // A caller-owned Helmert transformation from the current datum to the WGS 84 datum, or null.
    std::unique_ptr<transformation_matrix> wgs84_helmert() const;

    // --- Projection, engineering and vertical components --------------------------------------
    geo2::projection& set_projection(const geo2::projection& p);
    void set_map_projection(std::unique_ptr<geo2::map_projection> p);
    const geo2::map_projection* set_utm_zone(int32_t zone, bool north);
    const geo2::map_projection* map_projection() const;
    const geo2::map_projection* map_projection(int32_t index) const;
    const geo2::map_projection* map_projection(const std::string& datum_name_text) const;
    const geo2::projection& projection() const { return projection_def_; }
    const geo2::projection* projection(int32_t index) const;
    const geo2::projection* projection(const std::string& datum_name_text) const;

    geo2::engineering_datum& set_engineering_datum(const geo2::engineering_datum& e);
    void set_local_grid(std::unique_ptr<geo2::transform> grid);
    const geo2::transform* local_grid() const { return engineering_.grid(); }
    const geo2::transform* local_grid(int32_t index) const;
    const geo2::transform* local_grid(const std::string& datum_name_text) const;
    const geo2::engineering_datum& engineering_datum() const { return engineering_; }
    const geo2::engineering_datum* engineering_datum(int32_t index) const;
    const geo2::engineering_datum* engineering_datum(const std::string& datum_name_text) const;

    int32_t vertical_datum_count() const { return static_cast<int32_t>(vertical_datums_.size()); }
    void clear_vertical_datums();
    geo2::vertical_datum* ensure_vertical_datum(const std::string& vertical_name, const std::string& datum_name_text);
    geo2::vertical_datum* add_vertical_datum(const geo2::vertical_datum& vd);
    const geo2::vertical_datum* find_vertical_datum(int32_t index) const;
    const geo2::vertical_datum* find_vertical_datum(const std::string& datum_name_text) const;
    const geo2::vertical_datum* current_vertical_datum() const;
    geo2::vertical_datum* find_vertical_datum(int32_t index);
    geo2::vertical_datum* find_vertical_datum(const std::string& datum_name_text);
    geo2::vertical_datum* current_vertical_datum();
    const std::vector<std::unique_ptr<vertical_model>>* vertical_models(const std::string& datum_name_text) const;
    const std::vector<std::unique_ptr<vertical_model>>* vertical_models(int32_t index) const;
    const std::vector<std::unique_ptr<vertical_model>>* vertical_models() const;
    double height_offset(int32_t index, int32_t i) const;
    double height_offset(int32_t index, int32_t i, const unit_of_measure& u) const;
    const vertical_model* find_vertical_model(const std::string& datum_name_text, int32_t code,
                                              const std::string& file_name,
                                              const std::string& other_datum_name_text) const;
    const vertical_model* find_vertical_model(const std::string& datum_name_text, int32_t code,
                                              const std::string& file_name, int32_t other_datum_index) const;
    const vertical_model* find_height_offset(const std::string& datum_name_text, double offset) const;
    const vertical_model* find_height_offset(const std::string& datum_name_text, double offset,
                                             const unit_of_measure& u) const;
    // Adds any usable model (grid-based or offset) to the vertical datum of the datum.
    vertical_model* add_vertical_model(const std::string& datum_name_text, const vertical_model& model);
    vertical_model* add_height_offset(const std::string& datum_name_text, double offset);
    vertical_model* add_height_offset(const std::string& datum_name_text, double offset, const unit_of_measure& u);
    bool replace_height_offset(const std::string& datum_name_text, double new_offset, double old_offset);
    bool replace_height_offset(const std::string& datum_name_text, double new_offset, double old_offset,
                               const unit_of_measure& u);
    bool set_height_offset(const std::string& datum_name_text, double offset);
    bool set_height_offset(const std::string& datum_name_text, double offset, const unit_of_measure& u);
    void link_vertical_datum(geo2::vertical_datum& vd);
    std::vector<std::string> model_file_names(int32_t index) const;
    std::vector<std::string> model_file_names() const;
    void collect_model_files(model_file_list& list) const;
    const model_file_list& model_files() const { return model_files_; }
    double vertical_separation(const point3& p, const std::string& datum_name_text, uint16_t form, bool flip);
    double vertical_separation(const position_item& position, bool flip);

    // Map measurements.
    point3 origin(uint16_t form) const;
    double convergence(const point3& p, uint16_t form);
    scale_pair scale_factors(const point3& p, uint16_t form);
    double cached_convergence() const;
    scale_pair cached_scale_factors() const;
    double grid_convergence(const point3& geographic) const;
    double line_convergence(const point3& p1, const point3& p2) const;
    double line_scale_factor(const point3& p1, const point3& p2) const;
    scale_pair point_scale_factors(const point3& geographic) const;
    // End point (longitude, latitude in radians) of the geodesic; not-a-number when no datum or
    // no conversion exists.
    point3 geodesic_direct(const point3& p, uint16_t form, double distance, double azimuth);
    point3 geodesic_direct(const point3& geographic, double distance, double azimuth) const;
    // (distance in metres, azimuth in radians); not-a-number when unavailable.
    std::pair<double, double> geodesic_inverse(const point3& p1, const point3& p2, uint16_t form);
    std::pair<double, double> geodesic_inverse(const point3& g1, const point3& g2) const;
    std::pair<double, double> geodesic_inverse(const point3& g1, const point3& g2, int32_t index) const;

    // --- Names and authorities ----------------------------------------------------------------
    void set_name(uint16_t component, const std::string& name_text);
    std::string name_of(uint16_t component, bool fallback) const;
    void set_authority(uint16_t component, const geo2::authority& a);
    void set_authority(uint16_t component, const std::string& authority_name, int32_t code);
    void set_authority(uint16_t component, const std::string& authority_name, const std::string& code_text);
    geo2::authority authority_of(uint16_t component, bool fallback) const;
    bool get_authority(uint16_t component, bool fallback, std::string& authority_name, int32_t& code) const;
    bool get_authority(uint16_t component, bool fallback, std::string& authority_name, std::string& code_text) const;
    void set_identity(uint16_t component, const std::string& name_text, const geo2::authority& a);
    void set_identity(const std::string& name_text, const geo2::authority& a);
    void clear_identity();
    void fill_name(uint16_t component, const std::string& name_text);
    void fill_authority(uint16_t component, const geo2::authority& a);
    uint16_t coordinate_kind(bool internal) const;
    const authorized_alias_item& compound_identity() const { return compound_identity_; }

    // Every definition, datum and vertical datum (read access).
    const std::deque<geodetic_datum>& datums() const { return datums_; }
    const std::deque<geo2::transformation_definition>& definitions() const { return definitions_; }
    const std::deque<geo2::vertical_datum>& vertical_datums() const { return vertical_datums_; }

private:
    void copy_contents(const coordinate_manager& other);
    void take_over(coordinate_manager& other) noexcept;
    void give_operations_owner();
    // Drops the chains and conversions, which point to operations that a change may destroy.
    void unlink_operations();
    // Releases the operations, positions, datums, definitions and the projection's and
    // engineering system's operations, in the order the pointer lists need.
    void release_definitions();
    void reset_caches();
    void register_grid_files(const transformation& t);
    void update_definition_names(const std::string& old_name, const std::string& new_name);
    void set_current(int32_t index);
    int32_t checked_other(int32_t index) const;
    void update_name_search_mode(int32_t found, int32_t mode);
    int32_t derive_datum(const datum_ellipsoid& e, bool wgs84);
    const geodetic_datum* datum_for(int32_t index) const;
    geodetic_datum* datum_for(int32_t index);
    bool is_current_name(const std::string& datum_name_text) const;
    bool is_current_index(int32_t index) const;
    const geodetic_datum* current_by_index_or_name() const { return current_datum(); }
    // set_source and target after their unit conversions (point and form internal).
    void set_source_internal(const point3& q, int32_t node, uint16_t f);
    void compute_target(int32_t node, uint16_t f);
    // The reason of a target without a result for which no step gave one: a grid or polynomial
    // that did not cover the point (its failure marks in `mask`), a refused projection between
    // projected coordinates and the rest, or no way between the datums.
    std::string refusal_without_reason(int32_t node, uint16_t form, uint16_t mask, bool reached) const;

    // Prepared conversions. The generic walk asks every operation whether it takes a position
    // (several virtual calls per operation and point) and searches the chain and conversion maps.
    // What it decides depends only on the nodes and forms of the operations, so it is found once
    // per source node and form (which operations take the source) and once per source and target
    // (which steps run, in which direction, and where the result stands), then replayed per point
    // through the same operations. A plan is checked against the operations' nodes and forms
    // before each use; any difference, refusal or exception falls back to the generic walk from
    // the source, so results, operation states and errors are those of the generic walk.
    using planned_operation = manager_plans::planned_operation;
    using planned_step = manager_plans::planned_step;
    using source_plan = manager_plans::source_plan;
    using target_plan = manager_plans::target_plan;
    const source_plan& find_source_plan(int32_t node, uint16_t f);
    const target_plan& find_target_plan(int32_t node, uint16_t f);
    source_plan make_source_plan(int32_t node, uint16_t f) const;
    target_plan make_target_plan(int32_t node, uint16_t f) const;
    // The generic hand-over of the source to every operation.
    void give_source_to_operations(const position_item& position);
    bool run_source_plan(const source_plan& plan);
    bool run_target_plan(const target_plan& plan);
    // Forgets the plans (and that the operations hold a fresh source); the first only the plans.
    void drop_plans_only();
    void drop_plans();
    bool convert_to_geographic(const point3& p, uint16_t form, point3& geographic);
    bool cache_is_current(const point3& p, uint16_t form) const;
    void compute_map_caches(const point3& p, uint16_t form);

    bool prepared_ = false;
    unit_of_measure linear_unit_;
    unit_of_measure angular_unit_;
    // Deques: adding an item never moves the others, so operations they own stay where the
    // operation lists and chains point.
    std::deque<geodetic_datum> datums_;
    std::deque<geo2::transformation_definition> definitions_;
    std::deque<geo2::vertical_datum> vertical_datums_;
    geo2::projection projection_def_;
    geo2::engineering_datum engineering_;
    std::map<std::string, int32_t> datum_names_;
    std::vector<operation*> datum_operations_;
    std::vector<operation*> transformation_operations_;
    datum_transformation_map chains_;
    datum_conversion_map conversions_;
    position_item source_position_;
    position_item target_position_;
    double convergence_cache_ = std::numeric_limits<double>::quiet_NaN();
    scale_pair scale_cache_{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    authorized_alias_item datum_identity_;
    authorized_alias_item compound_identity_;
    int32_t current_ = -1;
    int32_t other_ = -1;
    int32_t wgs84_ = -1;
    int32_t wgs84_mode_ = -1;
    int32_t reference_ = -1;
    std::vector<source_plan> source_plans_;
    std::vector<target_plan> target_plans_;
    // The plans used last: a program converting many points asks for the same ones.
    size_t last_source_plan_ = 0;
    size_t last_target_plan_ = 0;
    // True from a source given to the operations until the first target or other use of them:
    // only then do the operations hold what a target plan starts from.
    bool fresh_source_ = false;
    // A plan found operations other than it was made from.
    bool plans_stale_ = false;
    error_policy input_error_policy_{0};
    error_policy outside_error_policy_{0};
    // The reason of the last target without a result (last_refusal_text); its capacity is kept.
    std::string refusal_text_;
    model_file_list model_files_;
};

} // namespace Vexlo::geo2

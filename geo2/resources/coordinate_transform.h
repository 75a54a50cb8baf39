// The coordinate transform through which the rest of the system converts positions between two
// coordinate systems of one geodetic set-up: it owns a copy of a list of set-ups, selects one as
// the active set-up and keeps a forward pair of positions (source and target: a datum of the
// set-up with a coordinate kind) and the same pair reversed.
//
// Coordinate kinds are the 16-bit codes of the coordinate manager: form bits 0x00FF (0x01
// geocentric, 0x02 geographic, 0x04 grid, 0x08 the set-up's own map grid, 0x10 ellipsoidal
// heights, 0x20 vertical-datum heights), angular unit 0x0F00 (0x100 radians, 0x200 degrees, 0x800
// the set-up's own, 0 radians) and linear unit 0xF000 (0x1000 metres, 0x8000 the set-up's own,
// 0 metres).
//
// Nothing here throws: a conversion that cannot be made gives (0, 0, 0), and a transform with
// nothing selected passes points unchanged; a caller that must tell a true origin from a failure
// tests is_ready or is_usable after choosing the systems. A transform is used by one thread at a
// time (a conversion changes the active set-up's working positions); give each thread its own.
#pragma once

#include "geo2/manager/coordinate_manager.h"
#include "geo2/manager/transform_manager.h"
#include "geo2/operations/transform.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vexlo::geo2 {

using coordinate_kind = uint16_t;

// A point of two coordinates (x, y in the units of its kind).
struct point2 {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const point2&) const = default;
};

// The kinds of the presets.
inline constexpr coordinate_kind kind_preset_geographic = 0x8212;  // degrees, ellipsoidal heights, own linear unit
inline constexpr coordinate_kind kind_preset_grid = 0x802C;        // map grid, vertical-datum heights, own unit
inline constexpr coordinate_kind kind_preset_vertical = 0x8222;    // degrees, vertical-datum heights, own unit
inline constexpr coordinate_kind kind_preset_geocentric = 0x8001;  // geocentric, own linear unit

// One direction of a conversion: source and target positions (node id -1 when unset) and the
// unit bits the caller asked for on each side.
using position_pair = coordinate_manager::transform_pair;

class coordinate_transform : public transform {
public:
    coordinate_transform();
    coordinate_transform(const coordinate_transform& other);
    coordinate_transform& operator=(const coordinate_transform& other);
    ~coordinate_transform() override;

    // --- transform -----------------------------------------------------------------------------
    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override;
    // A copy with the two directions exchanged.
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return forward_.source.kind; }
    uint16_t output_kind() const override { return forward_.target.kind; }
    const std::type_info& type() const override { return typeid(coordinate_transform); }
    uint32_t tag() const override { return make_tag("ctrf"); }

    // is_ready or nothing_selected.
    virtual bool is_usable() const;
    // Both node ids of the forward pair set (>= 0) and a set-up active.
    virtual bool is_ready() const;
    // Both node ids 0 and both kinds 0: points pass unchanged.
    virtual bool nothing_selected() const;
    virtual point3 transform_between_indices(const point3& p, int32_t source_index, coordinate_kind source_kind,
                                             int32_t target_index, coordinate_kind target_kind);
    virtual point3 transform_between_names(const point3& p, const std::string& source_name,
                                           coordinate_kind source_kind, const std::string& target_name,
                                           coordinate_kind target_kind);
    virtual bool set_systems_by_index(int32_t source_index, coordinate_kind source_kind, int32_t target_index,
                                      coordinate_kind target_kind);
    // Empty source name: the set-up's WGS 84 datum; empty target name: its current datum.
    virtual bool set_systems(const std::string& source_name, coordinate_kind source_kind,
                             const std::string& target_name, coordinate_kind target_kind);
    // transform_point of (x, y, 0); the height is dropped.
    virtual point2 transform_2d(const point2& p);

    // --- Set-ups ---------------------------------------------------------------------------------
    // Clears the positions, appends copies of the list's set-ups, builds their missing operations
    // and selects the last one; the selected set-up or null.
    coordinate_manager* set_transform_manager(const transform_manager& managers);
    // The same for one set-up; its index or -1.
    int32_t set_coordinate_manager(const coordinate_manager& manager);
    // Appends and selects without touching the positions; its index or -1.
    int32_t add_coordinate_manager(const coordinate_manager& manager);
    int32_t select_copy_of_first();
    int32_t select_set_up(int32_t index);
    int32_t select_first();
    int32_t select_last();
    void reset();
    void clear_points();
    std::string current_datum_name() const;
    std::string wgs84_datum_name() const;
    const coordinate_manager* active_set_up() const { return active_; }
    int32_t active_index() const { return active_index_; }
    const transform_manager& set_ups() const { return managers_; }

    // --- Systems ---------------------------------------------------------------------------------
    // direction 0: from the current datum; > 0: from WGS 84; < 0: by the set-up's WGS 84 mode.
    bool set_systems_to_current(coordinate_kind source_kind, coordinate_kind target_kind, int32_t direction);
    bool set_systems_from_current(coordinate_kind source_kind, coordinate_kind target_kind, int32_t direction);
    bool select_wgs84_geographic_to_grid();
    bool select_grid_to_wgs84_geographic();
    bool select_geographic_to_grid();
    bool select_grid_to_geographic();
    bool select_wgs84_to_vertical();
    bool select_vertical_to_wgs84();
    bool select_geocentric_to_geographic();
    bool select_geographic_to_geocentric();
    bool select_pass_through();
    void set_positions(const position_pair& pair);
    void update_inverse();
    void swap_direction();
    void set_geographic_units(uint16_t angular, uint16_t linear);
    void set_grid_units(uint16_t linear);
    uint16_t geographic_units() const;
    uint16_t grid_units() const;
    const position_pair& forward_pair() const { return forward_; }
    const position_pair& inverse_pair() const { return inverse_; }

    // --- Conversion ------------------------------------------------------------------------------
    point3 transform_point(const point3& p);
    point3 transform_point_inverse(const point3& p);

private:
    static position_pair unset_pair();
    static position_pair reversed(const position_pair& pair);
    // Clears the point values of both pairs and all four unit kinds.
    void clear_positions();
    // Steps 1 and 2 of choosing systems: the active set-up with its WGS 84 and current datums, or null.
    coordinate_manager* checked_set_up();
    point3 convert(const position_pair& pair);
    point3 convert(const point3& p, const position_pair& pair) const;

    // The set-ups; the active one changes its working positions while it converts, which is why
    // the const apply of the transform interface goes through this mutable list.
    mutable transform_manager managers_;
    position_pair forward_;
    position_pair inverse_;
    coordinate_manager* active_ = nullptr;
    int32_t active_index_ = -1;
};

} // namespace Vexlo::geo2

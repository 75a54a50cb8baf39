// Reference systems built from WKT and the transformation chains between two of them.
//
// A wkt_reference_system holds a definition root (the coordinate-system node first, then any extra
// TRANSFORM or PARAM_MT definitions), its EPSG identification and the coordinate manager that the
// WKT reader builds from it. A transformation_chain converts points from one system to another:
// the same system passes points through; two systems that share a datum (or whose definitions
// link one to the other's datum) travel through that pivot datum; otherwise the EPSG dataset's
// best transformation between the two geographic bases (within the projected side's extent) is
// added to one side's definition and the points travel through the other side's datum.
//
// Where no link of the systems' own applies, the chain converts through a direct pipeline of its
// own transforms: the inverse of the source's map projection, a datum step and the target's map
// projection. A side whose projection is not taken as a plain transform (Cassini-Soldner, the
// American Polyconic, a local grid, a system whose prime meridian is not Greenwich) is
// unprojected and projected by its own coordinate manager, on its own datum. Between two
// identified systems the datum step is chosen for each point among the dataset's operations for
// the pair (operation_candidates.h): the most accurate one whose area of use holds the point; a
// point that none holds is not converted. A side counting longitudes from another meridian takes
// the operations that begin (or end) with the dataset's longitude rotation to Greenwich. Heights
// pass through the direct pipeline unchanged but for the units and axis directions (depths) of
// the two vertical systems, except ellipsoidal heights between two systems that both hold them
// (geographic 3D or geocentric), which follow the datum step. A compound system takes part in the
// direct pipeline by its horizontal part: its gravity-related height is never moved by the datum
// step. Between two different vertical datums (two compound systems, or two vertical systems
// alone) a height changes only through the dataset's operations between the two vertical
// systems (vertical_operations below), on both roads alike; a height no such operation converts
// is refused. Its heights above its vertical datum reach ellipsoidal heights only through the geoid
// model of that datum (from the model list the chain is given). A geographic 3D or geocentric
// system takes the operations of its datum's 2D system, with those the dataset registers on its
// own forms. Heights linked by a geoid model, systems with links of their own and engineering
// systems go through the managers (the pivot datum) instead; between two identified systems the
// operation is chosen there for each point as on the direct pipeline, each in a chain of its own
// through the managers.
//
// Threads: a chain is built completely in its constructor. Every conversion through any chain
// runs under the one process-wide chain_mutex (the grid and model caches behind the coordinate
// managers are shared between chains).
#pragma once

#include "geo2/chains/operation_candidates.h"
#include "geo2/epsg/epsg_manager.h"
#include "geo2/grids/grid_shift_operation.h"
#include "geo2/items/position_item.h"
#include "geo2/items/unit_of_measure.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/operations/transform.h"
#include "geo2/resources/transform_cache.h"
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/wkt_object.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Vexlo::geo2 {

class wkt_reference_system : public reference_system {
public:
    // An empty text builds the empty system (id 1), which every chain passes points through.
    wkt_reference_system(epsg_db::epsg_manager* epsg, const std::string& text);
    wkt_reference_system(const wkt_reference_system& other);
    wkt_reference_system& operator=(const wkt_reference_system&) = delete;

    uint32_t id() const override { return id_; }
    uint32_t second_identity() const override { return second_; }
    void set_id(uint32_t new_id) override
    {
        id_ = new_id;
        second_ = 0;
    }
    void replace_id(uint32_t new_id) override
    {
        former_id_ = id_;
        set_id(new_id);
    }
    const wkt::wkt_object* definition() const override { return &root_; }
    std::string name() const override;
    bool projected() const override { return projected_; }
    int64_t geographic_code() const override { return identification_.geographic_code; }
    std::string geographic_wkt_with_definitions() const override;

    bool valid() const { return valid_; }
    bool empty_system() const { return empty_; }
    bool compound() const { return compound_; }
    int64_t epsg_code() const { return epsg_code_; }
    uint32_t former_id() const { return former_id_; }
    const epsg_db::crs_identification& identification() const { return identification_; }
    const std::string& error() const { return error_; }
    // The system's own extra definitions (TRANSFORM nodes beside the system node).
    bool has_transformations() const;

    // Nodes of the definition (null when missing): the system node; its horizontal part (the first
    // child of a compound system); its VERT_CS (else VDATUM); the first node of a keyword; the
    // root's PARAM_MT named "engineering".
    const wkt::wkt_object* crs_node() const;
    const wkt::wkt_object* horizontal_node() const;
    const wkt::wkt_object* vertical_node() const;
    const wkt::wkt_object* find_node(const std::string& keyword) const;
    const wkt::wkt_object* engineering_node() const;
    std::string crs_name() const { return name(); }
    std::string wkt_text() const;
    // The GEOGCS text, then "," and the TRANSFORM texts when there are any.
    std::string geographic_wkt_text() const;
    std::string transformations_text() const;
    // The node linking the system's datum to another: the last TRANSFORM beside the system node,
    // else the system's TOWGS84; null for an identified WGS 84 equivalent. single: at most one
    // TRANSFORM was found.
    const wkt::wkt_object* datum_transformation_node(bool& single) const;
    bool is_plain_geographic() const;
    // The system is a vertical system alone (heights without a horizontal part).
    bool vertical_only() const;
    bool is_identified() const { return identification_.complete; }
    bool is_wgs84_equivalent_system() const;
    bool is_engineering() const { return engineering_; }
    // A geographic system whose axes are geocentric X, Y, Z (as the dataset writes its geocentric
    // systems): points enter and leave in metres on those axes.
    bool geocentric() const { return geocentric_; }
    // A geographic system with an ellipsoidal height axis (three-dimensional), or a geocentric one:
    // its heights are ellipsoidal and follow a change of datum.
    bool ellipsoidal_heights() const { return geocentric_ || three_dimensional_; }
    bool vdatum_unit_known() const { return vdatum_unit_known_; }
    // PROJCS (projected) or GEOGCS nodes equal, or missing in both; the same for VERT_CS.
    bool horizontal_equals(const wkt_reference_system& other) const;
    bool vertical_equals(const wkt_reference_system& other) const;
    // The origin latitude (else the first standard parallel) of the projection is negative.
    bool is_southern() const;
    // The manager's transformation definitions.
    int32_t operation_count() const;
    // The definitions beside the system node (and its TOWGS84) replaced by those of the text.
    bool replace_transformations(const std::string& text);
    // The epoch of the time-dependent transformation (its "t" parameter); false without one.
    bool set_epoch(double epoch);
    // The prime meridian's longitude in degrees, the horizontal and vertical units ("metre"
    // reported as "meter").
    double prime_meridian() const { return prime_meridian_; }
    const unit_of_measure& horizontal_unit() const { return horizontal_unit_; }
    const unit_of_measure& vertical_unit() const { return vertical_unit_; }
    const wkt::wkt_object& metadata() const { return metadata_; }
    // One of those links the vertical system (a TRANSFORM holding a VERT_CS): heights convert.
    bool has_vertical_model() const;
    // The factor of the vertical system's unit (metres per unit); 1 without one.
    double vertical_unit_factor() const;
    // The vertical system's axis: -1 for depths (AXIS DOWN), 1 for heights (up, or no vertical
    // system).
    int vertical_direction() const;
    // The vertical system measures heights above the ellipsoid (VERT_DATUM type 2002).
    bool ellipsoidal_vertical() const;
    // The system's heights are ellipsoidal: a geographic system with a third (height) axis, a
    // geocentric one, or an ellipsoidal vertical system (what a geoid model is needed against).
    bool heights_above_ellipsoid() const;
    coordinate_manager* manager() { return manager_.get(); }
    const coordinate_manager* manager() const { return manager_.get(); }
    // The form points enter and leave the manager in: degrees for a geographic system, geocentric
    // metres for a geocentric one, else the manager's own kind.
    uint16_t form() const;
    // Appends the definitions of the text to the root and rebuilds the manager.
    bool add_definitions(const std::string& text);
    bool build_manager();

    // The VERT_CS of a compound system, else one beside the system node (ESRI's form); null when
    // none.
    const wkt::wkt_object* height_system_node() const;

private:
    unit_of_measure resolve_unit(int64_t code, const wkt::wkt_object* node) const;
    unit_of_measure read_horizontal_unit() const;
    unit_of_measure read_vertical_unit() const;
    double read_prime_meridian() const;
    // Sets geocentric_ and three_dimensional_ from the axes of the system node (a GEOGCS).
    void read_axes();

    epsg_db::epsg_manager* epsg_ = nullptr;
    wkt::wkt_object root_;
    wkt::wkt_object metadata_;
    unit_of_measure horizontal_unit_;
    unit_of_measure vertical_unit_;
    double prime_meridian_ = 0.0;
    bool engineering_ = false;
    bool geocentric_ = false;
    bool three_dimensional_ = false;
    bool vdatum_unit_known_ = false;
    epsg_db::crs_identification identification_;
    std::unique_ptr<coordinate_manager> manager_;
    std::string error_;
    uint32_t id_ = 0;
    uint32_t second_ = 0;
    uint32_t former_id_ = 0;
    int64_t epsg_code_ = 0;
    bool valid_ = false;
    bool empty_ = false;
    bool compound_ = false;
    bool projected_ = false;
};

// The definition tidied before identification: a prefixed ("FG_", "FP_", "FC_") system loses its
// TOWGS84; a TRANSFORM beside it that names one system, or the same system twice, is dropped.
void normalise_definition(wkt::wkt_object& root);
// Every AUTHORITY node below the root removed.
void remove_authorities(wkt::wkt_object& root);

// The geographic codes counted as WGS 84 (within a metre or so) by the chain.
bool is_wgs84_equivalent(int64_t code);

// The fixed transformation towards WGS 84 (target_code must be a WGS 84 equivalent) of a few
// sources that the dataset's ranking does not choose well, with its second step (the transformation
// after it, or 0). A negative code stands for the reversed transformation of its absolute value.
int64_t special_transformation(epsg_db::epsg_manager& epsg, int64_t source_code, int64_t target_code,
                               int64_t extent_code, int64_t& second_step);

// The box (degrees) two areas of use have in common. A box across 180 degrees (its east bound
// west of its west bound) is taken as reaching one turn east, so the shared box's east bound may
// pass 180; false when the two share no area.
bool shared_area_of_use(const area_of_use<double>& first, const area_of_use<double>& second,
                        area_of_use<double>& shared);

// Every grid file a transformation's WKT names is installed (in the model folders or as written).
bool transformation_files_present(const wkt::wkt_object& transformation);
// The EPSG transformation (negative: reversed) has a definition whose grid files are installed.
bool operation_installed(epsg_db::epsg_manager& epsg, int64_t code);

// The one mutex that serialises every conversion of every chain (transform_point, transform,
// transform_paths, crosses_dateline, prepare_at_reference_point, set_epoch). Not recursive.
std::mutex& chain_mutex();

// A path of points (x, y) in a chain's source system, converted as a whole by transform_paths.
struct chain_path {
    std::vector<std::pair<double, double>> points;
};

class wkt_transformation_chain : public transformation_chain {
public:
    // operation: an EPSG transformation to use (0: the dataset's choice); forward: its direction.
    // geoids (may be null): the models that give a compound system's heights their link to the
    // ellipsoid; with a list, a compound system whose vertical system has no model there and no
    // vertical transformation of its own gives no chain.
    wkt_transformation_chain(epsg_db::epsg_manager* epsg, const wkt_reference_system& source,
                             const wkt_reference_system& target, int64_t operation = 0, bool forward = true,
                             const wkt::geoid_model_list* geoids = nullptr);

    bool built() const override { return built_; }
    uint32_t source_id() const override { return source_.id(); }
    uint32_t target_id() const override { return target_.id(); }

    bool same_system() const { return same_system_; }
    // Conversions run the chain's own pipeline (or, for the same system, only the units).
    bool direct() const { return direct_; }
    // A side already expressed in the pivot datum and form: conversions do not run its manager.
    bool source_passes_through() const { return source_passes_; }
    bool target_passes_through() const { return target_passes_; }
    // Either side's definition holds a time-dependent transformation (see set_epoch).
    bool time_dependent() const { return time_dependent_; }
    // The EPSG operation (negative when reversed) that the last converted point went through when
    // the chain chooses among the dataset's operations by position; for two operations through an
    // intermediate system, the first of them (the second when the first is a longitude rotation);
    // 0 otherwise.
    int64_t last_area_operation() const { return last_area_operation_; }
    // The name of that operation ("A + B" through an intermediate system); empty otherwise.
    std::string last_area_operation_name() const;
    // Heights between two different vertical datums: the EPSG operation (negative when reversed;
    // for two through an intermediate system, the first) that the last converted height went
    // through; 0 when none did.
    int64_t last_vertical_operation() const { return last_vertical_operation_; }
    // The dataset's operations between the two vertical systems that heights are chosen among
    // (empty when the two sides share their vertical datum, or when there is none).
    const operation_candidates& vertical_candidates() const { return vertical_candidates_; }
    // The operations the chain chooses among by position (none when it has one route).
    size_t area_operation_count() const { return candidates_.size(); }
    const operation_candidates& candidates() const { return candidates_; }
    // The datum through which points travel; empty for the same system.
    const std::string& pivot_datum() const { return pivot_; }
    // The EPSG transformation added to link the two sides (negative when reversed); 0 when none.
    int64_t operation_code() const { return operation_; }
    // Without a transformation between the two datums each side is linked to WGS 84: the EPSG
    // transformation that starts each side's link (negative when reversed; 0 for a side that is
    // WGS 84 already or has links of its own).
    int64_t source_wgs84_link() const { return source_link_; }
    int64_t target_wgs84_link() const { return target_link_; }
    int32_t status_code() const { return status_; }
    std::string status_text() const;
    // Why the chain was not built (a missing geoid model or its file), or why the last point
    // failed: a point refused because no operation's area of use holds it names the pair; one
    // that an operation refused says which and why, for that point alone (outside its grid, a
    // grid file that cannot be used, a grid that gives no finite shift where the point reaches
    // it). Empty after a converted point.
    std::string error_text() const override;
    std::string grid_status_text() const;
    // Mode 0 full conversion, 1 horizontal only (heights are not converted); returns whether the
    // two systems count as the same then.
    bool set_mode(int32_t mode);
    // The same system: both sides pass through or have one id; with compound_parts, equal
    // horizontal codes suffice; otherwise equal geographic codes (or two WGS 84 equivalents) and
    // equal definitions (or two plain geographic systems).
    bool is_same_system(bool compound_parts) const;
    // The WKT of the EPSG transformation the chain added (empty when none).
    std::string transformation_text() const { return transformation_text_; }
    // The definition of the side that converts, when the other side passes through points.
    std::string other_side_definition_text() const;
    // The epoch of both sides' time-dependent transformations (under chain_mutex), for a chain
    // that is time_dependent; false when neither side has one.
    bool set_epoch(double epoch);
    // The transformation definitions of both sides' managers.
    int32_t operation_count() const;
    // A point both systems cover (degrees): the centre of their common area of use, else the
    // projection's origin, given in source coordinates for a projected or geocentric source.
    bool reference_point(point3& point);
    // Converts the reference point once (under the chain's lock) so that grids and models it
    // needs are loaded before the first real point; whether there is a reference point.
    bool prepare_at_reference_point();
    int32_t grid_status_code() const { return grid_status_; }
    // The chosen transformation names a grid file that is not installed (the chain is not built).
    bool missing_grid() const { return missing_grid_; }

    // Unlocked single conversions; false (status 3) when the point could not be converted, which
    // leaves it unchanged.
    bool transform_2d(double& x, double& y);
    bool transform_3d(double& x, double& y, double& z);
    // Locked conversions: under chain_mutex.
    bool transform_point(double& x, double& y);
    bool transform_point(double& x, double& y, double& z);
    // Converts count points in place; false when any failed (those stay unchanged). Between two
    // vertical systems alone, heights without positions (xs or ys null) convert through an
    // operation that needs no position, and are refused (status 3) where the operation needs one;
    // otherwise a call without positions does nothing.
    bool transform(int32_t count, double* xs, double* ys, double* zs);
    // Every point of every path in place, under this chain's lock (nothing for the same system);
    // false when any failed (those stay unchanged).
    bool transform_paths(std::vector<chain_path>& paths);

    // The mutex that serialises conversions through this chain: chain_mutex.
    std::mutex& conversion_mutex() { return chain_mutex(); }

    // Whether the two systems lie on different datums: false for equal geographic codes (a
    // three-dimensional or geocentric system counting as its two-dimensional twin) or two WGS 84
    // equivalents.
    bool needs_datum_shift() const;
    // For a projected source and a geographic target (under the chain's lock): converts (x1, y)
    // and (x2, y) and, when their longitudes lie more than 180 degrees apart, from then on adds
    // 360 to negative longitudes of two-dimensional conversions. Returns whether it does.
    bool crosses_dateline(double x1, double x2, double y);
    bool wraps_dateline() const { return wraps_dateline_; }
    // The Helmert parameters from the converting side's datum to WGS 84: translations in metres,
    // rotations in arc-seconds (coordinate frame signs), scale difference in parts per million;
    // false when that side has no seven-parameter link to WGS 84.
    bool helmert_parameters(double out[7]) const;
    // The transformations the points travel through, as formatted WKT: from the source's datum to
    // the pivot datum, then on to the target's; empty for the same system or a chain not built.
    std::string to_wkt();
    // The target's vertical unit factor over the source's.
    double vertical_scale() const { return target_vertical_factor_ / source_vertical_factor_; }
    // The target's height axis runs the other way from the source's (a height to a depth).
    bool vertical_flip() const { return source_vertical_direction_ != target_vertical_direction_; }
    // The transformation used for points a grid transformation of a system's own definition does
    // not cover (negative when reversed); 0 when none.
    int64_t fallback_code() const { return fallback_ ? fallback_->operation_code() : 0; }

private:
    // The side is expressed in the pivot datum and form: its manager's current datum is the
    // name and its form has the form's geometry (geographic, projected) without heights.
    void select_pivot(bool source_side, const std::string& name, uint16_t requested_form);
    bool has_time_dependent_transformation(const wkt_reference_system& side, bool passes) const;
    // The pivot datum from the graph of both definitions: the first system on the shortest path
    // from the source's datum to the target's whose datum both sides reach.
    std::string pivot_from_graph() const;
    // How each side's coordinates reach geographic radians on its own datum: its map projection
    // as a transform (where it gives the same coordinates as the side's manager), else the side's
    // own manager (longitudes from the side's prime meridian); false when a side cannot take part
    // in a direct pipeline (compound, engineering, heights above vertical datums, or a prime
    // meridian other than Greenwich unless other_meridians: the datum steps rotate longitudes).
    bool make_projections(bool other_meridians);
    // The dataset's operations between the two identified systems, chosen by position: true when
    // the chain takes this road (no own links, no heights above vertical datums, both sides in the
    // pipeline) and then whether it is built (there is at least one such operation).
    bool use_candidates(bool& built);
    // The WKT texts of the dataset's transformations, joined with "," (reversed ones as such).
    std::string steps_text(const std::vector<int64_t>& steps) const;
    // The area the two systems' operations are weighed in: the smaller of their areas of use;
    // false when neither has one.
    bool interest_area(area_of_use<double>& interest) const;
    // The one operation the caller named, applied everywhere it converts (a grid's points outside
    // it through the pair's operations, each within its area); false when the chain cannot apply
    // it itself.
    bool use_named_operation(int64_t code);
    // The datum step from the one node by which one side links its datum to the other side's
    // datum, when the other side has no link of its own: a TOWGS84 (the other side on WGS 84 or an
    // equivalent of it) or a TRANSFORM between the two datums (in either direction) holding a
    // Helmert-type transformation (geocentric on the first datum's ellipsoid, the parameters,
    // geographic on the second's) or a geographic grid (applied inversely when the node runs
    // towards the source). False otherwise: the managers then link the two.
    bool step_from_node();
    // Both sides link their datums by one Helmert-type node each (TOWGS84 or TRANSFORM) to the
    // same datum: the datum step runs the source's node, then the target's reversed, between the
    // two sides' ellipsoids; false otherwise.
    bool step_through_shared_datum();
    // The grid of a read grid transformation as the pipeline's grid step; false when it is no
    // geographic grid.
    bool take_grid(const transformation* read);
    // The point through the direct pipeline with the given datum step (may be null); the grid
    // step, when there is one, goes before it and replaces it where the grid covers the point.
    bool run_pipeline(const geo2::transform* step, double& x, double& y, double& z);
    // The point in the source's units to the pipeline's start (geographic radians, heights in
    // metres); false when the unprojection failed.
    bool unproject(double x, double y, double z, point3& p);
    // The pipeline after the unprojection, from that point (its height in metres, ellipsoidal on
    // the source datum for a side with ellipsoidal heights); z is given back in the target's
    // vertical unit (geocentric Z for a geocentric target). shifted_height: the height on the
    // target datum that the datum step gave, when the step ran outside (else the step's own).
    bool finish_pipeline(const geo2::transform* step, point3 p, double& x, double& y, double& z,
                         const double* shifted_height = nullptr);
    // The geographic code whose dataset operations link the side's datum: the two-dimensional
    // twin of a three-dimensional or geocentric system, else its own.
    int64_t operations_code(const wkt_reference_system& side) const;
    // The geocentric system of the side's datum in the dataset; 0 when it has none.
    int64_t geocentric_code(const wkt_reference_system& side) const;
    // The point through the operation chosen for its position; false (point unchanged) when no
    // operation whose area holds it converts it.
    bool convert_by_candidates(double& x, double& y, double& z);
    // Adds the geoid models that relate a compound system's heights to the other side's: against
    // ellipsoidal heights (a three-dimensional system) the model of the vertical system is
    // required, and without it (no list, not in the list, its file not installed) the chain is
    // refused with the reason in error_text; between two gravity-related vertical datums the
    // dataset's operations between the two vertical systems are taken (use_vertical_operations),
    // else both models when both are installed, else heights between them are refused (the chain
    // is built: positions still convert); against a two-dimensional system or the same vertical
    // datum none is needed.
    bool attach_vertical_models();
    // Collects the dataset's operations between the two sides' vertical systems (those between
    // the systems in metres, positive up, of the same two datums count too): true when there is
    // at least one; otherwise the reason goes to vertical_problem_.
    bool use_vertical_operations();
    // The EPSG code of the side's vertical system (0 when it has none or it is not identified).
    int64_t vertical_system_code(const wkt_reference_system& side) const;
    // "EPSG:code (name)" of the side's vertical system.
    std::string vertical_side_text(const wkt_reference_system& side) const;
    // A height of the source (its unit and direction) as the target's: through the vertical
    // operation chosen at the point (Greenwich degrees on the source's datum; has_position false
    // for a call that carries none) between two vertical datums, else only the units and
    // directions. False, with z unchanged and the reason noted, when it is refused.
    bool convert_height(double lon, double lat, bool has_position, double& z);
    // The source point as Greenwich degrees for convert_height: a vertical system alone takes
    // the longitude and latitude given with its height; false when there is none.
    bool height_position(double x, double y, double z, double& lon, double& lat);
    // The definition text of the geoid model of the side's vertical system (after a null link
    // from the model's geographic system when the side has another); empty with the reason in
    // `error` when there is none to use.
    std::string vertical_model_text(const wkt_reference_system& side, std::string& error) const;
    // A chain through the transformation of that code only, used for the points outside the grid
    // of the primary one.
    void add_grid_fallback(const wkt_reference_system& source, const wkt_reference_system& target);
    bool link_through_managers();
    // Heights that reach the ellipsoid through a geoid model go through the managers: the
    // dataset's operations for the pair are collected as on the direct pipeline, and each point
    // goes through a chain of the one chosen for it (made when a point first needs it); false
    // when the pair has none.
    // The dataset's operations from `from` to `to` (the operations' codes of the two sides),
    // within the area of interest, into candidates_; notes a grid that is not installed.
    void collect_candidates(int64_t from, int64_t to);
    bool use_operation_chains();
    // "EPSG:code (name)" of a side, or its name in quotes when it has no code.
    static std::string side_text(const wkt_reference_system& side);
    // For a side that could not be set up: ": its projection method ... " naming the method of its
    // map projection (by the dataset's name and code where the definition carries the code) and
    // whether this library has it; empty for a side without a map projection.
    std::string unsupported_method_text(const wkt_reference_system& side) const;
    // The chain of candidate `index` (null when it cannot be made).
    wkt_transformation_chain* operation_chain(size_t index);
    bool convert_by_operation_chains(double& x, double& y, double& z);
    // The source point as Greenwich longitude and latitude (degrees) on the source's datum.
    bool source_degrees(double x, double y, double z, double& lon, double& lat);
    // The area of use of the dataset's operation (negative: reversed) that the managers apply
    // for the pair joins the areas a point must lie in; true.
    bool bound_to_area(int64_t code);
    // The point (source coordinates) lies in every one of those areas.
    bool inside_road_areas(double x, double y, double z);
    bool link_both_to_wgs84();
    // The text of a geographic system's transformations to WGS 84; first: the first one.
    std::string wgs84_link_text(int64_t code, int64_t extent, int64_t& first);
    bool link_by_epsg(wkt_reference_system& from, wkt_reference_system& to, int64_t code);
    // outside_grid (may be null) is set when a grid step found the point outside its grids.
    bool convert(double& x, double& y, double& z, bool* outside_grid = nullptr);
    // A height of the source to the metres, positive up, that the pivot holds, and one of those
    // to the target's height. The managers convert the height units of projected sides
    // themselves (their forms carry the unit), so only the axis direction is applied there;
    // in the horizontal-only mode heights are left as they are.
    double height_to_pivot(double z) const;
    double height_from_pivot(double z) const;
    // The source height in the target's unit and direction (the direct pipeline's heights).
    double height_between_sides(double z) const;
    uint16_t side_form(const wkt_reference_system& side) const;
    // The side's heights are ellipsoidal or reach the ellipsoid: heights above a vertical datum
    // linked by a geoid model, an ellipsoidal vertical system, or a three-dimensional or
    // geocentric geographic system. Only between two such sides does a datum shift move a height.
    bool heights_reach_ellipsoid(const wkt_reference_system& side) const;
    bool convert_or_fall_back(double& x, double& y, double& z);

    epsg_db::epsg_manager* epsg_;
    wkt_reference_system source_;
    wkt_reference_system target_;
    std::string pivot_;
    int64_t operation_ = 0;
    int64_t source_link_ = 0;
    int64_t target_link_ = 0;
    bool built_ = false;
    bool same_system_ = false;
    bool source_passes_ = false;
    bool target_passes_ = false;
    bool missing_grid_ = false;
    bool grid_chosen_ = false;
    bool wraps_dateline_ = false;
    bool direct_ = false;
    bool time_dependent_ = false;
    std::unique_ptr<geo2::transform> source_unprojection_;
    std::unique_ptr<geo2::transform> target_projection_;
    bool source_by_manager_ = false; // the side's own manager unprojects (projects) in the pipeline
    bool target_by_manager_ = false;
    std::unique_ptr<geo2::transform> datum_transform_;
    std::unique_ptr<grid_position_operation> grid_operation_;
    bool grid_inverse_ = false; // the grid step runs from its transformation's target datum
    position_item grid_point_; // the grid step's input, kept so that a point allocates nothing
    operation_candidates candidates_;
    int64_t last_area_operation_ = 0;
    size_t last_candidate_ = 0;
    double source_factor_ = 1.0; // source units to metres (projected) or radians (geographic)
    double target_factor_ = 1.0;
    double source_vertical_factor_ = 1.0; // the systems' vertical unit factors (metres per unit)
    double target_vertical_factor_ = 1.0;
    int source_vertical_direction_ = 1; // -1 for a depth axis
    int target_vertical_direction_ = 1;
    std::unique_ptr<wkt_transformation_chain> fallback_;
    const wkt::geoid_model_list* geoids_ = nullptr;
    // The areas of use of the dataset's operations the managers apply (degrees).
    std::vector<area_of_use<double>> road_areas_;
    // Through the managers, heights keep their value (two-dimensional systems on both sides).
    bool keeps_heights_ = false;
    // The chains of the candidates through the managers (use_operation_chains); state per
    // candidate: 0 not made yet, 1 made, -1 cannot be made.
    std::vector<std::unique_ptr<wkt_transformation_chain>> operation_chains_;
    std::vector<int8_t> operation_chain_state_;
    // Either side's definition links its datum itself (a TRANSFORM or TOWGS84 of its own).
    bool own_links_ = false;
    // Why the last point was refused, where the status does not say it (refusal_vertical: the
    // whole text is in refusal_reason_).
    enum refusal : int32_t { refusal_none = 0, refusal_outside_areas = 1, refusal_step = 2, refusal_vertical = 3 };
    int32_t refusal_ = refusal_none;
    // With refusal_step: the reason the failing step gave (its capacity is kept from point to
    // point, so a run of refused points allocates once).
    std::string refusal_reason_;
    void note_step_refusal(const char* reason);
    int32_t status_ = 0;
    int32_t grid_status_ = 0;
    int32_t mode_ = 0;
    std::string transformation_text_;
    std::string error_;
    std::string attached_model_; // the geoid model file added to a side, for the error text
    // Heights between the two sides' vertical systems: 0 only units and directions (one vertical
    // datum, a side without a gravity-related height, or heights that reach the ellipsoid through
    // geoid models), 1 through vertical_candidates_, 2 refused for the reason in vertical_problem_.
    enum vertical_route : int32_t { vertical_units = 0, vertical_by_operations = 1, vertical_refused = 2 };
    int32_t vertical_route_ = vertical_units;
    operation_candidates vertical_candidates_;
    std::string vertical_problem_;
    int64_t last_vertical_operation_ = 0;
    // The call being converted carries a height (transform_3d); a two-dimensional call has none
    // to refuse.
    bool height_given_ = true;
    // The source point's Greenwich longitude and latitude (degrees) that the direct pipeline's
    // unprojection gave, for the vertical operations.
    double source_lon_ = 0.0;
    double source_lat_ = 0.0;
};

} // namespace Vexlo::geo2

// The writer's entry points and coordinate-system nodes: the order in which a whole set-up is
// written (its CRSs, its datum TRANSFORMs, the TRANSFORM of its height models, METADATA), and
// GEOGCS with DATUM, PROJCS, COMPD_CS, VERT_CS and FITTED_CS.
#include "geo2/wkt/wkt_writer.h"

#include "foundation/base/fnv1a.h"
#include "foundation/text/string_compare.h"
#include "foundation/text/string_edit.h"
#include "geo2/operations/transformation_matrix.h"
#include "geo2/wkt/wkt_keywords.h"

#include <algorithm>
#include <cstdio>

namespace Vexlo::geo2 {

namespace {

using wkt::wkt_object;
namespace kw = wkt::kw;

// A projection whose coordinates point west and south although its method's grid points east
// and north (a Cassini-Soldner grid of that orientation) says so with its AXIS nodes; a text
// without them would be read back east and north.
bool writes_oriented_axes(const map_projection& p)
{
    // Both tests must hold: a west-south grid of another method gets no AXIS nodes from
    // write_projcs, and neither does this method in another orientation.
    return p.orientation() == orientation_west_south && p.epsg_method() == 9806;
}

// Writers that call this replace whatever the caller's node held, whereas write_object appends to
// its node and never resets it. The keyword is set after the clear so that clearing cannot take it
// away again.
void reset_node(wkt_object& node, const std::string& keyword)
{
    node.clear();
    node.keyword = keyword;
}

// Appends the child without copying it; a keyword-less container gives its children.
void append(wkt_object& parent, wkt_object&& child)
{
    if (child.is_container()) {
        (void)parent.add_child(child);
    } else {
        // The child is moved from here, so a caller must not use it afterwards; the callers in
        // this file declare a fresh local node for every child.
        parent.children.push_back(std::move(child));
    }
}

// The local grid definition of an engineering datum's grid; null without one.
const local_grid_item* local_grid_of(const geo2::engineering_datum& engineering)
{
    // The cast gives null in two cases, no grid at all and a grid of another type, so callers need
    // a single null test for both.
    return dynamic_cast<const local_grid_item*>(engineering.grid());
}

// The datum as its CRS is written: the set-up's angular unit in place of the datum's own.
geodetic_datum with_setup_unit(const coordinate_manager& setup, const geodetic_datum& datum)
{
    // The change is made on a copy, so the set-up's datum keeps its own unit. write_geogcs takes
    // its UNIT from datum.unit, which is how the set-up's unit reaches the text.
    geodetic_datum copy(datum);
    copy.unit = resolve_unit(setup.angular_unit(), unit_kind_angular);
    return copy;
}

// VERT_DATUM type, axis name and direction of a vertical datum.
struct vertical_axis {
    // The type is owned text because it may be built from a number, while the other two members
    // own nothing: whatever they are bound to has to outlive the struct.
    std::string type;
    const char* axis;
    const std::string& direction;
};

// By the datum's models and name, unless the definition it was read from stated the datum's type
// or the axis direction: what was stated is written back.
vertical_axis axis_of(const vertical_datum& vertical)
{
    const bool has_grid_model = std::any_of(vertical.models().begin(), vertical.models().end(),
                                            [](const auto& model) { return is_grid_model_kind(model->model_kind()); });
    // Without a model, a telling name or a stated type, a datum ends up as type 2005 with its axis
    // pointing up.
    std::string type = "2005";
    bool down = false;
    // A grid model outranks the name: a datum called "depth" that has a geoid model stays at type
    // 2005 and points up, because the name tests are skipped.
    if (has_grid_model) {
        // Heights through geoid or height-correction models.
    } else if (contains(vertical.identity.name, "depth", true)) {
        type = "2006";
        down = true;
    } else if (contains(vertical.identity.name, "ellipsoidal", true)) {
        type = "2002";
    }
    // Zero means that no type was stated, so the derived one stands. A stated 2002 also changes
    // the axis name below, since that is chosen from the final type.
    if (vertical.datum_type != 0) {
        type = std::to_string(vertical.datum_type);
    }
    // Zero again means not stated; a negative value is down and a positive one up. The direction
    // is applied apart from the type, so stating one leaves the derived value of the other in
    // place.
    if (vertical.axis_direction != 0) {
        down = vertical.axis_direction < 0;
    }
    // Direction is tested before type: a datum of type 2002 that points down is written as
    // "Depth", and the type matters only for an axis that points up.
    const char* axis = down ? "Depth" : type == "2002" ? "Ellipsoidal height" : "Gravity-related height";
    return {type, axis, down ? kw::DOWN : kw::UP};
}

// Grid models whose node coordinates are metres or units lie on a projected grid.
bool on_projected_grid(const vertical_model& model)
{
    // Models of other classes have no node unit to look at and count as not projected, which makes
    // write_vertical_transform use a GEOGCS as their source.
    const auto* geoid = dynamic_cast<const geoid_model*>(&model);
    if (geoid == nullptr) {
        return false;
    }
    const int32_t code = geoid->parameters.unit_code();
    return code == 3 || code == 4;
}

} // namespace

// --- Whole set-ups -------------------------------------------------------------------------------

bool wkt_writer::write_object(coordinate_manager& setup, wkt_object& node, bool with_helmert)
{
    // The message belongs to one call; without this a text left by an earlier failure would still
    // be there after a success.
    error_text.clear();
    setup.prepare();
    const geodetic_datum* current = setup.current_datum();
    // No geographic system means that there may still be heights to write, so this case has its
    // own path with its own errors.
    if (current == nullptr) {
        return write_vertical_systems(setup, node);
    }
    std::unique_ptr<transformation_matrix> helmert;
    if (with_helmert) {
        // The Helmert step is found along the chain to WGS 84, which exists once the operations
        // are built.
        setup.ensure_operations();
        // The result may be null although a Helmert step was asked for; the test further down then
        // writes the set-up in its full form with separate TRANSFORM nodes.
        helmert = setup.wgs84_helmert();
        // The current datum is read again because the operations have been built since the first
        // reading, and the CRS has to be written from the state after that.
        current = setup.current_datum();
    }
    // The set-up's own system comes first and is what a reader takes as current; a text without it
    // would read as another system, or as none.
    wkt_object crs;
    // The CRS is built in a local node, so a failure leaves the caller's node as it was. The last
    // argument marks this as the current system, which allows the FITTED_CS wrapping.
    if (!write_crs(setup, *current, helmert.get(), crs, false)) {
        error_text = "The current geographic system has no name; the set-up cannot be written.";
        return false;
    }
    append(node, std::move(crs));
    // With a Helmert step the shift is already inside the DATUM of the CRS just written, so the
    // other systems and the TRANSFORM nodes are left out and only METADATA follows.
    if (!helmert) {
        const int32_t current_index = setup.current_datum_index();
        for (int32_t i = 0; i < setup.datum_count(); ++i) {
            const geodetic_datum* other = setup.datum(i);
            if (i == current_index || other == nullptr) {
                continue;
            }
            wkt_object other_crs;
            // Passing true for not_current keeps these systems from being wrapped in the set-up's
            // local grid. One that cannot be written is skipped and does not fail the whole text.
            if (write_crs(setup, *other, nullptr, other_crs, true)) {
                append(node, std::move(other_crs));
            }
        }
        for (int32_t i = 0; i < setup.definition_count(); ++i) {
            const geo2::transformation_definition* definition = setup.transformation_definition(i);
            wkt_object transform;
            // write_transform returns false when either end is missing, even though it has filled
            // the node by then; testing the result is what keeps such a half-described TRANSFORM
            // out of the text.
            if (definition != nullptr && write_transform(setup, *definition, transform)) {
                append(node, std::move(transform));
            }
        }
        // Height models are written for the current vertical datum alone. A datum without models
        // makes write_vertical_transform return false, and nothing is appended.
        if (const vertical_datum* vertical = setup.current_vertical_datum()) {
            wkt_object transform;
            if (write_vertical_transform(*vertical, setup, transform)) {
                append(node, std::move(transform));
            }
        }
    }
    append_metadata(setup, node);
    return true;
}

// The path for a set-up that has heights but no geographic system: one VERT_CS per vertical datum,
// then METADATA.
bool wkt_writer::write_vertical_systems(coordinate_manager& setup, wkt_object& node)
{
    if (setup.vertical_datum_count() == 0) {
        error_text = "The set-up has no coordinate system to write.";
        return false;
    }
    // All datums are checked before the first is written. If the second of two has height models,
    // the call fails with nothing appended, instead of leaving the first one's VERT_CS in the
    // caller's node.
    for (const vertical_datum& vertical : setup.vertical_datums()) {
        // Height models relate heights to a geographic system, which this set-up does not have.
        if (!vertical.models().empty()) {
            error_text = "The height models of vertical system \"" + vertical.name +
                         "\" cannot be written without a geographic system.";
            return false;
        }
    }
    for (const vertical_datum& vertical : setup.vertical_datums()) {
        wkt_object vert_cs;
        (void)write_vert_cs(vertical, vert_cs, true);
        append(node, std::move(vert_cs));
    }
    append_metadata(setup, node);
    return true;
}

// Runs after the CRSs are written, and that order matters for the name: writing a compound system
// may have just given an unnamed set-up its name, which METADATA then repeats.
void wkt_writer::append_metadata(const coordinate_manager& setup, wkt_object& node)
{
    // An empty name means that no METADATA is wanted. The test comes before the project name is
    // worked out, so a project entry also needs some name to be written.
    if (metadata.name.empty()) {
        return;
    }
    // For a project the name is replaced by the first one found: the set-up's, the current
    // datum's, then the first vertical datum's. An unnamed set-up with datum "A" and height system
    // "B" compounded to "A + B" gets "A + B" here. The result is stored in the writer's own
    // metadata member.
    if (metadata.type == metadata_project) {
        const geodetic_datum* named = setup.current_datum();
        const vertical_datum* vertical = setup.vertical_datums().empty() ? nullptr : &setup.vertical_datums().front();
        metadata.name = !setup.name.empty() ? setup.name
                        : named != nullptr  ? named->name
                        : vertical != nullptr ? vertical->name
                                              : std::string();
    }
    wkt_object closing;
    if (write_metadata(metadata, closing)) {
        append(node, std::move(closing));
    }
}

// Writes the first set-up of the list and no other, without a Helmert step, so the text has the
// full form with its TRANSFORM nodes.
bool wkt_writer::write_object(transform_manager& managers, wkt_object& node)
{
    coordinate_manager* setup = managers.get(0);
    if (setup == nullptr) {
        error_text = "The set-up list is empty.";
        return false;
    }
    return write_object(*setup, node, false);
}

// --- One CRS -------------------------------------------------------------------------------------

bool wkt_writer::write_crs(coordinate_manager& setup, const geodetic_datum& datum,
                           const transformation* datum_transformation, wkt_object& node, bool not_current)
{
    const geodetic_datum copy = with_setup_unit(setup, datum);
    // Projection and vertical datum are tied to a geographic system by its name, so the lookups
    // use datum.name; renaming a datum without them would change which form is chosen here.
    const geo2::projection* projection = setup.projection(datum.name);
    // A projection entry that holds no map projection counts as geographic; write_projcs would
    // refuse it.
    const bool projected = projection != nullptr && projection->get_map_projection() != nullptr;
    const vertical_datum* vertical = setup.find_vertical_datum(datum.name);

    wkt_object crs;
    bool written = false;
    if (projected && vertical != nullptr) {
        written = write_compd_cs_projected(setup, *vertical, *projection, copy, datum_transformation, crs);
    } else if (projected) {
        written = write_projcs(setup, *projection, copy, datum_transformation, crs, true);
    } else if (vertical != nullptr) {
        written = write_compd_cs_geographic(setup, *vertical, copy, datum_transformation, crs);
    } else {
        written = write_geogcs(copy, datum_transformation, crs, true);
    }
    if (!written) {
        return false;
    }
    // A local grid that cannot be written leaves the CRS unwrapped rather than losing it.
    if (!not_current && local_grid_of(setup.engineering_datum()) != nullptr) {
        wkt_object fitted;
        // The finished CRS is passed by const reference and not moved, because it is still needed
        // whole below if the wrapping fails.
        if (write_fitted_cs(setup, setup.engineering_datum(), crs, fitted)) {
            node = std::move(fitted);
            return true;
        }
    }
    node = std::move(crs);
    return true;
}

// Writes the system with the given name in the form the flags ask for, where the code takes bit 4
// as projected and bit 2 as geographic. False means that the name is unknown or the set-up has no
// such form.
bool wkt_writer::write_crs_by_name(coordinate_manager& setup, const std::string& datum_name, int16_t kind_flags,
                                   wkt_object& node)
{
    const geodetic_datum* current = setup.current_datum();
    if (current != nullptr && current->name == datum_name) {
        const uint16_t flags = static_cast<uint16_t>(kind_flags);
        // Flags equal to the set-up's own kind ask for the whole current system, so write_crs may
        // answer with a compound or fitted one. Other flags pick out a single part of it.
        if (flags == setup.coordinate_kind(false)) {
            return write_crs(setup, *current, nullptr, node, false);
        }
        const geodetic_datum copy = with_setup_unit(setup, *current);
        // The projected bit is tested first: flags of 6 have both bits, 6 & 4 is not zero, and a
        // PROJCS is written. If there is no map projection the answer is false, with no fall back
        // to the geographic part.
        if ((flags & 4) != 0) {
            const geo2::projection& projection = setup.projection();
            return projection.get_map_projection() != nullptr &&
                   write_projcs(setup, projection, copy, nullptr, node, true);
        }
        if ((flags & 2) != 0) {
            return write_geogcs(copy, nullptr, node, true);
        }
        return false;
    }
    const geodetic_datum* other = setup.find_datum(datum_name);
    // A system other than the current one has to be asked for with the geographic bit. Its form is
    // then chosen by write_crs from what is tied to the datum's name, not from the flags.
    if (other == nullptr || (kind_flags & 2) == 0) {
        return false;
    }
    return write_crs(setup, *other, nullptr, node, true);
}

// --- GEOGCS and DATUM ----------------------------------------------------------------------------

bool wkt_writer::write_geogcs(const geodetic_datum& datum, const transformation* datum_transformation,
                              wkt_object& node, bool full)
{
    // Callers build on this refusal: write_object turns it into its error text, write_projcs
    // leaves the GEOGCS out, and write_transform reports the TRANSFORM as incomplete.
    if (datum.name.empty()) {
        return false;
    }
    reset_node(node, kw::GEOGCS);
    node.add_value(datum.name);
    // The short form holds just the name and the authority. In the full form UNIT comes after
    // DATUM and PRIMEM, and AUTHORITY closes the node.
    if (full) {
        wkt_object child;
        (void)write_datum(datum, datum_transformation, child);
        append(node, std::move(child));
        wkt_object meridian;
        (void)write_primem(datum.meridian, meridian);
        append(node, std::move(meridian));
        add_unit(datum.unit, node);
    }
    add_authority(datum.authority, node);
    return true;
}

// Takes its name and authority from datum.identity, since datum.name and datum.authority belong to
// the surrounding GEOGCS. The shift, if there is one, goes inside the DATUM after the spheroid;
// one that cannot be written is left out and the DATUM still counts as written.
bool wkt_writer::write_datum(const geodetic_datum& datum, const transformation* datum_transformation,
                             wkt_object& node)
{
    reset_node(node, kw::DATUM);
    node.add_value(datum.identity.name);
    wkt_object spheroid;
    (void)write_spheroid(datum.ellipsoid, spheroid);
    append(node, std::move(spheroid));
    if (datum_transformation != nullptr) {
        wkt_object shift;
        if (write_param_mt(datum_transformation, true, shift)) {
            append(node, std::move(shift));
        }
    }
    add_authority(datum.identity.authority, node);
    return true;
}

// --- PROJCS and COMPD_CS -------------------------------------------------------------------------

bool wkt_writer::write_projcs(coordinate_manager& setup, const geo2::projection& projection,
                              const geodetic_datum& datum, const transformation* datum_transformation,
                              wkt_object& node, bool full)
{
    const map_projection* mp = projection.get_map_projection();
    if (mp == nullptr) {
        return false;
    }
    std::string name = projection.name;
    if (name.empty()) {
        // An unnamed projection is called after its datum and method, for example "A / B" for
        // datum "A" and method "B". The name is also handed to the set-up, so writing can change
        // the set-up, which is why it is not const here.
        name = datum.name + " / " + mp->item_name();
        setup.set_name(component_projection, name);
    }
    reset_node(node, kw::PROJCS);
    node.add_value(name);
    if (full) {
        // An unnamed geographic CRS is left out rather than written as an empty node.
        wkt_object geogcs;
        if (write_geogcs(datum, datum_transformation, geogcs, true)) {
            append(node, std::move(geogcs));
        }
        // The lengths in the system's unit: readers take a PROJCS's parameters in its UNIT (the
        // projection's own unit may be another, as a set-up's records allow).
        const unit_of_measure unit = resolve_unit(setup.linear_unit(), unit_kind_linear);
        wkt_object method;
        (void)write_projection(*mp, method, true, &unit);
        append(node, std::move(method));
        if (const shift_grid* grid = projection.grid_correction()) {
            wkt_object correction;
            (void)write_grid_shift(*grid, correction);
            append(node, std::move(correction));
        }
        // This must be the same unit that was given to write_projection above, or the parameters
        // would be read in the wrong length.
        add_unit(unit, node);
        if (writes_oriented_axes(*mp)) {
            add_axis("Westing", "WEST", node);
            add_axis("Southing", "SOUTH", node);
        }
    }
    add_authority(projection.authority, node);
    return true;
}

// Joins a PROJCS and a VERT_CS. It returns true in every case and leaves out a part that cannot be
// written, while the geographic variant fails as a whole.
bool wkt_writer::write_compd_cs_projected(coordinate_manager& setup, const vertical_datum& vertical,
                                          const geo2::projection& projection, const geodetic_datum& datum,
                                          const transformation* datum_transformation, wkt_object& node)
{
    std::string name = setup.name;
    if (name.empty()) {
        name = datum.name;
        if (const map_projection* mp = projection.get_map_projection()) {
            // Follows the naming rule of write_projcs, so the compound name fits the PROJCS inside
            // it: datum "A", projection "B" and heights "C" give "A / B + C".
            name += " / " + (projection.name.empty() ? mp->item_name() : projection.name);
        }
        if (!vertical.name.empty()) {
            name += " + " + vertical.name;
        }
        // The made-up name is kept in the set-up, so a later write uses it unchanged and
        // append_metadata can pick it up.
        setup.name = name;
    }
    reset_node(node, kw::COMPD_CS);
    node.add_value(name);
    wkt_object projcs;
    if (write_projcs(setup, projection, datum, datum_transformation, projcs, true)) {
        append(node, std::move(projcs));
    }
    wkt_object vert_cs;
    if (write_vert_cs(vertical, vert_cs, true)) {
        append(node, std::move(vert_cs));
    }
    add_authority(setup.authority, node);
    return true;
}

bool wkt_writer::write_compd_cs_geographic(coordinate_manager& setup, const vertical_datum& vertical,
                                           const geodetic_datum& datum, const transformation* datum_transformation,
                                           wkt_object& node)
{
    std::string name = setup.name;
    if (name.empty()) {
        name = datum.name + " + " + vertical.name;
        setup.name = name;
    }
    // Built aside and moved to the caller's node at the end, so that a GEOGCS that cannot be
    // written leaves no half-filled COMPD_CS behind.
    wkt_object out;
    reset_node(out, kw::COMPD_CS);
    out.add_value(name);
    wkt_object geogcs;
    if (!write_geogcs(datum, datum_transformation, geogcs, true)) {
        return false;
    }
    append(out, std::move(geogcs));
    wkt_object vert_cs;
    if (!write_vert_cs(vertical, vert_cs, true)) {
        return false;
    }
    append(out, std::move(vert_cs));
    add_authority(setup.authority, out);
    node = std::move(out);
    return true;
}

// --- VERT_CS -------------------------------------------------------------------------------------

bool wkt_writer::write_vert_cs(const vertical_datum& vertical, wkt_object& node, bool full) const
{
    reset_node(node, kw::VERT_CS);
    node.add_value(vertical.name);
    if (full) {
        const vertical_axis axis = axis_of(vertical);
        wkt_object datum;
        datum.keyword = kw::VERT_DATUM;
        datum.add_value(vertical.identity.name);
        // The type is a number in the text and so goes in without quotes, unlike the name before
        // it.
        datum.add_unquoted_value(axis.type);
        add_authority(vertical.identity.authority, datum);
        append(node, std::move(datum));
        add_axis(axis.axis, axis.direction, node);
        add_unit(vertical.unit, node);
    }
    // Two authorities are written: that of vertical.identity inside VERT_DATUM, and the system's
    // own here at the end. The method has no failing path, which is why some callers drop its
    // result.
    add_authority(vertical.authority, node);
    return true;
}

// --- FITTED_CS -----------------------------------------------------------------------------------

bool wkt_writer::write_fitted_cs(coordinate_manager& setup, const geo2::engineering_datum& engineering,
                                 const wkt_object& base, wkt_object& node)
{
    const local_grid_item* grid = local_grid_of(engineering);
    if (grid == nullptr) {
        return false;
    }
    wkt_object grid_node;
    // The grid is written before the caller's node is reset; if it fails, the node is untouched
    // and write_crs goes on with the unwrapped CRS.
    if (!write_local_grid(*grid, grid_node)) {
        return false;
    }
    // The name is looked for in the set-up, then in the engineering datum, and is made up last. A
    // made-up name is stored in the set-up, so later writes find it there.
    std::string name = setup.name_of(component_engineering, false);
    if (name.empty()) {
        name = engineering.identity.name;
    }
    if (name.empty()) {
        name = "Local Grid " + local_grid_name(engineering);
        setup.set_name(component_engineering, name);
    }
    reset_node(node, kw::FITTED_CS);
    node.add_value(name);
    // In mode 1 the engineering datum gets its own DATUM node with name and authority, placed
    // ahead of the grid; in other modes its identity is not written as a node.
    if (mode == 1) {
        wkt_object datum;
        datum.keyword = kw::DATUM;
        datum.add_value(engineering.identity.name);
        add_authority(engineering.identity.authority, datum);
        append(node, std::move(datum));
    }
    // The grid's transform comes before the base CRS, as FITTED_CS defines it.
    append(node, std::move(grid_node));
    (void)node.add_child(base);
    return true;
}

// Makes a name from the grid's content: its text, stripped of syntax and common words, is hashed
// to eight hex digits. Equal grids therefore get equal names, and a change to print() or to the
// word list would change the names made from then on.
std::string wkt_writer::local_grid_name(const geo2::engineering_datum& engineering) const
{
    const local_grid_item* grid = local_grid_of(engineering);
    if (grid == nullptr) {
        return {};
    }
    wkt_object node;
    (void)write_local_grid(*grid, node);
    std::string text = print(node);
    // The order matters: PARAM_MT has to go before "_", or it would become PARAMMT and no longer
    // match. For example PARAMETER["scale",1] is reduced to 1, so mainly the values decide the
    // hash.
    for (const char* word : {"PARAMETER", "PARAM_MT", "[", "]", "local", "global", "scale", "rotation", "_",
                             "engineering", "\"", ","}) {
        replace_all(text, word, "");
    }
    // Eight digits and the terminator: a 32-bit value never needs more than eight, and %08x pads a
    // shorter one, so 0x1a2b becomes 00001a2b.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(fnv1a_32(text)));
    return hex;
}

// --- TRANSFORM nodes -----------------------------------------------------------------------------

bool wkt_writer::write_transform(coordinate_manager& setup, const geo2::transformation_definition& definition,
                                 wkt_object& node)
{
    wkt_object method;
    // Tried first, since a TRANSFORM without its method is of no use; at this point the caller's
    // node has not been touched.
    if (!write_param_mt(definition.transformation(), false, method)) {
        return false;
    }
    reset_node(node, kw::TRANSFORM);
    node.add_value(definition.name);
    bool complete = true;
    // Source comes before target, and this order tells the direction of the TRANSFORM. The datums
    // are written with their own angular units, not the set-up's as in write_crs.
    for (const std::string& end : {definition.source.name, definition.target.name}) {
        const geodetic_datum* datum = setup.find_datum(end);
        wkt_object geogcs;
        if (datum != nullptr && write_geogcs(*datum, nullptr, geogcs, true)) {
            append(node, std::move(geogcs));
        } else {
            // The rest is still written, but the false result tells the caller to drop the node.
            complete = false;
        }
    }
    append(node, std::move(method));
    add_authority(definition.authority, node);
    return complete;
}

// Describes the step from the models' geographic or projected system to the heights of the
// vertical datum: the models first, then the source system, then the VERT_CS as target. False
// means no models or a model of a kind that has no text form; the node may then be partly filled
// and should be dropped.
bool wkt_writer::write_vertical_transform(const vertical_datum& vertical, coordinate_manager& setup,
                                          wkt_object& node)
{
    const auto& models = vertical.models();
    if (models.empty()) {
        return false;
    }
    reset_node(node, kw::TRANSFORM);
    // The third identity names the TRANSFORM and gives its authority at the end; the datum's own
    // identity is used inside the VERT_CS.
    node.add_value(vertical.identities[2].name);

    wkt_object concat;
    concat.keyword = kw::CONCAT_MT;
    // A single model goes straight into the TRANSFORM, while two or more are collected in a
    // CONCAT_MT in their stored order, which is appended once the loop is done.
    wkt_object& target = models.size() >= 2 ? concat : node;
    std::string model_datum;
    const vertical_model* last_grid_model = nullptr;
    for (const auto& model : models) {
        wkt_object written;
        bool ok = false;
        if (is_grid_model_kind(model->model_kind())) {
            const auto* geoid = dynamic_cast<const geoid_model*>(model.get());
            ok = geoid != nullptr && write_geoid_model(*geoid, written);
            last_grid_model = model.get();
        } else if (model->model_kind() == vertical_model_fixed_offset) {
            const auto* offset = dynamic_cast<const fixed_vertical_offset*>(model.get());
            ok = offset != nullptr && write_vertical_offset(*offset, written);
        } else {
            return false;
        }
        if (ok) {
            append(target, std::move(written));
        }
        // The first model that names a system decides the source for the whole chain; names on
        // later models are not looked at.
        if (model_datum.empty()) {
            model_datum = model->position.name;
        }
    }
    if (models.size() >= 2) {
        append(node, std::move(concat));
    }

    if (!model_datum.empty()) {
        wkt_object source;
        bool written = false;
        if (const geodetic_datum* datum = setup.find_datum(model_datum)) {
            const geo2::projection* projection = setup.projection(datum->name);
            // A PROJCS is the source only when the last grid model has projected nodes and the
            // datum has a map projection to describe them; otherwise the GEOGCS is used.
            if (last_grid_model != nullptr && on_projected_grid(*last_grid_model) && projection != nullptr &&
                projection->get_map_projection() != nullptr) {
                written = write_projcs(setup, *projection, *datum, nullptr, source, true);
            } else {
                written = write_geogcs(*datum, nullptr, source, true);
            }
        } else if (const geodetic_datum* first = setup.datum(0)) {
            // The models name a system that the set-up does not know, so its first geographic
            // system stands in as the source.
            written = write_geogcs(*first, nullptr, source, true);
        }
        if (written) {
            append(node, std::move(source));
        }
    }
    wkt_object vert_cs;
    (void)write_vert_cs(vertical, vert_cs, true);
    append(node, std::move(vert_cs));
    add_authority(vertical.identities[2].authority, node);
    return true;
}

// --- Text forms ----------------------------------------------------------------------------------

std::string wkt_writer::write_string(coordinate_manager& setup, bool with_helmert)
{
    wkt_object node;
    // An empty string means failure in all the text forms below; for the two write_object forms
    // error_text holds the reason.
    return write_object(setup, node, with_helmert) ? print(node) : std::string();
}

std::string wkt_writer::write_string(transform_manager& managers)
{
    wkt_object node;
    return write_object(managers, node) ? print(node) : std::string();
}

std::string wkt_writer::write_crs(coordinate_manager& setup, const geodetic_datum& datum,
                                  const transformation* datum_transformation)
{
    wkt_object node;
    // Passing false for not_current treats the datum as the current one, so the text is wrapped in
    // a FITTED_CS if the set-up has a local grid.
    return write_crs(setup, datum, datum_transformation, node, false) ? print(node) : std::string();
}

std::string wkt_writer::write_geogcs(const geodetic_datum& datum, const transformation* datum_transformation)
{
    wkt_object node;
    return write_geogcs(datum, datum_transformation, node, true) ? print(node) : std::string();
}

std::string wkt_writer::write_datum(const geodetic_datum& datum, const transformation* datum_transformation)
{
    wkt_object node;
    return write_datum(datum, datum_transformation, node) ? print(node) : std::string();
}

std::string wkt_writer::write_projcs(coordinate_manager& setup, const geo2::projection& projection,
                                     const geodetic_datum& datum, const transformation* datum_transformation,
                                     bool full)
{
    wkt_object node;
    // As with the node form, an unnamed projection has its made-up name stored in the set-up, even
    // when just the text is wanted.
    return write_projcs(setup, projection, datum, datum_transformation, node, full) ? print(node) : std::string();
}

std::string wkt_writer::write_compd_cs_projected(coordinate_manager& setup, const vertical_datum& vertical,
                                                 const geo2::projection& projection, const geodetic_datum& datum,
                                                 const transformation* datum_transformation)
{
    wkt_object node;
    return write_compd_cs_projected(setup, vertical, projection, datum, datum_transformation, node) ? print(node)
                                                                                                  : std::string();
}

std::string wkt_writer::write_compd_cs_geographic(coordinate_manager& setup, const vertical_datum& vertical,
                                                  const geodetic_datum& datum,
                                                  const transformation* datum_transformation)
{
    wkt_object node;
    return write_compd_cs_geographic(setup, vertical, datum, datum_transformation, node) ? print(node)
                                                                                        : std::string();
}

std::string wkt_writer::write_vert_cs(const vertical_datum& vertical, bool full) const
{
    wkt_object node;
    return write_vert_cs(vertical, node, full) ? print(node) : std::string();
}

std::string wkt_writer::write_transform(coordinate_manager& setup, const geo2::transformation_definition& definition)
{
    wkt_object node;
    // A TRANSFORM with a missing end gives an empty string here, not the partial text.
    return write_transform(setup, definition, node) ? print(node) : std::string();
}

std::string wkt_writer::write_vertical_transform(const vertical_datum& vertical, coordinate_manager& setup)
{
    wkt_object node;
    return write_vertical_transform(vertical, setup, node) ? print(node) : std::string();
}

} // namespace Vexlo::geo2

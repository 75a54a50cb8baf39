/*
 * Fills a TIN model and its areas from CAD drawings, either read directly or converted from a
 * project. Both loaders obtain a tree of groups, pick the group that holds the geoid points and
 * the one that holds the areas, and send small visitors through them to collect meshes and areas.
 * The visitors for meshes, groups and single areas keep pointers into the tree, so the tree must
 * live until the data has been copied out. The mesh is taken before the areas, so trouble with the
 * areas does not undo a model already loaded.
 */
#include "cad/geodesy_adapters/cad_tin_loaders.h"

#include "cad/model/visitors.h"
#include "cad/readers/sgf_reader.h"
#include "geo2/grids/model_settings.h"
#include "geo2/grids/settings.h"

#include <exception>
#include <stdexcept>

namespace Vexlo::geo2 {
namespace {

// Builds the copy in a local and moves it in at the end, so an exception while copying leaves the
// caller's model untouched. The model is replaced as a whole, not added to.
void copy_mesh(const cad::triangle_mesh& m, tin_model& model)
{
    tin_model out;
    out.vertices.reserve(m.vertices.size());
    for (const cad::vertex3d& v : m.vertices) {
        out.vertices.push_back({v.x, v.y, v.z});
    }
    out.triangles.assign(m.triangles.begin(), m.triangles.end());
    model = std::move(out);
}

// The first mesh met in traversal order.
struct first_mesh_visitor : cad::visitor {
    const cad::triangle_mesh* mesh = nullptr;
    void visit(const cad::triangle_mesh& m) override
    {
        // Without this test each later mesh would replace the first, which is what
        // last_mesh_visitor does on purpose.
        if (!mesh) {
            mesh = &m;
        }
    }
};

struct all_areas_visitor : cad::visitor {
    std::vector<tin_area> areas;
    void visit(const cad::area& a) override { areas.push_back(area_to_rings(a)); }
};

// The last group of the name anywhere in the tree, the root included.
struct named_group_visitor : cad::visitor {
    explicit named_group_visitor(std::string n) : name(std::move(n)) {}
    std::string name;
    const cad::group* found = nullptr;
    bool visit(const cad::group& g) override
    {
        // A match does not end the search: with two groups of the same name, the one visited later
        // wins.
        if (g.name() == name) {
            found = &g;
        }
        return true;
    }
};

struct last_mesh_visitor : cad::visitor {
    const cad::triangle_mesh* mesh = nullptr;
    void visit(const cad::triangle_mesh& m) override { mesh = &m; }
};

struct last_area_visitor : cad::visitor {
    const cad::area* area = nullptr;
    void visit(const cad::area& a) override { area = &a; }
};

} // namespace

const cad::group& find_child_group(const cad::group& g, const std::string& name)
{
    // Only direct children are looked at, so a group of that name nested deeper is not found. The
    // result refers into g and is valid only as long as g is.
    for (const cad::primitive& child : g.children) {
        const auto* sub = dynamic_cast<const cad::group*>(&child);
        // Children that are not groups, and groups without a name string, are passed over before
        // the names are compared.
        if (sub && sub->has_string(cad::keys::name) && sub->name() == name) {
            return *sub;
        }
    }
    throw std::runtime_error("no group element named '" + name + "' found");
}

cg::area_rings area_to_rings(const cad::area& a)
{
    cg::area_rings rings;
    for (const cad::area_edge& edge : a.edges) {
        cg::area_ring ring;
        ring.is_hole = edge.is_inner;
        // All curves of one edge run into a single ring in their stored order. Polylines of 3 and
        // 2 vertices give a ring of 5 points, with a vertex shared at the joint appearing twice.
        for (const cad::geom::primitive& curve : edge.curves) {
            const auto* polyline = dynamic_cast<const cad::geom::line*>(&curve);
            if (!polyline) {
                // One curve of another kind discards the whole area, including rings already
                // finished, so no partial outline is returned.
                return {};
            }
            for (const cad::vertex2d& v : polyline->vertices) {
                ring.points.push_back({v.x, v.y});
            }
        }
        rings.push_back(std::move(ring));
    }
    return rings;
}

namespace sgf {

void sgf_loader::register_format() { register_prototype("sgf", sgf_loader()); }

bool sgf_loader::load(tin_model& model, std::vector<tin_area>& areas)
{
    // Reset first, so that a loader used again does not report the success of an earlier load.
    loaded_ = false;
    try {
        const std::string geoid_layer = settings::text("geoid_layer_name", geoid_layer_name());
        const std::string area_layer = settings::text("area_layer_name", area_layer_name());
        const cad::group root = cad::read_sgf_group_file(file_name_);
        first_mesh_visitor meshes;
        // Throws when the layer is missing, which ends the load through the handler below with
        // loaded_ still false.
        find_child_group(root, geoid_layer).accept(meshes);
        if (meshes.mesh) {
            copy_mesh(*meshes.mesh, model);
            loaded_ = true;
        }
        all_areas_visitor found;
        // A missing area layer throws as well, but by now the mesh has been copied and loaded_
        // set, so the load still answers true.
        find_child_group(root, area_layer).accept(found);
        // The caller's list is replaced only when at least one area was found; otherwise it keeps
        // its content.
        if (!found.areas.empty()) {
            areas = std::move(found.areas);
        }
    } catch (const std::exception&) {
        // A missing file, layer or malformed drawing: what was taken so far stands.
    }
    return loaded_;
}

} // namespace sgf

namespace pro {

// The prototype shares the converter, and so does each loader made from it by create, so the
// converter lives as long as any of them.
void pro_loader::register_format() { register_prototype("pro", pro_loader(converter_)); }

bool pro_loader::load(tin_model& model, std::vector<tin_area>& areas)
{
    loaded_ = false;
    if (!converter_) {
        return false;
    }
    try {
        const double distance = settings::number("tin_link_distance_m", tin_link_distance_m());
        const double angle = settings::number("tin_link_angle_deg", tin_link_angle_deg());
        const std::string geoid_layer = settings::text("geoid_layer_name", geoid_layer_name());
        const std::string area_layer = settings::text("area_layer_name", area_layer_name());
        cad::group root;
        // A project that cannot be read, or without a geoid layer, loads nothing: an empty
        // mesh would pass for a model without points.
        if (!converter_->convert(file_name_, root, distance, angle)) {
            return false;
        }
        // Searches the whole tree, unlike find_child_group, and reports a missing group by a null
        // pointer instead of an exception.
        named_group_visitor geoid(geoid_layer);
        root.accept(geoid);
        if (!geoid.found) {
            return false;
        }
        last_mesh_visitor meshes;
        geoid.found->accept(meshes);
        copy_mesh(meshes.mesh ? *meshes.mesh : cad::triangle_mesh(), model);
        // Set before the areas are looked for, so a missing area group or an exception there does
        // not turn the result into a failure.
        loaded_ = true;
        named_group_visitor area_group(area_layer);
        root.accept(area_group);
        if (area_group.found) {
            last_area_visitor last;
            area_group.found->accept(last);
            if (last.area) {
                // Adds at most one area to the caller's list and keeps what was in it, whereas the
                // sgf loader replaces the list.
                areas.push_back(area_to_rings(*last.area));
            }
        }
    } catch (const std::exception&) {
        // The converter's own failures are reported by it; what was taken so far stands.
    }
    return loaded_;
}

} // namespace pro

void register_cad_tin_loaders(std::shared_ptr<cad::pro::project_converter> converter)
{
    sgf::sgf_loader().register_format();
    // Without a converter the format is left unregistered, rather than registered with a loader
    // that could only fail.
    if (converter) {
        pro::pro_loader(std::move(converter)).register_format();
    }
}

} // namespace Vexlo::geo2

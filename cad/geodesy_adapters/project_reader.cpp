/*
 * Turns a CAD project into a tree of groups, meshes, points and lines. A conversion first makes
 * one group per layer and builds the terrain meshes, then walks the records and adds points and
 * lines to the group of their layer. The mesh step collects the unnamed points it has used, so
 * that the record step does not add them again. Group positions must equal layer numbers until
 * both steps are done, and layers are therefore filtered by name last. Failures inside the
 * conversion surface as exceptions, which the public entry point logs and turns into false.
 */
#include "cad/geodesy_adapters/project_reader.h"

#include "numerics/geometry/area_measures.h"
#include "cad/model/visitors.h"
#include "numerics/geometry/robust_predicates.h"
#include "foundation/base/unicode.h"
#include "foundation/data/palette.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <stdexcept>

namespace Vexlo::cad::pro {
namespace {

constexpr uint32_t key_idnr = 0x69646E72;
constexpr uint32_t key_info = 0x696E666F;
constexpr uint32_t key_hlnk = 0x686C6E6B;
// Per-vertex columns of the curves: KP (metres) and the two attribute values.
constexpr uint32_t kp_column = 0x76786D70;     // 'vxmp'
constexpr uint32_t offset1_column = 0x73676131; // 'sga1'
constexpr uint32_t offset2_column = 0x73676132; // 'sga2'

std::string fixed(double v)
{
    // The size limit cuts off an extremely long number instead of letting it overrun the buffer;
    // 0.5 gives "0.500000".
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

// The palette index of a layer colour: the remainder modulo 16 taken non-negative, so that a
// negative colour number gives a palette colour instead of ending the conversion.
uint32_t layer_palette_index(int32_t color) { return static_cast<uint32_t>(((color % 16) + 16) % 16); }

vertex3d apply(const geo2::transform& t, double x, double y, double z)
{
    const geo2::point3 p = t.apply({x, y, z});
    return {p.x, p.y, p.z};
}

} // namespace

void apply_record_attributes(int32_t record_number, const record_info& info, primitive& p)
{
    p.int_attributes[key_idnr] = record_number;
    // Empty texts leave their keys absent, so a reader of the attributes can tell "not given" from
    // a value. The project's strings are ISO-8859-1 and are converted before they are stored.
    if (!info.name.empty()) {
        p.string_attributes[keys::name] = latin1_to_utf8(info.name);
        p.string_attributes[keys::text] = latin1_to_utf8(info.name);
    }
    if (!info.comment.empty()) {
        p.string_attributes[key_info] = latin1_to_utf8(info.comment);
    }
    if (!info.hyperlink.empty()) {
        p.string_attributes[key_hlnk] = latin1_to_utf8(info.hyperlink);
    }
    // Record colours are not wrapped as layer colours are: 0, negative numbers and numbers above
    // 15 set no colour at all.
    if (info.color >= 1 && info.color <= 15) {
        const Vexlo::color c = ega_color(static_cast<uint32_t>(info.color));
        p.color_attributes[keys::lcol] = c;
        p.color_attributes[keys::fncl] = c;
    }
}

void reader::log(const std::string& line)
{
    std::cout << line << std::endl;
    log_buffer << line << '\n';
    if (!write_log_file) {
        return;
    }
    try {
        // The file is opened with the first line that needs it, and its name comes from path, so
        // path must be set before logging starts; convert does that first.
        if (!log_file.is_open()) {
            std::filesystem::path log_path(path);
            log_path.replace_extension(".log");
            log_file.clear();
            // Appended: a file of that name beside the project may hold something else.
            log_file.open(log_path, std::ios::app);
        }
        log_file << line << '\n';
        // A failed write closes the file, so that the next line tries to open it again after
        // clearing the error state. Logging trouble never ends a conversion.
        if (!log_file) {
            log_file.close();
        }
    } catch (...) {
        // An exception, for example from building the path, switches file logging off for the rest
        // of this reader's use.
        write_log_file = false;
    }
}

// Rebuilds triangles from point links, as the project interface offers no triangles. A walk from
// the seed gathers the neighbours of each reachable point, sorted by direction. Two neighbours
// that follow one another in that order and are linked to each other then close a triangle with
// the point.
void reader::read_terrain_model(project& p, int32_t seed, group& layer_group, const geo2::transform& transform,
                                std::vector<int32_t>& used_records)
{
    std::map<int32_t, std::vector<std::pair<int32_t, double>>> links;
    std::deque<int32_t> queue{seed};
    auto position = [&](int32_t point_number) {
        const std::optional<point_info> info = p.point(p.record_of_point(point_number));
        return info ? cg::point_2d{info->x, info->y} : cg::point_2d{0.0, 0.0};
    };
    while (!queue.empty()) {
        const int32_t at = queue.front();
        queue.pop_front();
        // A point can be queued by several neighbours before its turn comes; the later entries are
        // dropped here, which also makes the walk end.
        if (links.contains(at)) {
            continue;
        }
        const std::optional<int32_t> count = p.link_count(at);
        // A point without links, or one for which the engine fails, gets no entry. Neighbours may
        // still name it, so the triangle search must test for it.
        if (!count || *count <= 0) {
            continue;
        }
        const cg::point_2d from = position(at);
        std::vector<std::pair<int32_t, double>> list;
        for (int32_t k = 1; k <= *count; ++k) {
            const int32_t q = p.linked_point(at, k);
            // A neighbour listed twice would sit next to itself in the sorted order and hide the
            // pairing with the real next neighbour.
            if (std::any_of(list.begin(), list.end(), [q](const auto& e) { return e.first == q; })) {
                continue;
            }
            const cg::point_2d to = position(q);
            list.push_back({q, cg::vector_angle({to.x - from.x, to.y - from.y})});
            if (!links.contains(q)) {
                queue.push_back(q);
            }
        }
        // Sorting by angle puts neighbours that bound the same sector side by side; the stable
        // sort keeps the engine's order for equal angles.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        links[at] = std::move(list);
    }
    if (links.empty()) {
        return;
    }
    auto mesh = std::make_unique<triangle_mesh>();
    mesh->color_attributes[keys::lcol] = layer_group.color_attributes[keys::lcol];
    mesh->string_attributes[keys::name] = layer_group.name();
    mesh->string_attributes[keys::text] = layer_group.name();
    std::map<int32_t, uint32_t> index;
    std::vector<cg::point_2d> plane;
    for (const auto& [number, list] : links) {
        // Vertex numbers follow the map's ascending point numbers: points 4, 9 and 12 become
        // vertices 0, 1 and 2. Triangles refer to these, not to point numbers.
        index[number] = static_cast<uint32_t>(mesh->vertices.size());
        const int32_t record_number = p.record_of_point(number);
        const std::optional<record_info> info = p.record(record_number);
        // An unnamed point is represented by its mesh vertex alone. A named one is not marked as
        // used, so the record step can also add it as a point with its attributes.
        if (!info || info->name.empty()) {
            used_records.push_back(record_number);
        }
        const std::optional<point_info> point = p.point(record_number);
        const point_info pt = point.value_or(point_info{});
        mesh->vertices.push_back(apply(transform, pt.x, pt.y, pt.z));
        // The orientation test works on the project's own plan coordinates, so the choice of
        // triangles does not depend on the transform. Entry i here belongs to mesh vertex i.
        plane.push_back({pt.x, pt.y});
    }
    for (auto it = links.begin(); it != links.end();) {
        const int32_t at = it->first;
        const auto& list = it->second;
        const size_t n = list.size();
        for (size_t i = 0; i < n && n >= 2; ++i) {
            const int32_t a = list[i].first;
            // The remainder closes the circle: with 4 neighbours the pairs are 0-1, 1-2, 2-3 and
            // 3-0. With 2 neighbours both orders come up, and the orientation test keeps at most
            // one.
            const int32_t b = list[(i + 1) % n].first;
            const auto found_a = links.find(a);
            // Points already finished are no longer in the map. Triangle 4, 9, 12 is found at
            // point 4; at points 9 and 12 a pair containing 4 is skipped, so it is not added
            // again.
            if (found_a == links.end() || !links.contains(b)) {
                continue;
            }
            const auto& a_list = found_a->second;
            // Without a link between the two neighbours the sector is open, as along the outer
            // edge of the model, and there is no triangle to add.
            if (std::none_of(a_list.begin(), a_list.end(), [b](const auto& e) { return e.first == b; })) {
                continue;
            }
            const uint32_t ia = index.at(a);
            const uint32_t ib = index.at(b);
            const uint32_t ip = index.at(at);
            // Only the counter-clockwise corner order makes a triangle: three mutually linked
            // points would otherwise give the same triangle twice, once each way round.
            if (cg::orientation_sign(plane[ip].x, plane[ip].y, plane[ia].x, plane[ia].y, plane[ib].x, plane[ib].y) <=
                0) {
                continue;
            }
            mesh->triangles.push_back({ip, ia, ib});
        }
        // The entry goes only after its pairs are done, because list refers into it; erase returns
        // the next point to visit.
        it = links.erase(it);
    }
    log("Read trianglemesh. Triangles: " + std::to_string(mesh->triangles.size()));
    layer_group.children.push_back(mesh.release());
}

// Builds one line object from the record's segments. Straight segments collect in a pending
// polyline, and an arc ends that polyline and becomes a curve of its own, so the curves keep the
// order of the segments.
void reader::read_line(project& p, int32_t r, const record_info& info, group& layer_group,
                       const geo2::transform& transform)
{
    auto l = std::make_unique<line>();
    std::vector<point_attributes> set_points;
    if (info.type == 5) {
        for (int32_t i = 1; i <= info.element_count; ++i) {
            const std::optional<point_attributes> a = p.set_point(r, i);
            // Pen-up points are left out, so that the remaining points can be matched with the
            // segments by count.
            if (a && !a->pen_up) {
                set_points.push_back(*a);
            }
        }
    }
    apply_record_attributes(r, info, *l);
    const std::vector<segment> segments = p.segments(r, info.type == 5);
    geom::line_3d acc;
    auto push = [&](const vertex3d& v, double kp, double a1, double a2) {
        // Vertices and columns grow together: entry i of every column describes vertex i, and code
        // that removes a vertex must shorten the columns too.
        acc.vertices.push_back(v);
        acc.double_columns[kp_column].push_back(kp);
        acc.double_columns[offset1_column].push_back(a1);
        acc.double_columns[offset2_column].push_back(a2);
    };
    for (size_t j = 0; j < segments.size(); ++j) {
        const segment& s = segments[j];
        // A segment with both ends at exactly 0, 0 in plan is skipped; the test runs before the
        // transform, which could move the origin.
        if (s.start_x == 0 && s.start_y == 0 && s.end_x == 0 && s.end_y == 0) {
            continue;
        }
        const vertex3d S = apply(transform, s.start_x, s.start_y, s.start_z);
        const vertex3d E = apply(transform, s.end_x, s.end_y, s.end_z);
        // Segments give KP in kilometres, while the column holds metres: 1.25 becomes 1250.
        const double k1 = s.start_kp * 1000.0;
        const double k2 = s.end_kp * 1000.0;
        double a1s = s.attr1, a2s = s.attr2, a1e = s.attr1, a2e = s.attr2;
        // A chain of 3 segments has 4 points, and segment j runs from point j to point j + 1. If
        // the counts do not fit, or for a polyline, both ends take the segment's own values.
        // Skipped segments still advance j, which keeps the pairing in step.
        if (set_points.size() == segments.size() + 1) {
            a1s = set_points[j].attr1;
            a2s = set_points[j].attr2;
            a1e = set_points[j + 1].attr1;
            a2e = set_points[j + 1].attr2;
        }
        if (s.radius != 0.0) {
            // Equal ends give no chord from which an arc could be constructed.
            if (S == E) {
                continue;
            }
            if (!acc.vertices.empty()) {
                // A joint with an arc is stored by the arc alone: for a straight A-B followed by
                // an arc B-C, the pending polyline keeps A. If the joint was its sole vertex,
                // nothing is left to add, hence the second emptiness test.
                if (acc.vertices.back() == S) {
                    acc.vertices.pop_back();
                    for (auto& [k, column] : acc.double_columns) {
                        column.pop_back();
                    }
                }
                if (!acc.vertices.empty()) {
                    l->curves.push_back(acc.clone());
                }
                acc = geom::line_3d();
            }
            auto a = std::make_unique<geom::arc_3d>(geom::arc_3d_from_chord(S, E, s.radius));
            // Arc columns hold two entries, for the start and the end.
            a->double_columns[kp_column] = {k1, k2};
            a->double_columns[offset1_column] = {a1s, a1e};
            a->double_columns[offset2_column] = {a2s, a2e};
            l->curves.push_back(a.release());
            continue;
        }
        bool repeat = !acc.vertices.empty() && acc.vertices.back() == S;
        // The same rule after an arc: if arc B-C is followed by straight C-D, the new polyline
        // starts with D. The cast gives null for a curve that is not an arc, and then the start
        // vertex is written.
        if (acc.vertices.empty() && !l->curves.empty()) {
            const auto* last_arc = dynamic_cast<const geom::arc_3d*>(&l->curves.back());
            repeat = last_arc && last_arc->end == S;
        }
        if (!repeat) {
            push(S, k1, a1s, a2s);
        }
        push(E, k2, a1e, a2e);
    }
    // If all segments were skipped, no empty line object reaches the group.
    if (acc.vertices.empty() && l->curves.empty()) {
        return;
    }
    if (!acc.vertices.empty()) {
        l->curves.push_back(acc.clone());
    }
    layer_group.children.push_back(l.release());
}

void reader::convert_project(group& target, const geo2::transform& transform)
{
    if (log_file.is_open()) {
        log_file << "CTMProjectFile ctor\n";
    }
    log("CTMProjectFile " + path);
    // A missing opener is treated like a project that cannot be read; the exception is caught in
    // convert.
    std::unique_ptr<project> p = opener_ ? opener_->open(path) : nullptr;
    if (!p) {
        log("CTMProjectFile " + path + " cannot be read");
        throw std::runtime_error(path + " cannot be read");
    }
    const int32_t n = p->layer_count();
    log("Number of layers " + std::to_string(n));
    std::vector<int32_t> used_records;
    for (int32_t i = 0; i < n; ++i) {
        const layer_info info = p->layer(i);
        log("Layer " + std::to_string(i) + " name " + info.name);
        auto g = std::make_unique<group>();
        g->int_attributes[key_idnr] = i;
        g->string_attributes[keys::name] = latin1_to_utf8(info.name);
        // Layer colours wrap around the palette: 17 gives 1 and -1 gives 15.
        g->color_attributes[keys::lcol] = ega_color(layer_palette_index(info.color));
        group& layer_group = *g;
        // Groups are added in layer order, even for layers without content, so that a record's
        // layer number can serve as the index below. This needs a target that is empty at the
        // start.
        target.children.push_back(g.release());
        int32_t seed = 0;
        bool linked = false;
        p->terrain_model(i, seed, linked);
        log("Reading layer (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")");
        log(" name: '" + info.name + "', color: " + std::to_string(info.color) + (linked ? " [linked]" : " [not linked]"));
        // Links already in the project are used as they are. An unlinked layer is linked only with
        // a positive distance, and the angle goes from degrees to radians, 180 becoming pi;
        // success also updates the seed.
        if (!linked && link_distance > 0.0) {
            log("Linking layer using distance " + fixed(link_distance) + " angle " + fixed(link_angle));
            linked = p->link_terrain_model(i, link_distance, link_angle * M_PI / 180.0, seed);
        }
        if (linked) {
            read_terrain_model(*p, seed, layer_group, transform, used_records);
        }
    }
    // The binary search below needs sorted numbers. All layers must have been read by then,
    // because any of them can contribute used records.
    std::sort(used_records.begin(), used_records.end());
    used_records.erase(std::unique(used_records.begin(), used_records.end()), used_records.end());
    for (int32_t r = 1; r <= p->object_count(); ++r) {
        if (std::binary_search(used_records.begin(), used_records.end(), r)) {
            continue;
        }
        const std::optional<record_info> info = p->record(r);
        // The layer filter is asked about records alone; groups and terrain meshes are made
        // without it.
        if (!info || !layer_filter(info->layer) || info->excluded != 0) {
            continue;
        }
        // The range check must come before the conversion to size_t, which would turn a negative
        // layer into a huge index.
        if (info->layer < 0 || info->layer >= static_cast<int32_t>(target.children.size())) {
            continue;
        }
        auto& layer_group = dynamic_cast<group&>(target.children[static_cast<size_t>(info->layer)]);
        if (info->type == 1) {
            const std::optional<point_info> pt = p->point(r);
            // A point that belongs to a set is left to the set's own record, and pen-up points are
            // not shown.
            if (!pt || pt->set_record != 0 || pt->pen_up) {
                continue;
            }
            point_3d& point = append_new_point(layer_group);
            const vertex3d v = apply(transform, pt->x, pt->y, pt->z);
            point.x = v.x;
            point.y = v.y;
            point.z = v.z;
            // Values at their default are not written: radii need to be positive, attributes just
            // different from 0, so a negative attribute is kept.
            if (pt->radius1 > 0) point.double_attributes[key("rad1")] = pt->radius1;
            if (pt->radius2 > 0) point.double_attributes[key("rad2")] = pt->radius2;
            if (pt->attr1 != 0) point.double_attributes[key("sga1")] = pt->attr1;
            if (pt->attr2 != 0) point.double_attributes[key("sga2")] = pt->attr2;
            point.int_attributes[key("icid")] = 1;
            point.double_attributes[key("lpox")] = 0.0015;
            apply_record_attributes(r, *info, point);
        } else if (info->type == 3 || info->type == 5) {
            read_line(*p, r, *info, layer_group, transform);
        }
    }
    // The visitor runs last because objects added after it would not be visited.
    if (fill_ids) {
        fill_unassigned_ids fill(0);
        target.accept(fill);
    }
}

bool reader::convert(const std::string& project_path, group& target, const geo2::transform& transform,
                     const std::vector<std::string>& keep_layers)
{
    path = project_path;
    log("Converting PRO file to cad::group " + path);
    bool ok = true;
    try {
        convert_project(target, transform);
        // Filtering waits until the conversion is complete, since removing a group earlier would
        // shift the indexes by which records find their layer.
        if (!keep_layers.empty()) {
            // Going backwards, an erase moves only groups that have already been checked.
            for (size_t i = target.children.size(); i-- > 0;) {
                const std::string& name = target.children[i].name();
                if (std::find(keep_layers.begin(), keep_layers.end(), name) == keep_layers.end()) {
                    target.children.erase(target.children.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
    } catch (const std::exception& e) {
        ok = false;
        log("Error reading file " + path + " error " + e.what());
        std::cerr << "Error reading file " << path << " error " << e.what() << std::endl;
    } catch (...) {
        ok = false;
        log("Error reading file " + path + " unknown error");
        std::cerr << "Error reading file " << path << " unknown error " << std::endl;
    }
    log("Conversion finished");
    if (log_file.is_open()) {
        log_file.flush();
    }
    // The buffer is not emptied between runs, so a reader used twice returns the lines of both
    // conversions.
    log_text = log_buffer.str();
    return ok;
}

bool reader::convert(const std::string& project_path, group& root, double link_distance_m, double link_angle_deg)
{
    // The limits stay in the reader and also apply to later calls of the other overload. A
    // distance of 0 or less means that unlinked layers get no mesh.
    link_distance = link_distance_m;
    link_angle = link_angle_deg;
    return convert(project_path, root, geo2::identity(), {});
}

} // namespace Vexlo::cad::pro

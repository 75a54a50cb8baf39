// Terrain models of layers: the Delaunay triangulation of a layer's points within the project's
// link limits (cad/dtm), elevations, contours and quick profiles.
#include "cad/engine/engine_dtm.h"

#include "cad/dtm/terrain_model.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

namespace Vexlo::TmEngine {

// Builds a terrain model from a layer's points and answers questions about it: heights, boundary
// links, contours, profiles and the neighbours of a point. TM_DtmLink comes first; it triangulates
// the layer's live point records and stores the model on the layer with dtm_linked set, and the
// other calls use only models whose flag is still set. Callers name a model by its layer, by a
// layer name pattern, by its reference (the number of one of its vertices) or by a point it
// contains. Contours and profiles go back into the project as polyline records.
struct DtmModel {
    cad::dtm::terrain_model model;
    int32_t reference = 0;
};

// The struct is defined in this .cpp, so code elsewhere that holds a DtmModel reads it through
// small functions like this one.
int32_t dtm_reference(const DtmModel& model) { return model.reference; }
int32_t dtm_triangle_count(const DtmModel& model) { return static_cast<int32_t>(model.model.triangle_count()); }
int32_t dtm_vertex_count(const DtmModel& model) { return static_cast<int32_t>(model.model.vertex_numbers().size()); }

namespace {

// The linked model whose reference is `reference`, or nullptr.
const DtmModel* model_of_reference(const Project& p, int32_t reference)
{
    for (const Layer& l : p.layers) {
        // A layer may still hold a model after its flag is cleared, so both are tested. The first
        // match in layer order wins.
        if (l.dtm_linked && l.dtm && l.dtm->reference == reference) {
            return l.dtm.get();
        }
    }
    return nullptr;
}

// The linked model holding the point as a vertex, or nullptr.
const DtmModel* model_of_point(const Project& p, int32_t point_number)
{
    for (const Layer& l : p.layers) {
        // A point counts as belonging to a model when at least one link meets at it; a point
        // without links is treated as absent.
        if (l.dtm_linked && l.dtm && !l.dtm->model.links_at(point_number).empty()) {
            return l.dtm.get();
        }
    }
    return nullptr;
}

// Compares whole names without regard to case. The asterisk is special only on its own: "*" takes
// every layer, while "GR*" matches just a layer with exactly that name.
bool layer_matches(const std::string& name, const char* pattern)
{
    if (std::strcmp(pattern, "*") == 0) {
        return true;
    }
    if (name.size() != std::strlen(pattern)) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        // The casts matter for bytes above 127: std::tolower is undefined for negative values
        // other than EOF, which a signed char would pass.
        if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(pattern[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

} // namespace Vexlo::TmEngine

using namespace Vexlo::TmEngine;

int32_t TM_DtmLink(int32_t layer, int32_t* reference)
{
    // reference is both input and output: on entry it holds the point number wanted as the model's
    // reference, so the caller must set it, and on success it receives the one chosen.
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (reference == nullptr) {
        return kTmBadArgument;
    }
    if (layer < 0 || layer >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    std::vector<Vexlo::cad::dtm::terrain_point> points;
    for (const Record& r : p->records) {
        if (r.type == kTmPoint && !r.deleted && r.layer == layer) {
            const PointEntry* e = p->point(r.point_number);
            if (e != nullptr) {
                points.push_back({e->x, e->y, e->z, r.point_number});
            }
        }
    }
    Layer& l = p->layers[static_cast<size_t>(layer)];
    // A triangle needs three points. This return and the one after a failed link come before the
    // layer is changed, so an earlier model stays in place.
    if (points.size() < 3) {
        return kTmNoDtm;
    }
    auto model = std::make_shared<DtmModel>();
    try {
        // The two link limits are read from the project now; changing them later has no effect on
        // this model until the layer is linked again.
        model->model = Vexlo::cad::dtm::terrain_model::link(points, {p->link.d[0], p->link.d[1]});
    } catch (const std::exception&) {
        // Collinear points, points that do not span a triangle, or limits that leave none.
        return kTmGeometry;
    }
    const std::vector<int32_t> vertices = model->model.vertex_numbers();
    // The binary search needs the vertex numbers in ascending order. With vertices 4, 9 and 12 a
    // wanted 9 is kept, while a wanted 7 is not a vertex and gives 4, the first.
    model->reference = std::binary_search(vertices.begin(), vertices.end(), *reference) ? *reference : vertices.front();
    // The layer gets a new object and the old one is not altered, so anyone still sharing the old
    // pointer, such as a copy of the project, keeps the model it had.
    l.dtm = std::move(model);
    l.dtm_linked = true;
    *reference = l.dtm->reference;
    return kTmOk;
}

int32_t TM_GetDtmElevation(int32_t reference, double x, double y, int32_t* vertex_a, int32_t* vertex_b,
                           int32_t* vertex_c, int32_t* value, int32_t* inside, double* z)
{
    const Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (inside == nullptr || z == nullptr) {
        return kTmBadArgument;
    }
    const DtmModel* m = model_of_reference(*p, reference);
    if (m == nullptr) {
        return kTmNoDtm;
    }
    // A position outside the triangles is not an error: the call still returns kTmOk, with inside
    // 0, z set to kTmUndefinedHeight and vertex numbers of 0. Callers must test inside before
    // using z.
    const Vexlo::cad::dtm::elevation e = m->model.at(x, y);
    *inside = e.inside ? 1 : 0;
    *z = e.inside ? e.z : kTmUndefinedHeight;
    // The three vertex outputs are optional, each on its own; a null one is skipped.
    int32_t* out[3] = {vertex_a, vertex_b, vertex_c};
    for (int k = 0; k < 3; ++k) {
        if (out[k] != nullptr) {
            *out[k] = e.inside ? e.vertices[k] : 0;
        }
    }
    if (value != nullptr) {
        *value = 0;
    }
    return kTmOk;
}

int32_t TM_DtmEdge(int32_t layer, int32_t, int32_t* out)
{
    const Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (out == nullptr) {
        return kTmBadArgument;
    }
    if (layer < 0 || layer >= static_cast<int32_t>(p->layers.size())) {
        return kTmNoLayer;
    }
    const Layer& l = p->layers[static_cast<size_t>(layer)];
    if (!l.dtm_linked || !l.dtm) {
        return kTmNoDtm;
    }
    // The number of boundary links: links used by one triangle only.
    const auto& model = l.dtm->model;
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    for (size_t t = 0; t < model.triangle_count(); ++t) {
        const auto c = model.triangle(t);
        for (int k = 0; k < 3; ++k) {
            // The smaller index goes first so that two triangles sharing a link produce the same
            // pair, whichever way round each runs along it.
            edges.emplace_back(std::min(c[k], c[(k + 1) % 3]), std::max(c[k], c[(k + 1) % 3]));
        }
    }
    std::sort(edges.begin(), edges.end());
    int32_t boundary = 0;
    // Sorting has put equal pairs side by side, so each pass measures one run, and a run of length
    // 1 is a boundary link. Two triangles sharing a link give six pairs in five runs, four of them
    // single, hence a result of 4.
    for (size_t i = 0; i < edges.size();) {
        size_t j = i;
        while (j < edges.size() && edges[j] == edges[i]) {
            ++j;
        }
        boundary += j - i == 1 ? 1 : 0;
        i = j;
    }
    *out = boundary;
    return kTmOk;
}

int32_t TM_GenerateContours(int32_t, int32_t layer, int32_t contour_layer, int32_t)
{
    Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    const int32_t layers = static_cast<int32_t>(p->layers.size());
    if (layer < 0 || layer >= layers || contour_layer < 0 || contour_layer >= layers) {
        return kTmNoLayer;
    }
    const Layer& l = p->layers[static_cast<size_t>(layer)];
    if (!l.dtm_linked || !l.dtm) {
        return kTmNoDtm;
    }
    // The lines are computed in full before the first record is created, so the loop below does
    // not depend on the layer's model still being linked.
    std::vector<Vexlo::cad::dtm::contour_line> lines;
    try {
        // The contour settings: d[0] the first (reference) level, d[2] the interval.
        lines = l.dtm->model.contours(p->contour.d[2], p->contour.d[0]);
    } catch (const std::invalid_argument&) {
        return kTmBadArgument;
    }
    const std::shared_ptr<DtmModel> keep = l.dtm; // new records may touch the layers
    for (const auto& line : lines) {
        // TM_NewPlineRec takes coordinates as x, y, x, y and so on, but its count is in points:
        // three points mean six doubles and a count of 3.
        std::vector<double> xy;
        xy.reserve(line.points.size() * 2);
        for (const auto& q : line.points) {
            xy.push_back(q[0]);
            xy.push_back(q[1]);
        }
        int32_t record = 0;
        int32_t code = TM_NewPlineRec(contour_layer, 0, static_cast<int32_t>(line.points.size()), xy.data(), &record);
        if (code == kTmOk) {
            // A contour's vertices carry only x and y, so its height goes into the polyline's
            // header.
            code = TM_PlineSetHeader(record, 0, 0.0, line.level);
        }
        // Stops at the first failure. Contours already created stay in the project; nothing is
        // rolled back.
        if (code != kTmOk) {
            return code;
        }
    }
    return kTmOk;
}

int32_t TM_QuickProfile(int32_t, const char* layers, double x1, double y1, double x2, double y2, int32_t*,
                        int32_t* count, double*)
{
    Project* p = current();
    if (p == nullptr) {
        // Errors come back negated from this call, unlike its neighbours, so a caller must compare
        // with -kTmNoProject and the like.
        return -kTmNoProject;
    }
    if (layers == nullptr || count == nullptr) {
        return -kTmBadArgument;
    }
    *count = 0;
    // The models first: creating records marks their layers' models stale.
    std::vector<std::pair<int32_t, std::shared_ptr<DtmModel>>> models;
    for (size_t i = 0; i < p->layers.size(); ++i) {
        const Layer& l = p->layers[i];
        if (l.dtm_linked && l.dtm && layer_matches(l.name, layers)) {
            // The shared pointer keeps the model alive through the loop below even if its layer
            // lets go of it, and the index tells which layer receives the profile.
            models.emplace_back(static_cast<int32_t>(i), l.dtm);
        }
    }
    for (const auto& [layer, model] : models) {
        const auto profile = model->model.profile(x1, y1, x2, y2);
        // One polyline per section: distance along the line and height.
        for (size_t start = 0; start < profile.size();) {
            size_t end = start;
            std::vector<double> xy;
            // Gathers the run of entries with the same section number. Sections 0, 0, 0, 1, 1
            // become one polyline of three vertices and one of two, so separate sections are not
            // joined. The entry at start matches itself, so each pass advances.
            while (end < profile.size() && profile[end].section == profile[start].section) {
                // The vertices are distance and height, not world x and y; the status set below
                // marks the record as a profile.
                xy.push_back(profile[end].distance);
                xy.push_back(profile[end].z);
                ++end;
            }
            int32_t record = 0;
            int32_t code = TM_NewPlineRec(layer, 0, static_cast<int32_t>(end - start), xy.data(), &record);
            if (code == kTmOk) {
                code = TM_SetRecInfo(record, 128, kTmStatusProfile);
            }
            if (code != kTmOk) {
                return -code;
            }
            // Counted only after both calls succeed, so on an early error count holds the number
            // of finished polylines.
            ++*count;
            start = end;
        }
    }
    return kTmOk;
}

int32_t TM_NumLinksAtPnt(int32_t point_number, int32_t* count)
{
    const Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (count == nullptr) {
        return kTmBadArgument;
    }
    if (TM_ValidPoint(point_number) != kTmOk) {
        return kTmNoPoint;
    }
    // A valid point that is in no linked model reports 0 links and kTmOk, whereas TM_LinkPnt
    // answers kTmNoDtm for it.
    const DtmModel* m = model_of_point(*p, point_number);
    *count = m == nullptr ? 0 : static_cast<int32_t>(m->model.links_at(point_number).size());
    return kTmOk;
}

int32_t TM_LinkPnt(int32_t point_number, int32_t k, int32_t* linked_point)
{
    const Project* p = current();
    if (p == nullptr) {
        return kTmNoProject;
    }
    if (linked_point == nullptr) {
        return kTmBadArgument;
    }
    const DtmModel* m = model_of_point(*p, point_number);
    if (m == nullptr) {
        return kTmNoDtm;
    }
    const auto& links = m->model.links_at(point_number);
    // k counts from 1 up to the number given by TM_NumLinksAtPnt, so k = 1 reads links[0]. Both
    // calls look up the model in the same way, so the two agree as long as no layer is linked or
    // changed in between.
    if (k < 1 || k > static_cast<int32_t>(links.size())) {
        return kTmBadArgument;
    }
    *linked_point = links[static_cast<size_t>(k - 1)];
    return kTmOk;
}

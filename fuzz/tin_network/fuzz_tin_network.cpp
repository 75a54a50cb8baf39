// TIN models as a model file delivers them: points with values, triangles by vertex index (valid
// or not) and boundary areas, decoded from the bytes. The first byte chooses compact coordinates
// (16-bit integers in metres, so that networks are dense and searches hit) or raw doubles (any
// bit pattern: not-a-number, infinities, extremes), whether triangles and areas are given, and
// the link filter. The model goes through a TIN height operation (as a loader hands it over) and
// through a TIN shift directly; both search and shift points at the vertices, triangle centres,
// the bounds and beyond, forward and back, then the inverse shift and a clone do the same.
#include "geo2/grids/loader_registry.h"
#include "geo2/grids/tin_shift_operation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace fuzz_tin_network {

using namespace Vexlo::geo2;

struct reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    template <class T>
    T next()
    {
        T v{};
        if (at + sizeof(T) <= size) {
            std::memcpy(&v, data + at, sizeof(T));
            at += sizeof(T);
        } else {
            at = size;
        }
        return v;
    }
    bool done() const { return at >= size; }
};

tin_model decoded_model;
std::vector<tin_area> decoded_areas;

// Hands the decoded model to the TIN height operation, as a model file loader would.
class decoded_loader : public tin_loader {
public:
    void register_format() override { register_prototype("fuzz_tin", *this); }
    std::unique_ptr<tin_loader> create() const override { return std::make_unique<decoded_loader>(); }
    bool load(tin_model& model, std::vector<tin_area>& areas) override
    {
        model = decoded_model;
        areas = decoded_areas;
        return true;
    }
};

void decode(reader& r, uint8_t flags)
{
    const bool compact = (flags & 1) != 0;
    const auto coordinate = [&]() { return compact ? static_cast<double>(r.next<int16_t>()) : r.next<double>(); };
    decoded_model = {};
    decoded_areas.clear();
    const unsigned vertices = r.next<uint16_t>() % 600;
    for (unsigned i = 0; i < vertices && !r.done(); ++i) {
        const double x = coordinate();
        const double y = coordinate();
        decoded_model.vertices.push_back({x, y, coordinate()});
    }
    if (flags & 2) {
        const unsigned triangles = r.next<uint16_t>() % 1200;
        const uint32_t range = vertices + 3;
        for (unsigned i = 0; i < triangles && !r.done(); ++i) {
            decoded_model.triangles.push_back(
                {r.next<uint16_t>() % range, r.next<uint16_t>() % range, r.next<uint16_t>() % range});
        }
    }
    if (flags & 4) {
        const unsigned areas = r.next<uint8_t>() % 4;
        for (unsigned a = 0; a < areas; ++a) {
            tin_area area;
            const unsigned rings = r.next<uint8_t>() % 4;
            for (unsigned k = 0; k < rings; ++k) {
                Vexlo::cg::area_ring ring;
                ring.is_hole = (r.next<uint8_t>() & 1) != 0;
                const unsigned points = r.next<uint8_t>() % 16;
                for (unsigned p = 0; p < points && !r.done(); ++p) {
                    const double x = coordinate();
                    ring.points.push_back({x, coordinate()});
                }
                area.push_back(std::move(ring));
            }
            decoded_areas.push_back(std::move(area));
        }
    }
}

std::vector<point3> probe_points(const tin_shift& s)
{
    std::vector<point3> points;
    const tin_network& net = s.network();
    for (size_t i = 0; i < net.vertices.size() && i < 64; ++i) {
        points.push_back({net.vertices[i].x, net.vertices[i].y, 1.0});
    }
    for (size_t t = 0; t < net.triangles.size() && t < 64; ++t) {
        double x = 0.0;
        double y = 0.0;
        for (const uint32_t v : net.triangles[t]) {
            x += net.vertices[v].x / 3.0;
            y += net.vertices[v].y / 3.0;
        }
        points.push_back({x, y, 2.0});
    }
    const double x0 = s.x_minimum(), x1 = s.x_maximum(), y0 = s.y_minimum(), y1 = s.y_maximum();
    for (const point3& p : {point3{x0, y0, 0}, point3{x1, y1, 0}, point3{(x0 + x1) / 2, (y0 + y1) / 2, 0},
                            point3{x1 + 1.0, y0, 0}, point3{std::nan(""), y0, 0},
                            point3{HUGE_VAL, -HUGE_VAL, 0}}) {
        points.push_back(p);
    }
    return points;
}

void exercise_shift(tin_shift& s)
{
    const std::unique_ptr<transform> inverse = s.inverse();
    auto& back = dynamic_cast<tin_shift&>(*inverse);
    for (point3 p : probe_points(s)) {
        point3 q = p;
        if (s.prepare_for(p)) {
            p = s.apply(p);
        }
        if (back.prepare_for(q)) {
            q = back.apply(q);
        }
        (void)s.contains_strictly(q);
    }
}

void exercise_operation(operation& op, const tin_shift& s)
{
    position_item in("", -1, 0x1014);
    position_item out("", -1, 0x1014);
    for (const point3& p : probe_points(s)) {
        in.point = p;
        out.point = op.forward(in).point;
        op.inverse(out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_tin_network;
    if (size < 1) {
        return 0;
    }
    static const bool registered = [] {
        decoded_loader().register_format();
        return true;
    }();
    (void)registered;
    reader r{data + 1, size - 1};
    decode(r, data[0]);

    tin_height_operation op(0x1014, "fuzz_tin", {1.0, 1.0, 1.0}, 0.0, "model.sgfvom");
    exercise_operation(op, op.tin());
    const std::unique_ptr<operation> copy = op.clone();
    exercise_operation(*copy, op.tin());

    tin_shift s;
    s.set_model(decoded_model, decoded_areas);
    exercise_shift(s);
    s.rebuild_triangles((data[0] & 8) != 0);
    exercise_shift(s);
    return 0;
}

// Outside WKT text through the transformation readers and the map-projection factory: every
// node of the text (to a bounded count) is offered to each reader. A reader that builds nothing
// must say why in the error text, and what it builds must copy, make its transform, and be
// written again by the WKT writer as a text that parses.
#include "fuzz/wkt_fuzz_nodes.h"
#include "geo2/operations/transformation.h"
#include "geo2/wkt/map_projection_factory.h"
#include "geo2/wkt/wkt_keywords.h"
#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_wkt_transformations {

using namespace Vexlo::geo2;
using wkt::wkt_object;

void exercise(const wkt_reader::transformation_ptr& t, const wkt_reader& reader)
{
    RequireWktMessage(t != nullptr, reader);
    if (!t) {
        return;
    }
    (void)t->clone();
    (void)t->make_transform();
    for (const bool as_towgs84 : {false, true}) {
        wkt_writer writer;
        const std::string written = writer.write_param_mt(t.get(), as_towgs84);
        wkt_object again;
        if (!written.empty() && !again.parse(written.data(), written.size())) {
            __builtin_trap(); // the writer's text must parse
        }
    }
}

// Written projection nodes must parse, in both modes.
void write_projection(const map_projection& projection)
{
    for (const int32_t mode : {0, 1}) {
        const wkt_writer writer(mode);
        const std::string written = writer.write_projection(projection, true);
        wkt_object again;
        if (!written.empty() && !again.parse(written.data(), written.size())) {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_wkt_transformations;
    const std::string text(reinterpret_cast<const char*>(data), size);
    wkt_object tree;
    std::vector<const wkt_object*> nodes;
    if (!ParseWktNodes(text, tree, nodes, 64)) {
        return 0;
    }
    for (const wkt_object* node : nodes) {
        {
            wkt_reader reader;
            exercise(reader.read_towgs84(*node), reader);
        }
        {
            wkt_reader reader;
            exercise(reader.read_param_mt_transformation(*node, geodetic_datum(), geodetic_datum(), authority()),
                     reader);
        }
        {
            wkt_reader reader;
            exercise(reader.read_grid_transformation(*node), reader);
        }
        {
            wkt_reader reader;
            shift_grid grid;
            (void)reader.read_correction_grid_shift(*node, grid);
        }
        {
            wkt_reader reader;
            transformation_definition definition;
            coordinate_manager manager;
            RequireWktMessage(reader.read_transformation(*node, definition, &manager), reader);
        }
        if (node->keyword_is(wkt::kw::PROJCS)) {
            if (const wkt_object* projection = node->find_child(wkt::kw::PROJECTION)) {
                const datum_ellipsoid ellipsoid;
                if (auto made = make_map_projection(ellipsoid, projection->name(), wkt_parameter_list(*node),
                                                    unit_degree(), unit_meter(), unit_unity())) {
                    write_projection(*made);
                    try {
                        (void)made->apply({0.01, 0.5, 0.0});
                    } catch (const std::exception&) {
                        // A point outside the method's domain is refused; never a crash.
                    }
                }
            }
        }
    }
    return 0;
}

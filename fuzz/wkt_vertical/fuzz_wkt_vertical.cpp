// Outside WKT text through the vertical readers: every node of the text (to a bounded count) is
// offered as a vertical transformation, a vertical model and a geoid model's parameters, into a
// manager holding two datums; then the whole text is read as a set-up. Models are located in the
// model directories but never loaded, so a file the text names is not opened.
#include "fuzz/wkt_fuzz_nodes.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/manager/vertical_datum.h"
#include "geo2/wkt/wkt_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_wkt_vertical {

using namespace Vexlo::geo2;
using wkt::wkt_object;

coordinate_manager two_datums()
{
    coordinate_manager m;
    m.add_datum(geodetic_datum("ETRS89", grs_1980(), greenwich()));
    m.add_datum(geodetic_datum("ED50", international_1924(), greenwich()));
    m.select_datum(0);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_wkt_vertical;
    const std::string text(reinterpret_cast<const char*>(data), size);
    wkt_object tree;
    std::vector<const wkt_object*> nodes;
    if (!ParseWktNodes(text, tree, nodes, 48)) {
        return 0;
    }
    for (const wkt_object* node : nodes) {
        coordinate_manager manager = two_datums();
        vertical_datum datum("height");
        wkt_reader reader;
        (void)reader.read_vertical_transformation(*node, datum, manager);
        (void)reader.read_vertical_model(*node, "ED50", 1, datum, manager);
        int32_t kind = 0;
        std::string datum_name;
        (void)reader.read_geoid_model_parameters(*node, kind, datum_name);
        vertical_datum copy(datum);
        copy.build_description();
    }
    wkt_reader reader;
    coordinate_manager whole;
    (void)reader.read_coordinate_manager(text, whole, false);
    return 0;
}

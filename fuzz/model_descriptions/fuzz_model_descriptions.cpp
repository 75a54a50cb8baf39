// Outside model description files (one WKT TRANSFORM each) through the readers of the shift and
// geoid model lists: both descriptions read the text, convert themselves to grid-model
// parameters and print their WKT without the library authority; a list holding them answers
// every lookup, the text also stands for a file name of a local model, and its parse loses
// trailing METADATA. A hexadecimal identifier with a bad character throws hex_error by contract.
#include "geo2/wkt/geoid_model_list.h"
#include "geo2/wkt/shift_model_list.h"
#include "geo2/wkt/wkt_utilities.h"

#include "foundation/data/hex_error.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_model_descriptions {

using namespace Vexlo::geo2;
using namespace Vexlo::geo2::wkt;

// Every area holds the western hemisphere; 4326 and 5714 have texts.
class small_dataset : public epsg_db::epsg_lookup {
public:
    bool extent_contains(const std::string& name, area_of_use<double>&, double longitude, double) override
    {
        return !name.empty() && longitude < 0.0;
    }
    std::string get_crs_wkt(int64_t code, bool, int32_t, std::string&) override
    {
        if (code == 4326) {
            return R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
                   R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4326"]])";
        }
        if (code == 5714) {
            return R"(VERT_CS["MSL height",VERT_DATUM["Mean Sea Level",2005],UNIT["metre",1],AUTHORITY["EPSG","5714"]])";
        }
        return {};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_model_descriptions;
    const std::string text(reinterpret_cast<const char*>(data), size);
    small_dataset dataset;

    auto shift = std::make_shared<shift_model_info>();
    try {
        if (shift->read_wkt(text)) {
            shift->path = "models/shift/model.wkt";
            (void)shift->to_grid_model_parameters();
            (void)shift->wkt_without_vexlo_authority();
        }
    } catch (const Vexlo::hex_error&) {
    }
    shift_model_list shifts;
    shifts.load([&] { return std::vector<std::shared_ptr<shift_model_info>>{shift}; });
    (void)shifts.from_id(shift->id);
    (void)shifts.from_name(shift->name);
    (void)shifts.from_operation(static_cast<unsigned>(shift->operation_code));
    (void)shifts.from_shift_file(text);
    (void)shifts.from_shift_file(shift->shift_file + ".bin");
    (void)shifts.from_geogcs_codes(dataset, static_cast<unsigned>(shift->target_code),
                                   static_cast<unsigned>(shift->source_code), -10.0, 50.0);
    (void)shifts.from_projcs_code(dataset, static_cast<unsigned>(shift->projcs_code), -999.0, -999.0);

    auto geoid = std::make_shared<geoid_model_info>();
    try {
        if (geoid->set_wkt(text)) {
            geoid->path = "models/geoid/model.wkt";
            (void)geoid->to_grid_model_parameters();
            (void)geoid->wkt_without_vexlo_authority();
        }
    } catch (const Vexlo::hex_error&) {
    }
    geoid_model_list geoids(&dataset);
    geoids.load([&] { return std::vector<std::shared_ptr<geoid_model_info>>{geoid}; });
    (void)geoids.from_geoid_file(text);
    (void)geoids.from_vertcs_code(static_cast<unsigned>(geoid->vertcs_code), -5.0, 5.0);
    (void)geoids.from_vertcs_code(static_cast<unsigned>(geoid->vertcs_code), -999.0, 5.0);
    if (const auto local = geoids.from_id_or_file(id128_from_int(text.size() % 2 == 0 ? 900 : 1900), text)) {
        (void)local->to_grid_model_parameters();
    }

    wkt_object tree;
    if (tree.parse(text.data(), text.size())) {
        wkt_object target;
        (void)take_trailing_metadata(tree, target);
        (void)remove_trailing_metadata(tree);
    }
    return 0;
}

#include "geo2/wkt/wkt_utilities.h"

#include "geo2/grids/vertical_model.h"
#include "geo2/wkt/wkt_keywords.h"

#include <utility>

namespace Vexlo::geo2::wkt {

namespace {

bool has_trailing_metadata(const wkt_object& tree)
{
    return tree.keyword.empty() && tree.values.empty() && !tree.children.empty() &&
           tree.children.back().keyword == kw::METADATA;
}

} // namespace

bool remove_trailing_metadata(wkt_object& tree)
{
    if (!has_trailing_metadata(tree)) {
        return false;
    }
    tree.children.pop_back();
    return true;
}

bool take_trailing_metadata(wkt_object& tree, wkt_object& target)
{
    if (!has_trailing_metadata(tree)) {
        return false;
    }
    target = std::move(tree.children.back());
    tree.children.pop_back();
    return true;
}

int assign_geoid_model_codes(coordinate_manager& manager, const geoid_model_list& models)
{
    // Every vertical datum is visited once, whatever geodetic datum it is tied to: a lookup by
    // the ids 0 to N-1 would miss a vertical datum tied to a datum of a higher index.
    for (const vertical_datum& datum : manager.vertical_datums()) {
        for (const std::unique_ptr<vertical_model>& held : datum.models()) {
            auto* model = dynamic_cast<geoid_model*>(held.get());
            if (model == nullptr || model->parameters.code() != 0) {
                continue;
            }
            const std::string file = model->parameters.file_name();
            if (file.empty()) {
                continue;
            }
            if (const auto entry = models.from_geoid_file(file)) {
                model->parameters.set_code(id128_low(entry->id), false);
            }
        }
    }
    return manager.vertical_datum_count();
}

} // namespace Vexlo::geo2::wkt

// Readable names for a coordinate system set-up read from WKT: where a component carries an EPSG
// authority, the name the EPSG dataset gives it; otherwise a display name made from the stored
// name ("FG_WGS_84" is "WGS 84"). A datum transformation is named after its two datums joined by
// " to ", a projected system after its datum and projection joined by " / ", and the set-up
// after its parts joined by " + ".
//
// Two of the dataset's answers come from its identification of a system and its projection
// operations, which the EPSG manager does not give yet: they are asked through epsg_naming (null:
// those steps are left out and the display-name rules apply).
#pragma once

#include "geo2/items/items.h"
#include "geo2/manager/coordinate_manager.h"
#include "geo2/wkt/wkt_object.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Vexlo::geo2 {

namespace epsg_db {
class epsg_manager;
}

class epsg_naming {
public:
    virtual ~epsg_naming() = default;
    // The EPSG code of the geographic system the tree describes; 0 when not identified.
    virtual int64_t identify_geographic_crs(const wkt::wkt_object& geographic_system) = 0;
    // The projection operation of a projected system, and the method of an operation: (code, name),
    // code 0 when none.
    virtual std::pair<int64_t, std::string> projection_operation(int64_t projected_crs) = 0;
    virtual std::pair<int64_t, std::string> operation_method(int64_t operation) = 0;
};

// Without its first "FG_", "FP_", "FV_", "FC_", "FD_" or "F3_" prefix, "_" turned into blanks.
std::string display_name(const std::string& name);
// Every node's name in display form except those of PARAMETER and PARAM_MT nodes.
void display_wkt_names(wkt::wkt_object& node);
std::string display_wkt(const std::string& wkt_text);
// composite = part when empty or contained in part; else composite + " + " + part (an empty part
// changes nothing).
void join_names(std::string& composite, const std::string& part);

void apply_epsg_names(epsg_db::epsg_manager& epsg, coordinate_manager& manager, const authority& given,
                      bool keep_system_name, epsg_naming* naming = nullptr);
coordinate_manager read_coordinate_manager_with_epsg_names(epsg_db::epsg_manager& epsg, const std::string& wkt_text,
                                                           const authority& given, bool keep_system_name,
                                                           epsg_naming* naming = nullptr);

// The steps of apply_epsg_names.
void name_geodetic_datums(epsg_db::epsg_manager& epsg, coordinate_manager& manager, epsg_naming* naming);
void name_projection_from_epsg(epsg_db::epsg_manager& epsg, coordinate_manager& manager, epsg_naming* naming);
void name_projected_system(epsg_db::epsg_manager& epsg, coordinate_manager& manager,
                           const std::string& datum_display);
void name_coordinate_system(epsg_db::epsg_manager& epsg, coordinate_manager& manager);
void rename_map_projection(coordinate_manager& manager, const std::string& name, const std::optional<authority>& a);
void rename_projection_method(coordinate_manager& manager, const std::string& name,
                              const std::optional<authority>& a);
void tidy_map_projection_name(coordinate_manager& manager);

} // namespace Vexlo::geo2

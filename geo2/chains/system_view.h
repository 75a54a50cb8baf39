// The read-only questions about a stored reference system that clients ask through its handle:
// names and texts of its parts, its kind, units and unit abbreviations, and whether two systems
// are the same. Every question tolerates an empty handle (or one whose system was not built from
// WKT) and then answers empty, false, 0 or the unit of factor 1.
#pragma once

#include "geo2/chains/reference_chain.h"
#include "geo2/items/unit_of_measure.h"
#include "geo2/resources/transform_cache.h"

#include <cstdint>
#include <string>

namespace Vexlo::geo2 {

class system_view {
public:
    explicit system_view(const reference_system_handle& handle);

    uint64_t id() const;
    const epsg_db::crs_identification* identification() const;
    // Compound, else projected, else geographic code of a complete identification; else 0.
    int32_t epsg_code() const;
    // Set, not the empty system, and built.
    bool is_valid() const;
    bool is_geographic() const;
    bool is_projected() const;
    bool is_compound() const;
    // A WGS 84 equivalent without transformations of its own.
    bool is_plain_wgs84_equivalent() const;

    std::string wkt_text() const;
    std::string crs_name() const;
    std::string geographic_name() const;
    std::string projection_name() const;
    std::string vertical_name() const;
    std::string vertical_wkt_text() const;
    std::string horizontal_wkt_text() const;
    // The definitions after the system node, without vertical systems and their transformations.
    std::string extra_definitions_text() const;
    std::string geographic_wkt_with_definitions() const;
    std::string horizontal_wkt_with_definitions() const;
    // The dataset's definition of the identified vertical system, else the VERT_CS text.
    std::string vertical_wkt(epsg_db::epsg_manager& epsg) const;
    // The system as WKT (its manager written when it has transformations of its own, else the
    // dataset's definition of its horizontal code) with the projection named as WKT names it.
    std::string wkt_with_projection_names(epsg_db::epsg_manager& epsg) const;

    // "metre" is reported as "meter".
    unit_of_measure horizontal_unit() const;
    unit_of_measure vertical_unit() const;
    std::string horizontal_unit_name() const { return horizontal_unit().name; }
    double horizontal_unit_factor() const { return horizontal_unit().factor; }
    double vertical_unit_factor() const { return vertical_unit().factor; }
    bool vertical_unit_is_not_unity() const;
    // "m", "ft", "USft", "fath" by the unit's EPSG code, else its name.
    std::string vertical_unit_abbreviation() const;
    bool has_vertical_unit_abbreviation() const { return !vertical_unit_abbreviation().empty(); }

    bool same_horizontal(const system_view& other) const;
    bool same_vertical(const system_view& other, bool by_text) const;
    bool same_system(const system_view& other, bool by_text) const
    {
        return same_horizontal(other) && same_vertical(other, by_text);
    }

    // The meridian convergence the system's manager reports at the point (degrees in, radians
    // out; 0 without a map projection or manager).
    double convergence_at(double longitude, double latitude) const;
    // The two scale factors there ((1, 1) without a map projection); false without a manager.
    bool scale_factors_at(double longitude, double latitude, double& k, double& h) const;

private:
    const wkt::wkt_object* system_node() const;
    const wkt::wkt_object* horizontal_node() const;
    const wkt::wkt_object* vertical_node() const;
    // Projected code when set, else geographic code, when the horizontal part was identified.
    int64_t horizontal_code() const;
    bool usable_other(const system_view& other) const;

    const wkt_reference_system* system_ = nullptr;
};

} // namespace Vexlo::geo2

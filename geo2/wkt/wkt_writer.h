// The WKT writer: geo2 objects to WKT nodes. This part holds the writer's settings and the leaf
// nodes that every coordinate-system, transformation and model node is built from: SPHEROID,
// PRIMEM, UNIT, AUTHORITY, AREA, the PARAMETER builders, AXIS and METADATA.
//
// A node writer clears the node it is given and fills it; one that returns false leaves the node
// unusable and its caller does not append it. Numbers are unquoted values printed under a
// precision policy; names, codes and other texts are quoted values.
#pragma once

#include "geo2/items/area_of_use.h"
#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/datum_meridian.h"
#include "geo2/items/mixins.h"
#include "geo2/items/unit_of_measure.h"
#include "geo2/wkt/wkt_metadata.h"
#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_precision.h"

#include <cstdint>
#include <string>

namespace Vexlo::geo2 {

// Fills the node as PARAMETER[name, value] with the value printed under the policy; returns it.
wkt::wkt_object& make_parameter(wkt::wkt_object& node, const std::string& name, double value,
                                const wkt::precision& policy);

// a when its factor exceeds unit_factor_tolerance and its name is not empty, else b.
const unit_of_measure& first_valid_unit(const unit_of_measure& a, const unit_of_measure& b);

class wkt_writer {
public:
    // Extra decimals of the balanced and unit-based precision policies.
    int32_t extra_decimals = 3;
    // Print with line breaks and indentation.
    bool pretty = false;
    // 0 compact; 1 full: values in their own units with a UNIT child, and the extra nodes.
    int32_t mode = 0;
    // Written as the METADATA node that closes a coordinate-system definition.
    wkt_metadata metadata;

    explicit wkt_writer(int32_t writer_mode = 0) : mode(writer_mode) {}

    // Stored unless negative.
    void set_extra_decimals(int32_t value)
    {
        if (value >= 0) {
            extra_decimals = value;
        }
    }
    void set_pretty(bool value) { pretty = value; }
    void reset_format()
    {
        extra_decimals = 3;
        pretty = false;
    }

    // --- Leaf nodes (false: the node was not written) ------------------------------------------
    bool write_spheroid(const datum_ellipsoid& ellipsoid, wkt::wkt_object& node) const;
    bool write_primem(const datum_meridian& meridian, wkt::wkt_object& node) const;
    // False for an unnamed unit of factor exactly 1.0.
    bool write_unit(const unit_of_measure& unit, wkt::wkt_object& node) const;
    // False for a code of 0 or below or an empty name.
    bool write_authority(const authority& a, wkt::wkt_object& node) const;
    // Box in the stored order west, south, east, north; false when east < west or north < south.
    bool write_area(const area_of_use<double>& area, wkt::wkt_object& node) const;
    // False when the version is 0. Throws std::runtime_error when the time of writing is needed
    // and cannot be converted to local time.
    bool write_metadata(const wkt_metadata& record, wkt::wkt_object& node) const;

    // Text forms: the printed node, or an empty text when the node writer returned false.
    std::string write_spheroid(const datum_ellipsoid& ellipsoid) const;
    std::string prime_meridian_to_wkt(const datum_meridian& meridian) const;
    std::string write_unit(const unit_of_measure& unit) const;
    std::string write_authority(const authority& a) const;
    std::string write_area(const area_of_use<double>& area) const;
    std::string write_metadata(const wkt_metadata& record) const;

    // --- Children appended to a parent ---------------------------------------------------------
    void add_authority(const authority& a, wkt::wkt_object& parent) const;
    void add_unit(const unit_of_measure& unit, wkt::wkt_object& parent) const;
    void add_text_parameter(const std::string& name, const std::string& text, wkt::wkt_object& parent) const;
    // The value under the unit-based policy of the unit, then the unit's UNIT child.
    void add_unit_parameter(const std::string& name, double value, const unit_of_measure& unit,
                            wkt::wkt_object& parent) const;
    // As add_unit_parameter with three more decimals: rates of change.
    void add_rate_parameter(const std::string& name, double value, const unit_of_measure& unit,
                            wkt::wkt_object& parent) const;
    // As add_unit_parameter, with the UNIT child only in mode 1.
    void add_unit_parameter_if_full(const std::string& name, double value, const unit_of_measure& unit,
                                    wkt::wkt_object& parent) const;
    void add_number_parameter(const std::string& name, double value, wkt::wkt_object& parent) const;
    // PARAMETER holding only the name and the UNIT child.
    void add_parameter_unit(const std::string& name, const unit_of_measure& unit, wkt::wkt_object& parent) const;
    // "transformation_accuracy" for a value of 0 or more.
    void add_accuracy(double value, const unit_of_measure& unit, wkt::wkt_object& parent) const;
    void add_axis(const std::string& name, const std::string& direction, wkt::wkt_object& parent) const;

    // --- Numbers and units ---------------------------------------------------------------------
    // Decimals below 0: balanced with extra_decimals; else fixed with that many decimals.
    std::string format_number(double value, int32_t decimals) const;
    // The text read as a number, printed balanced with extra_decimals.
    std::string format_number_text(const std::string& text) const;
    // The item's unit completed for the kind.
    static unit_of_measure unit_of_kind(const unit_item& item, int32_t kind);

private:
    std::string print(const wkt::wkt_object& node) const;
};

} // namespace Vexlo::geo2

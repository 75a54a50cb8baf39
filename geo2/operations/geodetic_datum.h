// The horizontal datum: a datum ellipsoid and a prime meridian under the identity of the
// geographic reference system (such as "WGS 84", EPSG 4326) and of the datum itself (such as
// "World Geodetic System 1984 ensemble", EPSG 6326). It builds the operation that converts its
// geographic coordinates to geocentric ones and back.
#pragma once

#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/datum_meridian.h"
#include "geo2/items/geodetic_item.h"
#include "geo2/operations/operation_builder.h"

#include <memory>
#include <string>
#include <vector>

namespace Vexlo::geo2 {

// The identity every datum class carries: name, index in the coordinate manager, authority.
class datum_item {
public:
    authorized_index_item identity;

    datum_item() = default;
    explicit datum_item(std::string datum_name) { identity.name = std::move(datum_name); }
    datum_item(const datum_item&) = default;
    datum_item& operator=(const datum_item&) = default;
    virtual ~datum_item() = default;

    // The code is the integer value of the text, -1 when the text is not an integer.
    void set_authority(const std::string& authority_name, const std::string& code_text);
};

class geodetic_datum : public operation_builder, public geodetic_item, public datum_item {
public:
    datum_ellipsoid ellipsoid;
    datum_meridian meridian;

    geodetic_datum();
    geodetic_datum(std::string datum_name, const datum_ellipsoid& e, const datum_meridian& m);
    geodetic_datum(const datum_ellipsoid& e, const datum_meridian& m);
    geodetic_datum(const geodetic_datum& other);
    geodetic_datum& operator=(const geodetic_datum& other);
    ~geodetic_datum() override = default;

    using datum_item::set_authority;
    using authorized_item::set_authority;

    std::unique_ptr<geo2::operation> create_operation() override;
    int32_t operation_kind() const override { return 1; }

    void set_default_unit() override;
    void set_default_area() override;

    geo2::operation* extra_operation() const { return extra_operation_.get(); }
    void reset_extra_operation() { extra_operation_.reset(); }

    // Same ellipsoid (axes within 1e-4 m) and meridian; names are not compared.
    bool operator==(const geodetic_datum& other) const;
    bool matches(const geodetic_datum& other, int mode, double tolerance) const;
    bool matches(const std::string& text, const geodetic_datum& other, int mode, double tolerance) const;
    bool matches(const std::vector<std::string>& texts, const geodetic_datum& other, int mode,
                 double tolerance) const;
    bool is_wgs84(int name_mode, int match_mode, double tolerance) const;
    bool is_grs80(int name_flag, int match_mode, double tolerance) const;
    bool is_itrf(int name_mode, int match_mode, double tolerance) const;

private:
    std::unique_ptr<geo2::operation> extra_operation_;
};

geodetic_datum wgs84_datum();
geodetic_datum grs80_datum();
// The library-wide datum built from the default ellipsoid and meridian.
const geodetic_datum& default_geodetic_datum();

} // namespace Vexlo::geo2

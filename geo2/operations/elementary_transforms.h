// Small transforms of the datum operations: longitude rotation, the geographic/geocentric
// pair on one ellipsoid, and `combine`, which applies any number of transforms in order.
#pragma once

#include "geo2/items/datum_ellipsoid.h"
#include "geo2/items/datum_meridian.h"
#include "geo2/items/ellipsoid.h"
#include "geo2/operations/transform.h"

#include <memory>
#include <vector>

namespace Vexlo::geo2 {

// Adds a constant to each coordinate, x holding the longitude in radians. The sum is not wrapped:
// 3.1 rad turned by 0.2 gives 3.3, beyond pi, so code that needs a bounded longitude must
// normalise it afterwards.
class longitude_rotation : public transform {
public:
    explicit longitude_rotation(double longitude, double y = 0.0, double z = 0.0) : offsets_{longitude, y, z} {}
    point3 apply(const point3& p) const override { return {p.x + offsets_.x, p.y + offsets_.y, p.z + offsets_.z}; }
    std::unique_ptr<transform> clone() const override { return std::make_unique<longitude_rotation>(*this); }
    std::unique_ptr<transform> inverse() const override { return std::make_unique<longitude_rotation>(-offsets_.x); }
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_geographic_radians; }
    const std::type_info& type() const override { return typeid(longitude_rotation); }
    int32_t epsg_method() const override { return 9601; }
    std::string name() const override { return "Longitude Rotation"; }
    uint32_t tag() const override { return make_tag("long"); }
    const point3& offsets() const { return offsets_; }

private:
    point3 offsets_;
};

// Also serves as the base of the opposite conversion, which reuses the ellipsoid and e2_ stored
// here. A dynamic_cast to this class therefore matches both directions; compare type() or the
// input and output kinds to tell them apart.
class geographic_to_geocentric : public transform {
public:
    explicit geographic_to_geocentric(const ellipsoid& e) : ellipsoid_(e), e2_(e.eccentricity_squared) {}
    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override { return std::make_unique<geographic_to_geocentric>(*this); }
    std::unique_ptr<transform> inverse() const override;
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_geocentric_metres; }
    const std::type_info& type() const override { return typeid(geographic_to_geocentric); }
    int32_t epsg_method() const override { return 9602; }
    std::string name() const override { return "Geographic to Geocentric"; }
    uint32_t tag() const override { return make_tag("gtoc"); }
    const geo2::ellipsoid& ellipsoid() const { return ellipsoid_; }

protected:
    // Written with its namespace because the member function ellipsoid() hides the type's name
    // inside this class.
    geo2::ellipsoid ellipsoid_;
    // A copy of ellipsoid_.eccentricity_squared taken in the constructor. Code that changes
    // ellipsoid_ has to renew this value too, or the two would describe different ellipsoids.
    double e2_;
};

// Geocentric to geographic on an ellipsoid by fixed-point iteration on tan(latitude) until the
// latitude moves less than 1.6e-11 rad and the height less than 0.1 mm between rounds. Works at
// every point; the conversion below (Bowring's steps for Earth-like ellipsoids, a closed form
// otherwise) falls back on it near the axis, the equatorial plane and the centre.
point3 geocentric_latitude_iteration(const ellipsoid& e, const point3& p);

class geocentric_to_geographic : public geographic_to_geocentric {
public:
    explicit geocentric_to_geographic(const geo2::ellipsoid& e) : geographic_to_geocentric(e) {}
    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override { return std::make_unique<geocentric_to_geographic>(*this); }
    // Builds the base class from the same ellipsoid, so a round trip uses identical axes in both
    // directions.
    std::unique_ptr<transform> inverse() const override
    {
        return std::make_unique<geographic_to_geocentric>(ellipsoid_);
    }
    uint16_t input_kind() const override { return kind_geocentric_metres; }
    uint16_t output_kind() const override { return kind_geographic_radians; }
    const std::type_info& type() const override { return typeid(geocentric_to_geographic); }
    // Negative so that it differs from the 9602 of the base class, since EPSG uses one method code
    // for both directions.
    int32_t epsg_method() const override { return -9602; }
    std::string name() const override { return "Geocentric to Geographic"; }
    uint32_t tag() const override { return make_tag("ctog"); }
};

// Owns its parts through clones, so a transform passed in may be destroyed afterwards and later
// changes to it have no effect here.
class combine : public transform {
public:
    combine() = default;
    combine(const transform& a, const transform& b, const transform& c);
    combine(const transform& a, const transform& b, const transform& c, const transform& d, const transform& e);
    // Written out because a vector of unique_ptr cannot be copied by default; clone() depends on
    // this constructor.
    combine(const combine& other);
    combine& operator=(const combine& other);
    ~combine() override = default;

    // Parts are taken in the order of the calls and their kinds are not compared, so the caller
    // must append them in the order of application, each one accepting what the one before it
    // gives.
    void append_clone(const transform& part) { parts_.push_back(part.clone()); }
    void invert();
    size_t size() const { return parts_.size(); }
    // The index is not checked and must be below size(). The combination keeps ownership of the
    // part, so the reference must not outlive it.
    const transform& part(size_t i) const { return *parts_[i]; }

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override { return std::make_unique<combine>(*this); }
    std::unique_ptr<transform> inverse() const override;
    // The chain takes what its first part takes and gives what its last part gives; an empty chain
    // has neither and reports 0 for both.
    uint16_t input_kind() const override { return parts_.empty() ? 0 : parts_.front()->input_kind(); }
    uint16_t output_kind() const override { return parts_.empty() ? 0 : parts_.back()->output_kind(); }
    const std::type_info& type() const override { return typeid(combine); }
    uint32_t tag() const override { return make_tag("comb"); }

private:
    std::vector<std::unique_ptr<transform>> parts_;
};

// Geographic in, geographic out around a geocentric transform.
std::unique_ptr<combine> make_geographic_chain(const ellipsoid& source, const transform& t, const ellipsoid& target);
std::unique_ptr<combine> make_geographic_chain_with_meridians(const prime_meridian& source_meridian,
                                                              const ellipsoid& source, const transform& t,
                                                              const ellipsoid& target,
                                                              const prime_meridian& target_meridian);

} // namespace Vexlo::geo2

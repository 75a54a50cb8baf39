// The Norwegian offshore datum transformations: the 1991 method ("Norway Offshore
// Interpolation"), which joins a polynomial zone south of 62 deg N to a Helmert zone north of
// 65 deg N by interpolation, and the 2001 method, which switches at 62 deg N. Their transforms
// work on geocentric points (metres) and use geographic coordinates on the International 1924
// ellipsoid (6378388 m, 1/297) inside. Also the chain steps that apply them and the definition
// that makes those steps.
//
// The transforms use the four constant Helmert transforms of model_settings.h; they live here,
// above the operations library, for that reason.
#pragma once

#include "geo2/operations/affine.h"
#include "geo2/operations/elementary_transforms.h"
#include "geo2/operations/transformation.h"

#include <memory>
#include <string>

namespace Vexlo::geo2 {

// Variant numbers of the definitions: the 1991 transforms take 1 as the polynomial alone and
// any other value as the interpolation; the 2001 transforms take 3 as the approximation and any
// other value as the recommendation.
enum norway_offshore_variant : int32_t {
    norway_offshore_interpolation = 0,
    norway_north_sea_polynomial = 1,
    norway_offshore_recommendation = 2,
    norway_offshore_approximation = 3,
};

class norway_offshore_base : public transform {
public:
    explicit norway_offshore_base(int32_t variant);
    norway_offshore_base(const norway_offshore_base&) = default;

    uint16_t input_kind() const override { return kind_geocentric_metres; }
    uint16_t output_kind() const override { return kind_geocentric_metres; }
    int32_t variant() const { return variant_; }

protected:
    point3 geographic(const point3& geocentric) const { return to_geographic_.apply(geocentric); }
    point3 geocentric(const point3& geographic) const { return to_geocentric_.apply(geographic); }
    // The North Sea polynomial shift added to (sign +1) or taken from (-1) a geographic point
    // (radians); the shift is evaluated at the given point and leaves the height.
    static point3 polynomial_shift(const point3& geographic, double sign);

    int32_t variant_;
    geographic_to_geocentric to_geocentric_;
    geocentric_to_geographic to_geographic_;
};

class norway_offshore_1991 : public norway_offshore_base {
public:
    explicit norway_offshore_1991(int32_t variant);
    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override { return std::make_unique<norway_offshore_1991>(variant_); }
    std::unique_ptr<transform> inverse() const override;
    const std::type_info& type() const override { return typeid(norway_offshore_1991); }
    int32_t epsg_method() const override { return 9620; }
    std::string name() const override { return "Norway Offshore Interpolation"; }
    uint32_t tag() const override { return make_tag("fnor"); }

private:
    affine a1_;
    affine a2_;
};

class reverse_norway_offshore_1991 : public norway_offshore_base {
public:
    explicit reverse_norway_offshore_1991(int32_t variant);
    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override
    {
        return std::make_unique<reverse_norway_offshore_1991>(variant_);
    }
    std::unique_ptr<transform> inverse() const override { return std::make_unique<norway_offshore_1991>(variant_); }
    const std::type_info& type() const override { return typeid(reverse_norway_offshore_1991); }
    int32_t epsg_method() const override { return -9620; }
    std::string name() const override { return "Norway Offshore Interpolation"; }
    uint32_t tag() const override { return make_tag("rnor"); }

private:
    affine a1_inverse_;
    affine a2_inverse_;
};

class norway_offshore_2001 : public norway_offshore_base {
public:
    explicit norway_offshore_2001(int32_t variant);
    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override { return std::make_unique<norway_offshore_2001>(variant_); }
    std::unique_ptr<transform> inverse() const override;
    const std::type_info& type() const override { return typeid(norway_offshore_2001); }
    int32_t epsg_method() const override { return 9920; }
    std::string name() const override { return "Norway Offshore 2001"; }
    uint32_t tag() const override { return make_tag("fno1"); }

private:
    affine a1_;
    affine a2_;
    affine a3_;
};

class reverse_norway_offshore_2001 : public norway_offshore_base {
public:
    explicit reverse_norway_offshore_2001(int32_t variant);
    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override
    {
        return std::make_unique<reverse_norway_offshore_2001>(variant_);
    }
    std::unique_ptr<transform> inverse() const override { return std::make_unique<norway_offshore_2001>(variant_); }
    const std::type_info& type() const override { return typeid(reverse_norway_offshore_2001); }
    int32_t epsg_method() const override { return -9920; }
    std::string name() const override { return "Norway Offshore 2001"; }
    uint32_t tag() const override { return make_tag("rno1"); }

private:
    affine a1_inverse_;
    affine a2_inverse_;
    affine a3_inverse_;
};

// The chain step (kind 14) between the geocentric forms of two datums, from the datum on the
// International 1924 ellipsoid (ED50, the source of EPSG's operations of these methods) to WGS 84
// or ETRS89. Going forward it applies the forward transform of its pair, which takes ED50
// geocentric points to the other datum, and going back the reverse transform.
template <class Forward, class Reverse>
class basic_norway_offshore_operation : public transformation_operation {
public:
    explicit basic_norway_offshore_operation(int32_t variant)
        : transformation_operation(operation_norway_offshore, kind_geocentric_metres, {}, {}), forward_(variant),
          reverse_(variant)
    {
    }
    basic_norway_offshore_operation(const basic_norway_offshore_operation&) = default;

    int32_t variant() const { return forward_.variant(); }

    // The transforms are values: there is nothing to release.
    void release() override {}
    std::unique_ptr<operation> clone() const override
    {
        return std::make_unique<basic_norway_offshore_operation>(*this);
    }
    const position_item& forward(const position_item& position) override
    {
        if (const position_item* done = settled(position, true)) {
            return *done;
        }
        input_.store(position.point);
        output_.store(forward_.apply(position.point));
        return output_;
    }
    const position_item& inverse(const position_item& position) override
    {
        if (const position_item* done = settled(position, false)) {
            return *done;
        }
        output_.store(position.point);
        input_.store(reverse_.apply(position.point));
        return input_;
    }

private:
    Forward forward_;
    Reverse reverse_;
};

using norway_offshore_operation = basic_norway_offshore_operation<norway_offshore_1991, reverse_norway_offshore_1991>;
using norway_offshore_operation_2001 =
    basic_norway_offshore_operation<norway_offshore_2001, reverse_norway_offshore_2001>;

// The definition of the Norwegian offshore methods: type -1, kind 0, no parameters; the variant
// selects the method (variants 2 and above the 2001 operation, the others the 1991 one).
class norway_offshore_transformation : public transformation {
public:
    explicit norway_offshore_transformation(int32_t method);
    norway_offshore_transformation(const norway_offshore_transformation&) = default;
    ~norway_offshore_transformation() override = default;

    std::unique_ptr<geo2::operation> create_operation() override;
    int32_t operation_kind() const override { return operation_norway_offshore; }
    std::unique_ptr<geo2::transformation> clone() const override
    {
        return std::make_unique<norway_offshore_transformation>(*this);
    }
    // None: the method is not one transform.
    std::unique_ptr<transform> make_transform() const override { return nullptr; }
    bool is_identity() const override { return false; }
    int32_t epsg_method() const override { return -1; }
    std::string default_method_name() const override;
};

} // namespace Vexlo::geo2

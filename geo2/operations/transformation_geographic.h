// Datum transformations that work on geographic coordinates: geographic 2D and 3D offsets,
// Molodensky, abridged Molodensky and its averaged form. Their transforms, the definition that
// holds their parameters and the chain step that applies them between the geographic forms
// (274: longitude, latitude in radians, ellipsoidal height in metres) of two datums.
#pragma once

#include "geo2/items/datum_ellipsoid.h"
#include "geo2/operations/transformation.h"

#include <memory>
#include <string>

namespace Vexlo::geo2 {

// Adds constant offsets: longitude and latitude in radians, height in metres.
class geographic_offset : public transform {
public:
    explicit geographic_offset(const point3& offsets) : offsets_(offsets) {}
    // Longitudes that the offset moves past +-pi come back into [-pi, pi].
    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override { return std::make_unique<geographic_offset>(*this); }
    std::unique_ptr<transform> inverse() const override
    {
        return std::make_unique<geographic_offset>(point3{-offsets_.x, -offsets_.y, -offsets_.z});
    }
    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_geographic_radians; }
    const std::type_info& type() const override { return typeid(geographic_offset); }
    // 9619 "Geographic2D Offsets" when the height offset is exactly 0, else 9660 (3D).
    int32_t epsg_method() const override { return offsets_.z == 0.0 ? 9619 : 9660; }
    std::string name() const override
    {
        return offsets_.z == 0.0 ? "Geographic2D Offsets" : "Geographic3D Offsets";
    }
    uint32_t tag() const override { return make_tag("goff"); }
    const point3& offsets() const { return offsets_; }

private:
    point3 offsets_;
};

// Shared part of the Molodensky transforms: copies of the two ellipsoids, the translations
// (metres) and the axis and flattening differences, target minus source.
class molodensky_base : public transform {
public:
    molodensky_base(const ellipsoid& source, const ellipsoid& target, const point3& translation);
    molodensky_base(const molodensky_base&) = default;

    uint16_t input_kind() const override { return kind_geographic_radians; }
    uint16_t output_kind() const override { return kind_geographic_radians; }
    const std::type_info& type() const override { return typeid(molodensky_base); }

    // Recomputes the derived members.
    virtual void prepare();

    const ellipsoid& source() const { return source_; }
    const ellipsoid& target() const { return target_; }
    const point3& translation() const { return translation_; }
    double delta_a() const { return delta_a_; }
    double delta_f() const { return delta_f_; }

protected:
    ellipsoid source_;
    ellipsoid target_;
    point3 translation_;
    double delta_a_ = 0.0;
    double delta_f_ = 0.0;
};

// The standard Molodensky formulas: a first-order approximation of a geocentric translation
// between two ellipsoids, evaluated with the source ellipsoid's radii of curvature. Its inverse
// is the same formula from the target to the source ellipsoid with negated translations, not
// an exact inverse.
class molodensky : public molodensky_base {
public:
    molodensky(const ellipsoid& source, const ellipsoid& target, const point3& translation);
    molodensky(const molodensky&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override { return std::make_unique<molodensky>(*this); }
    std::unique_ptr<transform> inverse() const override;
    const std::type_info& type() const override { return typeid(molodensky); }
    int32_t epsg_method() const override { return 9604; }
    std::string name() const override { return "Molodensky"; }
    uint32_t tag() const override { return make_tag("fsmo"); }
    void prepare() override;

private:
    void derive();
    double p1_ = 0.0;
    double p2_ = 0.0;
    double p3_ = 0.0;
    double p4_ = 0.0;
};

// The abridged Molodensky formulas. The averaged form evaluates them a second time at the
// shifted point on the target ellipsoid and takes the mean of both shifts.
class molodensky_abridged : public molodensky_base {
public:
    molodensky_abridged(const ellipsoid& source, const ellipsoid& target, const point3& translation,
                        bool averaged = false);
    molodensky_abridged(const molodensky_abridged&) = default;

    point3 apply(const point3& p) const override;
    std::unique_ptr<transform> clone() const override { return std::make_unique<molodensky_abridged>(*this); }
    // The ellipsoids swapped, the translations negated, the same averaged flag.
    std::unique_ptr<transform> inverse() const override;
    const std::type_info& type() const override { return typeid(molodensky_abridged); }
    int32_t epsg_method() const override { return 9605; }
    std::string name() const override { return "Abridged Molodensky"; }
    uint32_t tag() const override { return make_tag("famo"); }
    void prepare() override;
    bool averaged() const { return averaged_; }

private:
    void derive();
    // Shifts (longitude, latitude, height) of the abridged formulas on one ellipsoid, with
    // f_term = a * df + f * da of that ellipsoid.
    point3 shifts(const ellipsoid& e, double f_term, double lambda, double phi) const;
    double k_ = 0.0;
    double f_term_ = 0.0;
    double g_term_ = 0.0;
    bool averaged_;
};

// The definition of the geographic methods (type 4, kind 274). Method numbers: 0 offsets
// (p1, p2 the longitude and latitude offsets in radians, p3 the height offset in metres),
// 1 Molodensky, 2 abridged Molodensky, 3 averaged abridged Molodensky (p1, p2, p3 the
// translations in metres); other numbers apply the abridged formulas.
class transformation_geographic : public transformation {
public:
    enum method_number : int32_t {
        offsets = 0,
        standard_molodensky = 1,
        abridged_molodensky = 2,
        averaged_abridged_molodensky = 3,
    };

    transformation_geographic(double p1, double p2, double p3);
    // Method 1 without `abridged`, else 3 with `averaged`, else 2.
    transformation_geographic(const datum_ellipsoid& source, const datum_ellipsoid& target, double p1, double p2,
                              double p3, bool abridged, bool averaged);
    transformation_geographic(const transformation_geographic&) = default;
    ~transformation_geographic() override = default;

    std::unique_ptr<geo2::operation> create_operation() override;
    int32_t operation_kind() const override { return operation_transformation_geo; }
    std::unique_ptr<geo2::transformation> clone() const override
    {
        return std::make_unique<transformation_geographic>(*this);
    }
    std::unique_ptr<transform> make_transform() const override;
    // No offsets (each within 2.2e-16 of 0) and equal ellipsoids.
    bool is_identity() const override;
    // The reverse direction: ellipsoids and datums exchanged, scale and its reciprocal
    // exchanged, the three parameters negated.
    void reverse() override;
    int32_t epsg_method() const override;
    std::string default_method_name() const override;
};

// The chain step of a geographic definition; both ends in form 274.
class transformation_geo_operation : public transformation_operation {
public:
    transformation_geo_operation(int32_t kind_code, std::string input_name, std::string output_name);
    explicit transformation_geo_operation(std::unique_ptr<transform> forward_transform);
    explicit transformation_geo_operation(const transformation_geographic& definition);
    transformation_geo_operation(const transformation_geo_operation&) = default;

    void set_transform(std::unique_ptr<transform> forward_transform);
    const transform* forward_transform() const { return transforms_.forward(); }
    const transform* inverse_transform() const { return transforms_.inverse(); }

    void release() override;
    std::unique_ptr<operation> clone() const override
    {
        return std::make_unique<transformation_geo_operation>(*this);
    }
    // A geocentric position is replaced by the geographic result its datum operation holds.
    const position_item& apply(const position_item& position) override;
    const position_item& forward(const position_item& position) override;
    const position_item& inverse(const position_item& position) override;

private:
    const position_item& step(const position_item& position, bool forward_direction);

    transform_pair transforms_;
};

} // namespace Vexlo::geo2

// The abstract coordinate transform: one mapping of a point from one coordinate kind to
// another. Transforms are values owned by exactly one holder and copied through clone.
#pragma once

#include "geo2/items/position_item.h"

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

namespace Vexlo::geo2 {

// Four characters packed most significant byte first ('null' is 0x6E756C6C).
constexpr uint32_t make_tag(const char (&text)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}
std::string tag_text(uint32_t tag);

class transform {
public:
    transform() = default;
    transform(const transform&) = default;
    transform& operator=(const transform&) = default;
    virtual ~transform() = default;

    virtual point3 apply(const point3& p) const = 0;
    virtual std::unique_ptr<transform> clone() const = 0;
    virtual std::unique_ptr<transform> inverse() const = 0;
    virtual uint16_t input_kind() const { return 0; }
    virtual uint16_t output_kind() const { return 0; }
    virtual const std::type_info& type() const = 0;
    virtual int32_t epsg_method() const { return 0; }
    virtual std::string name() const { return {}; }
    virtual uint32_t tag() const { return make_tag("null"); }
};

class identity : public transform {
public:
    point3 apply(const point3& p) const override { return p; }
    std::unique_ptr<transform> clone() const override { return std::make_unique<identity>(); }
    std::unique_ptr<transform> inverse() const override { return std::make_unique<identity>(); }
    const std::type_info& type() const override { return typeid(identity); }
    uint32_t tag() const override { return make_tag("iden"); }
};

// Adds three stored values to x, y and z.
class offset : public transform {
public:
    explicit offset(const point3& values) : values_(values) {}
    point3 apply(const point3& p) const override { return {p.x + values_.x, p.y + values_.y, p.z + values_.z}; }
    std::unique_ptr<transform> clone() const override { return std::make_unique<offset>(values_); }
    std::unique_ptr<transform> inverse() const override
    {
        return std::make_unique<offset>(point3{-values_.x, -values_.y, -values_.z});
    }
    const std::type_info& type() const override { return typeid(offset); }
    uint32_t tag() const override { return make_tag("shft"); }
    const point3& values() const { return values_; }

private:
    point3 values_;
};

// A transform and its inverse, owned together; both null until a transform is set. A copy
// clones both.
class transform_pair {
public:
    transform_pair() = default;
    transform_pair(const transform_pair& other)
        : forward_(other.forward_ ? other.forward_->clone() : nullptr),
          inverse_(other.inverse_ ? other.inverse_->clone() : nullptr)
    {
    }
    transform_pair& operator=(const transform_pair& other)
    {
        if (this != &other) {
            transform_pair copy(other);
            forward_.swap(copy.forward_);
            inverse_.swap(copy.inverse_);
        }
        return *this;
    }

    // Keeps the transform and the result of its inverse (an exception of the inverse passes
    // through and leaves the transform without one); null clears both.
    void set(std::unique_ptr<transform> forward_transform)
    {
        inverse_.reset();
        forward_ = std::move(forward_transform);
        if (forward_) {
            inverse_ = forward_->inverse();
        }
    }
    void reset()
    {
        forward_.reset();
        inverse_.reset();
    }
    const transform* forward() const { return forward_.get(); }
    const transform* inverse() const { return inverse_.get(); }
    const transform* direction(bool forward_direction) const { return forward_direction ? forward() : inverse(); }

private:
    std::unique_ptr<transform> forward_;
    std::unique_ptr<transform> inverse_;
};

} // namespace Vexlo::geo2

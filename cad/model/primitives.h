// The CAD object model: a drawing is a tree of primitives under one root group. Every
// primitive carries five attribute tables and an id (0: none assigned). Attribute keys are
// 32-bit numbers, mostly four-character codes with the first character in the most significant
// byte ('name' is 0x6E616D65). Copies are deep: nothing is shared between primitives.
#pragma once

#include "cad/model/curves.h"
#include "foundation/data/color.h"

#include <boost/container/flat_map.hpp>
#include <boost/ptr_container/ptr_vector.hpp>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Vexlo::cad {

// A four-character attribute key: the first character in the most significant byte.
constexpr uint32_t key(const char (&code)[5])
{
    return (uint32_t{static_cast<unsigned char>(code[0])} << 24) | (uint32_t{static_cast<unsigned char>(code[1])} << 16) |
           (uint32_t{static_cast<unsigned char>(code[2])} << 8) | uint32_t{static_cast<unsigned char>(code[3])};
}

namespace keys {
inline constexpr uint32_t name = key("name");
inline constexpr uint32_t text = key("text");
inline constexpr uint32_t klsi = key("klsi");
inline constexpr uint32_t klst = key("klst");
inline constexpr uint32_t lcol = key("lcol");
inline constexpr uint32_t fcol = key("fcol");
inline constexpr uint32_t fncl = key("fncl");
inline constexpr uint32_t lwid = key("lwid");
inline constexpr uint32_t styl = key("styl");
inline constexpr uint32_t lbal = key("lbal");
inline constexpr uint32_t lblg = key("lblg");
inline constexpr uint32_t lbag = key("lbag");
inline constexpr uint32_t lbas = key("lbas");
// On a group read from a file: the next free id.
inline constexpr uint32_t next_id_key = 1500;
} // namespace keys
static_assert(keys::name == 0x6E616D65u);

class visitor;
class modifying_visitor;

// Kind numbers.
enum class primitive_kind : int32_t {
    none = 0,
    group = 1,
    point_3d = 2,
    line = 3,
    area = 4,
    point_cloud = 5,
    triangle_mesh = 6,
};

class primitive {
public:
    virtual ~primitive() = default;
    virtual primitive* clone() const = 0;
    virtual void accept(visitor& v) const = 0;
    virtual void accept(modifying_visitor& v) = 0;
    virtual primitive_kind kind() const { return primitive_kind::none; }

    // The name attribute, or a shared empty string when absent (the table is not changed).
    const std::string& name() const;
    // The string value of `k`, or `fallback` when absent.
    const std::string* get_string(uint32_t k, const std::string* fallback) const;
    bool has_string(uint32_t k) const { return string_attributes.contains(k); }

    // Indexing a table inserts 0, 0.0, an all-zero colour or "" for an absent key.
    boost::container::flat_map<uint32_t, int32_t> int_attributes;
    boost::container::flat_map<uint32_t, double> double_attributes;
    boost::container::flat_map<uint32_t, Vexlo::color> color_attributes;
    boost::container::flat_map<uint32_t, std::string> string_attributes;
    boost::container::flat_map<std::string, std::string> named_attributes;
    uint32_t id = 0;

protected:
    primitive() = default;
    primitive(const primitive&) = default;
    // Moving takes the tables over and leaves the source's empty; the id is copied.
    primitive(primitive&& other) noexcept;
    primitive& operator=(const primitive&) = default;
    primitive& operator=(primitive&& other) noexcept;
};

// boost::ptr_vector's heap clone allocator copies primitives through this.
inline primitive* new_clone(const primitive& p) { return p.clone(); }

class group : public primitive {
public:
    group() = default;
    group(const group& other) : primitive(other), children(other.children) {}
    group(group&&) noexcept = default;
    group& operator=(group&&) noexcept = default;
    primitive* clone() const override { return new group(*this); }
    void accept(visitor& v) const override;
    void accept(modifying_visitor& v) override;
    primitive_kind kind() const override { return primitive_kind::group; }

    boost::ptr_vector<primitive> children;
};

class point_3d : public primitive, public vertex3d {
public:
    point_3d() = default;
    primitive* clone() const override { return new point_3d(*this); }
    void accept(visitor& v) const override;
    void accept(modifying_visitor& v) override;
    primitive_kind kind() const override { return primitive_kind::point_3d; }
};

class line : public primitive {
public:
    line() = default;
    line(const line& other) : primitive(other), curves(other.curves) {}
    line(line&&) noexcept = default;
    primitive* clone() const override { return new line(*this); }
    void accept(visitor& v) const override;
    void accept(modifying_visitor& v) override;
    primitive_kind kind() const override { return primitive_kind::line; }
    // The end of the last non-empty curve comes back to the start of the first within the
    // tolerance (inclusive); false without curves and when one end is 2-D and the other 3-D.
    virtual bool is_closed(double tolerance) const;

    geom::primitive_vector curves;
};

// One boundary of an area; the ring closes from the end of its last curve to the start of its
// first.
struct area_edge {
    geom::primitive_vector curves;
    bool is_inner = false; // a hole
};

class area : public primitive {
public:
    area() = default;
    primitive* clone() const override { return new area(*this); }
    void accept(visitor& v) const override;
    void accept(modifying_visitor& v) override;
    primitive_kind kind() const override { return primitive_kind::area; }

    std::list<area_edge> edges;
};

class point_cloud : public primitive {
public:
    point_cloud() = default;
    // The column tables are not copied: they are always empty here.
    point_cloud(const point_cloud& other) : primitive(other), points(other.points) {}
    primitive* clone() const override { return new point_cloud(*this); }
    void accept(visitor& v) const override;
    void accept(modifying_visitor& v) override;
    primitive_kind kind() const override { return primitive_kind::point_cloud; }

    std::vector<vertex3d> points;
    boost::container::flat_map<uint32_t, std::vector<uint8_t>> point_byte_columns;
    boost::container::flat_map<uint32_t, std::vector<int32_t>> point_int_columns;
    boost::container::flat_map<uint32_t, std::vector<float>> point_float_columns;
    boost::container::flat_map<uint32_t, std::vector<double>> point_double_columns;
    boost::container::flat_map<uint32_t, std::vector<std::string>> point_text_columns;
};

// Vertices and triangles of three vertex indices each.
class triangle_mesh : public primitive {
public:
    triangle_mesh() = default;
    primitive* clone() const override { return new triangle_mesh(*this); }
    void accept(visitor& v) const override;
    void accept(modifying_visitor& v) override;
    primitive_kind kind() const override { return primitive_kind::triangle_mesh; }

    std::vector<vertex3d> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;
};

// A point at (0, 0, 0) with empty tables and id 0, appended to the group's children.
point_3d& append_new_point(group& g);

} // namespace Vexlo::cad

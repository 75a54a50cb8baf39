/*
 * Implements the behaviour of the object model's primitives: moving and reading attribute tables,
 * walking the tree with visitors, and testing whether a line closes. A walk enters at any
 * primitive's accept; groups pass it on to their children, while other kinds make a single visit
 * call. Each walk exists twice, once read-only and once for visitors that may change what they
 * visit.
 */
#include "cad/model/primitives.h"

#include "cad/model/visitors.h"

#include <memory>

namespace Vexlo::cad {

primitive::primitive(primitive&& other) noexcept
    : int_attributes(std::move(other.int_attributes)), double_attributes(std::move(other.double_attributes)),
      color_attributes(std::move(other.color_attributes)), string_attributes(std::move(other.string_attributes)),
      named_attributes(std::move(other.named_attributes)), id(other.id)
{
    // A moved-from container is only guaranteed to be valid, not empty, so the tables are cleared
    // explicitly. The id stays behind as well, leaving both objects with the same one.
    other.int_attributes.clear();
    other.double_attributes.clear();
    other.color_attributes.clear();
    other.string_attributes.clear();
    other.named_attributes.clear();
}

primitive& primitive::operator=(primitive&& other) noexcept
{
    // Without this check, a self-move would clear the object's own tables.
    if (this != &other) {
        int_attributes = std::move(other.int_attributes);
        double_attributes = std::move(other.double_attributes);
        color_attributes = std::move(other.color_attributes);
        string_attributes = std::move(other.string_attributes);
        named_attributes = std::move(other.named_attributes);
        id = other.id;
        other.int_attributes.clear();
        other.double_attributes.clear();
        other.color_attributes.clear();
        other.string_attributes.clear();
        other.named_attributes.clear();
    }
    return *this;
}

const std::string& primitive::name() const
{
    static const std::string empty;
    // Uses find because operator[] would insert the key. The returned reference points into the
    // flat_map, so adding or erasing string attributes can invalidate it.
    const auto found = string_attributes.find(keys::name);
    return found == string_attributes.end() ? empty : found->second;
}

// The result points either into the table, where later insertions can invalidate it, or to the
// caller's own fallback, which must outlive its use.
const std::string* primitive::get_string(uint32_t k, const std::string* fallback) const
{
    const auto found = string_attributes.find(k);
    return found == string_attributes.end() ? fallback : &found->second;
}

void group::accept(visitor& v) const
{
    // A false result skips the children and the leave call too, so leave is paired only with
    // accepted groups.
    if (!v.visit(*this)) {
        return;
    }
    for (const primitive& child : children) {
        child.accept(v);
    }
    v.leave(*this);
}

void group::accept(modifying_visitor& v)
{
    if (!v.visit(*this)) {
        return;
    }
    // The visitor must not add or remove children of this group during the loop; changing the
    // children themselves is fine.
    for (primitive& child : children) {
        child.accept(v);
    }
    v.leave(*this);
}

void point_3d::accept(visitor& v) const { v.visit(*this); }
void point_3d::accept(modifying_visitor& v) { v.visit(*this); }
void line::accept(visitor& v) const { v.visit(*this); }
void line::accept(modifying_visitor& v) { v.visit(*this); }
void area::accept(visitor& v) const { v.visit(*this); }
void area::accept(modifying_visitor& v) { v.visit(*this); }
void point_cloud::accept(visitor& v) const { v.visit(*this); }
void point_cloud::accept(modifying_visitor& v) { v.visit(*this); }
void triangle_mesh::accept(visitor& v) const { v.visit(*this); }
void triangle_mesh::accept(modifying_visitor& v) { v.visit(*this); }

// Compares only the two outer ends; gaps between neighbouring curves are not looked at.
bool line::is_closed(double tolerance) const
{
    const geom::primitive* first = nullptr;
    const geom::primitive* last = nullptr;
    for (const geom::primitive& c : curves) {
        // Skipping empty curves also protects the calls below, as an empty polyline has no front
        // or back vertex to return.
        if (!c.empty()) {
            first = &c;
            break;
        }
    }
    for (auto it = curves.rbegin(); it != curves.rend(); ++it) {
        if (!it->empty()) {
            last = &*it;
            break;
        }
    }
    if (!first || !last) {
        return false;
    }
    // Endpoints exist only on the 2-D and 3-D curve interfaces, so both ends must cast to the same
    // one.
    const auto* f2 = dynamic_cast<const geom::curve2_i*>(first);
    const auto* l2 = dynamic_cast<const geom::curve2_i*>(last);
    if (f2 && l2) {
        const vertex2d s = f2->start_point();
        const vertex2d e = l2->end_point();
        // Comparing squares avoids a root: ends 0.5 apart give 0.25 >= 0.25 at tolerance 0.5,
        // which counts as closed.
        return tolerance * tolerance >= (e.x - s.x) * (e.x - s.x) + (e.y - s.y) * (e.y - s.y);
    }
    const auto* f3 = dynamic_cast<const geom::curve3_i*>(first);
    const auto* l3 = dynamic_cast<const geom::curve3_i*>(last);
    if (f3 && l3) {
        const vertex3d s = f3->start_point();
        const vertex3d e = l3->end_point();
        return tolerance * tolerance >=
               (e.x - s.x) * (e.x - s.x) + (e.y - s.y) * (e.y - s.y) + (e.z - s.z) * (e.z - s.z);
    }
    return false;
}

point_3d& append_new_point(group& g)
{
    auto owned = std::make_unique<point_3d>();
    point_3d& result = *owned;
    // The group now owns the point, and the reference stays valid until the group removes or
    // destroys it.
    g.children.push_back(owned.release());
    return result;
}

} // namespace Vexlo::cad

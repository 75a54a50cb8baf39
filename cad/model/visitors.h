// Walking a primitive tree: depth-first pre-order; a group's visit comes before its children and
// may refuse them by returning false (then its leave is not called either). The function
// visitors funnel every kind, groups included, into one `apply`. The id visitors keep the ids of
// a drawing unique.
#pragma once

#include "cad/model/primitives.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

namespace Vexlo::cad {

class visitor {
public:
    virtual ~visitor() = default;
    virtual void visit(const triangle_mesh&) {}
    virtual void visit(const area&) {}
    virtual void visit(const line&) {}
    virtual void visit(const point_3d&) {}
    virtual void visit(const point_cloud&) {}
    // True: descend into the children.
    virtual bool visit(const group&) { return true; }
    virtual void leave(const group&) {}
};

class modifying_visitor {
public:
    virtual ~modifying_visitor() = default;
    virtual void visit(triangle_mesh&) {}
    virtual void visit(area&) {}
    virtual void visit(line&) {}
    virtual void visit(point_3d&) {}
    virtual void visit(point_cloud&) {}
    virtual bool visit(group&) { return true; }
    virtual void leave(group&) {}
};

class function_visitor : public visitor {
public:
    void visit(const triangle_mesh& p) override { apply(p); }
    void visit(const area& p) override { apply(p); }
    void visit(const line& p) override { apply(p); }
    void visit(const point_3d& p) override { apply(p); }
    void visit(const point_cloud& p) override { apply(p); }
    bool visit(const group& p) override
    {
        apply(p);
        return true;
    }
    virtual void apply(const primitive& p) = 0;
};

class modifying_function_visitor : public modifying_visitor {
public:
    void visit(triangle_mesh& p) override { apply(p); }
    void visit(area& p) override { apply(p); }
    void visit(line& p) override { apply(p); }
    void visit(point_3d& p) override { apply(p); }
    void visit(point_cloud& p) override { apply(p); }
    bool visit(group& p) override
    {
        apply(p);
        return true;
    }
    virtual void apply(primitive& p) = 0;
};

// Collects the addresses of all primitives but groups, in traversal order; valid while the tree
// is not changed.
class get_all_primitive_pointers_visitor : public visitor {
public:
    void visit(const triangle_mesh& p) override { primitives.push_back(&p); }
    void visit(const area& p) override { primitives.push_back(&p); }
    void visit(const line& p) override { primitives.push_back(&p); }
    void visit(const point_3d& p) override { primitives.push_back(&p); }
    void visit(const point_cloud& p) override { primitives.push_back(&p); }

    std::vector<const primitive*> primitives;
};

class find_highest_id : public function_visitor {
public:
    void apply(const primitive& p) override;
    uint32_t highest = 0;
};

// The first primitive with a given id keeps it; later ones get last_id + 1, + 2, ...
class fix_duplicate_ids : public modifying_function_visitor {
public:
    explicit fix_duplicate_ids(uint32_t last) : last_id(last) {}
    void apply(primitive& p) override;
    std::unordered_set<uint32_t> seen;
    uint32_t last_id = 0;
    uint32_t renumbered = 0;
};

// Primitives with id 0 get last_id + 1, + 2, ... in traversal order.
class fill_unassigned_ids : public modifying_function_visitor {
public:
    explicit fill_unassigned_ids(uint32_t last) : last_id(last) {}
    void apply(primitive& p) override;
    uint32_t last_id = 0;
};

// Makes every id in the tree unique (the first holder of an id keeps it, later ones get ids
// above the highest), sets the group's int attribute next_id_key to the first unused id and
// returns how many ids changed.
uint32_t repair_ids(group& g);

} // namespace Vexlo::cad

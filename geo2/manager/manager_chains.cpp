// The datum graph of the coordinate manager and its chains: a breadth-first search from every
// datum over the transformation definitions gives, for each ordered pair of datums, the chain of
// datum and transformation operations with the fewest steps.
#include "geo2/manager/coordinate_manager.h"

#include <vector>

namespace Vexlo::geo2 {

void coordinate_manager::build_chains()
{
    const size_t n = datums_.size();
    // The graph as compact rows: vertices are datum indices, every linked definition is one
    // undirected edge (parallel edges kept) listed at both ends in definition order, so the
    // search meets a vertex's edges in the order they were defined.
    std::vector<size_t> row(n + 1, 0);
    const auto linked = [n](const geo2::transformation_definition& d) {
        // Definitions that stayed unlinked (or point past the datums) do not enter the graph.
        return d.source.index >= 0 && d.target.index >= 0 && static_cast<size_t>(d.source.index) < n &&
               static_cast<size_t>(d.target.index) < n;
    };
    for (const geo2::transformation_definition& d : definitions_) {
        if (linked(d)) {
            ++row[static_cast<size_t>(d.source.index) + 1];
            ++row[static_cast<size_t>(d.target.index) + 1];
        }
    }
    for (size_t v = 0; v < n; ++v) {
        row[v + 1] += row[v];
    }
    std::vector<int32_t> neighbours(row[n]);
    {
        std::vector<size_t> next(row.begin(), row.end() - 1);
        for (const geo2::transformation_definition& d : definitions_) {
            if (linked(d)) {
                neighbours[next[static_cast<size_t>(d.source.index)]++] = d.target.index;
                neighbours[next[static_cast<size_t>(d.target.index)]++] = d.source.index;
            }
        }
    }
    chains_.clear();
    drop_plans();
    std::vector<int32_t> predecessors(n);
    std::vector<char> reached(n);
    std::vector<int32_t> queue(n);
    std::vector<int32_t> path;
    auto datum_op = [&](int32_t i) -> operation* {
        return static_cast<size_t>(i) < datum_operations_.size() ? datum_operations_[static_cast<size_t>(i)] : nullptr;
    };
    // One chain is filled for every pair and copied into the map: its list keeps its room.
    datum_transformation chain(-1, -1);
    for (size_t s = 0; s < n; ++s) {
        // Breadth first from s: each vertex is reached once, from the first vertex whose edge
        // leads to it, so the predecessors give the chains with the fewest steps; cycles and
        // parallel edges end the search after every edge has been examined at most twice.
        std::fill(predecessors.begin(), predecessors.end(), -1);
        std::fill(reached.begin(), reached.end(), 0);
        size_t head = 0;
        size_t tail = 0;
        reached[s] = 1;
        queue[tail++] = static_cast<int32_t>(s);
        while (head < tail) {
            const int32_t u = queue[head++];
            for (size_t k = row[static_cast<size_t>(u)]; k < row[static_cast<size_t>(u) + 1]; ++k) {
                const int32_t v = neighbours[k];
                if (!reached[static_cast<size_t>(v)]) {
                    reached[static_cast<size_t>(v)] = 1;
                    predecessors[static_cast<size_t>(v)] = u;
                    queue[tail++] = v;
                }
            }
        }
        for (size_t t = 0; t < n; ++t) {
            chain = datum_transformation(static_cast<int32_t>(s), static_cast<int32_t>(t));
            if (operation* op = datum_op(static_cast<int32_t>(s))) {
                chain.add(op);
            }
            // The path from s to t, read backwards through the predecessors; empty for s itself
            // and for a datum the search never reached.
            path.clear();
            if (t != s && predecessors[t] >= 0) {
                for (int32_t v = static_cast<int32_t>(t); v != static_cast<int32_t>(s); v = predecessors[static_cast<size_t>(v)]) {
                    path.push_back(v);
                }
            }
            int32_t from = static_cast<int32_t>(s);
            for (auto it = path.rbegin(); it != path.rend(); ++it) {
                const int32_t to = *it;
                const int32_t d = find_definition_index(from, to);
                if (d >= 0) {
                    operation* step = static_cast<size_t>(d) < transformation_operations_.size()
                                          ? transformation_operations_[static_cast<size_t>(d)]
                                          : nullptr;
                    if (step) {
                        chain.add(step);
                    }
                    if (operation* op = datum_op(to)) {
                        chain.add(op);
                    }
                }
                from = to;
            }
            chains_.add(static_cast<int32_t>(s), chain);
        }
    }
}

const datum_transformation* coordinate_manager::find_chain(int32_t source, int32_t target) const
{
    return chains_.find(source, target);
}

int32_t coordinate_manager::datum_step(int32_t first, int32_t second)
{
    if (second == -1) {
        return 0;
    }
    if (second == first + 1) {
        return 1;
    }
    if (first == second + 1) {
        return -1;
    }
    return 0;
}

int32_t coordinate_manager::datum_step(const std::string& first, const std::string& second) const
{
    return datum_step(datum_index(first), datum_index(second));
}

namespace {

void fill_pair(const coordinate_manager& m, const std::string& source_name, int32_t source_node, uint16_t source_form,
               const std::string& target_name, int32_t target_node, uint16_t target_form,
               coordinate_manager::transform_pair& pair)
{
    pair.source = position_item();
    pair.target = position_item();
    pair.source_units = 0;
    pair.target_units = 0;
    if (source_node < 0 || target_node < 0) {
        return;
    }
    pair.source_units = coordinate_manager::unit_bits(source_form);
    pair.target_units = coordinate_manager::unit_bits(target_form);
    uint16_t s = coordinate_manager::internal_form(m.effective_form(source_node, source_form));
    uint16_t t = coordinate_manager::internal_form(m.effective_form(target_node, target_form));
    if (source_node == target_node && (s & kind_vertical_height) && (t & kind_vertical_height)) {
        s = static_cast<uint16_t>(s & ~kind_vertical_height);
        t = static_cast<uint16_t>(t & ~kind_vertical_height);
    }
    pair.source.set(source_name, source_node, s);
    pair.target.set(target_name, target_node, t);
}

} // namespace

bool coordinate_manager::make_pair(const std::string& source_name, uint16_t source_form,
                                   const std::string& target_name, uint16_t target_form,
                                   transform_pair& pair) const
{
    fill_pair(*this, source_name, datum_index(source_name), source_form, target_name, datum_index(target_name),
              target_form, pair);
    return pair.source.node_id >= 0 && pair.target.node_id >= 0;
}

bool coordinate_manager::make_pair(int32_t source_node, uint16_t source_form, int32_t target_node,
                                   uint16_t target_form, transform_pair& pair) const
{
    const int32_t s = resolve_datum_index(source_node);
    const int32_t t = resolve_datum_index(target_node);
    fill_pair(*this, index_name(s), s, source_form, index_name(t), t, target_form, pair);
    return pair.source.node_id >= 0 && pair.target.node_id >= 0;
}

point3 coordinate_manager::transform_with_pair(const point3& p, const transform_pair& pair, uint16_t* validity)
{
    point3 q = p;
    const uint16_t source_form = static_cast<uint16_t>(pair.source_units | (pair.source.kind & 0x00FF));
    to_internal_units(source_form, q);
    set_source_internal(q, pair.source.node_id, pair.source.kind);
    compute_target(pair.target.node_id, pair.target.kind);
    if (validity) {
        *validity = target_position_.valid_mask;
    }
    point3 out = target_position_.point;
    from_internal_units(static_cast<uint16_t>(pair.target_units | (pair.target.kind & 0x00FF)), out);
    return out;
}

void coordinate_manager::set_point_and_convert(const point3& p, int32_t node, uint16_t from_form, uint16_t to_form)
{
    if (node < 0) {
        return;
    }
    point3 q = p;
    const uint16_t f = to_internal_units(effective_form(node, from_form), q);
    set_source_internal(q, node, f);
    compute_target(node, internal_form(effective_form(node, to_form)));
}

} // namespace Vexlo::geo2

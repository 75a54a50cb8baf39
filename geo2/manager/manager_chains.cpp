// The datum graph of the coordinate manager and its chains: a breadth-first search from every
// datum over the transformation definitions gives, for each ordered pair of datums, the chain of
// datum and transformation operations with the fewest steps.
#include "geo2/manager/coordinate_manager.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/visitors.hpp>

#include <vector>

namespace Vexlo::geo2 {

namespace {

// Vertices are datum indices; every linked definition is one edge, parallel edges kept. With
// vector storage each vertex lists its edges in the order they were added, so the search meets
// them in definition order.
using datum_graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;
using vertex_type = boost::graph_traits<datum_graph>::vertex_descriptor;

// Records, for every vertex reached, the vertex it was reached from. Each vertex is reached once
// (it turns grey on its first tree edge), so the search ends after every edge has been examined
// at most twice, cycles and parallel edges included.
class predecessor_recorder : public boost::default_bfs_visitor {
public:
    explicit predecessor_recorder(std::vector<int32_t>& predecessors) : predecessors_(&predecessors) {}
    void tree_edge(boost::graph_traits<datum_graph>::edge_descriptor e, const datum_graph& g) const
    {
        (*predecessors_)[boost::target(e, g)] = static_cast<int32_t>(boost::source(e, g));
    }

private:
    std::vector<int32_t>* predecessors_;
};

} // namespace

void coordinate_manager::build_chains()
{
    const size_t n = datums_.size();
    datum_graph graph(n);
    for (const geo2::transformation_definition& d : definitions_) {
        const int32_t s = d.source.index;
        const int32_t t = d.target.index;
        // Definitions that stayed unlinked (or point past the datums) do not enter the graph.
        if (s >= 0 && t >= 0 && static_cast<size_t>(s) < n && static_cast<size_t>(t) < n) {
            boost::add_edge(static_cast<vertex_type>(s), static_cast<vertex_type>(t), graph);
        }
    }
    chains_.clear();
    drop_plans();
    std::vector<int32_t> predecessors(n);
    std::vector<boost::default_color_type> colors(n);
    std::vector<int32_t> path;
    auto datum_op = [&](int32_t i) -> operation* {
        return static_cast<size_t>(i) < datum_operations_.size() ? datum_operations_[static_cast<size_t>(i)] : nullptr;
    };
    for (size_t s = 0; s < n; ++s) {
        std::fill(predecessors.begin(), predecessors.end(), -1);
        boost::breadth_first_search(
            graph, static_cast<vertex_type>(s),
            boost::visitor(predecessor_recorder(predecessors))
                .color_map(boost::make_iterator_property_map(colors.begin(), boost::get(boost::vertex_index, graph))));
        for (size_t t = 0; t < n; ++t) {
            datum_transformation chain(static_cast<int32_t>(s), static_cast<int32_t>(t));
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

// Coordinate-system definitions held once each, keyed by authority, and the graph that links them.
//
// GeoCollectionGraph takes WKT trees apart: every coordinate system (COMPD_CS, FITTED_CS, PROJCS,
// GEOGCS, VERT_CS) and every TRANSFORM is stored once under its own AUTHORITY, under the authority
// of an equal definition already stored, or under a fresh ("TEMP", n) authority. Inside a stored
// node, nested definitions are replaced by reference stubs (keyword, name, AUTHORITY) and the node
// lists them as its children. expand_references reverses this.
//
// system_graph turns such a set into an undirected graph: a vertex per coordinate system, a
// weight-0 edge from each projected, compound or fitted system to its (first non-vertical) base,
// and an edge per TRANSFORM between its first and last referenced systems, weighted by its
// "accuracy" parameter (100 when it has none). Shortest paths through it name the systems and
// transformations that connect two systems.
#pragma once

#include "geo2/items/items.h"
#include "geo2/wkt/wkt_metadata.h"
#include "geo2/wkt/wkt_object.h"

#include <boost/range/adaptor/filtered.hpp>
#include <boost/range/adaptor/map.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vexlo::geo2 {

class GeoCollectionGraph;

// One stored definition: the tree (nested systems and transformations as stubs) and its links.
class wkt_object_node : public wkt::wkt_object {
public:
    wkt_object_node(GeoCollectionGraph* owner_graph, authority node_key, const wkt::wkt_object& tree)
        : wkt::wkt_object(tree), owner(owner_graph), key(std::move(node_key))
    {
    }
    wkt_object_node(const wkt_object_node&) = delete;
    wkt_object_node& operator=(const wkt_object_node&) = delete;
    ~wkt_object_node() override = default;

    // The new name, also given to the stubs that stand for this node in its parents.
    void rename(const std::string& new_name);

    GeoCollectionGraph* owner = nullptr;
    authority key;
    // Systems and transformations this definition contains (for a TRANSFORM its ends first and last).
    std::vector<wkt_object_node*> children;
    // Definitions that contain this one.
    std::vector<wkt_object_node*> parents;
};

// 32-bit FNV-1a of "name:code".
struct AuthorityHasher {
    size_t operator()(const authority& a) const noexcept;
};

// Code first, then the names byte for byte.
struct AuthorityEqual {
    bool operator()(const authority& a, const authority& b) const noexcept
    {
        return a.code == b.code && a.name == b.name;
    }
};

bool is_system_node(const wkt::wkt_object& node);
bool same_keyword_and_name(const wkt::wkt_object& a, const wkt::wkt_object& b);

class GeoCollectionGraph {
public:
    using node_map = std::unordered_map<authority, wkt_object_node, AuthorityHasher, AuthorityEqual>;
    using node_predicate = std::function<bool(const wkt_object_node&)>;

    GeoCollectionGraph();
    GeoCollectionGraph(const GeoCollectionGraph&) = delete;
    GeoCollectionGraph& operator=(const GeoCollectionGraph&) = delete;

    // Every node but the transformations; nodes that embed a base system; the transformations.
private:
    int32_t next_temp_code = 0;
    node_map nodes;
    wkt_metadata metadata;

    static bool is_transform(const wkt_object_node& node);
    static bool is_not_transform(const wkt_object_node& node) { return !is_transform(node); }
    static bool embeds_base(const wkt_object_node& node);
    auto view(node_predicate predicate)
    {
        return nodes | boost::adaptors::map_values | boost::adaptors::filtered(std::move(predicate));
    }

public:
    // Lazy views over the stored nodes in the map's order.
    auto CoordinateSystems() { return view(node_predicate(&is_not_transform)); }
    auto CoordinateSystemsWithEmbededTransforms() { return view(node_predicate(&embeds_base)); }
    auto Transforms() { return view(node_predicate(&is_transform)); }

    // Stores a copy of the tree under the key; an existing node under the key is returned as is.
    wkt_object_node* make_node(const authority& key, const wkt::wkt_object& tree);

    // Takes the tree apart into the set (see the header comment). A definition root (no keyword,
    // no values) adds its systems and transformations, reads its METADATA and gives null.
    wkt_object_node* add(wkt::wkt_object& tree, wkt_object_node* parent);
    wkt_object_node* add_copy(const wkt::wkt_object& tree);
    wkt_object_node* insert(const wkt::wkt_object& tree, wkt_object_node* parent);
    authority authority_of(const wkt::wkt_object& tree);
    authority next_temp_authority();

    const wkt_object_node* find(const authority& key) const;
    wkt_object_node* find(const authority& key);
    // The first node, in the map's order, whose name is exactly the given one.
    const wkt_object_node* find_by_name(const std::string& name) const;
    wkt_object_node* find_by_name(const std::string& name);

    // Replaces the tree by a stub for the stored node of the authority; false when none is stored.
    bool collapse_to_reference(wkt::wkt_object& tree, const authority& key) const;
    // Replaces stubs by the stored definitions; false when a stub's authority is not stored (that
    // stub stays as it is).
    bool expand_references(wkt::wkt_object& tree) const;

    size_t size() const { return nodes.size(); }
    const wkt_metadata& metadata_record() const { return metadata; }

private:
    wkt_object_node* same_definition(const wkt::wkt_object& tree);
};

// The reference stub of a stored definition: keyword, name and an AUTHORITY of the key.
wkt::wkt_object make_reference_stub(const std::string& keyword, const std::string& name, const authority& key);

// The searchable graph of a filled set; the set must outlive it and must not change meanwhile.
class system_graph {
public:
    system_graph();
    ~system_graph();
    system_graph(const system_graph&) = delete;
    system_graph& operator=(const system_graph&) = delete;

    void build(GeoCollectionGraph& definitions);
    void destroy();

    // Shortest paths from `from` to `to` (weighted: Dijkstra on the weights; otherwise fewest
    // edges). Empty when either node is no vertex or there is no path.
    // The systems on the path, both ends included.
    std::vector<wkt_object_node*> path_systems(const wkt_object_node* from, const wkt_object_node* to,
                                               bool weighted) const;
    // The transformations walked.
    std::vector<wkt_object_node*> path_transforms(const wkt_object_node* from, const wkt_object_node* to,
                                                  bool weighted) const;
    // Systems and transformations, without systems whose containing system is also listed.
    std::vector<wkt_object_node*> path_filtered(const wkt_object_node* from, const wkt_object_node* to,
                                                bool weighted) const;

    size_t vertex_count() const;
    size_t edge_count() const;

    // Output mode bits of search.
    static constexpr int list_systems = 1;
    static constexpr int list_transforms = 2;
    static constexpr int outermost_only = 4;
    std::vector<wkt_object_node*> search(const wkt_object_node* from, const wkt_object_node* to, bool weighted,
                                         int mode) const;

private:
    struct impl;
    GeoCollectionGraph* definitions = nullptr;
    std::unique_ptr<impl> graph;
};

} // namespace Vexlo::geo2

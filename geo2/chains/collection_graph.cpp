/*
 * Splits coordinate-system trees into single nodes linked by parent and child pointers, and
 * searches the links between them. A tree enters through add, which has insert choose or create
 * the node and then recurses into the nested definitions of the stored copy, leaving stubs behind.
 * Once the set is filled, build turns its nodes and links into vertices and edges that hold plain
 * pointers to those nodes. The path methods all go through search, which differs between them only
 * by its mode bits.
 */
#include "geo2/chains/collection_graph.h"

#include "geo2/wkt/wkt_reader.h"
#include "geo2/wkt/wkt_unit.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace Vexlo::geo2 {

namespace {

// Compares without regard to case. The check for the end of b comes before its character is used,
// so a longer a stops there, and the final test rejects a longer b: "PROJ" against "PROJCS"
// matches four letters, then finds 'C' instead of the terminator.
bool same_word(const std::string& a, const char* b)
{
    size_t n = a.size();
    for (size_t i = 0; i < n; ++i) {
        if (b[i] == '\0' || std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return b[n] == '\0';
}

bool is_transform_keyword(const std::string& keyword) { return same_word(keyword, "TRANSFORM"); }

// Decides what gets a node of its own. Anything else, such as a PARAMETER, stays inside the tree
// of the definition that holds it.
bool is_linked_definition(const wkt::wkt_object& node)
{
    return is_system_node(node) || is_transform_keyword(node.keyword);
}

// Looks at immediate children only, so the AUTHORITY of a nested system is not mistaken for that
// of the tree itself.
const wkt::wkt_object* direct_authority(const wkt::wkt_object& tree)
{
    for (const wkt::wkt_object& child : tree.children) {
        if (same_word(child.keyword, "AUTHORITY")) {
            return &child;
        }
    }
    return nullptr;
}

// The edge weight of a TRANSFORM: its "accuracy" parameter, 100 without one. A negative or
// non-numeric accuracy says nothing usable and counts as unknown (a negative weight would make
// the shortest-path search fail for the whole graph).
double transform_weight(const wkt::wkt_object& transform)
{
    constexpr double unknown = 100.0;
    const wkt::wkt_object* accuracy = transform.find_named("PARAMETER", "accuracy");
    // Value 0 of the parameter is its name and value 1 the number, so fewer than two values means
    // that no number was given.
    if (accuracy == nullptr || accuracy->value_count() < 2) {
        return unknown;
    }
    double value = accuracy->value_as_double(1);
    return std::isfinite(value) && value >= 0.0 ? value : unknown;
}

} // namespace

// Hashes both fields that AuthorityEqual compares, so equal keys get equal hashes. The arithmetic
// is done in uint32_t, where overflow wraps, and the result is widened to size_t only at the end.
size_t AuthorityHasher::operator()(const authority& a) const noexcept
{
    uint32_t hash = 2166136261u;
    auto mix = [&hash](const std::string& text) {
        for (char c : text) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 16777619u;
        }
    };
    mix(a.name);
    mix(":");
    mix(std::to_string(a.code));
    return hash;
}

bool is_system_node(const wkt::wkt_object& node)
{
    const std::string& k = node.keyword;
    return same_word(k, "COMPD_CS") || same_word(k, "FITTED_CS") || same_word(k, "PROJCS") ||
           same_word(k, "GEOGCS") || same_word(k, "VERT_CS");
}

// Unlike the keyword tests in this file, this comparison is case-sensitive for the keyword too.
// Parameters and nested systems are not looked at, so two definitions that differ only there count
// as the same.
bool same_keyword_and_name(const wkt::wkt_object& a, const wkt::wkt_object& b)
{
    return a.keyword == b.keyword && a.name() == b.name();
}

wkt::wkt_object make_reference_stub(const std::string& keyword, const std::string& name, const authority& key)
{
    wkt::wkt_object stub;
    stub.keyword = keyword;
    stub.add_value(name);
    // Written here rather than by the WKT writer, which leaves out codes of 0 and below: the
    // first ("TEMP", 0) authority must survive in its stubs too.
    wkt::wkt_object node;
    node.keyword = "AUTHORITY";
    node.add_value(key.name);
    node.add_value(std::to_string(key.code));
    stub.children.push_back(std::move(node));
    return stub;
}

void wkt_object_node::rename(const std::string& new_name)
{
    // Taken as a copy before the value changes, because the stubs in the parents are still found
    // by the old name.
    std::string old_name = name();
    if (values.empty()) {
        add_value(new_name);
    } else {
        set_value(0, new_name);
    }
    for (wkt_object_node* parent : parents) {
        // The search may come back with the parent itself when it has the same keyword and name;
        // the last test keeps the parent's own name from being overwritten.
        if (wkt::wkt_object* stub = parent->find_named(keyword, old_name); stub != nullptr && stub != parent) {
            stub->set_value(0, new_name);
        }
    }
}

GeoCollectionGraph::GeoCollectionGraph() : nodes(8)
{
    nodes.max_load_factor(1.0f);
}

bool GeoCollectionGraph::is_transform(const wkt_object_node& node) { return is_transform_keyword(node.keyword); }

bool GeoCollectionGraph::embeds_base(const wkt_object_node& node)
{
    return same_word(node.keyword, "COMPD_CS") || same_word(node.keyword, "PROJCS") ||
           same_word(node.keyword, "FITTED_CS");
}

// The node is built in place inside the map because it can be neither copied nor moved. With a key
// already present the given tree is ignored, even if it differs from the stored one.
wkt_object_node* GeoCollectionGraph::make_node(const authority& key, const wkt::wkt_object& tree)
{
    auto found = nodes.find(key);
    if (found != nodes.end()) {
        return &found->second;
    }
    auto placed = nodes.emplace(std::piecewise_construct, std::forward_as_tuple(key),
                                std::forward_as_tuple(this, key, tree));
    return &placed.first->second;
}

authority GeoCollectionGraph::next_temp_authority() { return authority("TEMP", next_temp_code++); }

// Walks the whole map, so the cost grows with the set. If several nodes match, the map's order
// decides which one is returned.
wkt_object_node* GeoCollectionGraph::same_definition(const wkt::wkt_object& tree)
{
    for (auto& [key, node] : nodes) {
        if (same_keyword_and_name(node, tree)) {
            return &node;
        }
    }
    return nullptr;
}

// Tries a readable AUTHORITY first, then the key of a stored node with the same keyword and name,
// then a new TEMP key. The last step uses up a number: two calls for the same unstored tree
// without authority give ("TEMP", 0) and then ("TEMP", 1).
authority GeoCollectionGraph::authority_of(const wkt::wkt_object& tree)
{
    if (const wkt::wkt_object* node = direct_authority(tree); node != nullptr) {
        authority read;
        if (wkt_read_authority(*node, read)) {
            return read;
        }
    }
    if (wkt_object_node* same = same_definition(tree); same != nullptr) {
        return same->key;
    }
    return next_temp_authority();
}

// Finds or creates the node for a tree and links it to the parent, at most once. It links upwards
// only; add fills in the child list of the parent.
wkt_object_node* GeoCollectionGraph::insert(const wkt::wkt_object& tree, wkt_object_node* parent)
{
    authority key = authority_of(tree);
    wkt_object_node* node = nullptr;
    auto found = nodes.find(key);
    if (found == nodes.end()) {
        node = make_node(key, tree);
    } else if (same_keyword_and_name(found->second, tree)) {
        node = &found->second;
    } else {
        // The key is taken by a different definition. If PROJCS "A" holds code 5 of some authority
        // and PROJCS "B" arrives with the same code, "B" joins an equal definition stored
        // elsewhere or gets a TEMP key, and "A" stays untouched.
        node = same_definition(tree);
        if (node == nullptr) {
            node = make_node(next_temp_authority(), tree);
        }
    }
    if (parent != nullptr && std::find(node->parents.begin(), node->parents.end(), parent) == node->parents.end()) {
        node->parents.push_back(parent);
    }
    return node;
}

wkt_object_node* GeoCollectionGraph::add(wkt::wkt_object& tree, wkt_object_node* parent)
{
    // A root is recognised by having children but neither keyword nor values. Its definitions are
    // added without a parent, since the root itself is not stored.
    if (tree.keyword.empty() && tree.values.empty() && !tree.children.empty()) {
        for (wkt::wkt_object& child : tree.children) {
            if (is_linked_definition(child)) {
                add(child, nullptr);
            } else if (same_word(child.keyword, "METADATA")) {
                wkt_reader reader;
                (void)reader.read_metadata(child, metadata);
            }
        }
        return nullptr;
    }
    if (!is_linked_definition(tree)) {
        return nullptr;
    }
    // From here on the work is done on the stored copy, and the caller's tree is left as it was.
    // When the definition was already stored, its earlier tree is walked again, whose stubs lead
    // back to the same nodes through their authorities.
    wkt_object_node* node = insert(tree, parent);
    // Nodes live in the map's own allocations, so references into a node's tree stay valid while
    // the recursion stores more nodes.
    for (wkt::wkt_object& child : node->wkt::wkt_object::children) {
        if (!is_linked_definition(child)) {
            continue;
        }
        // The recursion must finish before the child is overwritten below, because it reads the
        // nested definition from that very place.
        wkt_object_node* sub = add(child, node);
        if (sub == nullptr) {
            continue;
        }
        if (nodes.count(sub->key) != 0) {
            child = make_reference_stub(child.keyword, child.name(), sub->key);
        }
        // A node has two child lists: the one of the base class holds the pieces of the WKT tree,
        // this one the links to other nodes. A system referenced twice is linked once.
        if (std::find(node->wkt_object_node::children.begin(), node->wkt_object_node::children.end(), sub) ==
            node->wkt_object_node::children.end()) {
            node->wkt_object_node::children.push_back(sub);
        }
    }
    return node;
}

wkt_object_node* GeoCollectionGraph::add_copy(const wkt::wkt_object& tree)
{
    wkt::wkt_object copy(tree);
    return add(copy, nullptr);
}

const wkt_object_node* GeoCollectionGraph::find(const authority& key) const
{
    auto found = nodes.find(key);
    return found == nodes.end() ? nullptr : &found->second;
}

wkt_object_node* GeoCollectionGraph::find(const authority& key)
{
    auto found = nodes.find(key);
    return found == nodes.end() ? nullptr : &found->second;
}

const wkt_object_node* GeoCollectionGraph::find_by_name(const std::string& name) const
{
    for (const auto& [key, node] : nodes) {
        if (node.name() == name) {
            return &node;
        }
    }
    return nullptr;
}

wkt_object_node* GeoCollectionGraph::find_by_name(const std::string& name)
{
    // Casting const away is allowed because this overload runs on a non-const object, whose nodes
    // are non-const as well.
    return const_cast<wkt_object_node*>(static_cast<const GeoCollectionGraph*>(this)->find_by_name(name));
}

// Keyword and name of the stub come from the given tree, not from the stored node; only the
// presence of the key is checked.
bool GeoCollectionGraph::collapse_to_reference(wkt::wkt_object& tree, const authority& key) const
{
    if (nodes.count(key) == 0) {
        return false;
    }
    tree = make_reference_stub(tree.keyword, tree.name(), key);
    return true;
}

// A tree with an AUTHORITY of its own is replaced whole by the stored one, even if it was no stub.
// A tree without one keeps its content, and only the systems directly inside it are expanded.
bool GeoCollectionGraph::expand_references(wkt::wkt_object& tree) const
{
    if (const wkt::wkt_object* node = direct_authority(tree); node != nullptr) {
        authority key;
        if (!wkt_read_authority(*node, key)) {
            return false;
        }
        const wkt_object_node* stored = find(key);
        if (stored == nullptr) {
            return false;
        }
        // The cast copies just the WKT part, without the node's links. The key was read out
        // beforehand because this assignment replaces the child it came from.
        tree = static_cast<const wkt::wkt_object&>(*stored);
        if (!stored->wkt_object_node::children.empty()) {
            for (wkt::wkt_object& child : tree.children) {
                if (is_system_node(child)) {
                    (void)expand_references(child);
                }
            }
        }
        return true;
    }
    // One failure does not stop the loop: the remaining systems are still expanded, and the result
    // only tells that at least one was not.
    bool all = true;
    for (wkt::wkt_object& child : tree.children) {
        if (is_system_node(child) && !expand_references(child)) {
            all = false;
        }
    }
    return all;
}

// --- system_graph ---------------------------------------------------------------------------------

namespace {

struct vertex_data {
    wkt_object_node* node = nullptr;
};

// A null transform marks the link between a system and its embedded base, which costs nothing to
// walk and is not listed as a transformation.
struct edge_data {
    wkt_object_node* transform = nullptr;
    double weight = 0.0;
};

using graph_type = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, vertex_data, edge_data,
                                         boost::no_property, boost::listS>;
using vertex_type = boost::graph_traits<graph_type>::vertex_descriptor;
using edge_type = boost::graph_traits<graph_type>::edge_descriptor;

// Records, for each vertex reached, the edge it was reached by.
template <typename Tag>
struct edge_recorder : boost::base_visitor<edge_recorder<Tag>> {
    using event_filter = Tag;
    // Pointers to the vectors of search, since Boost takes visitors by value and the copies must
    // all write to the same place.
    std::vector<edge_type>* by;
    std::vector<char>* reached;
    void operator()(edge_type e, const graph_type& g) const
    {
        // The edge is seen from the vertex being expanded, so its target is the one just reached.
        // In the weighted search a vertex can be recorded again when a cheaper way turns up, and
        // the last record wins.
        vertex_type v = boost::target(e, g);
        (*by)[v] = e;
        (*reached)[v] = 1;
    }
};

} // namespace

struct system_graph::impl {
    graph_type g;
    std::unordered_map<const wkt_object_node*, vertex_type> vertex_of;

    // Gives false for a null node too, as null is never stored as a key.
    bool vertex(const wkt_object_node* node, vertex_type& out) const
    {
        auto found = vertex_of.find(node);
        if (found == vertex_of.end()) {
            return false;
        }
        out = found->second;
        return true;
    }
};

system_graph::system_graph() = default;
// Defined here, where impl is complete, because unique_ptr needs the full type to delete it.
system_graph::~system_graph() = default;

void system_graph::destroy() { graph.reset(); }

void system_graph::build(GeoCollectionGraph& set)
{
    definitions = &set;
    graph = std::make_unique<impl>();
    // All vertices must exist before the edges, which look up their ends in vertex_of.
    for (wkt_object_node& node : set.CoordinateSystems()) {
        vertex_type v = boost::add_vertex(vertex_data{&node}, graph->g);
        graph->vertex_of.emplace(&node, v);
    }
    for (wkt_object_node& node : set.CoordinateSystemsWithEmbededTransforms()) {
        for (wkt_object_node* child : node.wkt_object_node::children) {
            // An edge to the vertical part would let paths run at no cost between compound systems
            // that merely share a height system.
            if (same_word(child->keyword, "VERT_CS")) {
                continue;
            }
            vertex_type a;
            vertex_type b;
            if (graph->vertex(&node, a) && graph->vertex(child, b)) {
                boost::add_edge(a, b, edge_data{nullptr, 0.0}, graph->g);
            }
            break;
        }
    }
    for (wkt_object_node& node : set.Transforms()) {
        const auto& ends = node.wkt_object_node::children;
        if (ends.empty()) {
            continue;
        }
        vertex_type a;
        vertex_type b;
        // An end that is itself a transformation has no vertex: such an edge is left out.
        if (graph->vertex(ends.front(), a) && graph->vertex(ends.back(), b)) {
            // Parallel edges are kept, so several transformations may join the same two systems
            // and the weighted search takes the most accurate one.
            boost::add_edge(a, b, edge_data{&node, transform_weight(node)}, graph->g);
        }
    }
}

size_t system_graph::vertex_count() const { return graph ? boost::num_vertices(graph->g) : 0; }
size_t system_graph::edge_count() const { return graph ? boost::num_edges(graph->g) : 0; }

// Searches from the target so that following the recorded edges from the source gives the path in
// forward order. For A-B-C from A to C, by[B] is B-C and by[A] is A-B, so the walk lists A, B, C.
std::vector<wkt_object_node*> system_graph::search(const wkt_object_node* from, const wkt_object_node* to,
                                                   bool weighted, int mode) const
{
    std::vector<wkt_object_node*> out;
    vertex_type source;
    vertex_type target;
    if (!graph || !graph->vertex(from, source) || !graph->vertex(to, target)) {
        return out;
    }
    const graph_type& g = graph->g;
    size_t n = boost::num_vertices(g);
    std::vector<edge_type> by(n);
    std::vector<char> reached(n, 0);
    // The start of a search is reached by no edge, so it is marked by hand. With equal ends the
    // path is then that single system.
    reached[target] = 1;
    auto index = boost::get(boost::vertex_index, g);
    if (weighted) {
        std::vector<double> distance(n);
        std::vector<vertex_type> predecessor(n);
        boost::dijkstra_shortest_paths(
            g, target,
            boost::weight_map(boost::get(&edge_data::weight, g))
                .distance_map(boost::make_iterator_property_map(distance.begin(), index))
                .predecessor_map(boost::make_iterator_property_map(predecessor.begin(), index))
                .visitor(boost::make_dijkstra_visitor(edge_recorder<boost::on_edge_relaxed>{{}, &by, &reached})));
    } else {
        boost::breadth_first_search(
            g, target, boost::visitor(boost::make_bfs_visitor(edge_recorder<boost::on_tree_edge>{{}, &by, &reached})));
    }
    if (!reached[source]) {
        return out;
    }
    // From the source back along the recorded edges to the target (where the search began).
    vertex_type v = source;
    while (true) {
        if ((mode & list_systems) != 0) {
            out.push_back(g[v].node);
        }
        if (v == target) {
            break;
        }
        edge_type e = by[v];
        if ((mode & list_transforms) != 0 && g[e].transform != nullptr) {
            out.push_back(g[e].transform);
        }
        // An undirected edge may name its ends in either order, so the walk steps to whichever one
        // is not v.
        v = boost::source(e, g) == v ? boost::target(e, g) : boost::source(e, g);
    }
    if ((mode & outermost_only) != 0) {
        // Tests run against a copy of the full list. With a COMPD_CS, its PROJCS and that one's
        // GEOGCS listed, both inner systems go, although the PROJCS that rules out the GEOGCS is
        // dropped itself.
        std::vector<wkt_object_node*> listed = out;
        auto is_listed = [&listed](const wkt_object_node* p) {
            return std::find(listed.begin(), listed.end(), p) != listed.end();
        };
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [&](const wkt_object_node* node) {
                                     for (const wkt_object_node* parent : node->parents) {
                                         // A TRANSFORM is a parent of its end systems and is
                                         // listed beside them; counting it would remove those
                                         // ends.
                                         if (!is_transform_keyword(parent->keyword) && is_listed(parent)) {
                                             return true;
                                         }
                                     }
                                     return false;
                                 }),
                  out.end());
    }
    return out;
}

std::vector<wkt_object_node*> system_graph::path_systems(const wkt_object_node* from, const wkt_object_node* to,
                                                         bool weighted) const
{
    return search(from, to, weighted, list_systems);
}

std::vector<wkt_object_node*> system_graph::path_transforms(const wkt_object_node* from, const wkt_object_node* to,
                                                            bool weighted) const
{
    // An empty result does not prove that there is no path: equal ends, or a path over embedded
    // bases alone, give one as well.
    return search(from, to, weighted, list_transforms);
}

std::vector<wkt_object_node*> system_graph::path_filtered(const wkt_object_node* from, const wkt_object_node* to,
                                                          bool weighted) const
{
    return search(from, to, weighted, list_systems | list_transforms | outermost_only);
}

} // namespace Vexlo::geo2

// A whole XML document read through a reader into a tree held as a directed graph: one vertex
// per element, text, comment or processing instruction, numbered in document order; the
// out-edges of a vertex lead to its children in document order. For a document whose first
// node is its root element, vertex 0 is that element.
#pragma once

#include "serialization/xml/reader.h"

// GCC's optimiser reports an uninitialised boost::optional inside Boost's named-graph support
// (false positive; this graph has no named vertices).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/graph/adjacency_list.hpp>
#pragma GCC diagnostic pop

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace Vexlo::xml {

class dom {
public:
    struct element {
        std::string name;          // the local name
        std::string namespace_uri; // empty when none
        std::map<std::string, std::string> attributes;
    };
    struct processing_instruction {
        std::string data; // the target is not kept
    };
    struct comment {
        std::string value;
    };
    struct text {
        std::string value;
    };
    using node = std::variant<element, processing_instruction, comment, text>;
    using graph_type = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, node>;
    using vertex = boost::graph_traits<graph_type>::vertex_descriptor;

    // Builds the tree from the reader's remaining events. Text split by references or input
    // blocks is joined into one vertex; a whitespace-only piece (a line break, for instance)
    // ends a run of text, so text broken by a line break becomes two vertices.
    // Text, comments and instructions outside the root element are dropped. The reader's
    // exceptions pass through; an end tag with no open element throws std::runtime_error.
    explicit dom(reader& input);

    vertex root() const { return 0; }
    // The first child element of the vertex with that local name, in document order.
    std::optional<vertex> find_child(vertex parent, const std::string& name) const;

    const graph_type& graph() const { return graph_; }
    const node& operator[](vertex v) const { return graph_[v]; }

private:
    graph_type graph_;
};

} // namespace Vexlo::xml

/*
 * Turns a stream of reader events into a graph in one pass, keeping a stack of the elements still
 * open. A new vertex gets an edge from the top of the stack, if there is one, and since vertices
 * and edges are appended as events arrive, both follow document order. find_child later walks
 * those edges and compares local names.
 */
#include "serialization/xml/dom.h"

#include <stdexcept>
#include <vector>

namespace Vexlo::xml {

dom::dom(reader& input)
{
    std::vector<vertex> open;
    std::optional<vertex> last_text;
    reader::event_type previous = reader::none;
    while (input.next()) {
        const reader::event_type current = input.event();
        if (current == reader::none) {
            // A block of input that completed no event: it does not end a run of text.
            continue;
        }
        switch (current) {
        case reader::element: {
            // Name and namespace are taken before the attribute loop, because on an attribute
            // local_name() speaks of that attribute. Attribute keys keep the reader's form, such
            // as urn:n|k.
            element e{input.local_name(), input.namespace_uri(), {}};
            const uint32_t count = input.attribute_count();
            for (uint32_t i = 0; i < count; ++i) {
                input.move_to_attribute(i);
                e.attributes.emplace(input.name(), input.value());
            }
            const vertex v = boost::add_vertex(node(std::move(e)), graph_);
            if (!open.empty()) {
                boost::add_edge(open.back(), v, graph_);
            }
            open.push_back(v);
            break;
        }
        case reader::end_element:
            // A reader handed over after some start tags were read can bring end tags without an
            // entry here, and pop_back on an empty vector is undefined.
            if (open.empty()) {
                throw std::runtime_error("xml::dom: too many tags closed");
            }
            open.pop_back();
            break;
        case reader::text:
            if (open.empty()) {
                break;
            }
            // The pieces x, & and y of x&amp;y grow one vertex. In p, line break, q the whitespace
            // event becomes previous, so q starts another.
            if (previous == reader::text && last_text) {
                std::get<text>(graph_[*last_text]).value += input.value();
            } else {
                const vertex v = boost::add_vertex(node(text{input.value()}), graph_);
                boost::add_edge(open.back(), v, graph_);
                last_text = v;
            }
            break;
        case reader::comment:
        case reader::processing_instruction:
            // Outside the root element there is no parent; such nodes are dropped like text,
            // which keeps vertex 0 the root element.
            if (!open.empty()) {
                const vertex v = boost::add_vertex(
                    current == reader::comment ? node(comment{input.value()}) : node(processing_instruction{input.value()}),
                    graph_);
                boost::add_edge(open.back(), v, graph_);
            }
            break;
        default:
            break;
        }
        previous = current;
    }
}

std::optional<dom::vertex> dom::find_child(vertex parent, const std::string& name) const
{
    // out_edges does not check its vertex, so the bound is tested first.
    if (parent >= boost::num_vertices(graph_)) {
        return std::nullopt;
    }
    for (const auto edge : boost::make_iterator_range(boost::out_edges(parent, graph_))) {
        const vertex child = boost::target(edge, graph_);
        const auto* e = std::get_if<element>(&graph_[child]);
        if (e != nullptr && e->name == name) {
            return child;
        }
    }
    return std::nullopt;
}

} // namespace Vexlo::xml

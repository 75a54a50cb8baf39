// What the WKT fuzz targets share: the nodes of a parsed text, depth first and to a bounded
// count (each node goes through several readers, so the count bounds the time per input), and the
// rule that a reader which fails leaves its message.
#pragma once

#include "geo2/wkt/wkt_object.h"
#include "geo2/wkt/wkt_reader.h"

#include <cstddef>
#include <string>
#include <vector>

// Up to `most` nodes below the root, parents before their children.
inline void CollectWktNodes(const Vexlo::geo2::wkt::wkt_object& node,
                            std::vector<const Vexlo::geo2::wkt::wkt_object*>& out, size_t most)
{
    for (const Vexlo::geo2::wkt::wkt_object& child : node.children) {
        if (out.size() >= most) {
            return;
        }
        out.push_back(&child);
        CollectWktNodes(child, out, most);
    }
}

// Parses the text into the tree and collects its nodes; false when the text does not parse.
inline bool ParseWktNodes(const std::string& text, Vexlo::geo2::wkt::wkt_object& tree,
                          std::vector<const Vexlo::geo2::wkt::wkt_object*>& nodes, size_t most)
{
    if (!tree.parse(text.data(), text.size())) {
        return false;
    }
    CollectWktNodes(tree, nodes, most);
    return true;
}

// A failed read must say why.
inline void RequireWktMessage(bool ok, const Vexlo::geo2::wkt_reader& reader)
{
    if (!ok && reader.error_text.empty()) {
        __builtin_trap();
    }
}

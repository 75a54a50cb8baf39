// The node a reader reads: a parsed text is a container (no keyword, no values) of its top-level
// nodes, and a reader handed one reads its first node.
#pragma once

#include "geo2/wkt/wkt_object.h"

#include <string>
#include <vector>

namespace Vexlo::geo2::wkt {

// The first child of a container; the node itself otherwise, also for an empty container.
inline const wkt_object& first_of_container(const wkt_object& node)
{
    return node.is_container() && !node.children.empty() ? node.children.front() : node;
}

// The first of the children whose keyword matches as keyword_is compares; null when none.
inline const wkt_object* first_child_of(const std::vector<wkt_object>& children, const std::string& keyword)
{
    for (const wkt_object& child : children) {
        if (child.keyword_is(keyword)) {
            return &child;
        }
    }
    return nullptr;
}

} // namespace Vexlo::geo2::wkt

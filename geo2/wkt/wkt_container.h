// The node a reader reads: a parsed text is a container (no keyword, no values) of its top-level
// nodes, and a reader handed one reads its first node.
#pragma once

#include "geo2/wkt/wkt_object.h"

namespace Vexlo::geo2::wkt {

// The first child of a container; the node itself otherwise, also for an empty container.
inline const wkt_object& first_of_container(const wkt_object& node)
{
    return node.is_container() && !node.children.empty() ? node.children.front() : node;
}

} // namespace Vexlo::geo2::wkt

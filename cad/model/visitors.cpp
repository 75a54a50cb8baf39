/*
 * Id repair takes two walks: one finds the highest id, then another renumbers repeats from there,
 * past ids not yet visited.
 */
#include "cad/model/visitors.h"

namespace Vexlo::cad {

void find_highest_id::apply(const primitive& p)
{
    if (p.id > highest) {
        highest = p.id;
    }
}

void fix_duplicate_ids::apply(primitive& p)
{
    if (seen.contains(p.id)) {
        ++last_id;
        p.id = last_id;
        ++renumbered;
    }
    seen.insert(p.id);
}

void fill_unassigned_ids::apply(primitive& p)
{
    if (p.id == 0) {
        ++last_id;
        p.id = last_id;
    }
}

uint32_t repair_ids(group& g)
{
    find_highest_id highest;
    static_cast<const group&>(g).accept(highest);
    fix_duplicate_ids fix(highest.highest);
    g.accept(fix);
    // Ids 3, 3, 5 become 3, 6, 5, so 7 is stored here.
    g.int_attributes[keys::next_id_key] = static_cast<int32_t>(fix.last_id + 1u);
    return fix.renumbered;
}

} // namespace Vexlo::cad

// The network rules of a computation definition: which objects it observes, how objects are
// linked, where an object finds its position and height sources, and how the usage of
// observations follows when a system, object or observation is taken in or out.
#include "setup/adjust/adjust_def.h"
#include "setup/adjust/adjust_def_list.h"
#include "setup/adjust/adjust_type_tests.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/setup_enums.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"

#include "foundation/units/unit_types.h"

#include <algorithm>
#include <set>

using namespace adjust_types;
using namespace setup_record;

namespace {

// Byte offsets into the raw filter records that the filter methods at the end read and write in
// place. Both time limits are doubles, so 224 and 232 are adjacent fields, and the record size is
// the number of bytes that a filter copy moves.
constexpr size_t kFilterDefId = 8;
constexpr size_t kFilterObjectId = 12;
constexpr size_t kFilterTimeLimit = 224;
constexpr size_t kFilterLongTimeLimit = 232;
constexpr size_t kFilterRecordSize = 264;

// The pairs of link numbers of the Node Link records.
std::vector<std::pair<int32_t, int32_t>> node_links(const CHdrList& headers)
{
    // Each record starts with two 32-bit numbers, at bytes 0 and 4. They are node numbers, not
    // node ids, so users of the pairs must look them up with FindByNumber and not with Find.
    CHdrSubList links(kNodeLinkRecId, headers, kNodeLinkSize);
    std::vector<std::pair<int32_t, int32_t>> out;
    for (POSITION p = links.GetHeadPosition(); p;) {
        const uint8_t* r = links.GetNextRecord(p);
        out.emplace_back(get_i32(r, 0), get_i32(r, 4));
    }
    return out;
}

// Accepts null, so the result of a node lookup can be passed in directly.
bool is_fixed_node_type2(const sNodeDef* n) { return n && n->nType == 2; }

} // namespace

// ---- questions ----

bool CAdjustDef::ObservesObject(int32_t object_id, const CNodeDefList* nodes) const
{
    // Looks at every entry whatever its usage; ObservesObjectUsed is the counterpart that counts
    // used entries only. Ids of 0 or less never match, even if a node carries such an object id.
    if (object_id <= 0 || !nodes) {
        return false;
    }
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sObsDef* o = m_entries.GetNext(p)->pObs;
        if (!o) {
            continue;
        }
        // The two ends are tested differently: node A counts unless it is a fixed node, while node
        // B counts only when it is an object node.
        const sNodeDef* a = nodes->Find(o->nNodeA);
        if (a && !IsFixedNode(a) && a->nObjectId == object_id) {
            return true;
        }
        const sNodeDef* b = nodes->Find(o->nNodeB);
        if (b && IsObjectNode(b) && b->nObjectId == object_id) {
            return true;
        }
    }
    return false;
}

// Applies the same end rules as ObservesObject, but to used entries only; positioning_only narrows
// these further to positioning and bundle observations. Link maps and filter limits build on this
// stricter form.
bool CAdjustDef::ObservesObjectUsed(int32_t object_id, const CNodeDefList* nodes, bool positioning_only) const
{
    if (object_id <= 0 || !nodes) {
        return false;
    }
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sAdjObs* e = m_entries.GetNext(p);
        // The usage test must stay first: pObs is read below without a null check of its own.
        if (!IsEntryUsed(e) || (positioning_only && !IsPositioningOrBundle(e->pObs))) {
            continue;
        }
        const sNodeDef* a = nodes->Find(e->pObs->nNodeA);
        if (a && !IsFixedNode(a) && a->nObjectId == object_id) {
            return true;
        }
        const sNodeDef* b = nodes->Find(e->pObs->nNodeB);
        if (b && IsObjectNode(b) && b->nObjectId == object_id) {
            return true;
        }
    }
    return false;
}

// Resolves the node to its object first, so a node that belongs to no object gives false.
bool CAdjustDef::ObservesObjectOfNode(int32_t node_id, const CObjDefList* objects, const CNodeDefList* nodes) const
{
    if (node_id <= 0 || !objects || !nodes) {
        return false;
    }
    const sObjDef* object = objects->ObjectOfNode(node_id, *nodes);
    return object && ObservesObject(object->nObjectId, nodes);
}

bool CAdjustDef::ObservesObjectOfNodeUsed(int32_t node_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                          bool positioning_only) const
{
    if (node_id <= 0 || !objects || !nodes) {
        return false;
    }
    const sObjDef* object = objects->ObjectOfNode(node_id, *nodes);
    return object && ObservesObjectUsed(object->nObjectId, nodes, positioning_only);
}

bool CAdjustDef::ObservesObjectOrLinked(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                        const CHdrList* headers) const
{
    // The object itself is tried first, which avoids building a link map when the direct answer is
    // already yes.
    if (ObservesObject(object_id, nodes)) {
        return true;
    }
    CObjectLinkMap map;
    // The map follows node links over several steps and admits all objects. It takes in only
    // objects with used positioning entries, so a linked object whose entries are all out of use
    // does not count here, although the object itself would count in the test above. An empty map
    // also returns false.
    if (!BuildObjectLinkMap(map, object_id, objects, nodes, headers, true, true)) {
        return false;
    }
    for (const auto& [id, code] : map) {
        if (id > 0 && ObservesObject(id, nodes)) {
            return true;
        }
    }
    return false;
}

bool CAdjustDef::ObservesObjectOrLinkedUsed(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                            const CHdrList* headers, bool positioning_only) const
{
    if (ObservesObjectUsed(object_id, nodes, positioning_only)) {
        return true;
    }
    CObjectLinkMap map;
    if (!BuildObjectLinkMap(map, object_id, objects, nodes, headers, true, true)) {
        return false;
    }
    // Only the ids matter here; the codes in the map tell how an object was reached and are
    // ignored.
    for (const auto& [id, code] : map) {
        if (id > 0 && ObservesObjectUsed(id, nodes, positioning_only)) {
            return true;
        }
    }
    return false;
}

bool CAdjustDef::HasSystemObservation(int32_t system_id, int32_t object_id) const
{
    if (system_id <= 0) {
        return false;
    }
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sObsDef* o = m_entries.GetNext(p)->pObs;
        if (!o || o->nSystemId != system_id) {
            continue;
        }
        // An object_id of 0 or less asks for any observation of the system, whatever its object.
        // Otherwise the object may be at either end. Usage is not considered.
        if (object_id <= 0 || from_object_of(o, m_pNodes) == object_id || to_object_of(o, m_pNodes) == object_id) {
            return true;
        }
    }
    return false;
}

bool CAdjustDef::HasHorizontalSourceOnObject(int32_t object_id) const
{
    if (object_id <= 0 || !m_pNodes) {
        return false;
    }
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sAdjObs* e = m_entries.GetNext(p);
        if (!IsEntryUsed(e)) {
            continue;
        }
        // The end that counts depends on the kind: GPS and position components belong to the
        // object they start from, whereas USBL below counts for the object at its far end.
        if ((IsGpsObs(e->pObs) || IsPositionComponent(e->pObs)) && from_object_of(e->pObs, m_pNodes) == object_id) {
            return true;
        }
        if (IsUsbl(e->pObs) && to_object_of(e->pObs, m_pNodes) == object_id) {
            return true;
        }
    }
    return false;
}

// Satisfied by a used height observation or by any used observation that touches a node of type 2.
// Without a node list only the first test can succeed.
bool CAdjustDef::HasHeightReference(const CNodeDefList* nodes) const
{
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sAdjObs* e = m_entries.GetNext(p);
        if (!IsEntryUsed(e)) {
            continue;
        }
        if (IsHeight(e->pObs)) {
            return true;
        }
        if (nodes && (is_fixed_node_type2(nodes->Find(e->pObs->nNodeA)) ||
                      is_fixed_node_type2(nodes->Find(e->pObs->nNodeB)))) {
            return true;
        }
    }
    return false;
}

bool CAdjustDef::HasHeightSourceKind(bool flag) const
{
    // With the flag off the answer is no without a look at the entries.
    if (!flag) {
        return false;
    }
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sAdjObs* e = m_entries.GetNext(p);
        if (IsEntryUsed(e) && IsHeightAiding(e->pObs)) {
            return true;
        }
    }
    return false;
}

const void* CAdjustDef::FirstRecordWithEntry(const CPtrList* records) const
{
    if (!records) {
        return nullptr;
    }
    for (POSITION p = records->GetHeadPosition(); p;) {
        const void* r = records->GetNext(p);
        // The records are untyped here; the id is taken from their first four bytes. The pointer
        // returned is the list's own record, not a copy.
        const int32_t id = get_i32(r, 0);
        if (id > 0 && FindObservationById(id)) {
            return r;
        }
    }
    return nullptr;
}

const sNodeDef* CAdjustDef::FirstObservedObjectNode(const CNodeDefList* nodes) const
{
    if (!nodes) {
        return nullptr;
    }
    // The order of the node list decides, not that of the entries: if nodes 7 and 3 stand in that
    // order and both have observations, node 7 is returned. Entries count whatever their usage.
    for (POSITION p = nodes->GetHeadPosition(); p;) {
        const sNodeDef* n = nodes->GetNextRecord(p);
        if (!IsObjectNode(n) || n->nId <= 0) {
            continue;
        }
        for (POSITION q = m_entries.GetHeadPosition(); q;) {
            const sObsDef* o = m_entries.GetNext(q)->pObs;
            if (o && (o->nNodeA == n->nId || o->nNodeB == n->nId)) {
                return n;
            }
        }
    }
    return nullptr;
}

// ---- sources ----

bool CAdjustDef::CountHeightAidingOnObject(int32_t object_id, const CNodeDefList* nodes, int32_t excluded_system,
                                           int32_t* count, int32_t* first_id) const
{
    // Counts the used type 40 observations that start on the object. The count is written even
    // when it is 0, but first_id is left untouched when nothing is found, so a caller can pass the
    // same variable through several searches.
    int32_t n = 0;
    int32_t first = 0;
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sAdjObs* e = m_entries.GetNext(p);
        // Callers pass -1 as excluded_system when they want no particular system left out;
        // observations whose system id is itself -1 are then still passed over.
        if (!IsEntryUsed(e) || e->pObs->nSystemId == excluded_system || e->pObs->nType != 40 ||
            from_object_of(e->pObs, nodes) != object_id) {
            continue;
        }
        if (n++ == 0) {
            first = e->pObs->nId;
        }
    }
    if (count) {
        *count = n;
    }
    if (first_id && n > 0) {
        *first_id = first;
    }
    return n > 0;
}

// Adds up what can position the object: types 32 and 40 count one each, a from node of type 2 adds
// one for each observation that starts there, and type 20 counts only as a group.
bool CAdjustDef::CountPositionSourcesOnObject(int32_t object_id, const CNodeDefList* nodes, int32_t excluded_system,
                                              int32_t* count, int32_t* first_id) const
{
    int32_t gps = 0;
    int32_t n = 0;
    int32_t first_height = 0;
    int32_t first_gps = 0;
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        const sAdjObs* e = m_entries.GetNext(p);
        if (!IsEntryUsed(e) || e->pObs->nSystemId == excluded_system) {
            continue;
        }
        const sNodeDef* from = from_node_of(e->pObs, nodes);
        if (!from || from->nObjectId != object_id) {
            continue;
        }
        const int32_t t = e->pObs->nType;
        // Type 20 observations are counted apart, and those of a system whose height state is 1
        // are left out.
        if (t == 20 && GetSystemHeightState(e->pObs->nSystemId) != 1) {
            if (gps++ == 0) {
                first_gps = e->pObs->nId;
            }
        }
        if (t == 32 || t == 40) {
            // The id is kept only if nothing was counted before it, so a type 2 node seen earlier
            // prevents a later type 32 or 40 observation from being reported as the first.
            if (n == 0 && first_height == 0) {
                first_height = e->pObs->nId;
            }
            ++n;
        }
        // This is independent of the type test above: a type 40 observation that starts on a type
        // 2 node adds two.
        if (from->nType == 2) {
            ++n;
        }
    }
    // Four or more type 20 observations together count as one source; three or fewer count as
    // none. Five of them plus one type 40 give 2, and three on their own give 0 and the result
    // false.
    const int32_t total = gps > 3 ? n + 1 : n;
    if (count) {
        *count = total;
    }
    // An id from type 32 or 40 is preferred to one from type 20. If only type 2 nodes were
    // counted, both can be 0, and first_id then receives 0 although the result is true.
    if (first_id && total > 0) {
        *first_id = first_height != 0 ? first_height : first_gps;
    }
    return total > 0;
}

// Depth-first search from object to object along used link observations, and at each object also
// through the node link map when headers are given. `height` chooses which kind of source is
// looked for. first_id receives the source found, via the link by which the start object was left.
bool CAdjustDef::links_search(bool height, int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                              const CHdrList* headers, bool recurse, bool admit_all, int32_t excluded_object,
                              int32_t* first_id, int32_t* via, std::vector<int32_t>& visited) const
{
    if (object_id <= 0 || !nodes) {
        return false;
    }
    // A ring of linked objects would lead the search round for ever: each object is entered
    // once per search.
    visited.push_back(object_id);
    // Works on a snapshot of the entries, of which each nested call takes its own.
    for (const sAdjObs* e : entry_snapshot()) {
        if (!IsEntryUsed(e) || !IsLink(e->pObs)) {
            continue;
        }
        const sNodeDef* a = from_node_of(e->pObs, nodes);
        const sNodeDef* b = to_node_of(e->pObs, nodes);
        // A link that touches the excluded object at either end is ignored. In nested calls this
        // is the object just left, so the exclusion given by the caller applies to the first step
        // only.
        if (!a || !b || a->nObjectId == excluded_object || b->nObjectId == excluded_object) {
            continue;
        }
        // A link helps only if exactly one end lies on the object; links within the object and
        // links between two other objects are skipped.
        const sNodeDef* other = nullptr;
        if (a->nObjectId == object_id && b->nObjectId != object_id) {
            other = b;
        } else if (b->nObjectId == object_id && a->nObjectId != object_id) {
            other = a;
        } else {
            continue;
        }
        // For the horizontal search a type 2 node at the other end is a source in itself and ends
        // the search; the link observation is then both the source and the way to it. The height
        // search goes on to look at the object instead.
        if (!height && other->nType == 2) {
            if (first_id) {
                *first_id = e->pObs->nId;
            }
            if (via) {
                *via = e->pObs->nId;
            }
            return true;
        }
        const int32_t other_object = other->nObjectId;
        // Must come before the count and the nested call, since either would otherwise take up an
        // object that this search has already entered.
        if (std::find(visited.begin(), visited.end(), other_object) != visited.end()) {
            continue;
        }
        // The linked object is counted with no system left out; an exclusion by system concerns
        // only the object where the whole question started.
        const bool counted = height ? CountHeightAidingOnObject(other_object, nodes, -1, nullptr, first_id)
                                    : CountPositionSourcesOnObject(other_object, nodes, -1, nullptr, first_id);
        // The nested search gets no `via`, so the caller learns the link next to its start and not
        // the last one. If object 1 is joined by link 11 to object 2, and that by link 12 to
        // object 3 with source 30, first_id becomes 30 and via 11.
        if (counted || links_search(height, other_object, objects, nodes, headers, recurse, admit_all, object_id,
                                    first_id, nullptr, visited)) {
            if (via) {
                *via = e->pObs->nId;
            }
            return true;
        }
    }
    // Reached only after all link observations have failed, so a source found through an
    // observation takes precedence over one found through node links.
    if (headers && link_map_search(height, object_id, objects, nodes, headers, recurse, admit_all, excluded_object,
                                   first_id)) {
        // No observation led to this source, only node links, and -1 tells the caller so.
        if (via) {
            *via = -1;
        }
        return true;
    }
    return false;
}

bool CAdjustDef::HasHeightSourceThroughLinks(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                             const CHdrList* headers, bool recurse, bool admit_all,
                                             int32_t excluded_object, int32_t* first_id, int32_t* via) const
{
    // The list of visited objects must start empty for each question; one carried over from an
    // earlier search would hide objects from this one.
    std::vector<int32_t> visited;
    return links_search(true, object_id, objects, nodes, headers, recurse, admit_all, excluded_object, first_id, via,
                        visited);
}

bool CAdjustDef::HasHorizontalSourceThroughLinks(int32_t object_id, const CObjDefList* objects,
                                                 const CNodeDefList* nodes, const CHdrList* headers, bool recurse,
                                                 bool admit_all, int32_t excluded_object, int32_t* first_id,
                                                 int32_t* via) const
{
    std::vector<int32_t> visited;
    return links_search(false, object_id, objects, nodes, headers, recurse, admit_all, excluded_object, first_id, via,
                        visited);
}

bool CAdjustDef::link_map_search(bool height, int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                 const CHdrList* headers, bool recurse, bool admit_all, int32_t excluded_object,
                                 int32_t* first_id) const
{
    CObjectLinkMap map;
    // Also false when the map is empty, which means that no linked object has used positioning
    // entries.
    if (!BuildObjectLinkMap(map, object_id, objects, nodes, headers, recurse, admit_all)) {
        return false;
    }
    for (const auto& [id, code] : map) {
        // The excluded object is only barred as a place to find a source. The map was built
        // without regard to it, so objects reached through it are still examined.
        if (id <= 0 || id == excluded_object || !ObservesObjectUsed(id, nodes, true)) {
            continue;
        }
        if (height) {
            for (POSITION p = m_entries.GetHeadPosition(); p;) {
                const sAdjObs* e = m_entries.GetNext(p);
                // The same conditions as in CountHeightAidingOnObject with system -1 left out,
                // except that the search stops at the first match because no count is needed. A
                // change to one of them has to be made in both.
                if (IsEntryUsed(e) && e->pObs->nType == 40 && e->pObs->nSystemId != -1 &&
                    from_object_of(e->pObs, nodes) == id) {
                    if (first_id) {
                        *first_id = e->pObs->nId;
                    }
                    return true;
                }
            }
        } else if (CountPositionSourcesOnObject(id, nodes, -1, nullptr, first_id)) {
            return true;
        }
    }
    return false;
}

bool CAdjustDef::HasHeightSourceThroughLinkMap(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                               const CHdrList* headers, bool recurse, bool admit_all,
                                               int32_t excluded_object, int32_t* first_id) const
{
    return link_map_search(true, object_id, objects, nodes, headers, recurse, admit_all, excluded_object, first_id);
}

bool CAdjustDef::HasHorizontalSourceThroughLinkMap(int32_t object_id, const CObjDefList* objects,
                                                   const CNodeDefList* nodes, const CHdrList* headers, bool recurse,
                                                   bool admit_all, int32_t excluded_object, int32_t* first_id) const
{
    return link_map_search(false, object_id, objects, nodes, headers, recurse, admit_all, excluded_object, first_id);
}

bool CAdjustDef::HasHeightSourceForObject(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                          const CHdrList* headers, int32_t excluded_system, int32_t excluded_object,
                                          int32_t* count, int32_t* first_id) const
{
    // The stages run in order of closeness: sources on the object, then link observations, then
    // node links. The second gets null headers, so that node links wait for the third.
    // excluded_system acts in the first stage only, and count comes from there too, so it can be 0
    // while the result is true.
    return CountHeightAidingOnObject(object_id, nodes, excluded_system, count, first_id) ||
           HasHeightSourceThroughLinks(object_id, objects, nodes, nullptr, true, true, excluded_object, first_id,
                                       nullptr) ||
           (headers && HasHeightSourceThroughLinkMap(object_id, objects, nodes, headers, true, true, excluded_object,
                                                     first_id));
}

bool CAdjustDef::HasHorizontalSourceForObject(int32_t object_id, const CObjDefList* objects, const CNodeDefList* nodes,
                                              const CHdrList* headers, int32_t excluded_system, int32_t excluded_object,
                                              int32_t* count, int32_t* first_id) const
{
    // Same three stages as the height question, with the same rule for count: it covers the
    // sources on the object itself, not those found through links.
    return CountPositionSourcesOnObject(object_id, nodes, excluded_system, count, first_id) ||
           HasHorizontalSourceThroughLinks(object_id, objects, nodes, nullptr, true, true, excluded_object, first_id,
                                           nullptr) ||
           (headers && HasHorizontalSourceThroughLinkMap(object_id, objects, nodes, headers, true, true,
                                                         excluded_object, first_id));
}

// ---- object links ----

bool CAdjustDef::link_map_level(CObjectLinkMap& map, int32_t start, const CObjDefList* objects,
                                const CNodeDefList* nodes, const CHdrList* headers, bool use_node_links,
                                bool observation_links, bool object_nodes_only, bool admit_all,
                                int32_t direction_mask) const
{
    // Builds one level of the map: the objects joined directly to `start`. A code of 1 in size
    // stands for a node link and 2 for an observation link; the negative sign marks an object
    // whose own links have not been followed yet. On false the caller's map is left as it was.
    if (start == -1 || start == -2 || !objects || !nodes || (use_node_links && !headers)) {
        return false;
    }
    const sObjDef* start_object = objects->Find(start);
    // Without admit_all both ends must be admissible; the start object is tested here and the
    // other one in other_end.
    if (!start_object || (!admit_all && !IsAdmissibleObject(start_object))) {
        return false;
    }
    map.clear();
    // The other end of a link with one end on the start object: 0 when the link does not count.
    auto other_end = [&](const sNodeDef* first, const sNodeDef* second) -> int32_t {
        if (!first || !second || first->nObjectId == second->nObjectId) {
            return 0;
        }
        int32_t other = 0;
        // Bit 1 of the mask admits links that have the start object at their first end, bit 2
        // those that have it at their second; 3 admits both directions.
        if (first->nObjectId == start && (direction_mask & 1)) {
            other = second->nObjectId;
        } else if (second->nObjectId == start && (direction_mask & 2)) {
            other = first->nObjectId;
        } else {
            return 0;
        }
        if (!admit_all && !IsAdmissibleObject(objects->Find(other))) {
            return 0;
        }
        // Since 0 already means that the link does not count, an object whose id really is 0 is
        // returned as INT32_MIN. The link then passes the test for 0, but the later test for
        // positive ids keeps the object out of the map.
        return other == 0 ? INT32_MIN : other;
    };
    if (use_node_links) {
        for (const auto& [first_number, second_number] : node_links(*headers)) {
            const sNodeDef* a = nodes->FindByNumber(first_number);
            const sNodeDef* b = nodes->FindByNumber(second_number);
            // In this mode a node link counts only between two object nodes; otherwise the kind of
            // node does not matter and only the objects must differ.
            if (object_nodes_only && !(IsObjectNode(a) && IsObjectNode(b))) {
                continue;
            }
            const int32_t other = other_end(a, b);
            if (other == 0) {
                continue;
            }
            if (start > 0 && ObservesObjectUsed(start, nodes, true)) {
                map[start] = 1;
            }
            // A node link says nothing about observations, so the other object is entered only if
            // used positioning entries observe it. Observation links below need no such test, as
            // the link is itself a used entry.
            if (other > 0 && ObservesObjectUsed(other, nodes, true)) {
                map[other] = -1;
            }
        }
    }
    if (observation_links) {
        for (POSITION p = m_entries.GetHeadPosition(); p;) {
            const sAdjObs* e = m_entries.GetNext(p);
            // Observations without a second node cannot link two objects.
            if (!IsEntryUsed(e) || e->pObs->nNodeB <= 0) {
                continue;
            }
            const sNodeDef* a = nodes->Find(e->pObs->nNodeA);
            const sNodeDef* b = nodes->Find(e->pObs->nNodeB);
            if (!IsObjectNode(a) || !IsObjectNode(b)) {
                continue;
            }
            const int32_t other = other_end(a, b);
            if (other == 0) {
                continue;
            }
            if (start > 0) {
                map[start] = 2;
            }
            // Runs after the node links and overwrites their code, so an object joined in both
            // ways ends up with -2.
            if (other > 0) {
                map[other] = -2;
            }
        }
    }
    // The start object was entered only in passing; the finished map holds the other objects
    // alone.
    map.erase(start);
    // True with an empty map as well: it means that the level could be built, not that a link was
    // found. build_link_map makes that distinction.
    return true;
}

namespace {

// Follows the links of the mapped objects whose code is 0 or less, each once: `sub` builds the
// map of one object; an object that it adds gets `code_of(c, sub-map code)`.
template <typename Sub, typename CodeOf> void follow_links(CObjectLinkMap& map, int32_t start, Sub sub, CodeOf code_of)
{
    // The map serves as its own work list. Each round takes one object with a code of 0 or less,
    // makes the code positive and adds the new neighbours with negative codes, which puts them in
    // line for later rounds. The `followed` set ensures that no object is taken twice.
    std::set<int32_t> followed;
    for (;;) {
        // Searches from the beginning each time, because the round before may have added objects
        // anywhere in the map.
        auto it = std::find_if(map.begin(), map.end(), [&](const auto& kv) {
            return kv.second <= 0 && followed.count(kv.first) == 0;
        });
        if (it == map.end()) {
            break;
        }
        const int32_t v = it->first;
        followed.insert(v);
        const int32_t c = it->second < 0 ? -it->second : it->second;
        // From here on the object counts as followed; the size of its code is passed to code_of
        // for the objects found through it.
        it->second = c;
        CObjectLinkMap own;
        // The result is not needed: if the level cannot be built, `own` stays empty and nothing is
        // added.
        sub(own, v);
        for (const auto& [id, code] : own) {
            // An object keeps the code of the first path that reached it, and the start object
            // never enters its own map. With node links 1-2 and 2-3 and start 1, the map goes from
            // {2: -1} to {2: 1, 3: -1} and then to {2: 1, 3: 1}.
            if (map.count(id) == 0 && id != start) {
                map[id] = code_of(c, code);
            }
        }
    }
}

int32_t observation_form_code(int32_t c, int32_t sub_code)
{
    // Each further observation link makes the code one larger, while a node link hands it on
    // unchanged. From an object with code 2, an observation link gives -3 and a node link -2; the
    // sign turns positive once that object is followed.
    return (sub_code == 2 || sub_code == -2) ? -c - 1 : -c;
}

// The link map of `start` from `level(map, object, true)`; with `recurse` the objects it reaches
// are followed (follow_links) through `level(map, object, false)`. False when the first level
// fails; else whether the map holds any object.
template <typename Level, typename CodeOf>
bool build_link_map(CObjectLinkMap& map, int32_t start, bool recurse, Level level, CodeOf code_of)
{
    // Built aside, so that a failing first level leaves the caller's map untouched. If the level
    // succeeds but finds nothing, the caller's map is replaced by an empty one and the result is
    // still false.
    CObjectLinkMap result;
    if (!level(result, start, true)) {
        return false;
    }
    // Without `recurse` the codes stay negative; with it they have all become positive by the end.
    if (recurse) {
        follow_links(
            result, start, [&](CObjectLinkMap& own, int32_t v) { level(own, v, false); }, code_of);
    }
    map = std::move(result);
    return !map.empty();
}

} // namespace

// Uses node links only, in both directions and between any kinds of node. Handing on -c keeps the
// size at 1 however far the chain goes, so the code does not tell the distance.
bool CAdjustDef::BuildObjectLinkMap(CObjectLinkMap& map, int32_t start, const CObjDefList* objects,
                                    const CNodeDefList* nodes, const CHdrList* headers, bool recurse,
                                    bool admit_all) const
{
    return build_link_map(
        map, start, recurse,
        [&](CObjectLinkMap& level, int32_t object, bool) {
            return link_map_level(level, object, objects, nodes, headers, true, false, false, admit_all, 3);
        },
        [](int32_t c, int32_t) { return -c; });
}

// Takes node links and observation links together at every level, but only between object nodes.
// Here the codes do grow along observation links, by the rule of observation_form_code.
bool CAdjustDef::BuildObjectLinkMapWithObservations(CObjectLinkMap& map, int32_t start, const CObjDefList* objects,
                                                    const CNodeDefList* nodes, const CHdrList* headers, bool recurse,
                                                    bool admit_all) const
{
    return build_link_map(
        map, start, recurse,
        [&](CObjectLinkMap& level, int32_t object, bool) {
            return link_map_level(level, object, objects, nodes, headers, true, true, true, admit_all, 3);
        },
        observation_form_code);
}

bool CAdjustDef::BuildObjectLinkMapWithOptions(CObjectLinkMap& map, int32_t start, const CObjDefList* objects,
                                               const CNodeDefList* nodes, const CHdrList* headers,
                                               const LinkSearchOptions& options) const
{
    // Stays at the first level, so the code function is passed only because the template wants
    // one. Observation links are not used either: with node links switched off in the options the
    // map is empty and the result false.
    return build_link_map(
        map, start, false,
        [&](CObjectLinkMap& level, int32_t object, bool) {
            return link_map_level(level, object, objects, nodes, headers, options.UseNodeLinks(), false, false,
                                  options.AdmitAllObjects(), 3);
        },
        observation_form_code);
}

bool CAdjustDef::BuildObjectLinkMapWithObservationsAndOptions(CObjectLinkMap& map, int32_t start,
                                                              const CObjDefList* objects, const CNodeDefList* nodes,
                                                              const CHdrList* headers,
                                                              const LinkSearchOptions& options) const
{
    const bool admit_all = options.AdmitAllObjects();
    const int32_t mask = options.DirectionMask();
    // Objects reached are followed through their observation links only.
    return build_link_map(
        map, start, options.FollowLinks(),
        [&](CObjectLinkMap& level, int32_t object, bool first) {
            // The mask holds at each level relative to the object being followed. With mask 1 and
            // observation links from 1 to 2 and from 2 to 3, a start at 1 reaches both, while a
            // start at 3 reaches none.
            return first ? link_map_level(level, object, objects, nodes, headers, options.UseNodeLinks(),
                                          options.UseObservationLinks(), true, admit_all, mask)
                         : link_map_level(level, object, objects, nodes, headers, false, true, true, admit_all, mask);
        },
        observation_form_code);
}

namespace {

// Whether a node link joins the object `object_id` (at the link's second end with
// `object_second`, else at its first) to another object that `def` observes in use.
bool linked_with_observed(const CAdjustDef& def, int32_t object_id, bool flag, const CNodeDefList* nodes,
                          const CHdrList* headers, bool object_second)
{
    if (!flag || object_id <= 0 || !nodes || !headers) {
        return false;
    }
    for (const auto& [first_number, second_number] : node_links(*headers)) {
        const sNodeDef* a = nodes->FindByNumber(first_number);
        const sNodeDef* b = nodes->FindByNumber(second_number);
        if (!a || !b) {
            continue;
        }
        // One loop serves both public questions; object_second only decides which end must be the
        // given object.
        const sNodeDef* own = object_second ? b : a;
        const sNodeDef* other = object_second ? a : b;
        // A link within the object proves nothing, and the other end must have used positioning
        // entries to count as observed.
        if (own->nObjectId == object_id && other->nObjectId != object_id && other->nObjectId > 0 &&
            def.ObservesObjectUsed(other->nObjectId, nodes, true)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool CAdjustDef::IsLinkedFromObservedObject(int32_t object_id, bool flag, const CNodeDefList* nodes,
                                            const CHdrList* headers) const
{
    // The given object is sought at the second end, the observed one at the first.
    return linked_with_observed(*this, object_id, flag, nodes, headers, true);
}

bool CAdjustDef::IsLinkedToObservedObject(int32_t object_id, bool flag, const CNodeDefList* nodes,
                                          const CHdrList* headers) const
{
    // The mirror case: the given object is at the first end and the observed one at the second.
    return linked_with_observed(*this, object_id, flag, nodes, headers, false);
}

// ---- usage rules ----

void CAdjustDef::UseOffsetsOfObjectFrom(const sObjDef* object, const CObsDefList* observations,
                                        const CNodeDefList* nodes)
{
    if (!object || !observations || !nodes) {
        return;
    }
    const int32_t object_id = object->nObjectId;
    for (POSITION p = observations->GetHeadPosition(); p;) {
        const sObsDef* o = observations->GetNextRecord(p);
        // Only offsets that test as excluded are taken in use; the others keep the state they
        // have.
        if (IsOffsetObs(o) && IsObservationExcluded(o) && from_object_of(o, nodes) == object_id) {
            UseObservation(o);
        }
    }
}

void CAdjustDef::UseOffsetsOfObject(const sObjDef* object) { UseOffsetsOfObjectFrom(object, m_pObservations, m_pNodes); }

void CAdjustDef::UseOffsetsOfObservedObjects(const CObjDefList* objects, const CObsDefList* observations,
                                             const CNodeDefList* nodes)
{
    if (!objects) {
        return;
    }
    for (POSITION p = objects->GetHeadPosition(); p;) {
        const sObjDef* object = objects->GetNextRecord(p);
        // Objects without used positioning entries are passed over, so their offsets are not taken
        // in use here.
        if (ObservesObjectUsed(object->nObjectId, nodes, true)) {
            UseOffsetsOfObjectFrom(object, observations, nodes);
        }
    }
}

void CAdjustDef::PropagateObservationChangeWith(const sObsDef* observation, const CObjDefList* objects,
                                                const CNodeDefList* nodes)
{
    // Only a used observation that is not itself an offset draws offsets in. The objects at both
    // of its ends are served, and a node without an object is harmless because
    // UseOffsetsOfObjectFrom returns on null.
    if (!observation || !objects || !nodes || IsOffsetObs(observation) || !IsObservationUsed(observation)) {
        return;
    }
    UseOffsetsOfObjectFrom(objects->ObjectOfNode(observation->nNodeA, *nodes), m_pObservations, nodes);
    UseOffsetsOfObjectFrom(objects->ObjectOfNode(observation->nNodeB, *nodes), m_pObservations, nodes);
}

void CAdjustDef::PropagateObservationChange(const sObsDef* observation)
{
    if (!observation) {
        return;
    }
    // This must come before the USBL rule. It may take an excluded offset in use which the rule
    // then puts on standby; in the reverse order the rule would find nothing to do and the offset
    // would remain in use beside the USBL observation.
    PropagateObservationChangeWith(observation, m_pObjects, m_pNodes);
    ApplyUsblRule(observation, m_pObservations, m_pNodes);
}

void CAdjustDef::PropagateDefinition()
{
    if (!m_pObservations) {
        return;
    }
    // Goes through the observation list and not through the entries, so the USBL rule also sees
    // observations that are not in use.
    for (POSITION p = m_pObservations->GetHeadPosition(); p;) {
        PropagateObservationChange(m_pObservations->GetNextRecord(p));
    }
}

void CAdjustDef::ApplyUsblRule(const sObsDef* observation, const CObsDefList* observations, const CNodeDefList* nodes)
{
    if (!IsUsbl(observation) || !observations || !nodes) {
        return;
    }
    const sNodeDef* a = nodes->Find(observation->nNodeA);
    const sNodeDef* b = nodes->Find(observation->nNodeB);
    // The rule applies only when both ends lie on the same object.
    if (!a || !b || a->nObjectId != b->nObjectId) {
        return;
    }
    // The partner is found by arithmetic: a type number 6 lower, 0 as first node and the same
    // second node. Type 45, for instance, leads to type 39. Renumbering the types would break this
    // pairing.
    const sObsDef* offset = observations->FindByTypeAndNodes(observation->nType - 6, 0, observation->nNodeB);
    if (!offset) {
        return;
    }
    // Keeps the pair from being in use together: with the USBL observation out of use its offset
    // takes over, and with it in use the offset goes on standby.
    if (!IsObservationUsed(observation)) {
        if (!IsObservationUsed(offset)) {
            UseObservation(offset);
        }
        return;
    }
    if (IsObservationUsed(offset)) {
        StandbyObservation(offset);
    }
}

void CAdjustDef::ExcludeObject(const sObjDef* object)
{
    if (!object || !m_pSystems || !m_pNodes) {
        return;
    }
    const int32_t id = object->nObjectId;
    // Works on a snapshot, because the calls in the loop change the usage of entries, and
    // ExcludeSystem even goes through all of them itself.
    for (const sAdjObs* e : entry_snapshot()) {
        const sObsDef* o = e->pObs;
        if (!o || !IsPositioningOrBundle(o)) {
            continue;
        }
        const sSysDef* system = m_pSystems->Find(o->nSystemId);
        if (!system) {
            continue;
        }
        // An object at the from end takes the whole system out with it; one at the to end costs
        // only that observation. The observation is excluded separately first, since ExcludeSystem
        // does nothing for a computed system.
        if (from_object_of(o, m_pNodes) == id) {
            ExcludeObservation(o);
            ExcludeSystem(system);
        } else if (to_object_of(o, m_pNodes) == id) {
            ExcludeObservation(o);
        }
    }
    // Still needed after the loop: observations excluded at their to end do not pass through
    // ExcludeSystem, which updates the kinds itself.
    UpdateObservationKinds();
}

void CAdjustDef::ExcludeSystem(const sSysDef* system)
{
    // Computed systems cannot be taken out this way; the call has no effect on them.
    if (!system || IsComputedSystem(system)) {
        return;
    }
    for (const sAdjObs* e : entry_snapshot()) {
        if (e->pObs && e->pObs->nSystemId == system->nSystemId) {
            ExcludeObservation(e->pObs);
        }
    }
    UpdateObservationKinds();
    // Taking out a system of type 2 runs the offset and USBL rules again over all observations, so
    // that the offsets follow the new usage.
    if (system->nType == 2) {
        PropagateDefinition();
    }
}

void CAdjustDef::UseSystem(const sSysDef* system, const CHdrList* headers, bool apply_height_rules)
{
    if (!system || !m_pObservations || !m_pNodes) {
        return;
    }
    const int32_t system_id = system->nSystemId;
    // Read once before the loop, so that all observations of the system are judged by the same
    // state although the loop itself changes usage.
    const int s = GetSystemHeightState(system_id);
    for (POSITION p = m_pObservations->GetHeadPosition(); p;) {
        const sObsDef* o = m_pObservations->GetNextRecord(p);
        if (o->nSystemId != system_id) {
            continue;
        }
        if (!IsComputation(o)) {
            ExcludeObservation(o);
            continue;
        }
        const int32_t t = o->nType;
        if (t == 32 || t == 40) {
            const int32_t home = from_object_of(o, m_pNodes);
            if (apply_height_rules) {
                // The system's own observations are left out of the count; otherwise they could
                // stand in the way of each other. If another system already positions the object,
                // the height observation is excluded.
                if (CountPositionSourcesOnObject(home, m_pNodes, system_id, nullptr, nullptr)) {
                    ExcludeObservation(o);
                    continue;
                }
                bool linked_source = false;
                // The first step of the search through links, written out with `home` as the
                // object to leave. Node links are kept out by the null headers and get their own
                // test below.
                for (const sAdjObs* e : entry_snapshot()) {
                    if (!IsEntryUsed(e) || !IsLink(e->pObs)) {
                        continue;
                    }
                    const sNodeDef* a = from_node_of(e->pObs, m_pNodes);
                    const sNodeDef* b = to_node_of(e->pObs, m_pNodes);
                    if (!a || !b || a->nObjectId == -1 || b->nObjectId == -1) {
                        continue;
                    }
                    const sNodeDef* other = nullptr;
                    if (a->nObjectId == home && b->nObjectId != home) {
                        other = b;
                    } else if (b->nObjectId == home && a->nObjectId != home) {
                        other = a;
                    } else {
                        continue;
                    }
                    // Any of three things is enough: a type 2 node at the other end, a source on
                    // the linked object, or one further along the links that does not lead back
                    // through `home` in its first step.
                    if (other->nType == 2 ||
                        CountPositionSourcesOnObject(other->nObjectId, m_pNodes, -1, nullptr, nullptr) ||
                        HasHorizontalSourceThroughLinks(other->nObjectId, m_pObjects, m_pNodes, nullptr, true, true,
                                                        home, nullptr, nullptr)) {
                        linked_source = true;
                        break;
                    }
                }
                // The last resort, tried only when no link observation gave a source and headers
                // are present.
                if (linked_source || (headers && HasHorizontalSourceThroughLinkMap(home, m_pObjects, m_pNodes, headers,
                                                                                   true, true, -1, nullptr))) {
                    ExcludeObservation(o);
                    continue;
                }
            }
            // Types 32 and 40 of a system are alternatives: state 0 takes type 32 in use and
            // excludes type 40, any other state does the opposite.
            const bool use = t == 32 ? s == 0 : s != 0;
            use ? UseObservation(o) : ExcludeObservation(o);
            continue;
        }
        if (t == 45) {
            const int32_t from = from_object_of(o, m_pNodes);
            const int32_t to = to_object_of(o, m_pNodes);
            // Within one object a type 45 observation is always taken in use. Between two objects
            // it is excluded if the height state is not 0 or, with the height rules on, if another
            // system already positions the object at the to end.
            if (to != from &&
                ((apply_height_rules && CountPositionSourcesOnObject(to, m_pNodes, system_id, nullptr, nullptr)) ||
                 s != 0)) {
                ExcludeObservation(o);
            } else {
                UseObservation(o);
            }
            continue;
        }
        // Computation observations of all other types are used without further conditions.
        UseObservation(o);
    }
}

void CAdjustDef::ApplyObservationRules(const CAdjDefList* templates)
{
    if (!m_pObservations) {
        return;
    }
    for (POSITION p = m_pObservations->GetHeadPosition(); p;) {
        const sObsDef* o = m_pObservations->GetNextRecord(p);
        // Positioning and bundle observations only get their entry here; their usage is not
        // changed by this branch.
        if (IsPositioningOrBundle(o)) {
            ensure_entry(o);
        } else if (IsAttitudeOrHeading(o)) {
            const sAdjObs* template_entry = nullptr;
            if (templates) {
                // Stops at the first definition that has an entry for the observation, so the
                // order of the templates decides. Definitions without entries are skipped.
                for (POSITION q = templates->GetHeadPosition(); q && !template_entry;) {
                    const auto* d = static_cast<const CAdjustDef*>(templates->GetNext(q));
                    if (d->GetEntryCount() > 0) {
                        template_entry = d->FindObservation(o);
                    }
                }
            }
            if (templates && !FindObservation(o)) {
                sAdjObs* e = MakeObservationEntry(o);
                if (template_entry) {
                    // The new entry takes over the settings of the template but not its usage,
                    // which is set back to excluded.
                    e->rec = template_entry->rec;
                    e->rec.nUsage = sAdjObsEntry::kExcluded;
                }
                // If the entry is not accepted, the list has not taken it over and it must be
                // freed here.
                if (!AddObservation(e)) {
                    delete e;
                }
            } else {
                ensure_entry(o);
            }
            // Attitude and heading observations end up excluded, including those that already had
            // an entry. The exception is type 51 of a system that is in use.
            if (!(o->nType == 51 && UsesSystemId(o->nSystemId, 0, true))) {
                ExcludeObservation(o);
            }
        } else if (IsFree(o) || IsTideOrDraft(o)) {
            ensure_entry(o);
        }
        // The members of a group have consecutive ids beginning with this observation. If it has
        // id 100 and a group size of 3, its exclusion carries 100, 101 and 102 with it.
        const int32_t group = GroupSize(o);
        if (group > 0 && IsObservationExcluded(o)) {
            for (int32_t k = 0; k < group; ++k) {
                ExcludeObservation(m_pObservations->Find(o->nId + k));
            }
        }
    }
}

void CAdjustDef::SetSystemHeightMode(int32_t system_id, int32_t mode)
{
    if (!m_pSystems) {
        return;
    }
    const sSysDef* system = m_pSystems->Find(system_id);
    // The mode has no effect on a system that the definition does not use.
    if (!system || !UsesSystem(system, 0, true)) {
        return;
    }
    for (const sAdjObs* e : entry_snapshot()) {
        const sObsDef* o = e->pObs;
        if (!o || o->nSystemId != system_id) {
            continue;
        }
        // Mode 0 selects type 32 and mode 1 type 40. Any other value excludes both types.
        if (o->nType == 32) {
            mode == 0 ? UseObservation(o) : ExcludeObservation(o);
        } else if (o->nType == 40) {
            mode == 1 ? UseObservation(o) : ExcludeObservation(o);
        }
    }
}

// ---- flags and limits ----

void CAdjustDef::UpdateHeightFlags(const CObjDefList* objects, const CNodeDefList* nodes)
{
    if (!objects || !nodes) {
        return;
    }
    uint32_t flags = 0;
    // Stops as soon as both flags are set, as further entries could add nothing.
    for (POSITION p = m_entries.GetHeadPosition(); p && flags != (sAdjDef::kKindHeight | sAdjDef::kKindHeightSource);) {
        const sAdjObs* e = m_entries.GetNext(p);
        if (!IsEntryUsed(e)) {
            continue;
        }
        if (IsHeightAiding(e->pObs)) {
            flags |= sAdjDef::kKindHeightSource;
        } else if (IsHeight(e->pObs)) {
            // A height counts only on a vessel or towed object, whereas height aiding above counts
            // on any object.
            const sObjDef* object = objects->ObjectOfNode(e->pObs->nNodeA, *nodes);
            if (object && IsVesselOrTowedObject(object)) {
                flags |= sAdjDef::kKindHeight;
            }
        }
    }
    // Replaces just the two height bits; the other kinds in the field are kept. Clearing them
    // first lets a flag disappear when its last observation has gone out of use.
    m_def.dwKinds = (m_def.dwKinds & ~(sAdjDef::kKindHeight | sAdjDef::kKindHeightSource)) | flags;
}

int CAdjustDef::ScaleStandardDeviations(const CObsDefList* observations)
{
    if (!observations) {
        observations = m_pObservations;
    }
    if (!observations) {
        return 0;
    }
    int changed = 0;
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        sAdjObs* e = m_entries.GetNext(p);
        if (!IsPositionComponent(e->pObs)) {
            continue;
        }
        // A position component has its deviations scaled by the unit of the type 32 observation of
        // the same system. Without such an observation it stays as it is.
        const sObsDef* height = observations->FindBySystem(e->pObs->nSystemId, 32, 1);
        if (!height) {
            continue;
        }
        const double x = UnitConversionRatio(25, height->nAttr1);
        // A ratio of 0 would wipe out the values and 1 would change nothing, so both are skipped
        // and not counted. With a ratio of 0.5 a deviation of 2 becomes 1. Nothing records that
        // scaling has been done, so a second call scales again.
        if (x != 0.0 && x != 1.0) {
            e->rec.fStdDev = static_cast<float>(e->rec.fStdDev * x);
            e->rec.fValue52 = static_cast<float>(e->rec.fValue52 * x);
            e->rec.fValue56 = static_cast<float>(e->rec.fValue56 * x);
            ++changed;
        }
    }
    return changed;
}

void CAdjustDef::RaiseFilterTimeLimit(uint8_t* record, double limit) const
{
    // Null is accepted, so callers can pass on the result of a filter lookup without testing it.
    if (!record) {
        return;
    }
    // A limit of 0 stands for the definition's own minimum, with negative minimums treated as 0.
    if (limit == 0.0) {
        limit = std::max(static_cast<double>(m_def.fMinTimeLimit), 0.0);
    }
    double time_limit = get_f64(record, kFilterTimeLimit);
    // The limit is only ever raised; a record that already holds a larger value keeps it.
    if (time_limit < limit) {
        time_limit = limit;
        set_f64(record, kFilterTimeLimit, time_limit);
    }
    // The long limit must not fall below the short one. If it would, it is set to six times the
    // short limit: stored values 5 and 8 with a limit of 10 become 10 and 60, while a long limit
    // of 30 would stay.
    if (time_limit > get_f64(record, kFilterLongTimeLimit)) {
        set_f64(record, kFilterLongTimeLimit, time_limit * 30.0 / 5.0);
    }
}

bool CAdjustDef::filters_ready(const IPositionFilterList* filters, const CObjDefList* objects) const
{
    return filters && objects;
}

void CAdjustDef::UpdateFilterDefinitions(IPositionFilterList* filters, const CObjDefList* objects,
                                         const CNodeDefList* nodes)
{
    if (!filters_ready(filters, objects)) {
        return;
    }
    for (POSITION p = objects->GetHeadPosition(); p;) {
        const int32_t object_id = objects->GetNextRecord(p)->nObjectId;
        uint8_t* record = filters->FindFilter(m_def.nId, object_id);
        // Counts entries whatever their usage, so a filter and its settings survive while the
        // observations of its object are merely out of use. The node list must be given: without
        // it no object counts as observed and every filter found is removed.
        const bool observed = ObservesObject(object_id, nodes);
        if (record && !observed) {
            filters->RemoveFilter(record);
        } else if (!record && observed) {
            // A new filter starts from the defaults, raised to the minimum of this definition
            // where necessary.
            RaiseFilterTimeLimit(filters->AddDefaultFilter(m_def.nId, object_id), 0.0);
        }
    }
}

void CAdjustDef::CopyFilterDefinitionsFrom(const CAdjustDef& other, IPositionFilterList* filters,
                                           const CObjDefList* objects, const CNodeDefList* nodes)
{
    if (!filters_ready(filters, objects)) {
        return;
    }
    for (POSITION p = objects->GetHeadPosition(); p;) {
        const int32_t object_id = objects->GetNextRecord(p)->nObjectId;
        const uint8_t* source = filters->FindFilter(other.m_def.nId, object_id);
        // If the other definition has no filter for the object, the filter of this definition is
        // left alone, whether or not the object is observed.
        if (!source) {
            continue;
        }
        uint8_t copy[kFilterRecordSize];
        // The copy is made on the stack and given this definition's id before anything is stored,
        // so the source record is not altered. The minimum of this definition is then applied to
        // the copied limits.
        std::memcpy(copy, source, sizeof copy);
        set_i32(copy, kFilterDefId, m_def.nId);
        set_i32(copy, kFilterObjectId, object_id);
        RaiseFilterTimeLimit(copy, 0.0);
        uint8_t* mine = filters->FindFilter(m_def.nId, object_id);
        const bool observed = ObservesObject(object_id, nodes);
        if (!mine && observed) {
            filters->AddFilterCopy(copy);
        } else if (mine && observed) {
            // If the two definitions have the same id, both lookups can give the same record,
            // which is then left as it stands.
            if (mine != source) {
                std::memcpy(mine, copy, sizeof copy);
            }
        } else if (mine && !observed) {
            filters->RemoveFilter(mine);
        }
    }
}

double CAdjustDef::GetFilterTimeLimit(const IPositionFilterList* filters, const CObjDefList* objects,
                                      const CNodeDefList* nodes) const
{
    if (!filters || !objects) {
        return 5.0;
    }
    // A positive limit set in the definition takes precedence over all filters.
    if (m_def.fTimeLimit > 0.0f) {
        return m_def.fTimeLimit;
    }
    // 5.0 is both the default and the upper bound of the result: filters with 3 and 8 give 3,
    // while a single filter with 8 gives 5.
    double best = 5.0;
    for (POSITION p = objects->GetHeadPosition(); p;) {
        const int32_t object_id = objects->GetNextRecord(p)->nObjectId;
        if (!ObservesObjectUsed(object_id, nodes, true)) {
            continue;
        }
        if (const uint8_t* record = filters->FindFilter(m_def.nId, object_id)) {
            best = std::min(best, get_f64(record, kFilterTimeLimit));
        }
    }
    return best;
}

void CAdjustDef::ApplyMinimumTimeLimit(float limit)
{
    // Values outside 5 to 60 are ignored, not brought into range, so a limit of 0 does not mean
    // the definition's minimum here.
    if (limit < 5.0f || limit > 60.0f) {
        return;
    }
    for (POSITION p = m_entries.GetHeadPosition(); p;) {
        sAdjObs* e = m_entries.GetNext(p);
        if (IsEntryUsed(e) && IsPositioningOrBundle(e->pObs)) {
            RaiseEntryTimeLimits(e, limit);
        }
    }
    // The entries have been raised by now; only the filters depend on these lists.
    if (!m_pObjects || !m_pNodes || !m_pFilters) {
        return;
    }
    for (POSITION p = m_pObjects->GetHeadPosition(); p;) {
        const int32_t object_id = m_pObjects->GetNextRecord(p)->nObjectId;
        if (ObservesObjectUsed(object_id, m_pNodes, true)) {
            RaiseFilterTimeLimit(m_pFilters->FindFilter(m_def.nId, object_id), limit);
        }
    }
}

void CAdjustDef::RaiseTimeLimitsOfObject(const sObjDef* object, float limit)
{
    if (!object) {
        return;
    }
    // 0 again stands for the minimum of this definition, which is why the method below resolves it
    // before it calls other definitions.
    if (limit == 0.0f) {
        limit = std::max(m_def.fMinTimeLimit, 0.0f);
    }
    std::vector<int32_t> ids;
    ids.insert(ids.end(), std::begin(object->anList1), std::end(object->anList1));
    ids.insert(ids.end(), std::begin(object->anList2), std::end(object->anList2));
    ids.insert(ids.end(), std::begin(object->anList3), std::end(object->anList3));
    // Ten more observation ids lie as 32-bit values at bytes 0 to 36 of the object's attributes.
    // Together with the three lists and the tide sources they name the observations whose entries
    // are raised.
    for (int k = 0; k < 10; ++k) {
        ids.push_back(get_i32(object->abyAttr, static_cast<size_t>(4 * k)));
    }
    if (m_pTideSources) {
        const std::vector<int32_t> tide = m_pTideSources->ObservationSourceIds();
        ids.insert(ids.end(), tide.begin(), tide.end());
    }
    for (int32_t id : ids) {
        // Ids of 0 or less are unused places in the lists. An id that occurs several times raises
        // the same entry with the same limit.
        if (id > 0) {
            RaiseEntryTimeLimits(FindObservationById(id), limit);
        }
    }
}

void CAdjustDef::RaiseTimeLimitsOfSystemObject(float limit, const sSysDef* system)
{
    if (!m_pObjects || !m_pObservations || !m_pNodes) {
        return;
    }
    // If no object is found for the system, the call ends at the null test of
    // RaiseTimeLimitsOfObject.
    RaiseTimeLimitsOfObject(m_pObjects->ObjectOfSystem(system, *m_pObservations, *m_pNodes), limit);
}

void CAdjustDef::RaiseTimeLimitsForDefinitions(CAdjDefList* definitions, float limit) const
{
    if (!definitions || !m_pObjects) {
        return;
    }
    // Resolved here with the minimum of this definition. If 0 were passed on, each definition in
    // the list would use its own minimum instead. A minimum below 5 ends the method at the range
    // test that follows.
    if (limit == 0.0f) {
        limit = std::max(m_def.fMinTimeLimit, 0.0f);
    }
    if (limit < 5.0f || limit > 60.0f) {
        return;
    }
    for (POSITION p = m_pObjects->GetHeadPosition(); p;) {
        const sObjDef* object = m_pObjects->GetNextRecord(p);
        // This definition decides which objects matter; every definition in the list then has the
        // entries of that object's sources raised, even if it does not observe the object itself.
        if (!ObservesObjectUsed(object->nObjectId, m_pNodes, true)) {
            continue;
        }
        for (POSITION q = definitions->GetHeadPosition(); q;) {
            static_cast<CAdjustDef*>(definitions->GetNext(q))->RaiseTimeLimitsOfObject(object, limit);
        }
    }
}

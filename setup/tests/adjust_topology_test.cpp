// The network rules of a computation definition as tables: objects, nodes, systems,
// observations and their usage in; which objects are observed or linked, where sources are, and
// the usage after a rule out.
#include "setup/tests/adjust_network.h"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <map>
#include <vector>

namespace {

using adjust_test::entry;
using adjust_test::Network;
using setup_record::get_f64;
using setup_record::get_i32;
using setup_record::set_f64;
using setup_record::set_i32;

constexpr int32_t U = 0;  // used
constexpr int32_t S = 1;  // standby
constexpr int32_t X = 2;  // excluded

// Objects 1 (vessel), 2 (towed object), 3 (streamer), 4 (ROV), 5 (vessel); two nodes on each
// (id 10 x object + 1 and + 2, object nodes); fixed nodes 90 and 91.
void standard_network(Network& n)
{
    for (const auto& [id, type] : {std::pair{1, 0}, std::pair{2, 3}, std::pair{3, 1}, std::pair{4, 2}, std::pair{5, 0}}) {
        n.object(id, type);
        n.node(10 * id + 1, 3, id);
        n.node(10 * id + 2, 4, id);
    }
    n.node(90, 2, 0);
    n.node(91, 2, 1);  // a fixed node that names an object
    n.system(5, 12);    // GNSS
    n.system(6, 2);     // USBL system
    n.system(7, 31);    // depth sensor
    n.system(8, 16);    // computed offsets
}

std::map<int32_t, int32_t> usages(const CAdjustDef& d)
{
    std::map<int32_t, int32_t> out;
    for (POSITION p = d.Entries().GetHeadPosition(); p;) {
        const sAdjObs* e = d.Entries().GetNext(p);
        out[e->pObs->nId] = e->rec.nUsage;
    }
    return out;
}

TEST(AdjustTopology, WhichObjectsADefinitionObserves)
{
    const struct {
        const char* what;
        int32_t type;
        int32_t from;
        int32_t to;
        int32_t usage;
        int32_t object;
        bool observes;
        bool observes_used;
    } cases[] = {
        {"from-node on the object", 20, 11, 0, U, 1, true, true},
        {"only a fixed from-node there", 20, 91, 0, U, 1, false, false},
        {"an object to-node there", 45, 11, 22, U, 2, true, true},
        {"a fixed to-node is no object node", 45, 11, 90, U, 0, false, false},
        {"excluded: observed, not used", 20, 21, X, 2, true, false},
        {"no positioning type", 59, 41, 0, U, 4, true, false},
        {"another object", 20, 11, 0, U, 2, false, false},
    };
    for (const auto& c : cases) {
        Network n;
        standard_network(n);
        auto d = n.definition(1);
        entry(*d, n.obs(1, c.type, 5, c.from, c.to), c.usage);
        EXPECT_EQ(d->ObservesObject(c.object, &n.nodes), c.observes) << c.what;
        EXPECT_EQ(d->ObservesObjectUsed(c.object, &n.nodes, true), c.observes_used) << c.what;
        EXPECT_FALSE(d->ObservesObject(0, &n.nodes));
        EXPECT_FALSE(d->ObservesObject(c.object, nullptr));
    }
}

struct LinkCase {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> node_links;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> observations;  // type, from, to (all used)
    int32_t start;
    bool recurse;
    bool admit_all;
    bool result;
    std::map<int32_t, int32_t> map;
};

TEST(AdjustTopology, ObjectLinkMaps)
{
    // GNSS on objects 1, 2, 4 and 5 makes them observed; the streamer 3 too.
    const std::vector<std::tuple<int32_t, int32_t, int32_t>> observed = {
        {20, 11, 0}, {20, 21, 0}, {20, 31, 0}, {20, 41, 0}, {20, 51, 0}};
    const LinkCase cases[] = {
        {"no start object", {{11, 21}}, {}, -1, true, true, false, {{99, 99}}},
        {"a streamer is not admitted", {{31, 11}}, {}, 3, false, false, false, {{99, 99}}},
        {"a streamer is admitted with all types", {{31, 11}}, {}, 3, false, true, true, {{1, -1}}},
        {"a link inside one object adds nothing", {{11, 12}}, {}, 1, true, true, false, {}},
        {"one link", {{11, 21}}, {}, 1, false, false, true, {{2, -1}}},
        {"links of linked objects when recursing", {{11, 21}, {22, 41}}, {}, 1, true, false, true, {{2, 1}, {4, 1}}},
        {"without recursion the first level only", {{11, 21}, {22, 41}}, {}, 1, false, false, true, {{2, -1}}},
        {"an object that is not observed is left out", {{11, 21}}, {}, 1, false, false, false, {}},
        {"a link to a streamer without admission", {{11, 31}, {12, 21}}, {}, 1, false, false, true, {{2, -1}}},
    };
    for (const auto& c : cases) {
        Network n;
        standard_network(n);
        for (const auto& [a, b] : c.node_links)
            n.link(a, b);
        auto d = n.definition(1);
        int32_t id = 100;
        const bool unobserved = std::string(c.what).find("not observed") != std::string::npos;
        for (const auto& [type, from, to] : observed) {
            if (unobserved && from == 21)
                continue;
            entry(*d, n.obs(id++, type, 5, from, to), U);
        }
        CObjectLinkMap map{{99, 99}};
        EXPECT_EQ(d->BuildObjectLinkMap(map, c.start, &n.objects, &n.nodes, &n.headers, c.recurse, c.admit_all),
                  c.result)
            << c.what;
        EXPECT_EQ(map, (CObjectLinkMap(c.map.begin(), c.map.end()))) << c.what;
    }
}

TEST(AdjustTopology, ObjectLinkMapsWithObservations)
{
    Network n;
    standard_network(n);
    n.link(22, 41);  // towed object to ROV by a Node Link
    auto d = n.definition(1);
    // USBL from the vessel to the towed object: an observation link.
    entry(*d, n.obs(1, 45, 6, 11, 21), U);
    entry(*d, n.obs(2, 20, 5, 41, 0), U);  // the ROV is observed
    CObjectLinkMap map;
    ASSERT_TRUE(d->BuildObjectLinkMapWithObservations(map, 1, &n.objects, &n.nodes, &n.headers, false, false));
    EXPECT_EQ(map, (CObjectLinkMap{{2, -2}}));
    // Following links: the ROV is reached from the towed object (code 2) by a Node Link: -2.
    ASSERT_TRUE(d->BuildObjectLinkMapWithObservations(map, 1, &n.objects, &n.nodes, &n.headers, true, false));
    EXPECT_EQ(map, (CObjectLinkMap{{2, 2}, {4, 2}}));

    // The forms with options: Node Links only, observation links only, and the direction.
    LinkSearchOptions options;
    options.anWords[0] = 2;  // observation links
    options.anWords[1] = 2;  // only links whose second node lies on the start object
    EXPECT_FALSE(d->BuildObjectLinkMapWithObservationsAndOptions(map, 1, &n.objects, &n.nodes, &n.headers, options));
    EXPECT_TRUE(d->BuildObjectLinkMapWithObservationsAndOptions(map, 2, &n.objects, &n.nodes, &n.headers, options));
    EXPECT_EQ(map, (CObjectLinkMap{{1, -2}}));
    options.anWords[0] = 1 | 4;  // Node Links, followed
    options.anWords[1] = 3;
    EXPECT_TRUE(d->BuildObjectLinkMapWithObservationsAndOptions(map, 2, &n.objects, &n.nodes, &n.headers, options));
    EXPECT_EQ(map, (CObjectLinkMap{{4, 1}}));  // the followed ROV has no observation links
    options.anWords[0] = 1;
    EXPECT_TRUE(d->BuildObjectLinkMapWithOptions(map, 2, &n.objects, &n.nodes, &n.headers, options));
    EXPECT_EQ(map, (CObjectLinkMap{{4, -1}}));
    options.anWords[0] = 0;
    EXPECT_FALSE(d->BuildObjectLinkMapWithOptions(map, 2, &n.objects, &n.nodes, &n.headers, options));

    EXPECT_TRUE(d->IsLinkedToObservedObject(2, true, &n.nodes, &n.headers));
    EXPECT_FALSE(d->IsLinkedFromObservedObject(2, true, &n.nodes, &n.headers));
    EXPECT_FALSE(d->IsLinkedToObservedObject(2, false, &n.nodes, &n.headers));
}

TEST(AdjustTopology, UsblRule)
{
    const struct {
        const char* what;
        int32_t usbl_to;  // to-node of the USBL dX observation (from node 11)
        int32_t usbl;
        int32_t offset;
        int32_t offset_after;
    } cases[] = {
        {"USBL not used: the offset is used", 12, X, X, U},
        {"both used: the offset goes to standby", 12, U, U, S},
        {"USBL used, offset excluded: nothing", 12, U, X, X},
        {"nodes on different objects: nothing", 21, X, X, X},
    };
    for (const auto& c : cases) {
        Network n;
        standard_network(n);
        auto d = n.definition(1);
        const sObsDef* usbl = n.obs(1, 43, 6, 11, c.usbl_to);
        const sObsDef* offset = n.obs(2, 37, 8, 12, c.usbl_to);
        entry(*d, usbl, c.usbl);
        entry(*d, offset, c.offset);
        d->ApplyUsblRule(usbl, &n.observations, &n.nodes);
        EXPECT_EQ(d->FindObservation(offset)->rec.nUsage, c.offset_after) << c.what;
    }
}

TEST(AdjustTopology, TakingASystemIn)
{
    // GNSS (system 5) on the vessel with a height; a USBL link (system 6) from the vessel to the
    // towed object; height aiding (system 7) on the towed object.
    struct Case {
        const char* what;
        int32_t system;
        bool height_rules;
        std::map<int32_t, int32_t> before;
        std::map<int32_t, int32_t> after;
    };
    const Case cases[] = {
        {"a system with no height yet: the height stays out", 5, false, {},
         {{501, U}, {502, X}, {503, X}}},
        {"with a height already: the height comes in", 5, false, {{501, U}},
         {{501, U}, {502, U}, {503, X}}},
        {"height rules: a source on a linked object keeps the height out", 5, true,
         {{501, U}, {601, U}, {701, U}}, {{501, U}, {502, X}, {503, X}, {601, U}, {701, U}}},
        {"height rules without a linked source", 5, true, {{501, U}, {601, X}, {701, U}},
         {{501, U}, {502, U}, {503, X}, {601, X}, {701, U}}},
        {"USBL dZ between objects of a system without height: out", 6, false, {}, {{601, X}, {602, X}}},
        {"USBL dZ of a system with height, no rules: in", 6, false, {{602, U}, {701, U}},
         {{601, U}, {602, U}, {701, U}}},
        {"USBL dZ with a source from another system on the target: out", 6, true, {{602, U}, {701, U}},
         {{601, X}, {602, U}, {701, U}}},
        {"height aiding of a system without height: in", 7, false, {}, {{701, U}}},
    };
    for (const auto& c : cases) {
        Network n;
        standard_network(n);
        n.obs(501, 20, 5, 11, 0);
        n.obs(502, 32, 5, 11, 0);
        n.obs(503, 14, 5, 11, 0);
        n.obs(601, 45, 6, 11, 21);
        n.obs(701, 40, 7, 21, 0);
        n.obs(602, 32, 6, 12, 0);
        auto d = n.definition(1);
        for (const auto& [id, usage] : c.before)
            entry(*d, n.observations.Find(id), usage);
        d->UseSystem(n.systems.Find(c.system), nullptr, c.height_rules);
        EXPECT_EQ(usages(*d), c.after) << c.what;
    }
}

TEST(AdjustTopology, TakingSystemsAndObjectsOut)
{
    Network n;
    standard_network(n);
    auto d = n.definition(1);
    entry(*d, n.obs(501, 20, 5, 11, 0), U);
    entry(*d, n.obs(502, 20, 5, 21, 0), U);
    entry(*d, n.obs(601, 45, 6, 11, 21), U);
    entry(*d, n.obs(801, 38, 8, 11, 12), U);
    entry(*d, n.obs(701, 40, 7, 41, 0), U);
    // A computed system is never taken out.
    d->ExcludeSystem(n.systems.Find(8));
    EXPECT_EQ(d->FindObservationById(801)->rec.nUsage, U);
    // Taking the towed object out excludes what points to it; what comes from it takes its
    // whole system out.
    d->ExcludeObject(n.objects.Find(2));
    EXPECT_EQ(usages(*d), (std::map<int32_t, int32_t>{{501, X}, {502, X}, {601, X}, {701, U}, {801, U}}));
    EXPECT_EQ(d->Parameters().dwKinds & 3u, 0u);
}

TEST(AdjustTopology, SourcesOfAnObject)
{
    Network n;
    standard_network(n);
    auto d = n.definition(1);
    // Four GPS pseudo-ranges make one source; a height another; a fixed from-node another.
    for (int32_t k = 0; k < 4; ++k)
        entry(*d, n.obs(500 + k, 20, 5, 11, 0), U);
    int32_t count = 0;
    int32_t first = 0;
    EXPECT_TRUE(d->CountPositionSourcesOnObject(1, &n.nodes, -1, &count, &first));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, 500);
    EXPECT_FALSE(d->CountPositionSourcesOnObject(1, &n.nodes, 5, &count, nullptr));
    entry(*d, n.obs(510, 32, 7, 12, 0), U);
    EXPECT_TRUE(d->CountPositionSourcesOnObject(1, &n.nodes, -1, &count, &first));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(first, 510);
    EXPECT_FALSE(d->CountHeightAidingOnObject(1, &n.nodes, -1, &count, &first));
    entry(*d, n.obs(511, 40, 7, 12, 0), U);
    EXPECT_TRUE(d->CountHeightAidingOnObject(1, &n.nodes, -1, &count, &first));
    EXPECT_EQ(first, 511);
    EXPECT_TRUE(d->HasHorizontalSourceOnObject(1));
    EXPECT_FALSE(d->HasHorizontalSourceOnObject(2));
}

TEST(AdjustTopology, LinkedSourcesOnARingOfObjects)
{
    // Objects 2, 4 and 5 linked in a ring by USBL links, none with a source: the search ends.
    Network n;
    standard_network(n);
    auto d = n.definition(1);
    entry(*d, n.obs(1, 45, 6, 21, 41), U);
    entry(*d, n.obs(2, 45, 6, 42, 51), U);
    entry(*d, n.obs(3, 45, 6, 52, 22), U);
    int32_t first = 0;
    int32_t via = 0;
    EXPECT_FALSE(d->HasHorizontalSourceThroughLinks(2, &n.objects, &n.nodes, nullptr, true, true, -1, &first, &via));
    EXPECT_FALSE(d->HasHeightSourceThroughLinks(2, &n.objects, &n.nodes, nullptr, true, true, -1, &first, &via));
    // A height on object 5 is found two links away, through the link that leads there.
    entry(*d, n.obs(4, 32, 7, 51, 0), U);
    EXPECT_TRUE(d->HasHorizontalSourceThroughLinks(2, &n.objects, &n.nodes, nullptr, true, true, -1, &first, &via));
    EXPECT_EQ(first, 4);
    EXPECT_TRUE(via == 1 || via == 3);
    // A link to a fixed node is a horizontal source itself.
    Network m;
    standard_network(m);
    auto e = m.definition(1);
    entry(*e, m.obs(9, 45, 6, 90, 21), U);
    EXPECT_TRUE(e->HasHorizontalSourceThroughLinks(2, &m.objects, &m.nodes, nullptr, true, true, -1, &first, &via));
    EXPECT_EQ(via, 9);
    EXPECT_FALSE(e->HasHeightSourceThroughLinks(2, &m.objects, &m.nodes, nullptr, true, true, -1, &first, &via));
    int32_t count = 0;
    EXPECT_TRUE(e->HasHorizontalSourceForObject(2, &m.objects, &m.nodes, nullptr, -1, -1, &count, &first));
}

// Position filter records kept in a list whose records stay where they are.
class Filters : public IPositionFilterList {
public:
    uint8_t* add(int32_t definition, int32_t object, double limit, double long_limit)
    {
        std::array<uint8_t, 264> r{};
        set_i32(r.data(), 8, definition);
        set_i32(r.data(), 12, object);
        set_f64(r.data(), 224, limit);
        set_f64(r.data(), 232, long_limit);
        records.push_back(r);
        return records.back().data();
    }
    uint8_t* FindFilter(int32_t definition, int32_t object) const override
    {
        if (definition <= 0 || object <= 0)
            return nullptr;
        for (auto& r : records)
            if (get_i32(r.data(), 8) == definition && get_i32(r.data(), 12) == object)
                return const_cast<uint8_t*>(r.data());
        return nullptr;
    }
    void RemoveFilter(uint8_t* record) override
    {
        records.remove_if([record](const std::array<uint8_t, 264>& r) { return r.data() == record; });
    }
    uint8_t* AddDefaultFilter(int32_t definition, int32_t object) override { return add(definition, object, 5, 30); }
    uint8_t* AddFilterCopy(const uint8_t* record) override
    {
        std::array<uint8_t, 264> r{};
        std::memcpy(r.data(), record, r.size());
        records.push_back(r);
        return records.back().data();
    }
    std::list<std::array<uint8_t, 264>> records;
};

TEST(AdjustTopology, FilterTimeLimits)
{
    const struct {
        float definition_limit;
        double a;
        double b;
        double expected;
    } cases[] = {{0, 8, 12, 5}, {0, 3, 12, 3}, {20, 3, 12, 20}};
    for (const auto& c : cases) {
        Network n;
        standard_network(n);
        auto d = n.definition(1);
        entry(*d, n.obs(1, 20, 5, 11, 0), U);
        entry(*d, n.obs(2, 20, 5, 21, 0), U);
        d->Parameters().fTimeLimit = c.definition_limit;
        Filters f;
        f.add(1, 1, c.a, 30);
        f.add(1, 2, c.b, 30);
        f.add(1, 4, 1, 30);  // an object the definition does not observe
        EXPECT_EQ(d->GetFilterTimeLimit(&f, &n.objects, &n.nodes), c.expected) << c.a;
        EXPECT_EQ(d->GetFilterTimeLimit(nullptr, &n.objects, &n.nodes), 5.0);
    }

    const struct {
        double limit;
        double long_limit;
        double raise_to;
        double limit_after;
        double long_after;
    } raises[] = {{2, 10, 5, 5, 10}, {2, 10, 12, 12, 72}, {20, 10, 5, 20, 120}, {20, 10, 20, 20, 120}};
    CAdjustDef d(1, "F");
    for (const auto& r : raises) {
        Filters f;
        uint8_t* record = f.add(1, 1, r.limit, r.long_limit);
        d.RaiseFilterTimeLimit(record, r.raise_to);
        EXPECT_EQ(get_f64(record, 224), r.limit_after) << r.raise_to;
        EXPECT_EQ(get_f64(record, 232), r.long_after) << r.raise_to;
    }
}

TEST(AdjustTopology, FilterRecordsFollowTheObservedObjects)
{
    Network n;
    standard_network(n);
    Filters f;
    auto d = n.definition(1, &f);
    d->Parameters().fMinTimeLimit = 8.0f;
    entry(*d, n.obs(1, 20, 5, 11, 0), U);
    f.add(1, 2, 5, 30);  // object 2 is not observed
    f.add(7, 2, 5, 30);  // another definition's record stays
    d->UpdateFilterDefinitions(&f, &n.objects, &n.nodes);
    ASSERT_EQ(f.records.size(), 2u);
    uint8_t* mine = f.FindFilter(1, 1);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(get_f64(mine, 224), 8.0);
    EXPECT_EQ(f.FindFilter(1, 2), nullptr);

    // Copies of another definition's records for the objects this one observes.
    auto other = n.definition(7, &f);
    other->UpdateFilterDefinitions(&f, &n.objects, &n.nodes);  // observes nothing: drops (7, 2)
    EXPECT_EQ(f.FindFilter(7, 2), nullptr);
    f.add(7, 1, 25, 30);
    d->CopyFilterDefinitionsFrom(*other, &f, &n.objects, &n.nodes);
    EXPECT_EQ(get_f64(f.FindFilter(1, 1), 224), 25.0);
    EXPECT_EQ(get_f64(f.FindFilter(1, 1), 232), 30.0);

    // The minimum time limit of positioning entries and filters: only within 5..60.
    sAdjObs* e = d->FindObservationById(1);
    e->rec.fTimeLimit = 6.0f;
    for (float outside : {4.0f, 61.0f}) {
        d->ApplyMinimumTimeLimit(outside);
        EXPECT_EQ(e->rec.fTimeLimit, 6.0f);
    }
    d->ApplyMinimumTimeLimit(40.0f);
    EXPECT_EQ(e->rec.fTimeLimit, 40.0f);
    EXPECT_EQ(get_f64(f.FindFilter(1, 1), 224), 40.0);
    EXPECT_EQ(get_f64(f.FindFilter(1, 1), 232), 240.0);
}

class TideSources : public ITideObservationSources {
public:
    std::vector<int32_t> ObservationSourceIds() const override { return {3}; }
};

TEST(AdjustTopology, TimeLimitsOfAnObjectsObservations)
{
    Network n;
    standard_network(n);
    TideSources tides;
    auto d = n.definition(1, nullptr, &tides);
    entry(*d, n.obs(1, 11, 5, 11, 0), U);  // heading of the vessel
    entry(*d, n.obs(2, 20, 5, 11, 0), U);
    entry(*d, n.obs(3, 59, 7, 11, 0), U);  // tide source
    sObjDef* vessel = n.objects.Find(1);
    vessel->anList1[0] = 1;
    d->RaiseTimeLimitsOfObject(vessel, 20.0f);
    EXPECT_EQ(d->FindObservationById(1)->rec.fTimeLimit, 20.0f);
    EXPECT_EQ(d->FindObservationById(2)->rec.fTimeLimit, 5.0f);
    EXPECT_EQ(d->FindObservationById(3)->rec.fTimeLimit, 20.0f);
}

TEST(AdjustTopology, HeightFlagsAndObservationRules)
{
    Network n;
    standard_network(n);
    auto d = n.definition(1);
    entry(*d, n.obs(1, 32, 5, 11, 0), U);  // a height on the vessel
    d->UpdateHeightFlags(&n.objects, &n.nodes);
    EXPECT_EQ(d->Parameters().dwKinds & 0x30u, 0x10u);
    entry(*d, n.obs(2, 72, 7, 41, 0), U);  // height aiding
    d->UpdateHeightFlags(&n.objects, &n.nodes);
    EXPECT_EQ(d->Parameters().dwKinds & 0x30u, 0x30u);
    // On the ROV (type 2) a height sets nothing.
    auto rov = n.definition(2);
    entry(*rov, n.obs(3, 32, 5, 41, 0), U);
    rov->UpdateHeightFlags(&n.objects, &n.nodes);
    EXPECT_EQ(rov->Parameters().dwKinds & 0x30u, 0u);

    // The rules give every observation of a kind an entry, exclude attitude and heading, and
    // take the members of an excluded group out with their head.
    Network m;
    standard_network(m);
    m.obs(10, 30, 5, 11, 0);  // latitude, head of a group of two
    m.obs(11, 31, 5, 11, 0);
    m.obs(20, 11, 5, 11, 0);  // bearing without to-node: heading
    m.obs(21, 51, 7, 41, 0);  // ROV depth of an unused system
    m.obs(22, 59, 7, 11, 0);  // tide
    m.obs(23, 2, 7, 11, 0);   // a type of none of the kinds
    auto r = m.definition(3);
    r->ApplyObservationRules(nullptr);
    EXPECT_EQ(usages(*r), (std::map<int32_t, int32_t>{{10, X}, {11, X}, {20, X}, {21, X}, {22, X}}));
    r->UseObservation(m.observations.Find(11));
    r->ApplyObservationRules(nullptr);
    EXPECT_EQ(r->FindObservationById(11)->rec.nUsage, X);
}

} // namespace

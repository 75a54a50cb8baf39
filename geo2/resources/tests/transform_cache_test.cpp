// The cache of reference systems and chains over services that build systems from a tiny WKT of
// their own ("S[\"name\",code]"), chains that build or fail on demand, and a collection of names.
#include "geo2/resources/transform_cache.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <thread>

using namespace Vexlo::geo2;

namespace {

// Reads its identity from the S node: value 1 is the id and a third value P marks a projected
// system, so S["P",23031,P] gives id 23031, projected. A text without an S node leaves the name
// empty and the id 0.
class fake_system : public reference_system {
public:
    explicit fake_system(const std::string& text) : tree_(text.data(), text.size())
    {
        const wkt::wkt_object* s = tree_.find("S");
        if (s != nullptr) {
            name_ = s->name();
            id_ = static_cast<uint32_t>(s->value_as_int(1));
            projected_ = s->value(2) == "P";
        }
        ++alive;
    }
    ~fake_system() override { --alive; }
    uint32_t id() const override { return id_; }
    uint32_t second_identity() const override { return 0; }
    void set_id(uint32_t new_id) override { id_ = new_id; }
    // Keeps the id from before the change, so that a test can tell a replacement from a plain
    // set_id, which leaves former alone.
    void replace_id(uint32_t new_id) override
    {
        former = id_;
        id_ = new_id;
    }
    const wkt::wkt_object* definition() const override { return &tree_; }
    std::string name() const override { return name_; }
    bool projected() const override { return projected_; }
    // The same base for every fake system, and the same code as in the base WKT below, so a chain
    // to the base ends at 4230.
    int64_t geographic_code() const override { return 4230; }
    std::string geographic_wkt_with_definitions() const override { return "S[\"base\",4230]"; }

    // Counts live objects across all tests in the process. An exact count therefore holds only if
    // the systems of earlier tests are gone.
    static inline int alive = 0;
    uint32_t former = 0;

private:
    wkt::wkt_object tree_;
    std::string name_;
    uint32_t id_ = 0;
    bool projected_ = false;
};

// Copies the ids instead of pointing at the systems, so a held chain can still report both ends
// whatever happens to the systems.
class fake_chain : public transformation_chain {
public:
    fake_chain(uint32_t s, uint32_t t, bool ok) : s_(s), t_(t), ok_(ok) {}
    bool built() const override { return ok_; }
    uint32_t source_id() const override { return s_; }
    uint32_t target_id() const override { return t_; }

private:
    uint32_t s_;
    uint32_t t_;
    bool ok_;
};

class fake_services : public transform_services {
public:
    // Directed keys from make_chain_key: listing a to b makes only that direction fail.
    std::set<uint64_t> failing;
    // Counts every build, failed ones included, which lets a test tell a cached answer from a new
    // build.
    int chains_made = 0;
    uint32_t next_user_id = 100000;
    std::map<std::string, uint32_t> user_ids;
    std::vector<std::pair<std::string, int64_t>> zone_requests;

    std::unique_ptr<reference_system> make_system(const std::string& text) override
    {
        return std::make_unique<fake_system>(text);
    }
    // A failing key still yields an object, but one whose built() is false. The manager has to
    // look at built(), not only at the pointer.
    std::unique_ptr<transformation_chain> make_chain(const reference_system& a, const reference_system& b,
                                                     int32_t) override
    {
        ++chains_made;
        return std::make_unique<fake_chain>(a.id(), b.id(), !failing.count(make_chain_key(a.id(), b.id())));
    }
    // Ignores the operation and its direction and goes through make_chain, so these builds are
    // counted and can fail in the same way.
    std::unique_ptr<transformation_chain> make_chain_with_operation(const reference_system& a,
                                                                    const reference_system& b, int64_t, bool,
                                                                    int32_t option) override
    {
        return make_chain(a, b, option);
    }
    // Knows a single code; the empty text stands for an id the collection does not have.
    std::string wkt_by_code(uint32_t id) override
    {
        return id == 32631 ? "S[\"WGS 84 / UTM zone 31N\",32631,P]" : "";
    }
    bool find_by_name(const std::string& name, uint32_t& id, std::string& text) override
    {
        if (name != "WGS 84 / UTM zone 31N") {
            return false;
        }
        id = 32631;
        text = wkt_by_code(id);
        return true;
    }
    // One id per distinct text: the first new text gets 100000, the next 100001, and a repeated
    // text gets its earlier id back without using up a number.
    uint32_t add_user_system(const std::string& text) override
    {
        const auto [it, added] = user_ids.try_emplace(text, next_user_id);
        if (added) {
            ++next_user_id;
        }
        return it->second;
    }
    // Records each request before answering, so the order of the manager's attempts can be
    // checked. Only zone 31N on base 4326 has an answer; 0 means none.
    int64_t find_zone_crs_code(const std::string& zone, int64_t base) override
    {
        zone_requests.emplace_back(zone, base);
        return base == 4326 && zone == "31N" ? 32631 : 0;
    }
};

// The services are declared before the manager that refers to them, so they are built first and
// destroyed last. The small capacity of 4 chains lets a test reach eviction with five.
struct cache : ::testing::Test {
    fake_services services;
    TransformManager manager{services, 4};
};

} // namespace

TEST_F(cache, SameDefinitionSameSystemAndUserIds)
{
    const reference_system* a = manager.find_or_add_system("S[\"ED50\",4230]");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id(), 4230u);
    // Text after the S node does not make a new system: the same pointer comes back.
    EXPECT_EQ(manager.find_or_add_system("S[\"ED50\",4230],METADATA[\"m\"]"), a);
    // No code: the collection gives the id, once per definition.
    const uint32_t user = manager.find_system_id("S[\"Site\",0]");
    EXPECT_EQ(user, 100000u);
    EXPECT_EQ(manager.find_system_id("S[\"Site\",0]"), user);
    // The fake collection does not know the name Site, so this id can only come from the systems
    // already stored.
    EXPECT_EQ(manager.find_system_id_by_name("Site"), user);
    EXPECT_EQ(manager.find_system_id_by_name("WGS 84 / UTM zone 31N"), 32631u);
    EXPECT_EQ(manager.find_system_id_by_name("nothing"), 0u);
    EXPECT_EQ(manager.get_system(32631u).id(), 32631u);
}

// A new definition under a stored id: the collection's id goes to the newer one, and the older
// one stays alive (its handles usable) until clear.
TEST_F(cache, ReplacedSystemIsNeitherLostNorDestroyedEarly)
{
    const reference_system_handle old_handle = manager.get_system("S[\"Old\",7]");
    services.user_ids["S[\"New\",7]"] = 7; // the collection files the new text under 7
    const reference_system_handle new_handle = manager.get_system("S[\"New\",7]");
    EXPECT_EQ(manager.find_stored_system(7).get(), new_handle.get());
    EXPECT_EQ(old_handle.get()->name(), "Old"); // still alive
    EXPECT_EQ(fake_system::alive, 2);
    // Otherwise the new one takes the collection's id and keeps 7 as its former id.
    const reference_system* third = manager.find_or_add_system("S[\"Third\",7]");
    // The text put into user_ids by hand did not move next_user_id, so the first id handed out is
    // still 100000. It also shows that neither Old nor New drew a new id.
    EXPECT_EQ(third->id(), 100000u);
    EXPECT_EQ(static_cast<const fake_system*>(third)->former, 7u);
    manager.clear();
    // Both handles are still in scope here, so a handle does not keep its system alive.
    EXPECT_EQ(fake_system::alive, 0);
}

// A failure is reported through a null chain and last_error, and leaves nothing in the cache that
// could block a later success.
TEST_F(cache, FailedChainsAreRetriedAndNotStored)
{
    const uint32_t a = manager.find_system_id("S[\"A\",10]");
    const uint32_t b = manager.find_system_id("S[\"B\",11]");
    services.failing.insert(make_chain_key(a, b));
    EXPECT_EQ(manager.get_chain(a, b), nullptr);
    // The message has to name the source id, here 10.
    EXPECT_NE(manager.last_error().find("10"), std::string::npos);
    EXPECT_EQ(manager.get_chain(a, b), nullptr);
    EXPECT_EQ(services.chains_made, 2); // built again on each request
    EXPECT_EQ(manager.chain_count(), 0u);
    services.failing.clear();
    const chain_ptr ab = manager.get_chain(a, b);
    ASSERT_NE(ab, nullptr);
    EXPECT_TRUE(manager.last_error().empty());
    EXPECT_EQ(manager.get_chain(a, b), ab);
    // The two directions are separate cache entries; inverse_chain leads from one to the other.
    const chain_ptr ba = manager.get_chain(b, a);
    EXPECT_NE(ba, ab);
    EXPECT_EQ(manager.inverse_chain(ab.get()), ba);
    EXPECT_EQ(manager.get_chain(0, b), nullptr);
    // The fake collection returns an empty text for 999, so there is no system to build a chain
    // from.
    EXPECT_EQ(manager.get_chain(a, 999), nullptr); // no such system
}

// Beyond its capacity the cache drops the least recently used chain; a caller's chain stays
// valid, and a base chain that was dropped is built again.
TEST_F(cache, ChainCacheIsBoundedAndHeldChainsStayValid)
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back(manager.find_system_id("S[\"X" + std::to_string(i) + "\"," + std::to_string(20 + i) + "]"));
    }
    const chain_ptr first = manager.get_chain(ids[0], ids[1]);
    // Adds chains 1-2, 2-3, 3-4 and 4-5. With 0-1 that makes five for four places, and 0-1 is the
    // one used longest ago.
    for (int i = 1; i < 5; ++i) {
        ASSERT_NE(manager.get_chain(ids[i], ids[i + 1]), nullptr);
    }
    EXPECT_EQ(manager.chain_count(), 4u);
    EXPECT_EQ(manager.find_chain(make_chain_key(ids[0], ids[1])), nullptr); // evicted
    EXPECT_EQ(first->source_id(), ids[0]);                                 // still usable
    const int made = services.chains_made;
    EXPECT_NE(manager.get_chain(ids[0], ids[1]), nullptr);
    // Exactly one more build shows that the chain was made anew and not found in some other store.
    EXPECT_EQ(services.chains_made, made + 1);

    const reference_system_handle h = manager.get_system("S[\"P\",23031,P]");
    const chain_ptr to_base = manager.chain_to_base(h);
    ASSERT_NE(to_base, nullptr);
    EXPECT_EQ(to_base->target_id(), 4230u);
    // Five different chains pass through four places, which pushes the base chain out before it is
    // asked for again.
    for (int i = 0; i < 5; ++i) {
        (void)manager.get_chain(ids[i], ids[i + 1]);
    }
    const chain_ptr again = manager.chain_to_base(h);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->source_id(), 23031u);
}

TEST_F(cache, WorkingSystemAndUtmZones)
{
    const reference_system_handle geo = manager.get_system("S[\"G\",4230]");
    // No working system has been set yet, so there is no target; setting a null one is accepted as
    // well.
    EXPECT_EQ(manager.chain_to_working(&geo), nullptr);
    manager.set_working_system(nullptr);
    const reference_system_handle utm = manager.get_system(32631u);
    manager.set_working_system(&utm);
    EXPECT_NE(manager.chain_to_working(&geo), nullptr);
    EXPECT_EQ(manager.working_system_handle().id(), 32631u);

    ASSERT_NE(manager.chain_to_utm_zone(&geo, 3.5, 52.0), nullptr);
    // Longitude 3.5 gives floor(183.5 / 6) + 1 = 31 and latitude 52 gives N. The system's own base
    // 4230 is asked first and answers 0, then 4326 answers 32631.
    ASSERT_EQ(services.zone_requests.size(), 2u);
    EXPECT_EQ(services.zone_requests[0], (std::pair<std::string, int64_t>{"31N", 4230}));
    EXPECT_EQ(services.zone_requests[1], (std::pair<std::string, int64_t>{"31N", 4326}));
    // Latitude 0 counts as south, and the fake services have no 31S on either base, so the result
    // is null.
    EXPECT_EQ(manager.chain_to_utm_zone(&geo, 3.5, 0.0), nullptr);
    EXPECT_EQ(services.zone_requests.back().first, "31S");
    EXPECT_EQ(manager.chain_to_utm_zone(&utm, 3.5, 52.0), nullptr); // starts from a projected system

    // A border belongs to the zone east of it: -6 gives 174 / 6 + 1 = 30. Longitudes wrap, so 180,
    // -180 and 540 all fall in zone 1.
    for (const auto& [lon, zone] : std::vector<std::pair<double, int>>{
             {3.5, 31}, {-3.5, 30}, {180.0, 1}, {-180.0, 1}, {-6.0, 30}, {179.9, 60}, {540.0, 1}}) {
        EXPECT_EQ(utm_zone_of_longitude(lon), zone) << lon;
    }
    // Zone borders of either sign against GeographicLib's GeoConvert (standard zones; latitude 0
    // keeps the Norway and Svalbard exceptions out).
    if (vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/GeoConvert"), "/usr/bin/GeoConvert")) {
        std::string input;
        std::vector<double> longitudes;
        for (double lon = -179.0; lon < 180.0; lon += 1.0) {
            longitudes.push_back(lon);
            // Latitude comes first on each input line, and one answer line is expected per
            // longitude, in the same order.
            input += "0 " + std::to_string(lon) + "\n";
        }
        bool ok = false;
        const auto answers = oracle::lines(oracle::run_with_input("/usr/bin/GeoConvert -u", input, ok));
        ASSERT_TRUE(ok);
        ASSERT_EQ(answers.size(), longitudes.size());
        for (size_t i = 0; i < longitudes.size(); ++i) {
            // stoi stops at the hemisphere letter after the zone digits, so only the zone number
            // is compared.
            EXPECT_EQ(utm_zone_of_longitude(longitudes[i]), std::stoi(answers[i])) << longitudes[i];
        }
    }
    manager.clear();
    // The request that succeeded before clear now gives null.
    EXPECT_EQ(manager.chain_to_working(&geo), nullptr);
}

// Both threads ask for the same chain and the same few definitions, so they compete to create each
// entry.
TEST_F(cache, ThreadsShareOneCache)
{
    const uint32_t a = manager.find_system_id("S[\"A\",10]");
    const uint32_t b = manager.find_system_id("S[\"B\",11]");
    auto work = [&] {
        for (int i = 0; i < 200; ++i) {
            EXPECT_NE(manager.get_chain(a, b), nullptr);
            // Code 0 makes the collection supply the id, hence the lower bound of 100000.
            EXPECT_EQ(manager.find_system_id("S[\"C" + std::to_string(i % 7) + "\",0]") >= 100000u, true);
        }
    };
    std::thread one(work);
    std::thread two(work);
    one.join();
    two.join();
    // A, B and C0 to C6 make nine: a definition added by both threads at once would raise the
    // count.
    EXPECT_EQ(manager.system_count(), 9u);
}

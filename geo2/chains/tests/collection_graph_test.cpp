// The definition set keyed by authority and the shortest paths through its graph, against a
// hand-drawn network of ED50, WGS 84 and ETRS89 systems:
//
//   23031 PROJCS --0-- 4230 GEOGCS --T1 (1)-- 4326 GEOGCS --T2 (1)-- 4258 GEOGCS --0-- 25831 PROJCS --0-- 9000 COMPD_CS
//                        \_____________________T3 (no accuracy: 100)_____________/                          (+ 5773 VERT_CS)
//   4277 GEOGCS (no link)
#include "geo2/chains/collection_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace {

std::string geogcs(const std::string& name, int code)
{
    return "GEOGCS[\"" + name + "\",DATUM[\"D_" + name + "\",SPHEROID[\"S\",6378137,298.257]],PRIMEM[\"Greenwich\",0]," +
           "UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"" + std::to_string(code) + "\"]]";
}

std::string projcs(const std::string& name, int code, const std::string& base)
{
    return "PROJCS[\"" + name + "\"," + base + ",PROJECTION[\"Transverse_Mercator\"],UNIT[\"metre\",1]," +
           "AUTHORITY[\"EPSG\",\"" + std::to_string(code) + "\"]]";
}

std::string transform(const std::string& name, int code, const std::string& a, const std::string& b,
                      const char* accuracy)
{
    std::string parameters = "PARAMETER[\"dx\",-87]";
    if (accuracy != nullptr) {
        parameters += std::string(",PARAMETER[\"accuracy\",") + accuracy + "]";
    }
    return "TRANSFORM[\"" + name + "\"," + a + ",PARAM_MT[\"Position_Vector\"," + parameters + "]," + b +
           ",AUTHORITY[\"EPSG\",\"" + std::to_string(code) + "\"]]";
}

const std::string ed50 = geogcs("ED50", 4230);
const std::string wgs84 = geogcs("WGS 84", 4326);
const std::string etrs89 = geogcs("ETRS89", 4258);
const std::string osgb = geogcs("OSGB 1936", 4277);
const std::string utm_ed50 = projcs("ED50 / UTM zone 31N", 23031, ed50);
const std::string utm_etrs = projcs("ETRS89 / UTM zone 31N", 25831, etrs89);
const std::string vertical = "VERT_CS[\"EGM96 height\",VERT_DATUM[\"EGM96 geoid\",2005],UNIT[\"metre\",1],"
                             "AUTHORITY[\"EPSG\",\"5773\"]]";
const std::string compound = "COMPD_CS[\"ETRS89 / UTM 31N + EGM96\"," + utm_etrs + "," + vertical +
                             ",AUTHORITY[\"EPSG\",\"9000\"]]";

wkt::wkt_object parse(const std::string& text)
{
    wkt::wkt_object root;
    EXPECT_TRUE(root.parse(text.data(), text.size())) << text;
    return root;
}

class network : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string all = compound + "," + utm_ed50 + "," + osgb + "," +
                          transform("ED50 to WGS 84", 1133, ed50, wgs84, "1") + "," +
                          transform("ETRS89 to WGS 84", 1149, etrs89, wgs84, "1") + "," +
                          transform("ED50 to ETRS89", 1311, ed50, etrs89, nullptr) +
                          ",METADATA[\"Survey\",AREA[\"x\",0,50,5,55]]";
        wkt::wkt_object root = parse(all);
        EXPECT_EQ(set.add(root, nullptr), nullptr);
        graph.build(set);
    }

    wkt_object_node* node(int code, const char* authority_name = "EPSG") { return set.find(authority(authority_name, code)); }

    std::vector<std::string> names(const std::vector<wkt_object_node*>& path)
    {
        std::vector<std::string> out;
        for (const wkt_object_node* n : path) {
            out.push_back(n->key.name + ":" + std::to_string(n->key.code));
        }
        return out;
    }

    GeoCollectionGraph set;
    system_graph graph;
};

TEST_F(network, StoresEachDefinitionOnceWithStubsAndLinks)
{
    // 9000, 25831, 5773, 4258, 23031, 4230, 4277, 4326 and the three transformations.
    EXPECT_EQ(set.size(), 11u);
    EXPECT_EQ(graph.vertex_count(), 8u);
    // Three containment edges (9000-25831, 25831-4258, 23031-4230) and three transformations.
    EXPECT_EQ(graph.edge_count(), 6u);

    wkt_object_node* projected = node(23031);
    wkt_object_node* base = node(4230);
    ASSERT_NE(projected, nullptr);
    ASSERT_NE(base, nullptr);
    const wkt::wkt_object* stub = projected->find_child("GEOGCS");
    ASSERT_NE(stub, nullptr);
    EXPECT_EQ(stub->to_text(), "GEOGCS[\"ED50\",AUTHORITY[\"EPSG\",\"4230\"]]");
    ASSERT_EQ(projected->wkt_object_node::children.size(), 1u);
    EXPECT_EQ(projected->wkt_object_node::children[0], base);
    EXPECT_NE(std::find(base->parents.begin(), base->parents.end(), projected), base->parents.end());
    // The stored base keeps its full definition.
    EXPECT_NE(base->find("DATUM"), nullptr);

    EXPECT_EQ(set.metadata_record().name, "Survey");
    EXPECT_EQ(set.find_by_name("ED50 to ETRS89"), node(1311));
    EXPECT_EQ(set.find_by_name("nothing"), nullptr);

    // Expanding the stored projected system gives back the full definition.
    wkt::wkt_object expanded = *projected;
    EXPECT_TRUE(set.expand_references(expanded));
    EXPECT_TRUE(expanded.equals(parse(utm_ed50).children[0], true));
}

struct path_case {
    const char* what;
    int from;
    int to;
    bool weighted;
    int mode;
    std::vector<std::string> expected;
};

TEST_F(network, ShortestPathsMatchTheHandDrawnNetwork)
{
    const std::vector<path_case> cases = {
        {"weighted: two accurate transformations beat one of unknown accuracy", 23031, 25831, true, 1,
         {"EPSG:23031", "EPSG:4230", "EPSG:4326", "EPSG:4258", "EPSG:25831"}},
        {"weighted: transformations walked", 23031, 25831, true, 2, {"EPSG:1133", "EPSG:1149"}},
        {"fewest edges: the direct transformation", 23031, 25831, false, 1,
         {"EPSG:23031", "EPSG:4230", "EPSG:4258", "EPSG:25831"}},
        {"fewest edges: transformations walked", 23031, 25831, false, 2, {"EPSG:1311"}},
        {"both: transformation after the vertex it leaves", 4230, 4258, true, 3,
         {"EPSG:4230", "EPSG:1133", "EPSG:4326", "EPSG:1149", "EPSG:4258"}},
        {"outermost only: parts of listed systems drop out", 9000, 23031, true, 7,
         {"EPSG:9000", "EPSG:1149", "EPSG:4326", "EPSG:1133", "EPSG:23031"}},
        {"projected to its base: containment only", 23031, 4230, true, 1, {"EPSG:23031", "EPSG:4230"}},
        {"projected to its base: no transformation", 23031, 4230, false, 2, {}},
        {"unconnected system", 4277, 4326, true, 1, {}},
        {"unconnected system, fewest edges", 4326, 4277, false, 1, {}},
        {"a node to itself", 4326, 4326, true, 1, {"EPSG:4326"}},
        {"a node to itself, fewest edges", 4326, 4326, false, 1, {"EPSG:4326"}},
        {"a node to itself lists no transformation", 4326, 4326, true, 2, {}},
        {"a vertical system is no end of a containment edge", 5773, 9000, true, 1, {}},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(node(c.from), nullptr);
        ASSERT_NE(node(c.to), nullptr);
        EXPECT_EQ(names(graph.search(node(c.from), node(c.to), c.weighted, c.mode)), c.expected);
    }
    EXPECT_EQ(names(graph.path_filtered(node(9000), node(23031), true)), cases[5].expected);
    EXPECT_EQ(names(graph.path_transforms(node(23031), node(25831), false)), cases[3].expected);
    EXPECT_EQ(names(graph.path_systems(node(23031), node(4230), true)), cases[6].expected);
    // A node of another set is no vertex.
    GeoCollectionGraph other;
    wkt_object_node* foreign = other.add_copy(parse(wgs84).children[0]);
    EXPECT_TRUE(graph.path_systems(foreign, node(4326), true).empty());
}

TEST(CollectionGraph, AccuracyParameterSetsTheEdgeWeight)
{
    // 4230 -> 4326 directly with accuracy 0.5 against two steps of 0.2 each: the two steps win;
    // with 0.3 each the direct one does. A negative accuracy counts as unknown (100).
    struct weight_case {
        const char* direct;
        const char* step;
        size_t transformations;
    } cases[] = {{"0.5", "0.2", 2}, {"0.5", "0.3", 1}, {"-1", "60", 1}, {"-1", "40", 2}};
    for (const weight_case& c : cases) {
        SCOPED_TRACE(std::string(c.direct) + " / " + c.step);
        GeoCollectionGraph set;
        std::string all = transform("direct", 1, ed50, wgs84, c.direct) + "," +
                          transform("step 1", 2, ed50, osgb, c.step) + "," + transform("step 2", 3, osgb, wgs84, c.step);
        wkt::wkt_object root = parse(all);
        set.add(root, nullptr);
        system_graph graph;
        graph.build(set);
        EXPECT_EQ(graph.path_transforms(set.find(authority("EPSG", 4230)), set.find(authority("EPSG", 4326)), true).size(),
                  c.transformations);
    }
}

TEST(CollectionGraph, AuthoritiesKeyTheNodes)
{
    AuthorityHasher hash;
    EXPECT_EQ(hash(authority("EPSG", 4326)), hash(authority("EPSG", 4326)));
    // FNV-1a of "EPSG:4326", worked by hand from the offset basis and prime.
    uint32_t expected = 2166136261u;
    for (char c : std::string("EPSG:4326")) {
        expected = (expected ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    EXPECT_EQ(hash(authority("EPSG", 4326)), expected);
    EXPECT_FALSE(AuthorityEqual()(authority("EPSG", 4326), authority("TEMP", 4326)));

    GeoCollectionGraph set;
    // Without AUTHORITY: fresh TEMP authorities; the same keyword and name again is the same node.
    wkt_object_node* a = set.add_copy(parse("GEOGCS[\"Local A\",DATUM[\"A\"]]").children[0]);
    wkt_object_node* b = set.add_copy(parse("GEOGCS[\"Local B\",DATUM[\"B\"]]").children[0]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->key, authority("TEMP", 0));
    EXPECT_EQ(b->key, authority("TEMP", 1));
    EXPECT_EQ(set.add_copy(parse("GEOGCS[\"Local A\",DATUM[\"A\"]]").children[0]), a);

    // An authority already used by a definition of another name: stored under a fresh TEMP one.
    wkt_object_node* epsg = set.add_copy(parse(wgs84).children[0]);
    wkt_object_node* clash = set.add_copy(parse(geogcs("Not WGS 84", 4326)).children[0]);
    ASSERT_NE(clash, nullptr);
    EXPECT_NE(clash, epsg);
    EXPECT_EQ(clash->key, authority("TEMP", 2));

    // Stubs of TEMP 0 keep their authority (the writer leaves codes of 0 out) and expand.
    wkt::wkt_object tree = parse("PROJCS[\"P\",GEOGCS[\"Local A\",DATUM[\"A\"]],UNIT[\"metre\",1]]").children[0];
    wkt_object_node* projected = set.add(tree, nullptr);
    ASSERT_NE(projected, nullptr);
    EXPECT_EQ(projected->find_child("GEOGCS")->to_text(), "GEOGCS[\"Local A\",AUTHORITY[\"TEMP\",\"0\"]]");
    wkt::wkt_object expanded = *projected;
    EXPECT_TRUE(set.expand_references(expanded));
    EXPECT_NE(expanded.find("DATUM"), nullptr);

    // Renaming a node renames its stub in the parent.
    a->rename("Local A2");
    EXPECT_EQ(a->name(), "Local A2");
    EXPECT_EQ(projected->find_child("GEOGCS")->name(), "Local A2");

    // A stub of an unknown authority stays and reports false; collapsing needs a stored node.
    wkt::wkt_object unknown = make_reference_stub("GEOGCS", "X", authority("EPSG", 1));
    wkt::wkt_object before = unknown;
    EXPECT_FALSE(set.expand_references(unknown));
    EXPECT_EQ(unknown.to_text(), before.to_text());
    wkt::wkt_object full = parse(wgs84).children[0];
    EXPECT_FALSE(set.collapse_to_reference(full, authority("EPSG", 1)));
    EXPECT_TRUE(set.collapse_to_reference(full, authority("EPSG", 4326)));
    EXPECT_EQ(full.to_text(), "GEOGCS[\"WGS 84\",AUTHORITY[\"EPSG\",\"4326\"]]");

    // Nodes other than systems and transformations are not stored.
    EXPECT_EQ(set.add_copy(parse("DATUM[\"X\"]").children[0]), nullptr);
}

} // namespace

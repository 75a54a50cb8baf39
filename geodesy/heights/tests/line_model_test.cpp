// Line geoid models over a CAD project: the line source reads corridors from text, SZ and
// project files, puts the centre line between two borders, writes the lines and the corridor
// outline, and answers heights from the project's DTM. The project here is a test double of the
// CAD project adapter's interface that records what it is given.
#include "geodesy/heights/tests/heights_test_support.h"

#include "geodesy/heights/geoid_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace line_model_test {

using namespace heights_test;

struct FakeProject final : public CGeoidLineProject {
    struct Layer {
        std::string name;
        int32_t objects = 0;
    };
    // Layer "0" is there from the start, so the first new name given to GetOrCreateLayer gets
    // index 1.
    std::vector<Layer> layers{{"0", 0}};
    std::map<int32_t, sGeoidProjectLine> lines;
    std::map<int32_t, std::vector<std::array<double, 5>>> vertices;
    std::map<int32_t, bool> closed;
    int32_t next_record = 1;
    // A negative handle means no DTM is linked; LinkDtm changes it to 7, the one handle
    // GetDtmElevation accepts.
    int32_t dtm = -1;
    int32_t links = 0;

    int32_t Status() const override { return 0; }
    std::string LockStatus() const override { return "free"; }
    int32_t GetNumLayers() override { return static_cast<int32_t>(layers.size()); }
    bool GetLayer(int32_t index, std::string& name, int32_t& objects) override
    {
        if (index < 0 || index >= GetNumLayers()) {
            return false;
        }
        name = layers[static_cast<size_t>(index)].name;
        objects = layers[static_cast<size_t>(index)].objects;
        return true;
    }
    int32_t GetOrCreateLayer(const std::string& name) override
    {
        for (size_t i = 0; i < layers.size(); ++i) {
            if (layers[i].name == name) {
                return static_cast<int32_t>(i);
            }
        }
        layers.push_back({name, 0});
        return static_cast<int32_t>(layers.size()) - 1;
    }
    bool SetLayer(int32_t, int32_t, int32_t, bool) override { return true; }
    int32_t GetObjectCount() override { return next_record - 1; }
    bool GetLine(int32_t record, sGeoidProjectLine& line) override
    {
        const auto found = lines.find(record);
        if (found == lines.end()) {
            return false;
        }
        line = found->second;
        return true;
    }
    int32_t CountObjectsOnLayer(const std::string& layer, int32_t) override
    {
        // Counts the stored lines by their layer's name and ignores the objects field, so the
        // object TwoBorders sets on GEOIDPOINTS by hand is not counted here.
        int32_t n = 0;
        for (const auto& [r, l] : lines) {
            n += layers[static_cast<size_t>(l.layer)].name == layer ? 1 : 0;
        }
        return n;
    }
    bool CheckDtm(int32_t, int32_t* d) override
    {
        *d = dtm;
        return dtm >= 0;
    }
    void SetLinkSettings(double, double, bool) override {}
    void SetLayerDtm(int32_t, bool) override {}
    bool LinkDtm(int32_t, int32_t* d) override
    {
        ++links;
        dtm = 7;
        *d = dtm;
        return true;
    }
    bool GetDtmElevation(int32_t d, double x, double y, double* z) override
    {
        // The terrain is a square from 0 to 1000 in x and y, edges included, that rises by 0.001
        // per unit of x: x = 200 gives 2.0 + 0.2 = 2.2. Elsewhere the call fails and leaves z
        // untouched.
        if (d != 7 || x < 0 || x > 1000 || y < 0 || y > 1000) {
            return false;
        }
        *z = 2.0 + 0.001 * x;
        return true;
    }
    int32_t NewLine(const std::string& name, int32_t layer, int32_t colour, const double first[5],
                    const double second[5]) override
    {
        const int32_t r = next_record++;
        sGeoidProjectLine l;
        l.record = r;
        l.record_type = 5;
        l.layer = layer;
        l.colour = colour;
        l.name = name;
        l.line_kind = 1;
        // The line is stored without control points; its two ends go into vertices, so a test that
        // wants the written geometry must look there.
        lines[r] = l;
        vertices[r] = {{first[0], first[1], first[2], first[3], first[4]}, {second[0], second[1], second[2], second[3], second[4]}};
        if (layer >= 0 && layer < GetNumLayers()) {
            ++layers[static_cast<size_t>(layer)].objects;
        }
        return r;
    }
    bool AppendVertex(int32_t record, const double v[5]) override
    {
        vertices[record].push_back({v[0], v[1], v[2], v[3], v[4]});
        return true;
    }
    bool CloseLine(int32_t record) override
    {
        // Closing the same record again keeps one entry, so closed.size() counts closed lines, not
        // calls.
        closed[record] = true;
        return true;
    }
    bool SaveProject(const std::string& file) override
    {
        std::ofstream(file) << "project with " << lines.size() << " lines";
        return true;
    }
    std::unique_ptr<CGeoidProfileImport> NewProfileImport(const std::string&) override { return nullptr; }
};

// Hands out the project prepared by the test for every open, and records scratch projects.
struct FakeProjects final : public CGeoidLineProjects {
    // Points at the project handed out last without owning it: the caller holds the unique_ptr, so
    // this is valid only while that project lives. It is mutable because Open and CreateScratch
    // are const.
    mutable FakeProject* last = nullptr;
    std::function<void(FakeProject&)> prepare;
    std::unique_ptr<CGeoidLineProject> Open(const std::string&) const override
    {
        auto p = std::make_unique<FakeProject>();
        // Calling an empty std::function throws, so a test that sets no prepare gets a project
        // with just layer "0".
        if (prepare) {
            prepare(*p);
        }
        last = p.get();
        return p;
    }
    std::unique_ptr<CGeoidLineProject> CreateScratch() const override
    {
        // A scratch project skips prepare and starts empty, so lines found in it come from the
        // code under test.
        auto p = std::make_unique<FakeProject>();
        last = p.get();
        return p;
    }
};

// Two borders 100 m apart on the "SURVEYLINES" layer and an outline layer with one object.
void TwoBorders(FakeProject& p)
{
    const int32_t lines_layer = p.GetOrCreateLayer("SURVEYLINES");
    const int32_t points_layer = p.GetOrCreateLayer("GEOIDPOINTS");
    p.layers[static_cast<size_t>(points_layer)].objects = 1;
    for (const double y : {0.0, 100.0}) {
        sGeoidProjectLine l;
        l.record = p.next_record++;
        l.record_type = 5;
        l.layer = lines_layer;
        l.colour = 3;
        l.name = y == 0.0 ? "south" : "north";
        l.line_kind = 2;
        // Two sections end to end per border: x runs 0 to 500 to 1000, the height 1 to 2 to 3 and
        // the KP 0 to 0.5 to 1. The end of k = 0 equals the start of k = 1, so the border has no
        // gap.
        for (int k = 0; k < 2; ++k) {
            sGeoidControlPoint c;
            c.start[0] = 500.0 * k;
            c.start[1] = y;
            c.start[2] = 1.0 + k;
            c.end[0] = 500.0 * (k + 1);
            c.end[1] = y;
            c.end[2] = 2.0 + k;
            c.start_kp = 0.5 * k;
            c.end_kp = 0.5 * (k + 1);
            l.control_points.push_back(c);
        }
        // Stored directly and not through NewLine, so the layer's count has to be raised here as
        // well.
        p.lines[l.record] = l;
        ++p.layers[static_cast<size_t>(lines_layer)].objects;
    }
}

// Sets the project source for one scope and clears it at the end, also when an ASSERT returns
// early. It must be declared after the projects it points to, so that it is destroyed first and no
// pointer to a dead local stays behind.
struct Installed {
    explicit Installed(const CGeoidLineProjects* projects) { SetGeoidLineProjects(projects); }
    ~Installed() { SetGeoidLineProjects(nullptr); }
};

TEST(LineModel, ProjectWithTwoBordersGetsItsCentreLineAndDtmHeights)
{
    SetGeoidCatalogueSource(-1);
    FakeProjects projects;
    projects.prepare = TwoBorders;
    const Installed installed(&projects);
    const std::string file = scratch_file("corridor.pro");
    std::ofstream(file) << "project";
    CGeoidModel model(5, 0, 31, file.c_str(), 1.0, 0.5, true);
    ASSERT_TRUE(model.IsLoaded());
    CGeoidLine* line = model.Line();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetLineCount(), 3);
    Vexlo::sSectionPoint s, e;
    ASSERT_TRUE(line->Line(1).GetSection(0, &s, &e));
    // Halfway between y = 0 and y = 100; the first section ends at x = 500 as the borders' do.
    EXPECT_DOUBLE_EQ(s.y, 50.0);
    EXPECT_DOUBLE_EQ(e.x, 500.0);
    EXPECT_EQ(line->Line(1).description, "Center Line ");
    // The fake starts with no DTM, so its heights can be had only after a link, and that has to
    // happen once.
    EXPECT_EQ(projects.last->links, 1);
    // Heights from the DTM, scaled and offset; none outside it.
    EXPECT_DOUBLE_EQ(model.GetHeight(200.0, 50.0, 0.0), 2.0 + 0.2 + 0.5);
    // x = -5 lies outside the fake's square, and -999.0 is what the model returns for no height.
    EXPECT_EQ(model.GetHeight(-5.0, 50.0, 0.0), -999.0);
}

TEST(LineModel, WithoutTheAdapterLineModelsDoNotLoad)
{
    SetGeoidCatalogueSource(-1);
    const std::string file = scratch_file("nowhere.pro");
    std::ofstream(file) << "project";
    // No Installed object here, so no project source is set and the load must fail although the
    // file exists.
    CGeoidModel model(5, 0, 31, file.c_str(), 1.0, 0.0, true);
    EXPECT_FALSE(model.IsLoaded());
}

TEST(LineModel, TextAndSzLineFilesIntoAScratchProject)
{
    SetGeoidCatalogueSource(-1);
    FakeProjects projects;
    const Installed installed(&projects);
    const auto before = std::filesystem::current_path();
    {
        const std::string file = scratch_file("corridor.dat");
        // The second line is no point and has to be skipped without ending the read: three points
        // remain. The fourth column is the KP, whose first value 0 matches the name "KP 0.000".
        std::ofstream(file) << "100 200 1.5 0 7\nnot a point\n110 200 1.6 10 7\n120 200 1.7 20 7\n";
        CGeoidModel model;
        bind_line_file(model, file);
        ASSERT_TRUE(model.ReadLineFile(nullptr));
        FakeProject& p = *projects.last;
        ASSERT_EQ(p.lines.size(), 1u);
        EXPECT_EQ(p.lines.begin()->second.name, "KP 0.000");
        // NewLine stores two vertices, so the third came through AppendVertex; three points make
        // two sections.
        EXPECT_EQ(p.vertices.begin()->second.size(), 3u);
        EXPECT_EQ(model.Line()->Line(0).sections.size(), 2u);
        // Written as a line model: the lines and (for three lines only) the outline, then saved.
        const std::string out = scratch_file("corridor_model.pro");
        model.m_sFileName = out;
        EXPECT_GT(model.WriteLineFile(0, 0, nullptr), 0);
        EXPECT_TRUE(std::filesystem::exists(out));
        // Writing gives up the model's line, so whatever is needed from it must be read before
        // WriteLineFile.
        EXPECT_EQ(model.Line(), nullptr);
    }
    {
        const std::string file = scratch_file("cross.sz");
        // Coordinates and heights are in hundredths: two cross sections at x = 0 and x = 10, each
        // from y = 0 to y = 100, with heights 1.5 and 1.6. Joining the like ends gives two borders
        // of one section each.
        std::ofstream(file) << "SZ2051 100\nSZ2060 0 0 0 10000\nSZ2070 1 150\nSZ2051 200\nSZ2060 1000 0 1000 10000\nSZ2070 1 160\n";
        CGeoidModel model;
        bind_line_file(model, file);
        ASSERT_TRUE(model.ReadLineFile(nullptr));
        FakeProject& p = *projects.last;
        // The project holds just the two borders at this point; the centre line exists in the
        // CGeoidLine alone.
        EXPECT_EQ(p.lines.size(), 2u);
        CGeoidLine* line = model.Line();
        EXPECT_EQ(line->Line(0).sections.size(), 1u);
        EXPECT_EQ(line->Line(2).sections.size(), 1u);
        // The centre line lies between the two borders; the outline is one closed record.
        Vexlo::sSectionPoint s, e;
        ASSERT_TRUE(line->Line(1).GetSection(0, &s, &e));
        EXPECT_DOUBLE_EQ(s.y, 50.0);
        EXPECT_EQ(line->WriteOutline(10, 1), 1);
        EXPECT_EQ(p.closed.size(), 1u);
    }
    // No reader for other extensions; serialised line archives are not read.
    for (const char* name : {"corridor.xyz", "corridor.vexlo"}) {
        const std::string file = scratch_file(name);
        std::ofstream(file) << "100 200 1.5\n";
        CGeoidModel model;
        bind_line_file(model, file);
        EXPECT_FALSE(model.ReadLineFile(nullptr)) << name;
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
    EXPECT_FALSE(std::filesystem::exists(before / "CONVERT.PRO"));
}

} // namespace line_model_test

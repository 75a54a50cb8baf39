// The adapter's drawing conversion, terrain model and display operations over the engine:
// projects made from drawings (path case kept, existing projects never replaced), DWG export
// refused with its message, contours regenerated into one "CONT" layer, elevations and triangle
// SETs, profile points, drawing into a device context, views, point-mark mode and undo.
#include "cad/project/tm_project_file.h"

#include "cad/display/pen_colours.h"
#include "cad/drawings/drawing_files.h"
#include "cad/engine/engine_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace tm_dtm_drawing_display_test {

namespace dr = Vexlo::cad::drawings;

// Gives each test a clean engine and a folder of its own. The engine's state and the confirmation
// handler are shared by the whole process, so both are reset before a test; afterwards the engine
// is reset again and the folder removed with all files in it.
class Adapter : public ::testing::Test {
protected:
    void SetUp() override
    {
        Vexlo::TmEngine::reset_engine();
        CTMProjectFile::SetConfirmation(nullptr);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        Vexlo::TmEngine::reset_engine();
        std::filesystem::remove_all(folder);
    }
    std::string file(const std::string& name) const { return (folder / name).string(); }

    // The process number keeps test programs that run at the same time out of each other's files.
    // Tests within one process use the same path one after another.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vexlo_adapter_" + std::to_string(::getpid()));
};

dr::drawing small_drawing()
{
    dr::drawing d;
    d.layers = {"Quay"};
    // The kind is left at its default, which the import turns into a point record.
    dr::entity p;
    p.layer = "Quay";
    p.vertices = {{10.0, 20.0, 1.0}};
    dr::entity l;
    l.kind = dr::entity_kind::line;
    l.layer = "Quay";
    l.vertices = {{0.0, 0.0, 2.0}, {10.0, 0.0, 2.0}};
    d.entities = {p, l};
    return d;
}

TEST_F(Adapter, ProjectsFromDrawings)
{
    // The capital extension must still be recognised as DXF, while the rest of the path keeps its
    // case.
    const std::string drawing = file("Site.DXF");
    dr::write_drawing(small_drawing(), drawing, dr::drawing_format::dxf);
    {
        CTMProjectFile project(drawing.c_str(), FALSE, FALSE, FALSE);
        ASSERT_EQ(project.m_nStatus, 0);
        EXPECT_EQ(std::string(project.m_szFileName), file("Site.pro")) << "only the extension changes";
        EXPECT_GE(project.FindLayer("Quay"), 0);
        // Type 0 counts points and type 1 counts two-point lines, so each entity has arrived as
        // its own kind of record.
        EXPECT_EQ(project.CountObjectsOnLayer("Quay", 0), 1);
        EXPECT_EQ(project.CountObjectsOnLayer("Quay", 1), 1);
        // The next part needs Site.pro on disk, so the project is saved before it goes out of
        // scope.
        ASSERT_TRUE(project.SaveProject(nullptr, 0, FALSE));
    }
    const auto size = std::filesystem::file_size(file("Site.pro"));
    {
        CTMProjectFile project(nullptr, FALSE, FALSE, FALSE);
        // The project name is derived from the drawing, so this import would write to the Site.pro
        // saved above.
        EXPECT_FALSE(project.ImportDwg(drawing.c_str()));
        EXPECT_EQ(project.m_nStatus, kTmExists) << "the existing project is never replaced";
        EXPECT_EQ(std::filesystem::file_size(file("Site.pro")), size);
        // The refused import left its status behind. It is cleared so that the 0 checked below
        // comes from the call with the other extension.
        project.m_nStatus = 0;
        EXPECT_FALSE(project.ImportDwg(file("notes.txt").c_str()));
        EXPECT_EQ(project.m_nStatus, 0) << "another extension: nothing done";
    }
    const std::string dgn = file("Plan.dgn");
    dr::write_drawing(small_drawing(), dgn, dr::drawing_format::dgn);
    CTMProjectFile project(nullptr, FALSE, FALSE, FALSE);
    ASSERT_TRUE(project.ImportDgn(dgn.c_str()));
    EXPECT_EQ(std::string(project.m_szFileName), file("Plan.pro"));
    // The layer name "Quay" does not survive in DGN, where the level number takes its place.
    EXPECT_GE(project.FindLayer("1"), 0) << "DGN level 1";
}

TEST_F(Adapter, ExportsDrawings)
{
    CTMProjectFile project(nullptr, FALSE, FALSE, FALSE);
    ASSERT_EQ(project.m_nStatus, 0);
    ASSERT_TRUE(project.NewPoint(1.0, 2.0, 3.0, 0.0, FALSE, 0));
    // No extension is given: the export adds .dwg or .dxf, depending on its first argument.
    const std::string plan = file("Plan");
    EXPECT_FALSE(project.ExportDwg(FALSE, plan.c_str(), FALSE, TRUE));
    EXPECT_EQ(project.m_nStatus, kTmUnsupported);
    EXPECT_EQ(std::string(project.m_strMessage.GetString()),
              "Could not write DWG file " + plan + ".dwg\n(Status " + std::to_string(kTmUnsupported) + ")");
    // The status of the refused DWG export is not cleared in between; it must not stop the DXF
    // export.
    EXPECT_TRUE(project.ExportDwg(TRUE, plan.c_str(), FALSE, TRUE));
    EXPECT_EQ(std::string(project.m_strMessage.GetString()), "Successfully exported to DXF File " + plan + ".dxf");
    EXPECT_EQ(dr::read_drawing(plan + ".dxf", dr::drawing_format::dxf).entities.size(), 1u);
    EXPECT_TRUE(project.ExportDgn(file("Plan.dgn").c_str(), "", ""));
    EXPECT_EQ(dr::read_drawing(file("Plan.dgn"), dr::drawing_format::dgn).entities.size(), 1u);
    // The name alone has 300 characters, more than the adapter takes for a path, so the call ends
    // with a bad argument.
    const std::string too_long = file(std::string(300, 'x'));
    EXPECT_FALSE(project.ExportDgn(too_long.c_str(), "", ""));
    EXPECT_EQ(project.m_nStatus, kTmBadArgument);
}

// Points on a 4 x 4 grid of the plane z = x + 2y on the current layer "DTM".
void make_terrain(CTMProjectFile& project)
{
    project.SetCurrentLayerIndex(project.GetOrCreateLayer("DTM"));
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // A little offset keeps the points off common circles.
            const double x = 10.0 * i + 0.01 * j * j, y = 10.0 * j + 0.013 * i * i;
            // The height is computed from the shifted x and y, so each point lies exactly on the
            // plane. For i = 1 and j = 2 that is x = 10.04, y = 20.013 and z = 50.066. A failed
            // ASSERT leaves just this helper, and the calling test goes on.
            ASSERT_TRUE(project.NewPoint(x, y, x + 2 * y, 0.0, FALSE, -1));
        }
    }
}

TEST_F(Adapter, TerrainModelOperations)
{
    CTMProjectFile project(nullptr, TRUE, FALSE, FALSE);
    ASSERT_EQ(project.m_nStatus, 0);
    make_terrain(project);
    int32_t reference = -1;
    // The link comes first: the reference it returns is what the elevation calls below work with.
    ASSERT_TRUE(project.LinkDtm(-1, &reference)) << "a negative layer is the current one";
    EXPECT_TRUE(project.IsDtmLinked(project.GetCurrentLayerIndex()));
    int32_t checked = -1;
    ASSERT_TRUE(project.CheckDtm(-1, &checked));
    EXPECT_EQ(checked, reference);
    // Starts at a value that is neither the right height nor 0, so that both results below must
    // have been written by the calls.
    double z = 99.0;
    int32_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(project.GetDtmElevation(reference, 12.0, 17.0, &z, &a, &b, &c));
    EXPECT_NEAR(z, 12.0 + 34.0, 1e-9);
    EXPECT_GT(a, 0);
    // x = 500 lies far outside the grid, which ends near 30. Since 0 is also a possible height,
    // callers must test the result and not z.
    EXPECT_FALSE(project.GetDtmElevation(reference, 500.0, 17.0, &z));
    EXPECT_EQ(z, 0.0) << "the engine's no-value reads as 0";
    int32_t sets[3] = {};
    EXPECT_FALSE(project.GetDtmTriangleSets(12.0, 17.0, &z, -1, sets)) << "the vertices belong to no SET";
    // Without an array for the SETs there is no need to look them up, and the elevation alone is
    // enough for success.
    EXPECT_TRUE(project.GetDtmTriangleSets(12.0, 17.0, &z, -1, nullptr)) << project.m_nStatus;

    // Contours twice: one "CONT" layer with only the second set. ("CONT" becomes the current
    // layer, as every layer got or created by name does.)
    const int32_t dtm = project.GetCurrentLayerIndex();
    // The last two arguments are the first level and the interval, as GetContourValues confirms
    // below. The layer index is passed explicitly because "CONT" is current after this call.
    ASSERT_TRUE(project.GenerateContours(dtm, 0.0, 0.0, 5.0, 10.0));
    const int32_t first = project.CountObjectsOnLayer("CONT", 1);
    EXPECT_GT(first, 0);
    ASSERT_TRUE(project.GenerateContours(dtm, 0.0, 0.0, 5.0, 20.0)) << project.m_nStatus;
    const int32_t second = project.CountObjectsOnLayer("CONT", 1);
    EXPECT_GT(second, 0);
    // The terrain runs from 0 to about 90.3. From 5 upwards that gives nine levels at an interval
    // of 10, but five at 20. If the first set were kept, the count would grow instead.
    EXPECT_LT(second, first);
    int32_t layers_named_cont = 0;
    for (int32_t i = 0; i < project.GetNumLayers(); ++i) {
        // Counted index by index, because a search by name would not show a second layer called
        // "CONT".
        layers_named_cont += project.GetLayerName(i) == CString("CONT");
    }
    EXPECT_EQ(layers_named_cont, 1);
    double first_level = 0, interval = 0;
    EXPECT_EQ(project.GetContourValues(&first_level, &interval), 0);
    EXPECT_EQ(first_level, 5.0);
    EXPECT_EQ(interval, 20.0);

    // Profile points: appended unless reset.
    const int32_t pline = project.NewPolyline(std::array<double, 6>{0, 0, 5, 5, 9, 1}.data(), 3, "P", dtm);
    ASSERT_GT(pline, 0);
    TMProfile profile;
    ASSERT_TRUE(project.AddPlineToProfile(pline, profile, TRUE));
    ASSERT_TRUE(project.AddPlineToProfile(pline, profile, FALSE));
    ASSERT_EQ(profile.points.size(), 6u);
    // Entry 4 is the second point of the second copy, so nIndex starts again at 1 for each
    // polyline that is added.
    EXPECT_EQ(profile.points[4].nIndex, 2);
    EXPECT_EQ(profile.points[4].x, 5.0);
    ASSERT_TRUE(project.AddPlineToProfile(pline, profile, TRUE));
    EXPECT_EQ(profile.points.size(), 3u);

    // The polyseg measures of the polyline: its perimeter (closing chord included) and length.
    double perimeter = 0, length = 0;
    ASSERT_TRUE(project.GetPolysegArea(pline, &perimeter, &length));
    const double open = std::hypot(5.0, 5.0) + std::hypot(4.0, 4.0);
    // The two legs are about 7.07 and 5.66, together 12.73. The closing chord from (9,1) back to
    // the origin adds 9.06, so the perimeter is about 21.78.
    EXPECT_NEAR(length, open, 1e-9);
    EXPECT_NEAR(perimeter, open + std::hypot(9.0, 1.0), 1e-9);
    // Set to 0 first, so that the check after the failing call shows that this call did not touch
    // the status.
    project.m_nStatus = 0;
    EXPECT_FALSE(project.GetPolysegArea(99999, &perimeter, &length));
    EXPECT_EQ(project.m_nStatus, 0) << "a failed polyseg leaves the status";
}

TEST_F(Adapter, DrawingViewsMarksAndUndo)
{
    CTMProjectFile project(nullptr, FALSE, FALSE, FALSE);
    ASSERT_EQ(project.m_nStatus, 0);
    EXPECT_FALSE(project.PopView()) << "an empty stack";
    // Made first, so it is record 1, which the colour check below relies on.
    ASSERT_TRUE(project.NewPolyline(0.0, 0.0, 100.0, 50.0, "edge", 0));
    int32_t record = 0, number = 0;
    ASSERT_TRUE(project.NewPoint(50.0, 25.0, 0.0, "mark", &number, &record, 0.0, FALSE, 0));
    // The callbacks are registered before the first DrawProject.
    ASSERT_EQ(project.RegisterDrawCallbacks(), 0);

    CDC dc;
    const RECT rect{0, 0, 200, 200};
    ASSERT_TRUE(project.DrawProject(&dc, &rect, TRUE));
    EXPECT_FALSE(project.IsViewUndrawn());
    ASSERT_GE(dc.m_arrStrokes.size(), 2u) << "the polyline and the point's mark";
    TMRecInfo edge;
    ASSERT_TRUE(project.GetRecInfo(1, edge));
    // Records are drawn in order, so the first stroke belongs to record 1 and must have the pen of
    // its colour.
    EXPECT_EQ(dc.m_arrStrokes[0].colour, Vexlo::cad::display::GetPenColour(edge.nColor));
    int32_t pixel[2] = {};
    // Computed after drawing, so that the pixel belongs to the view DrawProject has just used.
    project.WorldToPixel(50.0, 25.0, pixel);
    bool marked = false;
    for (const auto& s : dc.m_arrStrokes) {
        marked = marked || (s.from.x == pixel[0] && s.from.y == pixel[1] && s.to.x == pixel[0] + 1);
    }
    EXPECT_TRUE(marked) << "a two-pixel dash at the point in mark mode 1";
    EXPECT_EQ(dc.GetCurrentPen(), nullptr) << "the pen selected before drawing is back";

    EXPECT_EQ(project.SetPointMarkMode(7), 0);
    // Modes above the range are limited: 7 becomes 3, which draws a cross.
    EXPECT_EQ(project.GetPointMarkMode(), 3);
    // A fresh device context, so that its strokes can be compared with those of the first drawing.
    CDC crosses;
    ASSERT_TRUE(project.DrawProject(&crosses, &rect, TRUE));
    EXPECT_GT(crosses.m_arrStrokes.size(), dc.m_arrStrokes.size()) << "a cross is two strokes";

    project.PushView();
    project.ZoomView(2.0);
    ASSERT_TRUE(project.PopView());
    double x = 0, y = 0;
    // The pixel was computed before the zoom. It leads back to (50, 25) once PopView has restored
    // the pushed view; the tolerance allows for rounding to whole pixels.
    project.PixelToWorld(pixel[0], pixel[1], &x, &y);
    EXPECT_NEAR(x, 50.0, 1.0);
    EXPECT_NEAR(y, 25.0, 1.0);

    project.UndoInit(5);
    // Marks the start of a command, so that one Undo takes back what follows it.
    project.SetUndoCommand();
    ASSERT_TRUE(project.NewPolyline(0.0, 10.0, 10.0, 10.0, "later", 0));
    const int32_t before = project.GetObjectCount();
    project.Undo();
    EXPECT_EQ(project.GetObjectCount(), before - 1);
    // The edge and the mark were made before UndoInit, so they are not part of the undo steps.
    EXPECT_FALSE(project.Undo()) << "nothing more to undo";
}

} // namespace tm_dtm_drawing_display_test

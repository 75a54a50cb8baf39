// The driver's session with the CAD engine's services: a line database (a CAD project file
// written through the engine) listed in the session's settings is imported through the engine,
// its offset main line is built by the engine, and the session the host publishes reaches the
// driver's session reader with the line's name, points and KPs, and its main lines shifted
// sideways by the engine while a DTM writer holds its own project open on another thread.
#include "cad/engine/engine_model.h"
#include "driver/program/session_services.h"
#include "driver/session_listener.h"
#include "foundation/settings/registry_settings.h"
#include "platform/registry/registry.h"
#include "session/host/control_session_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace session_services_test {

// An eastward route of two straight sections, its KPs the chainage from 0 (the engine's SET
// consistency pass recomputes the KPs of a SET without a KP scale factor from 0 when the project
// is saved).
Vexlo::CSurveyLine Route()
{
    Vexlo::CSurveyLine line;
    line.SetProperties("Route 7", "Route 7", Vexlo::LINE_TYPE_ROUTE, 1, Vexlo::color{0.0f, 0.0f, 1.0f, 1.0f});
    std::vector<Vexlo::sSectionDef> defs(2);
    defs[0].start_x = 0;
    defs[0].end_x = 300;
    defs[0].start_kp = 0;
    defs[0].end_kp = 300;
    defs[1].start_x = 300;
    defs[1].end_x = 300;
    defs[1].end_y = 400;
    defs[1].start_kp = 300;
    defs[1].end_kp = 700;
    line.SetSections(defs);
    return line;
}

class SessionServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vexlo-session-services-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv(registry::kSettingsDirEnv, dir.c_str(), 1);
        Vexlo::TmEngine::reset_engine();
        // The attribute definitions beside the test program, as beside the driver.
        CTMProjectFile::SetAttributeFolder("");
    }
    void TearDown() override
    {
        unsetenv(registry::kSettingsDirEnv);
        std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(SessionServices, AProjectLineDatabaseReachesTheDriverThroughTheEngine)
{
    const std::string db = dir + "/plan.pro";
    int32_t record = 0;
    {
        CTMProjectFile project(db.c_str(), TRUE, FALSE, TRUE);
        ASSERT_EQ(project.m_nStatus, 0);
        Vexlo::cad::SessionCadElements elements;
        Vexlo::CSurveyLine point;
        point.SetProperties("Buoy", "Buoy", 0, 1, Vexlo::color{0, 0, 0, 1});
        point.SetPoint(50, 60, -3, 0, 0, 0);
        ASSERT_TRUE(elements.LineToCadElement(point, &project));
        ASSERT_TRUE(elements.LineToCadElement(Route(), &project));
        ASSERT_TRUE(project.SaveProject(nullptr, 0, FALSE));
    }

    // The host's settings: the database listed, the route selected, main line 1 the route
    // offset 20 m to the right.
    Vexlo::Recording::SessionCadServices services;
    CVEXLORegistry store(CString("Session"), 2, 3, HKEY_CURRENT_USER, 0);
    {
        CSession saved;
        saved.SetLineDatabases(&services.databases);
        ASSERT_EQ(saved.ImportLineDatabase(db.c_str(), false), 2);
        for (const auto& line : saved.m_Lines) {
            if (line->description == "Route 7") {
                record = line->line_id;
            }
        }
        ASSERT_GT(record, 0);
        ASSERT_EQ(saved.SelectLineByKey(record, db.c_str(), true), 1);
        saved.m_MainLines[1].nLineType = Vexlo::LINE_TYPE_ROUTE;
        std::snprintf(saved.m_MainLines[1].szLineDb, sizeof saved.m_MainLines[1].szLineDb, "%s", db.c_str());
        saved.m_MainLines[1].nRecordNr = record;
        saved.m_MainLines[1].nUseOffset = 1;
        saved.m_MainLines[1].fOffset = 20.0f;
        saved.SaveSettings(&store);
    }
    Vexlo::cad::SessionLineOffsetter offsetter;
    CSession host;
    host.SetLineDatabases(&services.databases);
    host.SetLineOffsetter(&offsetter);
    ASSERT_EQ(host.LoadSettings(&store), 1);
    ASSERT_EQ(host.m_Lines.size(), 2u);
    ASSERT_NE(host.GetActiveLine(), nullptr);
    EXPECT_EQ(host.GetActiveLine()->description, "Route 7");
    // The engine's offset copy of the route: 20 m to the right of an eastward run is south.
    ASSERT_GT(host.m_MainLineGeometry.size(), 1u);
    ASSERT_FALSE(host.m_MainLineGeometry[1].sections.empty());
    EXPECT_NEAR(host.m_MainLineGeometry[1].sections[0].start.y, -20.0, 1e-6);

    // Published and read by the driver's session reader with the engine's services installed.
    const std::string buffer = "SESSIONSERVICES_" + std::to_string(getpid());
    CControlSessionBuffer writer(buffer);
    ASSERT_TRUE(writer.WriteSession(&host));
    CSessionListener listener(nullptr, buffer);
    Vexlo::Recording::InstallSessionCadServices(listener, services);
    listener.Poll();
    const auto line = listener.GetSurveyLine();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->name, db);
    EXPECT_EQ(line->description, "Route 7");
    EXPECT_EQ(line->line_id, record);
    EXPECT_EQ(line->line_type, Vexlo::LINE_TYPE_ROUTE);
    ASSERT_EQ(line->sections.size(), 2u);
    const struct {
        double x, y, kp;
    } ends[] = {{0, 0, 0}, {300, 0, 300}, {300, 400, 700}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(line->sections[i].start.x, ends[i].x, 1e-9) << i;
        EXPECT_NEAR(line->sections[i].start.y, ends[i].y, 1e-9) << i;
        EXPECT_NEAR(line->sections[i].start.kp, ends[i].kp, 1e-6) << i;
        EXPECT_NEAR(line->sections[i].end.x, ends[i + 1].x, 1e-9) << i;
        EXPECT_NEAR(line->sections[i].end.y, ends[i + 1].y, 1e-9) << i;
        EXPECT_NEAR(line->sections[i].end.kp, ends[i + 1].kp, 1e-6) << i;
    }
}

// Signed distance of (x, y) from the line through a and b, positive to the right of a -> b.
double RightOf(double ax, double ay, double bx, double by, double x, double y)
{
    const double dx = bx - ax;
    const double dy = by - ay;
    return ((x - ax) * dy - (y - ay) * dx) / std::hypot(dx, dy);
}

// The driver's session shifts main lines sideways through the engine while a DTM writer holds its
// project open: the writer works on its thread, the settings command reads the host's session on
// another, and neither project sees the other's records.
TEST_F(SessionServices, TheDriverShiftsMainLinesWhileADtmProjectIsHeldOpen)
{
    // A DTM writer's project, open for the whole recording file.
    const std::string held = dir + "/dtm.pro";
    CTMProjectFile writer(held.c_str(), FALSE, FALSE, TRUE);
    ASSERT_EQ(writer.m_nStatus, 0);
    const int32_t layer = writer.GetOrCreateLayer("HEAD 1");
    const double x[2] = {1, 2}, y[2] = {3, 4}, z[2] = {-5, -6};
    ASSERT_GT(writer.NewPointArray(x, y, z, 2, layer), 0);

    // The line database, written while the writer's project is open.
    const std::string db = dir + "/plan.pro";
    {
        CTMProjectFile project(db.c_str(), TRUE, FALSE, TRUE);
        ASSERT_EQ(project.m_nStatus, 0);
        Vexlo::cad::SessionCadElements elements;
        ASSERT_TRUE(elements.LineToCadElement(Route(), &project));
        ASSERT_TRUE(project.SaveProject(nullptr, 0, FALSE));
    }
    EXPECT_EQ(writer.GetObjectCount(), 2);

    // The host's session: the route selected, main line 1 the route 20 m to the right, main
    // line 2 the route 35 m to the left.
    Vexlo::Recording::SessionCadServices services;
    CSession host;
    host.SetLineDatabases(&services.databases);
    ASSERT_EQ(host.ImportLineDatabase(db.c_str(), false), 1);
    const int32_t record = host.m_Lines[0]->line_id;
    ASSERT_EQ(host.SelectLineByKey(record, db.c_str(), true), 1);
    const struct {
        int index;
        float offset;
    } mains[] = {{1, 20.0f}, {2, -35.0f}};
    for (const auto& m : mains) {
        CSession::sAddMainLine& entry = host.m_MainLines[static_cast<size_t>(m.index)];
        entry.nLineType = Vexlo::LINE_TYPE_ROUTE;
        std::snprintf(entry.szLineDb, sizeof entry.szLineDb, "%s", db.c_str());
        entry.nRecordNr = record;
        entry.nUseOffset = 1;
        entry.fOffset = m.offset;
    }
    const std::string buffer = "SESSIONSERVICES2_" + std::to_string(getpid());
    CControlSessionBuffer publisher(buffer);
    ASSERT_TRUE(publisher.WriteSession(&host));

    // The settings command on its own thread while the writer keeps writing on this one.
    CSessionListener listener(nullptr, buffer);
    Vexlo::Recording::InstallSessionCadServices(listener, services);
    std::thread settings([&] { listener.Poll(); });
    int32_t written = 2;
    for (int i = 0; i < 100; ++i) {
        const double px[1] = {10.0 + i}, py[1] = {20.0}, pz[1] = {-7.0};
        if (writer.NewPointArray(px, py, pz, 1, layer) > 0) {
            ++written;
        }
    }
    settings.join();
    ASSERT_NE(listener.GetSurveyLine(), nullptr);
    EXPECT_EQ(listener.GetSurveyLine()->description, "Route 7");

    // Each shifted main line runs parallel to the route at the offset, right of the direction of
    // travel for a positive offset, its sections meeting at the mitre corner of the two offsets.
    const CSession& session = listener.Session();
    const double route[3][2] = {{0, 0}, {300, 0}, {300, 400}};
    for (const auto& m : mains) {
        const Vexlo::CSurveyLine& shifted = session.m_MainLineGeometry[static_cast<size_t>(m.index)];
        ASSERT_EQ(shifted.sections.size(), 2u) << m.index;
        for (size_t i = 0; i < 2; ++i) {
            const auto& s = shifted.sections[i];
            const double* a = route[i];
            const double* b = route[i + 1];
            EXPECT_NEAR(RightOf(a[0], a[1], b[0], b[1], s.start.x, s.start.y), m.offset, 1e-6) << m.index << " " << i;
            EXPECT_NEAR(RightOf(a[0], a[1], b[0], b[1], s.end.x, s.end.y), m.offset, 1e-6) << m.index << " " << i;
        }
        // The corner: east section at y = -offset, north section at x = 300 + offset.
        EXPECT_NEAR(shifted.sections[0].end.x, 300.0 + m.offset, 1e-6) << m.index;
        EXPECT_NEAR(shifted.sections[0].end.y, -m.offset, 1e-6) << m.index;
        EXPECT_NEAR(shifted.sections[1].start.x, 300.0 + m.offset, 1e-6) << m.index;
        EXPECT_NEAR(shifted.sections[0].start.x, 0.0, 1e-6) << m.index;
        EXPECT_NEAR(shifted.sections[1].end.y, 400.0, 1e-6) << m.index;
    }
    EXPECT_NE(session.m_nFlags & CSession::kFlagOffsetMainLine, 0);

    // The writer's project holds its own records only and saves them.
    EXPECT_EQ(written, 102);
    EXPECT_EQ(writer.GetObjectCount(), written);
    ASSERT_TRUE(writer.SaveProject(nullptr, 0, FALSE));
    CTMProjectFile reread(held.c_str(), FALSE, FALSE, TRUE);
    EXPECT_EQ(reread.GetObjectCount(), written);
}

} // namespace session_services_test

// Drawings as large as surveys make them are read whole; block references that multiply a small
// file (a few kilobytes placing millions) are still refused with their figure.
//
// The bound on what block references place counts what they add beyond the file's own entities:
// before, a flat drawing or one of a small sounding block at each sounding was refused beyond
// 500,000 entities ("its block references place more than 500000 entities"), at some 25 MB.
// Default: a survey drawing just beyond that (100,500 soundings, each a reference to a sounding
// block of a symbol block's point, at its depth; a contour every 50 soundings), read whole, every
// sounding where it is; beside it the same drawing of 1,000 soundings, which read before. Long
// mode (VEXLO_DXF_LARGE_MB megabytes, the long test `cad_drawings_large_long`: 50): a flat
// drawing of points and depth texts and a survey drawing of a sounding block of a circle, a point,
// a text and the depth's ATTDEF, its ATTRIB at each sounding, each of that size, read whole.
#include "cad/drawings/drawing_files.h"

#include "testing/survey_drawings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Vexlo::cad::drawings;

namespace dxf_large_test {

using vexlo_test::sounding_at;

std::filesystem::path folder()
{
    return std::filesystem::temp_directory_path() / ("vexlo_dxf_large_" + std::to_string(::getpid()));
}

std::string written(const std::string& name, const std::string& bytes)
{
    std::filesystem::create_directories(folder());
    const std::string path = (folder() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The drawing at `path`, read; false (a failure of the test) where it is refused.
bool read_whole(const std::string& path, drawing& d)
{
    try {
        d = read_drawing(path, drawing_format::dxf);
        return true;
    } catch (const drawing_error& error) {
        ADD_FAILURE() << error.what();
        return false;
    }
}

TEST(DxfLarge, SurveyDrawingBeyondTheOldBoundReadsWhole)
{
    for (const size_t soundings : {size_t(1000), size_t(100500)}) {
        SCOPED_TRACE(soundings);
        drawing d;
        if (!read_whole(written("nested.dxf", vexlo_test::nested_survey_drawing(soundings)), d)) {
            continue;
        }
        ASSERT_EQ(d.entities.size(), soundings + soundings / 50);
        size_t k = 0;
        for (const entity& e : d.entities) {
            if (e.kind != entity_kind::point) {
                EXPECT_EQ(e.layer, "CONTOURS");
                continue;
            }
            const vexlo_test::survey_sounding s = sounding_at(k++);
            ASSERT_EQ(e.vertices.size(), 1u);
            EXPECT_EQ(e.layer, "SOUNDINGS");
            EXPECT_NEAR(e.vertices[0][0], s.x, 1e-6);
            EXPECT_NEAR(e.vertices[0][1], s.y, 1e-6);
            EXPECT_NEAR(e.vertices[0][2], s.z, 1e-9);
        }
        EXPECT_EQ(k, soundings);
    }
    std::filesystem::remove_all(folder());
}

// What references multiply is still bounded: 2,000 references, each of a block of 1,000 points
// (two million places from some 120 kB), and a few kilobytes that nest ten-fold references five
// deep, are refused with the figure.
TEST(DxfLarge, ReferencesThatMultiplyASmallFileAreRefusedWithTheirFigure)
{
    const std::string header = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n";
    std::string many = header + "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nP\n70\n0\n10\n0\n20\n0\n30\n0\n";
    for (int k = 0; k < 1000; ++k) {
        many += "0\nPOINT\n8\n0\n10\n" + std::to_string(k) + "\n20\n0\n30\n0\n";
    }
    many += "0\nENDBLK\n8\n0\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    for (int k = 0; k < 2000; ++k) {
        many += "0\nINSERT\n8\n0\n2\nP\n10\n" + std::to_string(k) + "\n20\n10\n30\n0\n";
    }
    many += "0\nENDSEC\n0\nEOF\n";
    std::string nest = header + "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nL0\n70\n0\n10\n0\n20\n0\n30\n0\n"
                       "0\nPOINT\n8\n0\n10\n1\n20\n1\n30\n0\n0\nENDBLK\n8\n0\n";
    for (int level = 1; level <= 6; ++level) {
        nest += "0\nBLOCK\n8\n0\n2\nL" + std::to_string(level) + "\n70\n0\n10\n0\n20\n0\n30\n0\n";
        for (int k = 0; k < 10; ++k) {
            nest += "0\nINSERT\n8\n0\n2\nL" + std::to_string(level - 1) + "\n10\n" + std::to_string(k) + "\n20\n0\n30\n0\n";
        }
        nest += "0\nENDBLK\n8\n0\n";
    }
    nest += "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nL6\n10\n0\n20\n0\n30\n0\n0\nENDSEC\n0\nEOF\n";
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{{"many", many}, {"nest", nest}}) {
        SCOPED_TRACE(name);
        const std::string path = written(name + ".dxf", bytes);
        try {
            const drawing d = read_drawing(path, drawing_format::dxf);
            ADD_FAILURE() << "read, " << d.entities.size() << " entities";
        } catch (const drawing_error& error) {
            EXPECT_NE(std::string(error.what()).find("its block references place more than 500000 entities"), std::string::npos)
                << error.what();
        }
    }
    std::filesystem::remove_all(folder());
}

// Long mode: flat and survey drawings of VEXLO_DXF_LARGE_MB megabytes each.
TEST(DxfLarge, FlatAndSurveyDrawingsOfTheSizeGivenReadWhole)
{
    const char* size = std::getenv("VEXLO_DXF_LARGE_MB");
    const size_t megabytes = size != nullptr ? static_cast<size_t>(std::strtoul(size, nullptr, 10)) : 0;
    if (megabytes == 0) {
        GTEST_SKIP() << "long mode only: VEXLO_DXF_LARGE_MB (the long test cad_drawings_large_long)";
    }
    for (const bool flat : {true, false}) {
        SCOPED_TRACE(flat ? "flat" : "survey");
        size_t soundings = 0;
        drawing d;
        if (!read_whole(written("survey.dxf", vexlo_test::survey_drawing(megabytes << 20, flat, soundings)), d)) {
            continue;
        }
        // Flat: a point and a text each; in blocks: a circle, a point, a text and the ATTRIB.
        EXPECT_EQ(d.entities.size(), (flat ? 2 : 4) * soundings + soundings / 50);
        size_t k = 0;
        for (const entity& e : d.entities) {
            if (e.kind == entity_kind::point) {
                const vexlo_test::survey_sounding s = sounding_at(k++);
                EXPECT_NEAR(e.vertices[0][0], s.x, 1e-6);
                EXPECT_NEAR(e.vertices[0][2], s.z, 1e-9);
            }
        }
        EXPECT_EQ(k, soundings);
    }
    std::filesystem::remove_all(folder());
}

} // namespace dxf_large_test

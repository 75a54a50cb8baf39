// DXF drawings of the shapes surveys export, as ASCII text (version AC1015), made fast enough
// for drawings of tens of megabytes: shared by the drawing tests and the drawing benchmark.
// - Soundings on a grid of 1,000 columns, 2 units apart, each at a depth of its own
//   (sounding_at), with a contour (an LWPOLYLINE at the sounding's depth) after every 50.
// - survey_drawing: the soundings flat (a POINT and a TEXT of the depth each), or as a survey's
//   sounding block (a CIRCLE, a POINT, a TEXT and the depth's ATTDEF) placed at each sounding
//   with the depth's ATTRIB, up to a size in bytes.
// - nested_survey_drawing: a reference at each sounding to a sounding block of a reference to a
//   symbol block (a POINT) and the depth's ATTDEF.
// - spline_drawing: one SPLINE of n control points; lwpolyline_drawing: one LWPOLYLINE of n
//   vertices.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace vexlo_test {

struct survey_sounding {
    double x, y, z;
};

inline survey_sounding sounding_at(size_t k)
{
    return {450000.0 + 2.0 * static_cast<double>(k % 1000), 6100000.0 + 2.0 * static_cast<double>(k / 1000),
            -1.0 - static_cast<double>(k % 997) / 100.0};
}

namespace survey_detail {

inline void append(std::string& out, const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0)
{
    char line[512];
    const int n = std::snprintf(line, sizeof line, format, a, b, c, d);
    out.append(line, static_cast<size_t>(n));
}

inline const char* header() { return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"; }

inline void contour(std::string& out, const survey_sounding& s)
{
    append(out, "0\nLWPOLYLINE\n8\nCONTOURS\n90\n3\n70\n0\n38\n%.2f\n10\n%.3f\n20\n%.3f\n", s.z, s.x, s.y);
    append(out, "10\n%.3f\n20\n%.3f\n10\n%.3f\n20\n%.3f\n", s.x + 1, s.y + 1, s.x + 2, s.y);
}

} // namespace survey_detail

// Soundings up to `bytes` (their number in `soundings`): flat, or a sounding block at each.
inline std::string survey_drawing(size_t bytes, bool flat, size_t& soundings)
{
    using survey_detail::append;
    std::string out = survey_detail::header();
    out.reserve(bytes + 4096);
    if (!flat) {
        out += "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nSND\n70\n2\n10\n0\n20\n0\n30\n0\n"
               "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n0.5\n0\nPOINT\n8\n0\n10\n0\n20\n0\n30\n0\n"
               "0\nTEXT\n8\n0\n10\n-0.6\n20\n0\n30\n0\n40\n0.5\n1\nS\n"
               "0\nATTDEF\n8\n0\n10\n0.6\n20\n0\n30\n0\n40\n1\n1\n\n3\nDepth\n2\nDEPTH\n70\n0\n0\nENDBLK\n8\n0\n0\nENDSEC\n";
    }
    out += "0\nSECTION\n2\nENTITIES\n";
    for (soundings = 0; out.size() < bytes; ++soundings) {
        const survey_sounding s = sounding_at(soundings);
        if (flat) {
            append(out, "0\nPOINT\n8\nSOUNDINGS\n10\n%.3f\n20\n%.3f\n30\n%.2f\n", s.x, s.y, s.z);
            append(out, "0\nTEXT\n8\nDEPTHS\n10\n%.3f\n20\n%.3f\n30\n%.2f\n40\n1\n1\n%.2f\n", s.x + 0.6, s.y, s.z, -s.z);
        } else {
            append(out, "0\nINSERT\n8\nSOUNDINGS\n66\n1\n2\nSND\n10\n%.3f\n20\n%.3f\n30\n%.2f\n", s.x, s.y, s.z);
            append(out, "0\nATTRIB\n8\nSOUNDINGS\n10\n%.3f\n20\n%.3f\n30\n%.2f\n40\n1\n1\n%.2f\n2\nDEPTH\n70\n0\n0\nSEQEND\n8\n"
                        "SOUNDINGS\n", s.x + 0.6, s.y, s.z, -s.z);
        }
        if (soundings % 50 == 49) {
            survey_detail::contour(out, s);
        }
    }
    out += "0\nENDSEC\n0\nEOF\n";
    return out;
}

// `soundings` references to block SND (a reference to the symbol block SYM, a POINT; the depth's
// ATTDEF), each at its sounding.
inline std::string nested_survey_drawing(size_t soundings)
{
    std::string out = survey_detail::header();
    out += "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nSYM\n70\n0\n10\n0\n20\n0\n30\n0\n0\nPOINT\n8\n0\n10\n0\n20\n0\n30\n0\n"
           "0\nENDBLK\n8\n0\n0\nBLOCK\n8\n0\n2\nSND\n70\n2\n10\n0\n20\n0\n30\n0\n0\nINSERT\n8\n0\n2\nSYM\n10\n0\n20\n0\n30\n0\n"
           "0\nATTDEF\n8\n0\n10\n0.6\n20\n0\n30\n0\n40\n1\n1\n\n3\nDepth\n2\nDEPTH\n70\n0\n0\nENDBLK\n8\n0\n0\nENDSEC\n"
           "0\nSECTION\n2\nENTITIES\n";
    for (size_t k = 0; k < soundings; ++k) {
        const survey_sounding s = sounding_at(k);
        survey_detail::append(out, "0\nINSERT\n8\nSOUNDINGS\n2\nSND\n10\n%.3f\n20\n%.3f\n30\n%.2f\n", s.x, s.y, s.z);
        if (k % 50 == 49) {
            survey_detail::contour(out, s);
        }
    }
    out += "0\nENDSEC\n0\nEOF\n";
    return out;
}

// One clamped cubic SPLINE of `points` control points along a wave.
inline std::string spline_drawing(size_t points)
{
    using survey_detail::append;
    std::string out = survey_detail::header();
    out += "0\nSECTION\n2\nENTITIES\n0\nSPLINE\n8\n0\n70\n8\n71\n3\n";
    append(out, "72\n%.0f\n73\n%.0f\n74\n0\n", static_cast<double>(points + 4), static_cast<double>(points));
    for (size_t k = 0; k < points + 4; ++k) {
        const size_t knot = k < 4 ? 0 : k >= points ? points - 3 : k - 3;
        append(out, "40\n%.0f\n", static_cast<double>(knot));
    }
    for (size_t k = 0; k < points; ++k) {
        append(out, "10\n%.3f\n20\n%.3f\n30\n0\n", static_cast<double>(k), static_cast<double>(k % 7));
    }
    out += "0\nENDSEC\n0\nEOF\n";
    return out;
}

// One LWPOLYLINE of `vertices` vertices along the same wave.
inline std::string lwpolyline_drawing(size_t vertices)
{
    using survey_detail::append;
    std::string out = survey_detail::header();
    out += "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n0\n";
    append(out, "90\n%.0f\n70\n0\n", static_cast<double>(vertices));
    for (size_t k = 0; k < vertices; ++k) {
        append(out, "10\n%.3f\n20\n%.3f\n", static_cast<double>(k) / 8.0, static_cast<double>(k % 56) / 8.0);
    }
    out += "0\nENDSEC\n0\nEOF\n";
    return out;
}

} // namespace vexlo_test

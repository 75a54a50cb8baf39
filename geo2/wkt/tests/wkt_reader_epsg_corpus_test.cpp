// Every EPSG projected system that PROJ writes in WKT 1, in the GDAL and the ESRI flavour
// (data/epsg_wkt1_corpus.txt.gz, made by data/gen_epsg_wkt1_corpus.py): a text the reader accepts
// converts the centre of its area of use as PROJ does, to the millimetre, and a text it refuses
// names the projection method it does not build.
#include "geo2/wkt/tests/epsg_fixture.h"
#include "geo2/wkt/wkt_reader.h"

#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace wkt_reader_epsg_corpus_test {

struct corpus_entry {
    int code = 0;
    std::string flavour;
    std::string wkt;
    epsg_fixture::epsg_point point;
};

std::vector<corpus_entry> load_corpus()
{
    bool ok = false;
    const std::string text =
        ::oracle::run("gzip -dc '" + std::string(vexlo_test::data_dir()) + "/epsg_wkt1_corpus.txt.gz'", ok);
    std::vector<corpus_entry> out;
    if (!ok) {
        return out;
    }
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("CODE ", 0) == 0) {
            corpus_entry e;
            std::istringstream fields(line.substr(5));
            fields >> e.code >> e.flavour;
            out.push_back(e);
        } else if (out.empty()) {
            continue;
        } else if (line.rfind("WKT ", 0) == 0) {
            out.back().wkt = line.substr(4);
        } else if (line.rfind("PL ", 0) == 0) {
            epsg_fixture::epsg_point& p = out.back().point;
            p.from_wgs84 = false;
            std::istringstream fields(line.substr(3));
            fields >> p.lon >> p.lat >> p.x >> p.y;
        }
    }
    return out;
}

// The PROJECTION method named in the text.
std::string method_of(const std::string& wkt)
{
    const size_t at = wkt.find("PROJECTION[\"");
    if (at == std::string::npos) {
        return {};
    }
    const size_t end = wkt.find('"', at + 12);
    return wkt.substr(at + 12, end - at - 12);
}

// The point converted in the set-up read for the text, in the system's own length unit, and the
// distance in metres from PROJ's answer.
double metres_from_proj(coordinate_manager& m, const epsg_fixture::epsg_point& p)
{
    const int32_t current = m.current_datum_index();
    m.set_source({p.lon, p.lat, 0.0}, current, 0x0212);
    uint16_t valid = 0;
    const point3 got = m.target(current, 0x8004, &valid);
    if (valid == 0) {
        return INFINITY;
    }
    return std::hypot(got.x - p.x, got.y - p.y) * m.linear_unit().factor;
}

struct tally {
    int texts = 0;
    int accepted = 0;
    int agree = 0;
    int refused = 0;
};

TEST(WktReaderEpsgCorpus, EveryProjectedSystemAgreesWithProjOrIsRefusedByName)
{
    const std::vector<corpus_entry> corpus = load_corpus();
    ASSERT_GT(corpus.size(), 9000u) << "the fixture data/epsg_wkt1_corpus.txt.gz is missing or short";
    std::map<std::string, tally> tallies;
    std::map<std::string, int> refused_methods;
    std::vector<std::string> disagreements;
    for (const corpus_entry& e : corpus) {
        tally& t = tallies[e.flavour];
        ++t.texts;
        coordinate_manager m;
        wkt_reader reader;
        const bool read = reader.read_coordinate_manager(e.wkt, m, true);
        const std::string method = method_of(e.wkt);
        if (!read || m.map_projection() == nullptr) {
            ++t.refused;
            ++refused_methods[method];
            EXPECT_NE(reader.error_text.find("\"" + method + "\""), std::string::npos)
                << "EPSG:" << e.code << " " << e.flavour << " refused without naming " << method << ": "
                << reader.error_text;
            continue;
        }
        ++t.accepted;
        if (const char* reason = epsg_fixture::known_difference_of(e.code)) {
            std::printf("[  KNOWN   ] EPSG:%d %s not compared: %s\n", e.code, e.flavour.c_str(), reason);
            continue;
        }
        const double off = metres_from_proj(m, e.point);
        if (off <= 0.001) {
            ++t.agree;
        } else {
            char line[256];
            std::snprintf(line, sizeof line, "EPSG:%d %s %s: %.4g m", e.code, e.flavour.c_str(), method.c_str(), off);
            disagreements.push_back(line);
        }
    }
    for (const auto& [flavour, t] : tallies) {
        std::printf("[  COUNTS  ] %s: %d texts, %d read, %d within 1 mm of PROJ, %d refused\n", flavour.c_str(),
                    t.texts, t.accepted, t.agree, t.refused);
    }
    for (const auto& [method, n] : refused_methods) {
        std::printf("[  REFUSED ] %s: %d\n", method.c_str(), n);
    }
    for (const std::string& d : disagreements) {
        std::printf("[  OFF     ] %s\n", d.c_str());
    }
    EXPECT_TRUE(disagreements.empty()) << disagreements.size() << " texts are read but do not agree with PROJ";
}

} // namespace wkt_reader_epsg_corpus_test

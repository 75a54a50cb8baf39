// Outside bytes of the classic datum transformation: the first byte picks what the rest is.
//   0: a NADCON pair (the rest split in two halves, the ".las" and ".los" files);
//   1: an easting/northing grid pair (halves: the easting and northing files), type from byte 2;
//   2: a set-up block (3080 bytes, zero-padded), set up with the selectors of bytes 1 and 2,
//      and as the vertical datum of a chart-datum reduction.
// Each is then asked to shift and unshift a few points, through every conversion form.
#include "geodesy/chart_datum.h"
#include "geodesy/datum_trafo.h"
#include "geodesy/shifts/grid_sets.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace fuzz_classic_datum {

std::string WriteTemp(const char* tag, const uint8_t* data, size_t size)
{
    const std::string path = "/tmp/fuzz_classic_datum_" + std::to_string(getpid()) + "_" + tag;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) {
            std::fwrite(data, 1, size, f);
        }
        std::fclose(f);
    }
    return path;
}

void Grids(int kind, const uint8_t* data, size_t size)
{
    const size_t half = size / 2;
    const std::string a = WriteTemp("a", data, half);
    const std::string b = WriteTemp("b", data + half, size - half);
    if (kind == 0) {
        CNadconGridPair pair(a, b, 2);
        for (double lat : {-1.0, 0.3, 0.7}) {
            for (double lon : {-2.0, -1.7, 0.1, 3.0}) {
                double la = lat;
                double lo = lon;
                if (pair.Forward(la, lo)) {
                    pair.Inverse(la, lo);
                }
            }
        }
    } else {
        const int32_t type = size > 0 ? (data[0] & 1 ? 15 : 13) : 13;
        CShiftGridPair pair(a, b, -999.0, type);
        for (double x : {-1e6, 0.0, 1000.0, 123456.7}) {
            for (double y : {-5.0, 0.0, 2500.0, 6e6}) {
                double e = x;
                double n = y;
                if (pair.Forward(e, n)) {
                    pair.Inverse(e, n);
                }
            }
        }
    }
    std::remove(a.c_str());
    std::remove(b.c_str());
}

void Trafo(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return;
    }
    const int32_t a = static_cast<int8_t>(data[0]) % 8;
    const int32_t b = static_cast<int8_t>(data[1]) % 8;
    sGeodeticSetup block{};
    std::memcpy(&block, data + 2, std::min(sizeof block, size - 2));
    CDatumTrafo trafo(block, a, b);
    for (int32_t from : {0, 1, 2, 9}) {
        for (int32_t to : {0, 1, 2, 9}) {
            for (int32_t s : {0, -1, -2}) {
                double p[3] = {52.0, 4.0, 10.0};
                trafo.Convert(p, from, to, s, 0, 0);
                trafo.Convert(p, to, from, 0, s, 0);
            }
        }
    }
    const double q[3] = {52.0, 4.0, 0.0};
    trafo.ComputeGridFactors(q, 0, 1, 0, 0, 0);
    // The vertical datum of the block's height-model blocks (no model catalogue: models fail).
    CChartDatum chart(nullptr);
    chart.Setup(&block, -1, -1);
    chart.Reinitialise(&block, (data[0] & 1) != 0, true);
    double r[3] = {52.0, 4.0, 10.0};
    chart.ConvertToChartDatum(r, 0, 1, 0, 0, 0);
    chart.ReduceHeight(r, 1, 0, 0, -2, 0, 2);
}

} // namespace fuzz_classic_datum

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    switch (data[0] % 3) {
    case 0:
    case 1:
        fuzz_classic_datum::Grids(data[0] % 3, data + 1, size - 1);
        break;
    default:
        fuzz_classic_datum::Trafo(data + 1, size - 1);
        break;
    }
    return 0;
}

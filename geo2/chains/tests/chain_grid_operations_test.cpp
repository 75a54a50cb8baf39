// Every grid operation of the EPSG dataset, each with a grid of its own written under the
// dataset's name for its file: the NTv2 (9615), NTv1 (9614) and NADCON (9613) operations between
// two geographic systems and the vertical offsets by GTX grid (1084). Python's struct writes each
// file (nodes of pseudo-random shifts of a few arc-seconds, or offsets of a few decimetres, over a
// part of the operation's area of use) three times, each time in a model folder of its own: spelt
// as the dataset spells it (without the blank one reference carries), in upper case and in lower
// case. For each spelling and each operation, both ways:
// - the chain through the operation named by its code converts every point inside the grid as
//   PROJ's hgridshift (vgridshift) does on the same bytes (a NADCON pair, which PROJ does not read,
//   through an NTv2 file of the same nodes), and so does the chain of the dataset's choice for the
//   pair wherever it takes the operation;
// - a point a chain refuses carries a reason of its own: not empty, naming no position but the
//   point's, the same whatever the order of the points (each chain takes them twice, in two
//   orders drawn by the seed), and, for a point outside the grid of the operation named, naming
//   the operation and the grid file.
// The points (drawn by the seed in each operation's area, some inside its grid, some outside) and
// a sample of the operations (drawn by the seed too, always with EPSG 9550, whose file reference
// ends in a blank, 9237, 1241, 1312 and 9312) change from run to run; the seed is printed, and
// VEXLO_GRID_OPERATIONS_SEED=N repeats a run. VEXLO_GRID_OPERATIONS_ALL=1 (the test
// geo2_chains_grid_operations of a tree configured with -DVEXLO_LONG_TESTS=ON) takes every
// operation.
#include "geo2/chains/chain_services.h"
#include "geo2/chains/reference_chain.h"
#include "geo2/chains/tests/chains_test_support.h"
#include "geo2/epsg/sql_statement.h"
#include "geo2/grids/settings.h"
#include "geo2/resources/geo2_initializer.h"
#include "foundation/base/unicode.h"

#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace Vexlo::geo2;

namespace chain_grid_operations_test {

constexpr int64_t nadcon_method = 9613;
constexpr int64_t ntv1_method = 9614;
constexpr int64_t ntv2_method = 9615;
constexpr int64_t gtx_method = 1084;

// Writes the grids of the lines on its standard input, each line
//   kind folder key west south step_lon step_lat columns rows name [name2 twin]
// (kind ntv2, ntv1, gtx or nadcon; degrees; name2 the .los file of a NADCON pair, twin the NTv2
// file of the same nodes for PROJ). The nodes' values depend on the key (the dataset's name)
// alone, so every spelling of a file holds the same bytes.
const char* const writer = R"py(
import os, random, struct, sys

def rec(label, fmt, value):
    body = (struct.pack('<i4x', value) if fmt == 'i' else struct.pack('<d', value) if fmt == 'd'
            else value.ljust(8).encode('ascii'))
    return label.ljust(8).encode('ascii') + body

def ntv2(path, west, south, dx, dy, cols, rows, lat, lon):
    # Little-endian; arc-seconds, longitudes positive west; rows from the south, each from the east.
    overview = b''.join([rec('NUM_OREC', 'i', 11), rec('NUM_SREC', 'i', 11), rec('NUM_FILE', 'i', 1),
                         rec('GS_TYPE', 's', 'SECONDS'), rec('VERSION', 's', 'NTv2.0'), rec('SYSTEM_F', 's', 'FROM'),
                         rec('SYSTEM_T', 's', 'TO'), rec('MAJOR_F', 'd', 6378206.4), rec('MINOR_F', 'd', 6356583.8),
                         rec('MAJOR_T', 'd', 6378137.0), rec('MINOR_T', 'd', 6356752.314)])
    sub = b''.join([rec('SUB_NAME', 's', 'GRID'), rec('PARENT', 's', 'NONE'), rec('CREATED', 's', ''),
                    rec('UPDATED', 's', ''), rec('S_LAT', 'd', south * 3600.0),
                    rec('N_LAT', 'd', (south + (rows - 1) * dy) * 3600.0),
                    rec('E_LONG', 'd', -(west + (cols - 1) * dx) * 3600.0), rec('W_LONG', 'd', -west * 3600.0),
                    rec('LAT_INC', 'd', dy * 3600.0), rec('LONG_INC', 'd', dx * 3600.0),
                    rec('GS_COUNT', 'i', cols * rows)])
    body = b''.join(struct.pack('<4f', lat[r][c], lon[r][c], 0.0, 0.0)
                    for r in range(rows) for c in reversed(range(cols)))
    with open(path, 'wb') as f:
        f.write(overview + sub + body + rec('END', 's', ''))

def ntv1(path, west, south, dx, dy, cols, rows, lat, lon):
    # Big-endian; twelve header records (bounds and steps in degrees, longitudes positive west),
    # then per node the latitude and longitude shifts (arc-seconds), rows from the south, each from
    # the east.
    def r1(label, value):
        return label.ljust(8).encode('ascii') + value
    out = r1('HEADER', struct.pack('>i', 12) + bytes(4))
    for label, v in (('S LAT', south), ('N LAT', south + (rows - 1) * dy), ('E LONG', -(west + (cols - 1) * dx)),
                     ('W LONG', -west), ('N GRID', dy), ('W GRID', dx)):
        out += r1(label, struct.pack('>d', v))
    # (PROJ takes a file for NTv1 by its header's 'TO      NAD83   ' record.)
    for label, text in (('TYPE', 'SECONDS'), ('FROM', 'NAD27'), ('TO', 'NAD83'), ('VERSION', 'NTV1.0'), ('', '')):
        out += r1(label, text.ljust(8).encode('ascii'))
    out += b''.join(struct.pack('>2d', lat[r][c], lon[r][c]) for r in range(rows) for c in reversed(range(cols)))
    with open(path, 'wb') as f:
        f.write(out)

def nadcon(path, west, south, dx, dy, cols, rows, values):
    # Little-endian; a header record (64 bytes of text, columns, rows, 1, then the lattice as
    # float32: west, step, south, step, angle) and one record per row from the south, each a
    # zero word and the row's values from the west (arc-seconds; longitudes positive west).
    record = 4 * (cols + 1)
    head = b'SYNTHETIC NADCON'.ljust(64) + struct.pack('<3i5f', cols, rows, 1, west, dx, south, dy, 0.0)
    out = head.ljust(record, b'\0')
    for r in range(rows):
        out += struct.pack('<i%df' % cols, 0, *values[r])
    with open(path, 'wb') as f:
        f.write(out)

def gtx(path, west, south, dx, dy, cols, rows, values):
    # Big-endian; south, west, latitude and longitude steps, rows, columns; rows from the south.
    out = struct.pack('>4d2i', south, west, dy, dx, rows, cols)
    out += b''.join(struct.pack('>%df' % cols, *values[r]) for r in range(rows))
    with open(path, 'wb') as f:
        f.write(out)

for line in sys.stdin:
    parts = line.split('\t')
    kind, folder, key = parts[0], parts[1], parts[2]
    west, south, dx, dy = (float(v) for v in parts[3:7])
    cols, rows = int(parts[7]), int(parts[8])
    names = [p.strip('\n') for p in parts[9:]]
    rng = random.Random(key)
    if kind == 'gtx':
        values = [[0.3 + 0.5 * rng.random() for c in range(cols)] for r in range(rows)]
        gtx(os.path.join(folder, names[0]), west, south, dx, dy, cols, rows, values)
        print(line.strip('\n'))
        continue
    lat = [[1.0 + 2.0 * rng.random() for c in range(cols)] for r in range(rows)]
    lon = [[-2.0 + 2.0 * rng.random() for c in range(cols)] for r in range(rows)]
    if kind == 'ntv2':
        ntv2(os.path.join(folder, names[0]), west, south, dx, dy, cols, rows, lat, lon)
    elif kind == 'ntv1':
        ntv1(os.path.join(folder, names[0]), west, south, dx, dy, cols, rows, lat, lon)
    elif kind == 'nadcon':
        nadcon(os.path.join(folder, names[0]), west, south, dx, dy, cols, rows, lat)
        nadcon(os.path.join(folder, names[1]), west, south, dx, dy, cols, rows, lon)
        if len(names) > 2 and names[2]:
            ntv2(names[2], west, south, dx, dy, cols, rows, lat, lon)
    print(line.strip('\n'))
)py";

// One grid operation of the dataset.
struct grid_operation {
    int64_t code = 0;
    int64_t method = 0;
    int64_t source = 0;
    int64_t target = 0;
    std::vector<std::string> files; // as the dataset names them, without surrounding blanks
    // The box of its area of use (the first usage), degrees; east < west across 180 degrees.
    double west = 0;
    double east = 0;
    double south = 0;
    double north = 0;
};

// A grid written for one dataset file name (or NADCON pair): nodes from (west, south), degrees.
struct grid_box {
    double west = 0;
    double south = 0;
    double step_lon = 0;
    double step_lat = 0;
    int columns = 0;
    int rows = 0;
    double east() const { return west + (columns - 1) * step_lon; }
    double north() const { return south + (rows - 1) * step_lat; }
    // Inside the nodes' box by at least `margin` degrees (a negative margin: the box widened).
    bool holds(double lon, double lat, double margin) const
    {
        return lon >= west + margin && lon <= east() - margin && lat >= south + margin && lat <= north() - margin;
    }
};

std::vector<grid_operation> dataset_grid_operations()
{
    std::vector<grid_operation> operations;
    epsg_db::sql_statement query(
        chains_test::dataset().handle(),
        "SELECT o.coord_op_code, o.coord_op_method_code, o.source_crs_code, o.target_crs_code, "
        "e.bbox_west_bound_lon, e.bbox_east_bound_lon, e.bbox_south_bound_lat, e.bbox_north_bound_lat "
        "FROM epsg_coordoperation o "
        "JOIN epsg_usage u ON u.object_table_name = 'epsg_coordoperation' AND u.object_code = o.coord_op_code "
        "JOIN epsg_extent e ON e.extent_code = u.extent_code "
        "WHERE o.coord_op_type = 'transformation' AND o.deprecated = 0 "
        "AND o.coord_op_method_code IN (9613, 9614, 9615, 1084) AND e.bbox_west_bound_lon IS NOT NULL "
        "ORDER BY o.coord_op_code, u.usage_code");
    while (query.ok() && query.step()) {
        grid_operation o;
        o.code = query.column_int(0);
        if (!operations.empty() && operations.back().code == o.code) {
            continue; // the first usage's area
        }
        o.method = query.column_int(1);
        o.source = query.column_int(2);
        o.target = query.column_int(3);
        o.west = query.column_double(4);
        o.east = query.column_double(5);
        o.south = query.column_double(6);
        o.north = query.column_double(7);
        operations.push_back(o);
    }
    for (grid_operation& o : operations) {
        epsg_db::sql_statement files(
            chains_test::dataset().handle(),
            "SELECT trim(v.param_value_file_ref) FROM epsg_coordoperationparamvalue v JOIN epsg_coordoperationparam n "
            "ON n.parameter_code = v.parameter_code WHERE v.coord_op_code = ?1 AND n.parameter_name LIKE '%file' "
            "AND v.param_value_file_ref IS NOT NULL ORDER BY v.parameter_code");
        if (!files.ok() || !files.bind(1, o.code)) {
            continue;
        }
        while (files.step()) {
            if (const std::string name = files.column_text(0); !name.empty()) {
                o.files.push_back(name);
            }
        }
    }
    return operations;
}

// The grid of an operation: its nodes on multiples of 1/8 degree (exact in every format) over the
// part of the area's box from 40 % of its width and 30 % of its height to 90 % of both (a box
// across 180 degrees: its larger side), so that the area holds points on every side of the grid.
grid_box grid_for(const grid_operation& o)
{
    double west = o.west;
    double east = o.east;
    if (east < west) {
        if (180.0 - west >= east + 180.0) {
            east = 180.0;
        } else {
            west = -180.0;
        }
    }
    const double width = east - west;
    const double height = o.north - o.south;
    const double eighth = 0.125;
    grid_box g;
    g.west = std::ceil((west + 0.4 * width) / eighth) * eighth;
    g.south = std::ceil((o.south + 0.3 * height) / eighth) * eighth;
    const double wide = std::max(east - 0.1 * width - g.west, eighth);
    const double high = std::max(std::min(o.north - 0.1 * height, 89.0) - g.south, eighth);
    // NADCON's header lies in its first record of (columns + 1) words: at least 24 columns.
    const int columns = o.method == nadcon_method ? 24 : 12;
    g.step_lon = std::ceil(wide / (columns - 1) / eighth) * eighth;
    g.step_lat = std::ceil(high / 9 / eighth) * eighth;
    g.columns = std::max(columns, static_cast<int>(std::floor(wide / g.step_lon)) + 1);
    g.rows = std::max(2, static_cast<int>(std::floor(high / g.step_lat)) + 1);
    return g;
}

std::string with_case(const std::string& name, int spelling)
{
    std::string out = name;
    for (char& c : out) {
        if (spelling == 1 && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (spelling == 2 && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string lower(const std::string& text) { return with_case(text, 2); }

const char* const spelling_names[] = {"as the dataset spells it", "in upper case", "in lower case"};

// The outcome of one point through a chain.
struct outcome {
    bool converted = false;
    double x = 0;
    double y = 0;
    double z = 0;
    int64_t operation = 0;
    std::string text;
};

struct test_point {
    double lon = 0; // Greenwich degrees in the chain's source system
    double lat = 0;
};

// Each "longitude A, latitude B" a text names.
std::vector<std::pair<double, double>> named_positions(const std::string& text)
{
    static const std::regex pattern(R"(longitude (-?[0-9.e+-]+), latitude (-?[0-9.e+-]+))");
    std::vector<std::pair<double, double>> out;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        out.emplace_back(std::stod((*it)[1].str()), std::stod((*it)[2].str()));
    }
    return out;
}

class grid_operations {
public:
    grid_operations()
    {
        root_ = std::filesystem::temp_directory_path() / ("vexlo_grid_operations_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        for (int spelling = 0; spelling < 3; ++spelling) {
            std::filesystem::create_directories(folder(spelling));
        }
        std::filesystem::create_directories(root_ / "proj");
        settings::set_directory(2, u"Shift");
    }
    ~grid_operations()
    {
        settings::set_extra_model_folders(proj_data_folders());
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    grid_operations(const grid_operations&) = delete;
    grid_operations& operator=(const grid_operations&) = delete;

    std::filesystem::path folder(int spelling) const { return root_ / ("spelling" + std::to_string(spelling)); }

    // Writes the grids of the operations in every spelling (and the NTv2 twins of NADCON pairs);
    // boxes: the grid of each file name, from the first operation naming it.
    bool write(const std::vector<const grid_operation*>& chosen, const std::map<std::string, grid_box>& boxes)
    {
        std::vector<std::string> lines;
        std::set<std::string> written;
        for (const grid_operation* o : chosen) {
            if (o->files.empty() || !written.insert(o->files.front()).second) {
                continue;
            }
            const grid_box& g = boxes.at(o->files.front());
            const char* kind = o->method == nadcon_method ? "nadcon"
                               : o->method == ntv1_method ? "ntv1"
                               : o->method == gtx_method  ? "gtx"
                                                          : "ntv2";
            for (int spelling = 0; spelling < 3; ++spelling) {
                char numbers[256];
                std::snprintf(numbers, sizeof numbers, "%.17g\t%.17g\t%.17g\t%.17g\t%d\t%d", g.west, g.south,
                              g.step_lon, g.step_lat, g.columns, g.rows);
                std::string line = std::string(kind) + "\t" + folder(spelling).string() + "\t" + o->files.front() +
                                   "\t" + numbers;
                for (const std::string& file : o->files) {
                    line += "\t" + with_case(file, spelling);
                }
                if (o->method == nadcon_method && spelling == 0) {
                    line += "\t" + proj_file(*o);
                }
                lines.push_back(line);
            }
        }
        if (vexlo_test::run_python(writer, lines).size() != lines.size()) {
            return false;
        }
        // PROJ's copies, under names its definitions can hold (no blanks).
        for (const grid_operation* o : chosen) {
            std::error_code error;
            if (o->method != nadcon_method && !o->files.empty() &&
                !std::filesystem::exists(proj_file(*o), error) &&
                !std::filesystem::copy_file(folder(0) / o->files.front(), proj_file(*o), error)) {
                return false;
            }
        }
        return true;
    }

    // The file PROJ reads for the operation: a copy of its grid, or the NTv2 twin of a NADCON
    // pair.
    std::string proj_file(const grid_operation& o) const
    {
        std::string name = o.files.front() + (o.method == nadcon_method ? ".gsb" : "");
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' ? c : '_';
        }
        return (root_ / "proj" / name).string();
    }

private:
    std::filesystem::path root_;
};

// PROJ's hgridshift or vgridshift on the file (forward, or inverse), at a point (degrees; a height
// in metres); false where PROJ gives no result.
bool proj_shift(const std::string& file, bool vertical, bool forward, double& lon, double& lat, double& z)
{
#if VEXLO_HAVE_PROJ_API
    const std::string definition =
        vertical ? "+proj=vgridshift +grids=" + file + " +multiplier=1" : "+proj=hgridshift +grids=" + file;
    const proj_api_oracle::pj_ptr shift(proj_create(proj_api_oracle::context(), definition.c_str()));
    if (!shift) {
        return false;
    }
    const PJ_COORD r =
        proj_trans(shift.get(), forward ? PJ_FWD : PJ_INV, proj_coord(proj_torad(lon), proj_torad(lat), z, HUGE_VAL));
    if (r.xyz.x == HUGE_VAL || !std::isfinite(r.xyz.x) || !std::isfinite(r.xyz.y) || !std::isfinite(r.xyz.z)) {
        return false;
    }
    lon = proj_todeg(r.xyz.x);
    lat = proj_todeg(r.xyz.y);
    z = r.xyz.z;
    return true;
#else
    (void)file, (void)vertical, (void)forward, (void)lon, (void)lat, (void)z;
    return false;
#endif
}

// The points of an operation, by the seed and its code: inside its grid, anywhere in its area's
// box, just inside the grid's edges, and a few of EPSG 9550 and 9237 (inside and outside).
std::vector<test_point> points_of(const grid_operation& o, const grid_box& g, uint64_t seed, int count)
{
    std::mt19937_64 random(seed ^ (static_cast<uint64_t>(o.code) * 0x9E3779B97F4A7C15ull));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<test_point> points;
    for (int i = 0; i < count; ++i) {
        const double u = unit(random);
        const double v = unit(random);
        if (i % 2 == 0) {
            points.push_back(
                {g.west + 0.05 + u * (g.east() - g.west - 0.1), g.south + 0.05 + v * (g.north() - g.south - 0.1)});
        } else {
            const double east = o.east < o.west ? o.east + 360.0 : o.east;
            points.push_back({std::remainder(o.west + u * (east - o.west), 360.0), o.south + v * (o.north - o.south)});
        }
    }
    // Just inside the grid's south and west edges: reversed, the point before the shift may lie
    // outside the grid.
    points.push_back({g.west + 0.1 + unit(random) * (g.east() - g.west - 0.2), g.south + 1e-4});
    points.push_back({g.west + 1e-4, g.south + 0.1 + unit(random) * (g.north() - g.south - 0.2)});
    if (o.code == 9550) {
        points.push_back({-56.0, 49.0});
    }
    if (o.code == 9237) {
        points.push_back({-66.0, 46.0});
        points.push_back({-67.3, 46.0});
        points.push_back({-66.0, 45.3});
    }
    return points;
}

// Runs the points through the chain in the order given.
std::vector<outcome> run(wkt_transformation_chain& chain, const std::vector<test_point>& points,
                         const std::vector<size_t>& order, bool vertical)
{
    std::vector<outcome> out(points.size());
    for (const size_t i : order) {
        outcome& r = out[i];
        r.x = points[i].lon;
        r.y = points[i].lat;
        r.z = 100.0;
        r.converted = vertical ? chain.transform_point(r.x, r.y, r.z) : chain.transform_point(r.x, r.y);
        r.operation = vertical ? chain.last_vertical_operation() : chain.last_area_operation();
        r.text = r.converted ? std::string() : chain.error_text();
    }
    return out;
}

// The checks of one chain: what: names the case in messages; expected_operation: the operation's
// code as the chain reports it; named: the chain was built on the operation; installed: the
// file's name in this spelling.
void check_chain(wkt_transformation_chain& chain, const grid_operation& o, const grid_box& g,
                 const std::vector<test_point>& points, bool forward, bool named, const std::string& proj_file,
                 const std::string& installed, uint64_t seed, const std::string& what)
{
    const bool vertical = o.method == gtx_method;
    const int64_t expected_operation = forward ? o.code : -o.code;
    std::vector<size_t> first(points.size());
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = i;
    }
    std::vector<size_t> second = first;
    std::mt19937_64 random(seed + static_cast<uint64_t>(o.code));
    std::shuffle(first.begin(), first.end(), random);
    std::shuffle(second.begin(), second.end(), random);
    const std::vector<outcome> a = run(chain, points, first, vertical);
    const std::vector<outcome> b = run(chain, points, second, vertical);
    for (size_t i = 0; i < points.size(); ++i) {
        const test_point& p = points[i];
        char where[96];
        std::snprintf(where, sizeof where, " at (%.9g, %.9g)", p.lon, p.lat);
        SCOPED_TRACE(what + where);
        // The same outcome whatever came before the point.
        EXPECT_EQ(a[i].converted, b[i].converted);
        EXPECT_EQ(a[i].text, b[i].text);
        if (a[i].converted && b[i].converted) {
            EXPECT_EQ(a[i].x, b[i].x);
            EXPECT_EQ(a[i].y, b[i].y);
            EXPECT_EQ(a[i].z, b[i].z);
        }
        const outcome& r = a[i];
        const bool inside = g.holds(p.lon, p.lat, 0.02);
        const bool outside = !g.holds(p.lon, p.lat, -0.02);
        if (inside && (named || r.operation == expected_operation)) {
            // Applied as PROJ applies the grid.
            ASSERT_TRUE(r.converted) << r.text;
            EXPECT_EQ(r.operation, expected_operation);
            double lon = p.lon;
            double lat = p.lat;
            double z = 100.0;
            ASSERT_TRUE(proj_shift(proj_file, vertical, forward, lon, lat, z)) << proj_file;
            if (vertical) {
                EXPECT_NEAR(r.z, z, 0.001);
                EXPECT_GT(std::fabs(r.z - 100.0), 0.1); // the grid's offset was applied
            } else {
                EXPECT_NEAR(r.x, lon, 1e-8); // about 1 mm
                EXPECT_NEAR(r.y, lat, 1e-8);
                EXPECT_GT(std::fabs(r.y - p.lat), 0.5 / 3600); // the grid's shift was applied
            }
            continue;
        }
        if (r.converted) {
            continue; // another operation of the pair converted it (or the grid, near its edge)
        }
        // A reason of its own.
        EXPECT_FALSE(r.text.empty()) << "status " << chain.status_code();
        for (const auto& [lon, lat] : named_positions(r.text)) {
            EXPECT_NEAR(lon, p.lon, 1e-6) << r.text;
            EXPECT_NEAR(lat, p.lat, 1e-6) << r.text;
        }
        if (named && outside && !vertical) {
            EXPECT_NE(r.text.find("EPSG operation " + std::to_string(o.code) + " "), std::string::npos) << r.text;
            EXPECT_NE(r.text.find("lies outside grid file"), std::string::npos) << r.text;
            EXPECT_NE(lower(r.text).find(lower(installed.substr(0, installed.rfind('.')))), std::string::npos)
                << r.text;
        }
    }
}

uint64_t seed_of_run()
{
    if (const char* given = std::getenv("VEXLO_GRID_OPERATIONS_SEED"); given != nullptr && *given != '\0') {
        return std::strtoull(given, nullptr, 10);
    }
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

TEST(ChainGridOperations, EachAppliedAsProjAppliesItWhateverTheCaseOfItsFile)
{
    VEXLO_REQUIRE_PYTHON();
    VEXLO_REQUIRE_ORACLE(chains_test::proj_api_present(), "PROJ's C API and proj.db (packages libproj-dev, proj-data)");
    const std::vector<grid_operation> operations = dataset_grid_operations();
    ASSERT_GT(operations.size(), 200u);
    std::map<std::string, grid_box> boxes;
    for (const grid_operation& o : operations) {
        if (!o.files.empty()) {
            boxes.emplace(o.files.front(), grid_for(o)); // the first operation naming the file
        }
    }
    const uint64_t seed = seed_of_run();
    const char* all_text = std::getenv("VEXLO_GRID_OPERATIONS_ALL");
    const bool all = all_text != nullptr && std::string(all_text) == "1";
    std::printf("[ GRIDS    ] seed %llu (VEXLO_GRID_OPERATIONS_SEED=%llu repeats it), %s\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed),
                all ? "every operation" : "a sample");

    // The operations: every one, or the named ones and a sample drawn by the seed.
    std::vector<const grid_operation*> chosen;
    const std::set<int64_t> always = {9550, 9237, 1241, 1312, 9312};
    std::vector<const grid_operation*> others;
    for (const grid_operation& o : operations) {
        if (o.files.empty()) {
            continue;
        }
        (all || always.count(o.code) != 0 ? chosen : others).push_back(&o);
    }
    std::mt19937_64 random(seed);
    std::shuffle(others.begin(), others.end(), random);
    for (size_t i = 0; !all && i < others.size() && i < 5; ++i) {
        chosen.push_back(others[i]);
    }
    ASSERT_GE(chosen.size(), all ? operations.size() - 5 : 10u);

    grid_operations grids;
    ASSERT_TRUE(grids.write(chosen, boxes));
    const auto geoids = chains_test::egm96_list();
    chain_services services(chains_test::dataset(), nullptr, nullptr, geoids.get());
    const int point_count = all ? 12 : 6;
    for (int spelling = 0; spelling < 3; ++spelling) {
        settings::set_extra_model_folders({grids.folder(spelling).u16string()});
        for (const grid_operation* o : chosen) {
            const grid_box& g = boxes.at(o->files.front());
            const std::string installed = with_case(o->files.front(), spelling);
            const std::string base = "EPSG operation " + std::to_string(o->code) + " with " + installed + " (" +
                                     spelling_names[spelling] + ")";
            const std::vector<test_point> points = points_of(*o, g, seed, point_count);
            for (const bool forward : {true, false}) {
                const int64_t from = forward ? o->source : o->target;
                const int64_t to = forward ? o->target : o->source;
                const std::string direction = forward ? ", forward" : ", reversed";
                if (o->method == gtx_method) {
                    std::unique_ptr<transformation_chain> held;
                    const auto source = services.make_system(chains_test::crs_text(from));
                    const auto target = services.make_system(chains_test::crs_text(to));
                    ASSERT_TRUE(source != nullptr && target != nullptr) << base;
                    held = services.make_chain(*source, *target, 0);
                    auto* chain = dynamic_cast<wkt_transformation_chain*>(held.get());
                    ASSERT_NE(chain, nullptr) << base;
                    ASSERT_TRUE(chain->built()) << base << ": " << chain->error_text();
                    check_chain(*chain, *o, g, points, forward, false, grids.proj_file(*o), installed, seed,
                                base + direction);
                    continue;
                }
                const wkt_reference_system source(&chains_test::dataset(), chains_test::crs_text(from));
                const wkt_reference_system target(&chains_test::dataset(), chains_test::crs_text(to));
                wkt_transformation_chain named(&chains_test::dataset(), source, target, o->code, forward);
                ASSERT_TRUE(named.built()) << base << direction << ": " << named.error_text();
                check_chain(named, *o, g, points, forward, true, grids.proj_file(*o), installed, seed,
                            base + direction + ", named");
                wkt_transformation_chain chosen_by_dataset(&chains_test::dataset(), source, target);
                if (chosen_by_dataset.built()) {
                    check_chain(chosen_by_dataset, *o, g, points, forward, false, grids.proj_file(*o), installed,
                                seed, base + direction + ", the dataset's choice");
                }
            }
        }
    }
}

} // namespace chain_grid_operations_test

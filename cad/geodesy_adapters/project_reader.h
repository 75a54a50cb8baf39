// Reading CAD project files (".pro") into CAD groups: one group per project layer holding the
// layer's terrain model as a triangle mesh and its point, polyline and set records as points and
// lines of 3-D curves. Coordinates pass through the caller's transform.
//
// The project is read through `project`, the small interface that the CAD project engine adapter
// implements (that adapter is not part of this library); `project_opener` opens one.
#pragma once

#include "cad/geodesy_adapters/cad_tin_loaders.h"
#include "geo2/operations/transform.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace Vexlo::cad::pro {

struct layer_info {
    std::string name; // ISO-8859-1
    int32_t color = 0;
};

struct record_info {
    int32_t type = 0; // 1 point, 3 polyline, 5 set; others are not converted
    int32_t layer = 0;
    int32_t excluded = 0; // the engine's second passed-through value: not 0 excludes the record
    std::string name;      // ISO-8859-1, as are comment and hyperlink
    std::string comment;
    std::string hyperlink;
    int32_t color = 0;
    int32_t element_count = 0;
};

struct point_info {
    double x = 0, y = 0, z = 0;
    int32_t set_record = 0;
    bool pen_up = false;
    double radius1 = 0, radius2 = 0, attr1 = 0, attr2 = 0;
};

struct point_attributes {
    double attr1 = 0, attr2 = 0;
    bool pen_up = false;
};

// One segment of a polyline or set: kp in kilometres, radius signed (positive: centre right of
// the chord, clockwise), 0 straight.
struct segment {
    double start_x = 0, start_y = 0, start_z = 0;
    double end_x = 0, end_y = 0, end_z = 0;
    double start_kp = 0, end_kp = 0;
    double radius = 0;
    double attr1 = 0, attr2 = 0;
};

class project {
public:
    virtual ~project() = default;
    virtual int32_t layer_count() = 0;
    virtual layer_info layer(int32_t index) = 0;
    // The layer's terrain model: a point number of it (the seed) and whether it is linked.
    virtual void terrain_model(int32_t layer, int32_t& seed, bool& linked) = 0;
    // Links the model with the limits (angle in radians; 0 or less keeps the current value);
    // true on success, the seed then updated.
    virtual bool link_terrain_model(int32_t layer, double max_distance, double max_angle, int32_t& seed) = 0;
    // Links at a point of a terrain model; nothing when the engine fails.
    virtual std::optional<int32_t> link_count(int32_t point_number) = 0;
    virtual int32_t linked_point(int32_t point_number, int32_t k) = 0; // k = 1..count
    virtual int32_t record_of_point(int32_t point_number) = 0;
    virtual int32_t object_count() = 0;
    virtual std::optional<record_info> record(int32_t record_number) = 0;
    virtual std::optional<point_info> point(int32_t record_number) = 0;
    virtual std::optional<point_attributes> set_point(int32_t record_number, int32_t index) = 0; // 1-based
    virtual std::vector<segment> segments(int32_t record_number, bool is_set) = 0;
};

class project_opener {
public:
    virtual ~project_opener() = default;
    // Null when the project cannot be read.
    virtual std::unique_ptr<project> open(const std::string& path) = 0;
};

class reader : public project_converter {
public:
    explicit reader(std::shared_ptr<project_opener> opener) : opener_(std::move(opener)) {}

    // Converts the project into the empty target; keep_layers, when not empty, keeps only the
    // layer groups of those names. Never throws: failures are logged (and written to standard
    // error) and answered with false; what was built stays in target.
    bool convert(const std::string& path, group& target, const geo2::transform& transform,
                 const std::vector<std::string>& keep_layers);
    bool convert(const std::string& path, group& root, double link_distance_m, double link_angle_deg) override;
    // One line to standard output, the log buffer and, when write_log_file, the log file (the
    // project path with ".log"; appended to, never truncated).
    void log(const std::string& line);

    std::string path;
    bool fill_ids = true;
    double link_distance = 0.0;
    double link_angle = 0.0; // degrees
    bool write_log_file = false;
    std::ofstream log_file;
    std::ostringstream log_buffer;
    std::string log_text;
    std::function<bool(int32_t)> layer_filter = [](int32_t) { return true; };

private:
    void convert_project(group& target, const geo2::transform& transform);
    void read_terrain_model(project& p, int32_t seed, group& layer_group, const geo2::transform& transform,
                            std::vector<int32_t>& used_records);
    void read_line(project& p, int32_t r, const record_info& info, group& layer_group,
                   const geo2::transform& transform);

    std::shared_ptr<project_opener> opener_;
};

// Record attributes: idnr, name and text, info, hlnk, and lcol/fncl for colours 1..15.
void apply_record_attributes(int32_t record_number, const record_info& info, primitive& p);

} // namespace Vexlo::cad::pro

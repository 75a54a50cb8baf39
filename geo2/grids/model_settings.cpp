#include "geo2/grids/model_settings.h"

#include "geo2/grids/settings.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace Vexlo::geo2 {

namespace {

std::atomic<double> mask_value{-999.0};
std::atomic<double> max_value_m{1000000.0};
std::atomic<double> default_accuracy_m{0.1};
std::atomic<double> tolerance_fraction{0.01};
std::atomic<double> link_distance_m{1010.0};
std::atomic<double> link_angle_deg{160.0};

std::mutex& names_lock()
{
    static std::mutex m;
    return m;
}
std::string& geoid_layer()
{
    static std::string name = "GEOIDPOINTS";
    return name;
}
std::string& area_layer()
{
    static std::string name = "GEOIDAREA";
    return name;
}

void read_number(std::atomic<double>& value, const char* key)
{
    value = settings::number(key, value);
}

} // namespace

double grid_mask_value() { return mask_value; }
double grid_max_value_m() { return max_value_m; }
double grid_default_accuracy_m() { return default_accuracy_m; }
double boundary_tolerance_fraction() { return tolerance_fraction; }
double tin_link_distance_m() { return link_distance_m; }
double tin_link_angle_deg() { return link_angle_deg; }

std::string geoid_layer_name()
{
    std::lock_guard g(names_lock());
    return geoid_layer();
}

std::string area_layer_name()
{
    std::lock_guard g(names_lock());
    return area_layer();
}

void read_grid_model_parameters()
{
    read_number(mask_value, "grid_mask_value");
    read_number(max_value_m, "grid_max_value_m");
    read_number(default_accuracy_m, "grid_default_accuracy_m");
    const double older = settings::number("default_outside_factor", tolerance_fraction);
    tolerance_fraction = settings::number("boundary_tolerance_fraction", older);
    read_number(link_distance_m, "tin_link_distance_m");
    read_number(link_angle_deg, "tin_link_angle_deg");
    const std::string geoid = settings::text("geoid_layer_name", geoid_layer_name());
    const std::string area = settings::text("area_layer_name", area_layer_name());
    std::lock_guard g(names_lock());
    geoid_layer() = geoid;
    area_layer() = area;
}

const affine& norway_offshore_transform(int index)
{
    // Translation (metres), rotations (radians, as passed), scale difference.
    struct parameters {
        point3 t;
        double rx, ry, rz, ds;
    };
    static const std::array<parameters, 4> table = {{
        {{-1.51, -0.84, -3.5}, 1.893e-06, 6.87e-07, 2.764e-06, 6.09e-07},
        {{-116.641, -56.931, -110.559}, -4.3294e-06, -4.4651e-06, 4.4457e-06, -3.52e-06},
        {{-90.365, -101.13, -123.384}, -1.6144e-06, -3.733e-07, -4.3342e-06, 1.994e-06},
        {{-82.981, -99.719, -110.709}, 5.076e-07, -1.503e-07, -3.898e-07, -3.143e-07},
    }};
    static const std::array<std::unique_ptr<affine>, 4> transforms = [] {
        std::array<std::unique_ptr<affine>, 4> built;
        for (size_t i = 0; i < table.size(); ++i) {
            const parameters& p = table[i];
            built[i] = helmert_affine(p.t, p.rx, p.ry, p.rz, p.ds, 0);
        }
        return built;
    }();
    if (index < 0 || index >= 4) {
        throw std::out_of_range("norway_offshore_transform: index out of range");
    }
    return *transforms[static_cast<size_t>(index)];
}

} // namespace Vexlo::geo2

// Composite bases of the catalogue classes: identity and status, authority, units, area of use
// and, for methods and models, the method identity.
#pragma once

#include "geo2/items/items.h"
#include "geo2/items/mixins.h"

#include <string>

namespace Vexlo::geo2 {

// Base of ellipsoids, prime meridians, spheres, datums, projections and transformation definitions.
// Starts with status 0, no authority, an unnamed unit of factor 1 and the whole world as area.
class geodetic_item : public authorized_status_item, public unit_item, public area_item {
public:
    geodetic_item() = default;
    explicit geodetic_item(std::string item_name) : authorized_status_item(std::move(item_name)) {}
    geodetic_item(const geodetic_item&) = default;
    geodetic_item& operator=(const geodetic_item&) = default;
    ~geodetic_item() override = default;
};

// Base of projection methods, local and engineering grids and datum transformation methods.
class geodetic_method_item : public authorized_status_item,
                             public method_item,
                             public method_units_item,
                             public area_item {
public:
    geodetic_method_item() = default;
    explicit geodetic_method_item(std::string item_name) : authorized_status_item(std::move(item_name)) {}
    geodetic_method_item(const geodetic_method_item&) = default;
    geodetic_method_item& operator=(const geodetic_method_item&) = default;
    ~geodetic_method_item() override = default;
};

// Base of grid and geoid model definitions.
class geodetic_model_item : public authorized_status_item,
                            public method_item,
                            public model_units_item,
                            public area_item {
public:
    geodetic_model_item() = default;
    explicit geodetic_model_item(std::string item_name) : authorized_status_item(std::move(item_name)) {}
    geodetic_model_item(const geodetic_model_item&) = default;
    geodetic_model_item& operator=(const geodetic_model_item&) = default;
    ~geodetic_model_item() override = default;
};

} // namespace Vexlo::geo2

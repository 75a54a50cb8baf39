#include "geo2/setup_records/unit_names.h"

#include <cmath>

namespace Vexlo::geo2::db {

namespace {

struct unit_entry {
    double factor;
    const char* name;
    const char* plural;
    const char* abbreviation;
    int32_t code;
};

// Tried in this order. A pica is a sixth of an inch (0.0254 / 6 m) and a point a twelfth of a
// pica; the US survey units carry their decimal factors as the set-ups store them.
constexpr unit_entry unit_table[] = {
    {1.0, "meter", "meters", "m", 100},
    {1852.0, "nautical mile", "nautical miles", "NM", 102},
    {1609.347218694437, "US survey mile", "US survey miles", "miUS", 103},
    {1609.344, "mile", "miles", "mi", 104},
    {1000.0, "kilometer", "kilometers", "km", 105},
    {219.456, "US cable", "US cables", "cblUS", 106},
    {185.2, "cable", "cables", "cbl", 107},
    {201.168, "furlong", "furlongs", "fur", 108},
    {20.1168, "chain", "chains", "ch", 109},
    {5.0292, "rod", "rods", "rd", 110},
    {1.8288, "fathom", "fathoms", "fm", 111},
    {0.9144, "yard", "yards", "yd", 112},
    {0.304800609601219, "US survey foot", "US survey feet", "ftUS", 113},
    {0.3048, "foot", "feet", "ft", 114},
    {0.201168, "link", "links", "lk", 115},
    {0.0254, "inch", "inches", "in", 116},
    {0.01, "unknown", "unknown", "??", 120},
    {0.001, "millimeter", "millimeters", "mm", 117},
    {0.0254 / 6.0, "pica", "picas", "pc", 118},
    {0.00035277778, "point", "points", "pt", 119},
};

} // namespace

unit_description unit_description_from_factor(double metres_per_unit)
{
    unit_description d;
    for (const unit_entry& e : unit_table) {
        if (metres_per_unit * 1e-12 > std::fabs(e.factor - metres_per_unit)) {
            d.matched = true;
            d.name = e.name;
            d.plural = e.plural;
            d.abbreviation = e.abbreviation;
            d.factor = e.factor;
            d.code = e.code;
            break;
        }
    }
    return d;
}

} // namespace Vexlo::geo2::db

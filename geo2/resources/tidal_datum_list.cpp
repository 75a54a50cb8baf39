/*
 * Holds a fixed table of tidal and water-level datums and writes vertical systems on them as WKT 1
 * text. The constructor copies the table into a vector that no method changes afterwards, so the
 * lookups can hand out pointers into it. For a system's WKT the datum is looked up first, then the
 * EPSG dataset is asked for a finished system, and only without one is the text put together from
 * the name, datum and unit helpers. Failed lookups give null or an empty string, except for the
 * checked index access, which throws.
 */
#include "geo2/resources/tidal_datum_list.h"

#include "geo2/epsg/epsg_manager.h"
#include "geo2/epsg/name_normalizer.h"
#include "geo2/wkt/wkt_writer.h"

#include <stdexcept>

namespace Vexlo::geo2 {

namespace {

struct table_row {
    int64_t code;
    const char* name;
    const char* abbreviation;
    bool epsg;
};

// The rows are sorted by abbreviation, and this order is what indexes and name lists show. A code
// below 1024 equals the row's position plus 2 (position 8 has code 10), so a row inserted in the
// middle would break that rule for the own codes after it.
constexpr table_row tidal_table[] = {
    {2, "Approximate Lowest Astronomical Tide", "ALAT", false},
    {3, "Approximate Mean Low Water Springs", "AMLS", false},
    {4, "Approximate Mean Low Water Tide", "AMLT", false},
    {5, "Approximate Mean Low Water", "AMLW", false},
    {6, "Approximate Mean Sea Level", "AMSL", false},
    {7, "Equinoctial Spring Low Water", "ESLW", false},
    {1082, "Highest Astronomical Tide", "HAT", true},
    {1084, "Higher High Water Large Tide", "HHLT", true},
    {10, "Highest Normal High Water", "HNHR", false},
    {11, "Higher High Water", "HRHW", false},
    {12, "Highest High Water", "HTHW", false},
    {1094, "High Water", "HW", true},
    {14, "High Water Springs", "HWS", false},
    {15, "Indian Spring High Water", "ISHW", false},
    {1085, "Indian Spring Low Water", "ISLW", true},
    {1080, "Lowest Astronomical Tide", "LAT", true},
    {1083, "Lower Low Water Large Tide", "LLLT", true},
    {19, "Lowest Low Water Springs", "LLWS", false},
    {20, "Lower Low Water", "LRLW", false},
    {21, "Lowest Low Water", "LTLW", false},
    {1093, "Low Water", "LW", true},
    {23, "Low Water Springs", "LWS", false},
    {1090, "Mean Higher High Water", "MHHW", true},
    {25, "Mean Higher Water", "MHRW", false},
    {1092, "Mean High Water", "MHW", true},
    {27, "Mean High Water Neaps", "MHWN", false},
    {1088, "Mean High Water Springs", "MHWS", true},
    {1086, "Mean Lower Low Water Springs", "MLLS", true},
    {1089, "Mean Lower Low Water", "MLLW", true},
    {1091, "Mean Low Water", "MLW", true},
    {32, "Mean Low Water Neaps", "MLWN", false},
    {1087, "Mean Low Water Springs", "MLWS", true},
    {5100, "Mean Sea Level", "MSL", true},
    {35, "Mean Tide Level", "MTL", false},
    {36, "Nearly Lowest Low Water", "NLLW", false},
    {37, "Neap Tide", "NT", false},
    {38, "Spring Tide", "ST", false},
    {5113, "Instantaneous Water Level", "UNCORRECTED", true},
};

// Separates the two kinds of code: the own codes in the table end at 38 and the dataset codes
// begin at 1080.
constexpr int64_t epsg_code_floor = 1024;
// WKT 1 vertical datum types: 2006 for the datums of the library's own codes; 2005 (geoid
// based) for a dataset datum.
constexpr const char* own_datum_type = "2006";
constexpr const char* dataset_datum_type = "2005";

// With the present table selections 1 and 2 pick the same rows, since the rows flagged epsg are
// exactly those with codes of 1024 and above.
bool selected(const tidal_datum& d, int selection)
{
    switch (selection) {
    case 0:
        return true;
    case 1:
        return d.code >= epsg_code_floor;
    case 2:
        return d.epsg;
    default:
        return false;
    }
}

} // namespace

// Keeps only a pointer to the manager, which must outlive the list because the WKT and name
// methods query it.
tidal_datum_list::tidal_datum_list(epsg_db::epsg_manager& epsg) : epsg_(&epsg)
{
    datums_.reserve(std::size(tidal_table));
    for (const table_row& row : tidal_table) {
        datums_.push_back({row.code, row.name, row.abbreviation, row.epsg});
    }
}

const tidal_datum& tidal_datum_list::at(uint32_t index) const
{
    if (index >= datums_.size()) {
        throw std::out_of_range("invalid vector subscript");
    }
    return datums_[index];
}

// The non-throwing counterpart of at. The pointer is valid as long as the list itself.
const tidal_datum* tidal_datum_list::find_by_index(uint32_t index) const
{
    return index < datums_.size() ? &datums_[index] : nullptr;
}

// The 0 that parse_code gives for unreadable text matches no row, as the lowest code is 2, so such
// input ends in null here.
const tidal_datum* tidal_datum_list::find_by_code(int32_t code) const
{
    for (const tidal_datum& d : datums_) {
        if (d.code == code) {
            return &d;
        }
    }
    return nullptr;
}

// Both "MSL" and "Mean Sea Level" find code 5100, while "msl" finds nothing.
const tidal_datum* tidal_datum_list::find(const std::string& text) const
{
    for (const tidal_datum& d : datums_) {
        if (d.name == text || d.abbreviation == text) {
            return &d;
        }
    }
    return nullptr;
}

// Keeps table order, so entry i here and entry i of abbreviations describe the same datum when the
// selection is the same.
std::vector<std::string> tidal_datum_list::names(int selection) const
{
    std::vector<std::string> out;
    for (const tidal_datum& d : datums_) {
        if (selected(d, selection)) {
            out.push_back(d.name);
        }
    }
    return out;
}

std::vector<std::string> tidal_datum_list::abbreviations(int selection) const
{
    std::vector<std::string> out;
    for (const tidal_datum& d : datums_) {
        if (selected(d, selection)) {
            out.push_back(d.abbreviation);
        }
    }
    return out;
}

// A datum with an own code keeps its table name: code 2 gives VERT_DATUM["Approximate Lowest
// Astronomical Tide",2006,AUTHORITY["VEXLO","2"]].
std::string tidal_datum_list::vertical_datum_node(const tidal_datum& d, int normalise_names) const
{
    std::string name = d.name;
    std::string authority = "VEXLO";
    const char* type = own_datum_type;
    if (d.code >= epsg_code_floor) {
        // The dataset's own name of the datum when it has the datum.
        const std::string dataset_name = epsg_->find_text("datum_code", d.code, "datum_name", "epsg_datum", "");
        if (!dataset_name.empty()) {
            name = dataset_name;
        }
        // Comes after the choice of name, so it applies to the dataset's name and to the table's
        // name alike.
        if (normalise_names != 0) {
            epsg_db::to_wkt_name("", name, 0);
        }
        authority = "EPSG";
        type = dataset_datum_type;
    }
    return "VERT_DATUM[\"" + name + "\"," + type + ",AUTHORITY[\"" + authority + "\",\"" +
           std::to_string(d.code) + "\"]]";
}

// An unknown unit code gives an empty string, which the caller takes as a sign to leave the unit
// out.
std::string tidal_datum_list::unit_node(int64_t unit_code) const
{
    unit_of_measure unit(1.0, 0);
    if (!epsg_->get_unit(unit_code, unit)) {
        return {};
    }
    return wkt_writer(0).write_unit(unit);
}

std::string tidal_datum_list::vertical_crs_wkt(const std::string& datum, int64_t unit_code, bool up,
                                               int normalise_names, const std::string& location, int first_year,
                                               int years) const
{
    const tidal_datum* d = find(datum);
    if (d == nullptr) {
        return {};
    }
    // Datum, direction and unit must all match. The dataset's text is then returned as it is, so
    // location and years only affect a system built below.
    const int64_t system = epsg_->find_vertical_crs(d->code, up ? "UP" : "DOWN", unit_code);
    if (system != 0) {
        std::string scratch;
        std::string text = epsg_->get_crs_wkt(system, false, normalise_names, scratch);
        if (!text.empty()) {
            return text;
        }
        // A dataset that cannot write the system's WKT: the system is built here on its datum.
    }
    // Uses the table's long name even when the caller passed an abbreviation: "MSL" with up set
    // starts the name as "Mean Sea Level height".
    std::string out = "VERT_CS[\"" +
                      vertical_crs_name(d->name, unit_code, up, normalise_names, location, first_year, years) +
                      "\"," + vertical_datum_node(*d, normalise_names);
    // Skipping an empty unit together with its comma keeps the list well formed. The unit goes
    // before the axis, as WKT 1 orders them.
    const std::string unit = unit_node(unit_code);
    if (!unit.empty()) {
        out += "," + unit;
    }
    out += up ? ",AXIS[\"Gravity-related height\",UP]" : ",AXIS[\"Depth\",DOWN]";
    return out + "]";
}

// Joins the parts in a fixed order: datum, height or depth, location, years, unit.
std::string tidal_datum_list::vertical_crs_name(const std::string& datum_name, int64_t unit_code, bool up,
                                                int normalise_names, const std::string& location, int first_year,
                                                int years) const
{
    std::string s = datum_name + (up ? " height" : " depth");
    if (!location.empty()) {
        s += " at " + location;
    }
    if (first_year != 0) {
        // The last year is inclusive: first_year 1983 with years 19 gives "1983-2001".
        s += " " + std::to_string(first_year) + "-" + std::to_string(first_year + years - 1);
    }
    if (unit_code == 9002) {
        s += " (ft)";
    } else if (unit_code == 9003) {
        s += " (ftUS)";
    } else if (unit_code != 9001) {
        // Other units take their name from the dataset, and a code it does not know adds nothing.
        // Code 9001 gets no suffix at all.
        unit_of_measure unit(1.0, 0);
        if (epsg_->get_unit(unit_code, unit)) {
            s += " (" + unit.name + ")";
        }
    }
    // Runs last so that the location, years and unit suffix are normalised along with the datum
    // name.
    if (normalise_names != 0) {
        epsg_db::to_wkt_name("", s, 0);
    }
    return s;
}

// stoi throws both for text without a leading number and for values out of range, and either
// becomes 0. "5100 MSL" gives 5100, "MSL" gives 0, and a literal "0" cannot be told from a
// failure.
int32_t parse_code(const std::string& text)
{
    try {
        return std::stoi(text, nullptr, 10);
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace Vexlo::geo2

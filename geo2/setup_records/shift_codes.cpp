/*
 * Maps datum transformations to the legacy pair of shift type and shift model id, and types to
 * display names. There are two independent ways in: an EPSG method code, looked up in a fixed
 * table after two methods that depend on the grid file's name, and a transformation object, judged
 * by its class and then its variant. Both hold the two codes side by side and return the one the
 * caller asks for. The two ways have to agree, so a change to a code in one usually needs the same
 * change in the other.
 */
#include "geo2/setup_records/shift_codes.h"

#include "geo2/grids/norway_offshore.h"
#include "geo2/grids/transformation_grid.h"
#include "geo2/operations/polynomial.h"
#include "geo2/operations/transformation_geographic.h"
#include "geo2/operations/transformation_matrix.h"

#include <algorithm>
#include <cctype>

namespace Vexlo::geo2::db {

namespace {

bool contains_nocase(const std::string& text, const std::string& part)
{
    const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        // The casts are needed because tolower is undefined for negative char values other than
        // EOF, which bytes above 127 can be.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

struct method_code {
    int32_t method;
    int32_t type;
    int32_t id;
};

// Columns are method, type and id. Several methods may share a type and differ in id: 1450, 8653
// and 1612 are all type 1, with ids 1, 101 and 201. An id of -1 marks a type that has no model id,
// as for 9615.
constexpr method_code method_codes[] = {
    {0, 0, 0},      {1031, 0, 0},    {1032, 0, 0},  {1033, 0, 0},   {1034, 10, 100}, {1061, 10, 100},
    {1041, 7, 54},  {9648, 7, 54},   {1053, 20, 60}, {1056, 20, 60}, {1066, 4, 51},   {1450, 1, 1},
    {1612, 1, 201}, {4831, 8, 58},   {7952, 6, 53}, {7953, 16, 55}, {8653, 1, 101},  {9281, 19, 159},
    {9282, 9, 59},  {9605, 11, 61},  {9615, 12, -1}, {9656, 15, -1}, {15740, 5, 52},
};

struct code_pair {
    int32_t type;
    int32_t id;
};

// The class must be settled before the variant, since variant numbers are reused: 3 means type 30
// for the epoch matrix, 10 for the plain matrix and 12 for a grid. The first cast that succeeds
// decides, and an unlisted variant of that class gives -1 for both codes without trying the later
// classes.
code_pair codes_of(const transformation* t)
{
    constexpr code_pair none{-1, -1};
    if (t == nullptr) {
        return none;
    }
    const int32_t v = t->variant();
    if (dynamic_cast<const transformation_matrix_epoch*>(t)) {
        if (v == 0) return {0, 0};
        if (v == 1 || v == 2) return {20, 60};
        if (v == 3) return {30, 160};
        return none;
    }
    if (dynamic_cast<const transformation_matrix*>(t)) {
        if (v == 0 || v == 1 || v == 2) return {0, 0};
        if (v == 3) return {10, 100};
        if (v == 9281) return {19, 159};
        return none;
    }
    if (dynamic_cast<const transformation_geographic*>(t)) {
        return v == 2 || v == 3 ? code_pair{11, 61} : none;
    }
    // Variants 1 to 3 have a type but no model id, so a request for their id gives -1 just as an
    // unknown variant does.
    if (dynamic_cast<const transformation_grid*>(t)) {
        switch (v) {
        case 1: return {2, -1};
        case 2: return {3, -1};
        case 3: return {12, -1};
        case 7952: return {6, 53};
        case 7953: return {16, 55};
        case 9282: return {9, 59};
        default: return none;
        }
    }
    if (dynamic_cast<const transformation_polynomial*>(t)) {
        return v == 1041 ? code_pair{7, 54} : none;
    }
    if (dynamic_cast<const norway_offshore_transformation*>(t)) {
        switch (v) {
        case 0: return {1, 1};
        case 1: return {1, 101};
        case 2: return {1, 201};
        default: return none;
        }
    }
    return none;
}

} // namespace

int32_t shift_type_from_method(int32_t epsg_method, const std::string& shift_file, bool want_type)
{
    // The file name separates HARN from NADCON: "alhpgn.las" gives type 3, a name without "hpgn"
    // type 2. The id is -1 either way.
    if (epsg_method == 9613) {
        return want_type ? (contains_nocase(shift_file, "hpgn") ? 3 : 2) : -1;
    }
    // Without "ostn02" in the name, an empty name included, the OSTN15 codes 16 and 55 are given.
    // The pairs equal those of methods 7952 and 7953 in the table.
    if (epsg_method == 9633) {
        const bool ostn02 = contains_nocase(shift_file, "ostn02");
        return want_type ? (ostn02 ? 6 : 16) : (ostn02 ? 53 : 55);
    }
    for (const method_code& m : method_codes) {
        if (m.method == epsg_method) {
            return want_type ? m.type : m.id;
        }
    }
    return -1;
}

int32_t shift_code_of_transformation(const transformation* t, bool want_type)
{
    const code_pair c = codes_of(t);
    return want_type ? c.type : c.id;
}

std::string shift_type_name(int32_t code)
{
    // Names more codes than the lookups above produce: 13, 14 and 8900 come from neither. The text
    // for 2 ends in a blank, which a comparison must include.
    switch (code) {
    case 0: return "7-Parameter Transformation";
    case 1: return "WGS84 to ED50 via ED87";
    case 2: return "NAD27 to NAD83 using NADCON ";
    case 3: return "NAD83 HARN shift using NADCON";
    case 4: return "ETRS89 to RD (RDNAPTRANS 2000)";
    case 5: return "ETRS89 to RD (RDNAPTRANS 2004)";
    case 6: return "ETRS89 to OSGB36 Grid (OSTN02)";
    case 7: return "ETRS89 to Irish Grid (OSi/OSNI)";
    case 8: return "ETRS89 to RD (RDNAPTRANS 2008)";
    case 9: return "ETRS89 to RD (RDNAPTRANS 2018)";
    case 10: return "10-Parameter Transformation";
    case 11: return "Abridged Molodensky Transform";
    case 12: return "Interpolation in NTv2 Grid File";
    case 13: return "Interpolation in LLH Grid File";
    case 14: return "NTF to RGF93 using GR3D (IGN)";
    case 15: return "Interpolation in ENH Grid File";
    case 16: return "ETRS89 to OSGB36 Grid (OSTN15)";
    case 19: return "ETRS89 to Pseudo-RD (2018)";
    case 20: return "Time-Dependent 7-Parameter";
    case 30: return "Time-Dependent 10-Parameter";
    case 8900: return "Prime Meridian Longitude Offset";
    default: return "UNSUPPORTED";
    }
}

} // namespace Vexlo::geo2::db

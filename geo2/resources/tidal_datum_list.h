// The tidal and water-level vertical datums the system offers: 38 datums with a long name, an
// abbreviation and a code (an EPSG vertical datum code, 1024 and above, or a code of the
// library's own: the entry's position plus 2). Besides lookups it builds the WKT of a vertical
// system on one of them: the EPSG dataset's system when the dataset has one on that datum, with
// that direction and unit, else a VERT_CS made here (authority "VEXLO" for the datums of the
// library's own codes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vexlo::geo2::epsg_db {
class epsg_manager;
}

namespace Vexlo::geo2 {

struct tidal_datum {
    int64_t code = 0;
    std::string name;
    std::string abbreviation;
    bool epsg = false;
};

class tidal_datum_list {
public:
    explicit tidal_datum_list(epsg_db::epsg_manager& epsg);

    // Throws std::out_of_range ("invalid vector subscript") at 38 and above.
    const tidal_datum& at(uint32_t index) const;
    const tidal_datum* find_by_index(uint32_t index) const;
    const tidal_datum* find_by_code(int32_t code) const;
    // Name or abbreviation, exact (letter case included); the first in table order.
    const tidal_datum* find(const std::string& text) const;
    // Selection 0 all, 1 codes of 1024 and above, 2 the EPSG entries; anything else none.
    std::vector<std::string> names(int selection) const;
    std::vector<std::string> abbreviations(int selection) const;
    const std::vector<tidal_datum>& datums() const { return datums_; }

    // Empty when the text names no datum of the list. `up`: heights (else depths); first_year 0
    // for none.
    std::string vertical_crs_wkt(const std::string& datum, int64_t unit_code, bool up, int normalise_names,
                                 const std::string& location, int first_year, int years) const;
    std::string vertical_crs_name(const std::string& datum_name, int64_t unit_code, bool up, int normalise_names,
                                  const std::string& location, int first_year, int years) const;

private:
    std::string vertical_datum_node(const tidal_datum& d, int normalise_names) const;
    std::string unit_node(int64_t unit_code) const;

    epsg_db::epsg_manager* epsg_;
    std::vector<tidal_datum> datums_;
};

// The decimal integer at the start of the text (leading blanks skipped, trailing text ignored);
// 0 when there is none or it leaves the 32-bit range.
int32_t parse_code(const std::string& text);

} // namespace Vexlo::geo2

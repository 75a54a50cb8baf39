// Recognising the well-known vertical datums and vertical systems of the world by keywords in
// their names, for WKT that names them without codes.
#include "geo2/epsg/epsg_manager.h"

#include <locale>

namespace Vexlo::geo2::epsg_db {

namespace {

// Holds the lower-cased name and its first word, split at spaces and underscores, so the rules can
// test keywords without regard to case. "_NAP height" gives the first word "nap"; a name of
// separators alone leaves it empty.
struct vertical_name {
    std::string lower;
    std::string first;

    explicit vertical_name(const std::string& name)
    {
        lower = name;
        const std::locale locale;
        for (char& c : lower) {
            c = std::tolower(c, locale);
        }
        const size_t start = lower.find_first_not_of(" _");
        if (start != std::string::npos) {
            const size_t end = lower.find_first_of(" _", start);
            first = lower.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
    }

    bool has(const char* part) const { return text_contains(lower, part); }
    bool ends_with(const char* suffix) const
    {
        const std::string s(suffix);
        // The length test comes first because the subtraction would wrap around for a name shorter
        // than the suffix, and compare would throw.
        return lower.size() >= s.size() && lower.compare(lower.size() - s.size(), s.size(), s) == 0;
    }
};

// "reference des altitudes francaises" as the program stores its accented form: each accented
// letter is the replacement character U+FFFD.
const std::string accented_french_reference =
    "r\xEF\xBF\xBD" "f\xEF\xBF\xBDrence des altitudes fran\xEF\xBF\xBD" "aises";

// Both look-ups ask this after their NGF and IGN rule, so a name with those keywords and a year is
// decided by the year first.
bool is_french_reference(const vertical_name& n)
{
    return (n.has("raf") && n.has("09")) || n.has("reference des altitudes francaises") ||
           n.has(accented_french_reference.c_str()) || n.has("francaises");
}

bool has_nzvd(const std::string& lower)
{
    // The name is lower-cased already, so the comparison ignores case.
    return text_contains(lower, "nzvd");
}

} // namespace

// Checks keyword groups from top to bottom, and the first group that matches decides. Keywords
// match anywhere in the name, so reordering the groups can change results. "EGM2008 geoid"
// contains "egm" and "08" and gives 1027. Where a group needs a year and finds none it knows, the
// whole name is looked up among the datum names.
int64_t epsg_manager::identify_vertical_datum_by_name(const std::string& name)
{
    const auto guard = lock();
    const vertical_name n(name);
    const auto fallback = [&] { return find_code_by_name(vertical_datum_codes, name); };
    if (n.has("egm") || n.has("earth gravitational model")) {
        return n.has("08") ? 1027 : n.has("96") ? 5171 : n.has("84") ? 5203 : fallback();
    }
    if (n.has("ordnance") || n.has("odn") || n.has("newlyn") || n.has("osgm") || n.has("ostn")) {
        // The region words refine the group, and any other name in it, such as "OSGM15", gets 5101
        // without a look-up by name.
        return n.has("orkney") ? 5138 : n.has("offshore") ? 1164 : 5101;
    }
    if (n.has("poolbeg")) {
        return 5152;
    }
    if (n.has("belfast") || n.has("lough")) {
        return 5131;
    }
    // Both keywords are required because "taw" alone also occurs inside words such as Ottawa.
    if (n.has("taw") && n.has("dng")) {
        return 5110;
    }
    if (n.has("north american vertical datum") || n.has("national geodetic vertical datum") || n.has("navd") ||
        n.has("ngvd")) {
        return n.has("29") ? 5102 : n.has("88") ? 5103 : fallback();
    }
    if (n.has("canadian geodetic vertical datum") || n.has("cgvd")) {
        // Every name of this group without "28" gets 1127, for example "CGVD2013".
        return n.has("28") ? 5114 : 1127;
    }
    if (n.has("lallemand")) {
        return 5118;
    }
    if ((n.has("nivellement general de la france") || n.has("ngf")) && n.has("ign")) {
        return n.has("69") ? 5119 : n.has("78") ? 5120 : fallback();
    }
    if (is_french_reference(n)) {
        return 5119;
    }
    if (n.has("rac") && n.has("09")) {
        return 5120;
    }
    if (n.has("european vertical reference frame") || n.has("evrf")) {
        return n.has("2007") ? 5215 : n.has("2000") ? 5129 : fallback();
    }
    if (n.has("australia") || n.has("ahd")) {
        return n.has("tasmania") ? 5112 : 5111;
    }
    if (n.has("dvr") || n.has("danish") || n.has("dansk")) {
        return (n.has("normal") || n.has("nul") || n.has("null")) ? 5132 : 5206;
    }
    if (n.has("jgd") || n.has("jsld") || n.has("japan")) {
        // Two digits match both short and full years: "JSLD69" gives 5122, "JGD2000" gives 1130
        // through "00", and "JGD2011" gives 1131.
        return n.has("69") ? 5122 : n.has("72") ? 1129 : n.has("00") ? 1130 : n.has("11") ? 1131 : fallback();
    }
    if (n.has("shd") || n.has("singapore")) {
        return 1140;
    }
    if (n.first == "n60" || n.has("helsinki")) {
        return 5116;
    }
    // The short keyword must be the whole first word; as a substring it would also match names
    // such as Naples.
    if (n.first == "nap" || n.has("amsterdam")) {
        return 5109;
    }
    if (n.has("dhhn") || n.has("deutsche")) {
        return n.has("92") ? 5181 : n.has("85") ? 5182 : n.has("16") ? 1170 : n.has("12") ? 1161 : fallback();
    }
    if (n.has("prvd") || n.has("puerto rico")) {
        return 1123;
    }
    if (n.has("rikets")) {
        // "2000" has to be tested before "00", which it contains; otherwise the 2000 datum would
        // get 5209 instead of 5208. A name with "1900" reaches the last test and gets 5209.
        return n.has("2000") ? 5208 : n.has("70") ? 5117 : n.has("00") ? 5209 : fallback();
    }
    if (has_nzvd(n.lower) || n.has("zealand")) {
        return n.has("09") ? 1039 : n.has("16") ? 1169 : fallback();
    }
    return fallback();
}

// Works like identify_vertical_datum_by_name, but for systems. Some groups give a system code
// directly, while others find the datum and let by_datum choose its system by unit and direction.
// The two rule lists are separate and differ in places, so a change to one does not carry over to
// the other.
int64_t epsg_manager::identify_vertical_crs_by_name(const std::string& name)
{
    const auto guard = lock();
    const vertical_name n(name);
    const auto final_lookup = [&] { return find_code_by_name(vertical_crs_codes, name); };
    // A datum found by the rules or by name: its system of the unit and direction the name tells.
    const auto by_datum = [&](int64_t datum) -> int64_t {
        // Metres are assumed if the name tells no unit. The survey test must precede the plain
        // foot test because "survey foot" contains "foot".
        int64_t unit = 9001;
        if (n.ends_with("(m)") || n.ends_with("_m") || n.ends_with(" m") || n.has("meter") || n.has("metre")) {
            unit = 9001;
        } else if (n.has("br36")) {
            unit = 9095;
        } else if (n.ends_with("(ftus)") || n.ends_with("_ftus") || n.ends_with(" ftus") || n.has("usft") ||
                   n.has("survey")) {
            unit = 9003;
        } else if (n.ends_with("(ft)") || n.ends_with("_ft") || n.ends_with(" ft") || n.has("feet") ||
                   n.has("foot")) {
            unit = 9002;
        }
        // With datum 5103, "NAVD88 height (ftUS)" asks for unit 9003 and UP, which is coordinate
        // system 6497; with "depth" in the name it would be DOWN and 1043.
        const std::string direction = n.has("depth") ? "DOWN" : "UP";
        const int64_t code = find_vertical_crs(datum, direction, unit);
        // find_vertical_crs also gives 0 when several systems match, and then the full name gets a
        // last chance among the system names.
        return code != 0 ? code : final_lookup();
    };
    // Tries the name as a datum first and as a system only after that.
    const auto fallback = [&]() -> int64_t {
        const int64_t datum = find_code_by_name(vertical_datum_codes, name);
        return datum != 0 ? by_datum(datum) : final_lookup();
    };
    if (n.has("egm") || n.has("earth gravitational model")) {
        return n.has("08") ? 3855 : n.has("96") ? 5773 : n.has("84") ? 5798 : fallback();
    }
    if (n.has("ordnance") || n.has("odn") || n.has("newlyn") || n.has("osgm") || n.has("ostn")) {
        return n.has("orkney") ? 5740 : n.has("offshore") ? 7707 : 5701;
    }
    if (n.has("poolbeg")) {
        // The unit in the name matters here, so the system is searched under the datum and not
        // given as a fixed code.
        return by_datum(5152);
    }
    if (n.has("belfast")) {
        return 5732;
    }
    if (n.has("taw") && n.has("dng")) {
        return 5710;
    }
    if (n.has("north american vertical datum") || n.has("national geodetic vertical datum") || n.has("navd") ||
        n.has("ngvd")) {
        return n.has("29") ? by_datum(5102) : n.has("88") ? by_datum(5103) : fallback();
    }
    if (n.has("canadian geodetic vertical datum") || n.has("cgvd")) {
        return n.has("28") ? 5713 : 6647;
    }
    if (n.has("lallemand")) {
        return 5719;
    }
    if (n.has("ngf") && n.has("ign")) {
        return n.has("69") ? 5720 : n.has("78") ? 5721 : fallback();
    }
    if (is_french_reference(n)) {
        return 5720;
    }
    if (n.has("rac") && n.has("09")) {
        return 5721;
    }
    if (n.has("european vertical reference frame") || n.has("evrf")) {
        return n.has("2007") ? 5621 : n.has("2000") ? 5730 : fallback();
    }
    if (n.has("australia") || n.has("ahd")) {
        return n.has("tasmania") ? 5712 : 5711;
    }
    if (n.has("dvr") || n.has("danish")) {
        return 5799;
    }
    if (n.has("jgd") || n.has("jsld") || n.has("japan")) {
        return n.has("69") ? 5723 : n.has("72") ? 6693 : n.has("00") ? 6694 : n.has("11") ? 6695 : fallback();
    }
    if (n.has("shd") || n.has("singapore")) {
        return 6916;
    }
    if (n.has("n60") || (n.has("finn") && n.has("60"))) {
        return 5717;
    }
    if (n.first == "nap" || n.has("amsterdam")) {
        return 5709;
    }
    if (n.has("dhhn") || n.has("deutsche")) {
        // Other years, such as that of "DHHN2016", have no fixed system here and go through the
        // look-up by name.
        return n.has("92") ? 5783 : n.has("85") ? 5784 : fallback();
    }
    if ((n.has("rh") && n.has("00")) || (n.has("rh") && n.has("70"))) {
        // As with the datums, "2000" goes before "00": "RH2000" gives 5613, "RH70" gives 5718 and
        // "RH00" gives 5615.
        return n.has("2000") ? 5613 : n.has("70") ? 5718 : n.has("00") ? 5615 : fallback();
    }
    // "nn" occurs inside many ordinary words, so this group stands near the end and gives a fixed
    // code only together with "2000" or "54". Otherwise the name is looked up as usual.
    if (n.has("nn") || n.has("normalnull")) {
        return n.has("2000") ? 5941 : n.has("54") ? 5776 : fallback();
    }
    if (n.has("fvr09") || n.has("faroe")) {
        return 5317;
    }
    return fallback();
}

} // namespace Vexlo::geo2::epsg_db

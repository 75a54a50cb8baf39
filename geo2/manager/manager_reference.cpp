// Reference datums of the coordinate manager: the other datum, the WGS 84 datum with the mode that
// records how it was found, the GRS 80 datum, the datums the manager derives when a set-up names
// none, and the one Helmert transformation from the current datum to WGS 84.
#include "geo2/manager/coordinate_manager.h"

#include "foundation/text/string_compare.h"
#include "foundation/time/vexlo_time.h"
#include "geo2/operations/transformation_matrix.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace Vexlo::geo2 {

namespace {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid and repeated searches allocate nothing. The other two word lists work the same way.
const std::vector<std::string>& wgs84_words()
{
    static const std::vector<std::string> words{"WGS", "84"};
    return words;
}

// The identity edge that ties a derived or lone WGS 84 datum to its nearest datum, in status 11.
// Every such edge is the same until it is bound to its datums: made once, then copied.
std::unique_ptr<transformation> derived_datum_link()
{
    static const std::unique_ptr<transformation> made = [] {
        std::unique_ptr<transformation> link = make_null_transformation(kind_geocentric_metres);
        link->set_status(static_cast<status_type_t>(11));
        return link;
    }();
    // The caller owns the clone, so binding it to a pair of datums leaves the shared master
    // unbound for the next caller.
    return made->clone();
}

const std::vector<std::string>& itrf_words()
{
    static const std::vector<std::string> words{"ITRF"};
    return words;
}

const std::vector<std::string>& grs80_words()
{
    static const std::vector<std::string> words{"GRS", "80"};
    return words;
}

// In these modes wgs84_ may stand in for a missing other datum when the caller allows it. The
// named and ITRF modes are absent because select_other_datum answers them first, without asking
// for that permission.
bool reference_mode(int32_t mode)
{
    return mode == wgs84_mode_derived || mode == wgs84_mode_caller_21 || mode == wgs84_mode_ellipsoid;
}

// The last run of decimal digits of a name, read as a year (below 20: 20xx; 20 to 99: 19xx);
// -1 when the name has none.
int64_t year_in_name(const std::string& name)
{
    // Scans from the back, so trailing text is skipped and the last number wins: "ITRF2014" gives
    // 2014, "NAD 27" gives 27 and then 1927, and "ETRS89 v5" gives 5 and then 2005, not 1989.
    size_t end = name.size();
    while (end > 0 && !(name[end - 1] >= '0' && name[end - 1] <= '9')) {
        --end;
    }
    if (end == 0) {
        return -1;
    }
    size_t begin = end;
    while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9') {
        --begin;
    }
    // Long digit runs are no year: capped so that the number stays exact.
    const std::string digits = name.substr(begin, std::min<size_t>(end - begin, 12));
    int64_t n = std::strtoll(digits.c_str(), nullptr, 10);
    // Numbers of 100 and above pass unchanged, so a four-digit year is taken as written. The
    // result is never negative, which keeps -1 free to mean no digits.
    if (n < 20) {
        n += 2000;
    } else if (n < 100) {
        n += 1900;
    }
    return n;
}

} // namespace

// --- Other datum -------------------------------------------------------------------------------

int32_t coordinate_manager::set_other_datum(int32_t index, bool allow_current)
{
    // A rejected index does not keep the earlier choice: other_ becomes -1. The current datum is
    // rejected too, unless allow_current is set.
    const bool valid = index >= 0 && index < datum_count() && (allow_current || index != current_);
    other_ = valid ? index : -1;
    return other_;
}

int32_t coordinate_manager::set_other_datum(const std::string& name_text, bool allow_current)
{
    // Unlike a rejected index, an empty name leaves other_ as it was, so the returned -1 does not
    // mean that the choice was cleared.
    if (name_text.empty()) {
        return -1;
    }
    return set_other_datum(datum_index(name_text), allow_current);
}

int32_t coordinate_manager::set_other_datum(const geo2::transformation_definition& definition, bool allow_current)
{
    // The source side is tried first. If it is the current datum and allow_current is false, it
    // yields -1 and the target side is taken, so either direction of a definition leads to the
    // datum at its far end.
    if (set_other_datum(definition.source.name, allow_current) == -1) {
        set_other_datum(definition.target.name, allow_current);
    }
    return other_;
}

int32_t coordinate_manager::select_other_datum(bool allow_reference)
{
    // A WGS 84 datum found by name is used whatever allow_reference says. If it is the current
    // datum or out of range, other_ is cleared and the reference modes below are not tried.
    if (wgs84_mode_ == wgs84_mode_named || wgs84_mode_ == wgs84_mode_itrf) {
        other_ = wgs84_ >= 0 && wgs84_ < datum_count() && wgs84_ != current_ ? wgs84_ : -1;
        return other_;
    }
    if (allow_reference && reference_mode(wgs84_mode_)) {
        return set_other_datum(wgs84_, false);
    }
    other_ = -1;
    return -1;
}

bool coordinate_manager::has_other_datum(bool allow_reference) const
{
    return other_ >= 0 || (allow_reference && reference_mode(wgs84_mode_));
}

int32_t coordinate_manager::other_datum_index(bool allow_reference) const
{
    // An explicit choice goes before the reference. The reference is only reported here;
    // select_other_datum is what stores it in other_.
    if (other_ >= 0) {
        return other_;
    }
    if (allow_reference && reference_mode(wgs84_mode_)) {
        return wgs84_;
    }
    return -1;
}

geodetic_datum* coordinate_manager::other_datum(bool allow_reference)
{
    const int32_t i = other_datum_index(allow_reference);
    return i >= 0 ? datum(i) : nullptr;
}

std::string coordinate_manager::other_datum_name(bool allow_reference) const
{
    if (other_ >= 0) {
        return index_name(other_);
    }
    if (allow_reference && reference_mode(wgs84_mode_)) {
        return index_name(wgs84_);
    }
    return "??";
}

// --- WGS 84 datum ------------------------------------------------------------------------------

int32_t coordinate_manager::wgs84_datum_index(bool allow_itrf) const
{
    // A pure lookup: an index found by name is returned but not stored, and the mode stays
    // untouched. find_wgs84_by_name does the same search and records both.
    if (wgs84_ != -1) {
        return wgs84_;
    }
    int32_t i = find_datum_index_by_words(wgs84_words());
    if (i < 0 && allow_itrf) {
        i = find_datum_index_by_words(itrf_words());
    }
    return i;
}

geodetic_datum* coordinate_manager::wgs84_datum()
{
    const int32_t i = wgs84_datum_index(true);
    return i >= 0 ? datum(i) : nullptr;
}

void coordinate_manager::update_name_search_mode(int32_t found, int32_t mode)
{
    // Fills gaps only. A mode already set is never replaced, and a reference already set is kept.
    // A failed search (found is -1) leaves an unset mode unset, so the caller can go on to the
    // next set of words.
    if (wgs84_mode_ == mode && reference_ < 0) {
        reference_ = found;
    } else if (wgs84_mode_ == wgs84_mode_ellipsoid && reference_ < 0) {
        reference_ = grs80_datum_index(true);
    } else if (wgs84_mode_ == wgs84_mode_none && found >= 0) {
        wgs84_mode_ = mode;
        reference_ = found;
    }
}

int32_t coordinate_manager::find_wgs84_by_name(bool allow_itrf)
{
    // A known index ends the search before the mode is looked at, so mode and reference stay as
    // whoever set wgs84_ left them.
    if (wgs84_ != -1) {
        return wgs84_;
    }
    wgs84_ = find_datum_index_by_words(wgs84_words());
    update_name_search_mode(wgs84_, wgs84_mode_named);
    // ITRF is tried only after the WGS 84 words fail. Each search passes its own mode, so
    // wgs84_mode_ later tells which words matched.
    if (wgs84_ == -1 && allow_itrf) {
        wgs84_ = find_datum_index_by_words(itrf_words());
        update_name_search_mode(wgs84_, wgs84_mode_itrf);
    }
    return wgs84_;
}

bool coordinate_manager::resolve_wgs84_datum(bool allow_itrf)
{
    // The order matters: a named datum is preferred, then a derived one, then a GRS 80 datum as
    // reference only. Deriving can add a datum and a transformation to the manager, so it must
    // come after the name search.
    wgs84_ = find_wgs84_by_name(allow_itrf);
    if (wgs84_ == -1) {
        const int32_t c = derive_wgs84_datum();
        wgs84_ = c;
        // derive_datum may already have set the mode, but it copies wgs84_ into reference_ while
        // wgs84_ is still -1 on this path. The reference is therefore completed here from the
        // returned index.
        if (wgs84_mode_ == wgs84_mode_derived && reference_ < 0) {
            reference_ = c;
        } else if (wgs84_mode_ == wgs84_mode_ellipsoid && reference_ < 0) {
            reference_ = grs80_datum_index(true);
        } else if (wgs84_mode_ == wgs84_mode_none && c >= 0) {
            wgs84_mode_ = wgs84_mode_derived;
            reference_ = c;
        }
    }
    if (reference_ == -1) {
        const int32_t g = grs80_datum_index(!allow_itrf);
        if (wgs84_mode_ == wgs84_mode_none && g >= 0) {
            wgs84_mode_ = wgs84_mode_ellipsoid;
            reference_ = g;
        } else if (wgs84_mode_ == wgs84_mode_ellipsoid && reference_ < 0) {
            reference_ = g;
        }
    }
    // Runs for a named datum as well as a derived one, since a datum found by name may have no
    // transformation tying it to the others.
    link_wgs84_datum();
    return wgs84_ >= 0;
}

int32_t coordinate_manager::set_wgs84_datum(const std::string& name_text)
{
    // Replaces the index even when one was known, unlike find_wgs84_by_name. In ellipsoid mode
    // without a reference, the returned index is that of the GRS 80 datum, not of the datum just
    // named.
    wgs84_ = datum_index(name_text);
    if (wgs84_mode_ == wgs84_mode_ellipsoid && reference_ < 0) {
        reference_ = grs80_datum_index(true);
        return reference_;
    }
    update_name_search_mode(wgs84_, wgs84_mode_named);
    return wgs84_;
}

void coordinate_manager::set_wgs84_mode(int32_t mode, int32_t index)
{
    // Apart from the reset, this only completes missing state: a mode is taken when none is set,
    // and a reference when it is still negative. Asking for a different mode later does not
    // replace the first one; force_wgs84_mode does that.
    if (mode == wgs84_mode_none) {
        wgs84_mode_ = -1;
        reference_ = -1;
    } else if (mode == wgs84_mode_ellipsoid) {
        if (wgs84_mode_ == wgs84_mode_none && index >= 0) {
            wgs84_mode_ = mode;
            reference_ = index;
        } else if (wgs84_mode_ == wgs84_mode_ellipsoid && reference_ < 0) {
            reference_ = index;
        }
    } else if (wgs84_mode_ == wgs84_mode_none && wgs84_ >= 0) {
        wgs84_mode_ = mode;
        reference_ = wgs84_;
    } else if (wgs84_mode_ == mode && reference_ < 0) {
        reference_ = wgs84_;
    } else if (wgs84_mode_ == wgs84_mode_ellipsoid && reference_ < 0) {
        reference_ = index >= 0 ? index : grs80_datum_index(true);
    }
}

void coordinate_manager::force_wgs84_mode(int32_t mode, int32_t index)
{
    // Overwrites both fields without checks. The index counts only in ellipsoid mode; the
    // remaining modes take wgs84_ as it stands, so wgs84_ has to be set before this call.
    wgs84_mode_ = mode;
    reference_ = mode == wgs84_mode_none ? -1 : mode == wgs84_mode_ellipsoid ? index : wgs84_;
}

int32_t coordinate_manager::resolved_wgs84_mode()
{
    // Asking for the mode can change the manager, because resolving may add a datum and a
    // transformation. It is tried again on each call for as long as wgs84_ stays negative.
    if (wgs84_ < 0) {
        resolve_wgs84_datum(true);
    }
    return wgs84_mode_;
}

bool coordinate_manager::has_wgs84_reference(bool allow_itrf)
{
    // The trigger here is the unset mode, not the missing index that resolved_wgs84_mode looks at.
    // A mode set earlier is therefore judged as it is, without a new search.
    if (wgs84_mode_ == wgs84_mode_none) {
        resolve_wgs84_datum(allow_itrf);
    }
    return wgs84_mode_ > 10;
}

bool coordinate_manager::wgs84_named(bool allow_itrf) const
{
    return wgs84_mode_ == wgs84_mode_named || (wgs84_mode_ == wgs84_mode_itrf && allow_itrf);
}

bool coordinate_manager::wgs84_by_ellipsoid(bool flag) const
{
    return wgs84_mode_ == wgs84_mode_ellipsoid || (wgs84_mode_ == wgs84_mode_caller_23 && !flag);
}

bool coordinate_manager::uses_reference(bool flag) const
{
    // The flag splits the two caller modes: for a given value exactly one of them counts as using
    // the reference.
    switch (wgs84_mode_) {
    case wgs84_mode_derived:
    case wgs84_mode_ellipsoid:
        return true;
    case wgs84_mode_caller_21:
        return flag;
    case wgs84_mode_caller_23:
        return !flag;
    default:
        return false;
    }
}

std::string coordinate_manager::wgs84_datum_name(bool allow_itrf) const
{
    return index_name(wgs84_ >= 0 ? wgs84_ : wgs84_datum_index(allow_itrf));
}

int32_t coordinate_manager::reference_datum_index(bool allow_itrf) const
{
    // A result of zero or more does not prove that reference_ is set, as it may come from the name
    // search.
    return reference_ >= 0 ? reference_ : wgs84_datum_index(allow_itrf);
}

std::string coordinate_manager::reference_datum_name(bool allow_itrf) const
{
    return index_name(reference_datum_index(allow_itrf));
}

// --- GRS 80 datum ------------------------------------------------------------------------------

int32_t coordinate_manager::grs80_datum_index(bool allow_itrf) const
{
    int32_t i = find_datum_index_by_words(grs80_words());
    if (i < 0 && allow_itrf) {
        i = find_datum_index_by_words(itrf_words());
    }
    return i;
}

bool coordinate_manager::ensure_grs80_datum(bool allow_itrf)
{
    if (grs80_datum_index(allow_itrf) >= 0) {
        return true;
    }
    return derive_grs80_datum() >= 0;
}

// --- Derivations -------------------------------------------------------------------------------

int32_t coordinate_manager::closest_datums(const datum_ellipsoid& e, std::vector<int32_t>& candidates,
                                           int32_t skip) const
{
    // Near 6,378,137 neighbouring doubles lie about 9e-10 apart, so for axes of that size this
    // tolerance accepts only equal differences, such as those of datums sharing one ellipsoid.
    constexpr double tie = 2.220446049250313e-16;
    double best_a = std::numeric_limits<double>::max();
    double best_b = std::numeric_limits<double>::max();
    candidates.clear();
    for (int32_t i = 0; i < datum_count(); ++i) {
        if (skip >= 0 && i == skip) {
            continue;
        }
        const datum_ellipsoid& de = datums_[static_cast<size_t>(i)].ellipsoid;
        const double da = std::fabs(de.semi_major_axis - e.semi_major_axis);
        const double db = std::fabs(de.semi_minor_axis - e.semi_minor_axis);
        // Both axes must be strictly closer to replace the best so far. With a best of (100, 50),
        // a datum at (90, 60) neither replaces it nor joins it, so the order of the list can
        // matter.
        if (da < best_a && db < best_b) {
            candidates.assign(1, i);
            best_a = da;
            best_b = db;
        } else if (std::fabs(da - best_a) <= tie && std::fabs(db - best_b) <= tie) {
            candidates.push_back(i);
        }
    }
    // An index comes back only for a single winner. On a tie the result is -1 and the candidates
    // keep every tied datum, which pick_by_year and pick_by_chain then choose from. An empty list
    // also gives -1.
    return candidates.size() == 1 ? candidates.front() : -1;
}

int32_t coordinate_manager::pick_by_year(int32_t year, const std::vector<int32_t>& candidates) const
{
    if (candidates.size() == 1) {
        return candidates.front();
    }
    int32_t best = -1;
    int64_t best_difference = std::numeric_limits<int64_t>::max();
    bool shared = false;
    for (const int32_t c : candidates) {
        const geodetic_datum* d = datum_for(c);
        const int64_t n = d ? year_in_name(d->name) : -1;
        // One candidate without a year ends the whole choice, since it cannot be ranked against
        // the others. derive_datum then turns to the chains.
        if (n < 0) {
            return -1;
        }
        const int64_t difference = n > year ? n - year : year - n;
        // For the year 2030, candidates named 2014 and 2020 differ by 16 and 10, so the second
        // wins. Two candidates with the same smallest difference give -1, while a closer one found
        // later clears the shared mark.
        if (difference < best_difference) {
            best = c;
            best_difference = difference;
            shared = false;
        } else if (difference == best_difference) {
            shared = true;
        }
    }
    return shared ? -1 : best;
}

int32_t coordinate_manager::pick_by_chain(int32_t target_index, const std::vector<int32_t>& candidates) const
{
    if (candidates.size() == 1) {
        return candidates.front();
    }
    int32_t best = -1;
    size_t best_length = std::numeric_limits<size_t>::max();
    for (const int32_t c : candidates) {
        // The target itself needs no chain and wins at once, even over a short chain found before
        // it. Among chains of equal length the first candidate is kept, because the comparison
        // below is strict.
        if (c == target_index) {
            return c;
        }
        const datum_transformation* chain = find_chain(c, target_index);
        // A chain of the candidate's own operation alone never reaches the target: no chain.
        if (chain && chain->size() > 1 && chain->size() < best_length) {
            best = c;
            best_length = chain->size();
        }
    }
    return best;
}

int32_t coordinate_manager::derive_datum(const datum_ellipsoid& e, bool wgs84)
{
    std::vector<int32_t> candidates;
    // Each later choice runs only while the earlier ones leave b at -1: the single nearest
    // ellipsoid, then the year closest to the current one, then the shortest chain to the current
    // datum.
    int32_t b = closest_datums(e, candidates, -1);
    if (b == -1) {
        b = pick_by_year(GetCurrentYear(), candidates);
    }
    if (b == -1) {
        b = pick_by_chain(current_, candidates);
    }
    if (b == -1) {
        // Nothing has been added at this point. Falling back to the current datum means that a
        // result of zero or more does not prove a new datum was made.
        return current_;
    }
    // Both datums are the same every time: made once, copied only into the list.
    static const geodetic_datum wgs84_made = geo2::wgs84_datum();
    static const geodetic_datum grs80_made(grs_1980(), greenwich());
    const int32_t a = add_datum(wgs84 ? wgs84_made : grs80_made);
    if (a == -1) {
        return current_;
    }
    const std::string new_name = datums_[static_cast<size_t>(a)].name;
    const std::string b_name = datums_[static_cast<size_t>(b)].name;
    // The link, the status and the derived mode go together: if a definition between the two
    // datums already exists, none of them is set here.
    if (!find_transformation_definition(new_name, b_name)) {
        add_transformation(new_name, b_name, derived_datum_link());
        datums_[static_cast<size_t>(a)].set_status(static_cast<status_type_t>(11));
        if (wgs84) {
            wgs84_mode_ = wgs84_mode_derived;
            reference_ = wgs84_;
        }
    }
    // Runs after the derived mode was set and may override it. WGS 84 and GRS 80 share the
    // semi-major axis and differ by about 0.0001 m in the semi-minor one, so a nearest datum on
    // GRS 80 passes the 0.001 limit and itself becomes the reference.
    if (wgs84) {
        const datum_ellipsoid& ea = datums_[static_cast<size_t>(a)].ellipsoid;
        const datum_ellipsoid& eb = datums_[static_cast<size_t>(b)].ellipsoid;
        if (std::fabs(ea.semi_major_axis - eb.semi_major_axis) < 0.001 &&
            std::fabs(ea.semi_minor_axis - eb.semi_minor_axis) < 0.001) {
            wgs84_mode_ = wgs84_mode_ellipsoid;
            reference_ = b;
        }
    }
    return a;
}

int32_t coordinate_manager::derive_wgs84_datum() { return derive_datum(default_datum_ellipsoid(), true); }

int32_t coordinate_manager::derive_grs80_datum() { return derive_datum(grs_1980(), false); }

void coordinate_manager::link_wgs84_datum()
{
    const int32_t i = find_datum_index_by_words(wgs84_words());
    if (i < 0) {
        return;
    }
    // One definition whose name matches the WGS 84 words is enough to stop, which keeps repeated
    // calls of resolve_wgs84_datum from tying the datum again.
    for (const geo2::transformation_definition& d : definitions_) {
        if (contains_all_or_any(d.name, wgs84_words(), true, true)) {
            return;
        }
    }
    if (datum_count() > 2) {
        // Must be set before the call below, which reads wgs84_ both as the datum to link and as
        // the one to leave out of the search.
        wgs84_ = i;
        link_wgs84_to_nearest();
    }
}

void coordinate_manager::link_wgs84_to_nearest()
{
    std::vector<int32_t> candidates;
    // WGS 84 is skipped because it would otherwise be its own nearest datum, with differences of
    // zero. Several equally near datums give -1 and so no link; ties are not settled by year or
    // chain here as they are in derive_datum.
    const int32_t i = closest_datums(default_datum_ellipsoid(), candidates, wgs84_);
    if (i < 0 || wgs84_ < 0 || wgs84_ >= datum_count()) {
        return;
    }
    const std::string wgs_name = datums_[static_cast<size_t>(wgs84_)].name;
    const std::string nearest_name = datums_[static_cast<size_t>(i)].name;
    if (find_transformation_definition(wgs_name, nearest_name)) {
        return;
    }
    add_transformation(wgs_name, nearest_name, derived_datum_link());
}

// --- Helmert transformation to WGS 84 ----------------------------------------------------------

std::unique_ptr<transformation_matrix> coordinate_manager::wgs84_helmert() const
{
    const geodetic_datum* c = current_datum();
    const int32_t w_index = wgs84_datum_index(true);
    const geodetic_datum* w = w_index >= 0 ? datum(w_index) : nullptr;
    if (!c || !w) {
        return nullptr;
    }
    // Null is kept for "no single Helmert transformation can be given". The same datum on both
    // sides is a valid answer, so it gets a default-constructed matrix, as does a chain without
    // any effective Helmert step further down.
    if (c == w) {
        return std::make_unique<transformation_matrix>();
    }
    const datum_transformation* chain = find_chain(current_datum_index(), datum_index(w->name));
    if (!chain) {
        return nullptr;
    }
    std::vector<std::string> names;
    for (int i = 0; i < static_cast<int>(chain->size()); ++i) {
        const operation* op = chain->operation_at(i);
        if (!op) {
            continue;
        }
        // Only the datum operations supply names; null and matrix operations are passed over
        // because their definitions are looked up from neighbouring names below. Any other kind of
        // operation cannot be expressed as one matrix and ends the search.
        if (op->kind() == operation_geodetic_datum) {
            names.push_back(op->input().name);
        } else if (op->kind() != operation_null && op->kind() != operation_transformation_matrix) {
            return nullptr;
        }
    }
    if (names.empty()) {
        return nullptr;
    }
    const transformation_matrix* recorded = nullptr;
    bool reversed = false;
    int found = 0;
    // Walks neighbouring pairs: names A, B, C give A-B and B-C. A definition may be recorded in
    // either direction, and back remembers that it was found the other way round.
    for (size_t k = 1; k < names.size(); ++k) {
        bool back = false;
        const geo2::transformation_definition* d = find_transformation_definition(names[k - 1], names[k]);
        if (!d) {
            d = find_transformation_definition(names[k], names[k - 1]);
            back = true;
        }
        const transformation* t = d ? d->transformation() : nullptr;
        // Identity steps are not counted, so a chain with an identity from A to B and a Helmert
        // step from B to C still has exactly one and yields a result.
        if (t && t->type() == 1 && !t->is_identity()) {
            if (const auto* m = dynamic_cast<const transformation_matrix*>(t)) {
                recorded = m;
                reversed = back;
                ++found;
            }
        }
    }
    if (found == 0) {
        return std::make_unique<transformation_matrix>();
    }
    // Two or more effective steps would have to be combined into one, which is not done here, so
    // the caller gets null.
    if (found > 1) {
        return nullptr;
    }
    // The copy keeps the recorded definition unchanged when the result is reversed. The cast
    // relies on the clone having the type that the dynamic_cast above confirmed for the recorded
    // one.
    std::unique_ptr<transformation> copy = recorded->clone();
    std::unique_ptr<transformation_matrix> result(static_cast<transformation_matrix*>(copy.release()));
    // The definition was recorded against the direction of the chain, so the copy is turned to
    // lead from the current datum towards WGS 84.
    if (reversed) {
        result->reverse();
    }
    return result;
}

} // namespace Vexlo::geo2

#include "setup/records/shift_places.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr size_t kShiftRecordSize = 88;

template <typename T>
T FieldAt(const std::string& record, size_t offset)
{
    T value{};
    if (offset + sizeof(T) <= record.size()) {
        std::memcpy(&value, record.data() + offset, sizeof(T));
    }
    return value;
}

struct Pair {
    int32_t from = 0;
    int32_t to = 0;
};

Pair PairOf(const std::string& record) { return {FieldAt<int32_t>(record, 0), FieldAt<int32_t>(record, 4)}; }

// A record's Helmert part as a map of geocentric points: position-vector rotations in radians,
// the scale as a factor less one, taken with the small-angle matrix (a second-order difference
// from the exact one, centimetres at most for the rotations of datum shifts).
struct Helmert {
    double t[3] = {};
    double r[3] = {};
    double s = 0.0;

    explicit Helmert(const std::string& record)
    {
        const double unit =
            FieldAt<int32_t>(record, 12) == 1 ? 1e-6 : std::numbers::pi / (180.0 * 3600.0); // micro-radian, arc-second
        const double sign = (FieldAt<int32_t>(record, 8) & 1) != 0 ? -1.0 : 1.0;         // coordinate frame
        for (size_t i = 0; i < 3; ++i) {
            t[i] = FieldAt<double>(record, 32 + 8 * i);
            r[i] = sign * unit * FieldAt<double>(record, 56 + 8 * i);
        }
        s = FieldAt<double>(record, 80) * 1e-6;
    }

    void Apply(const double p[3], double out[3]) const
    {
        const double turned[3] = {p[0] - r[2] * p[1] + r[1] * p[2], p[1] + r[2] * p[0] - r[0] * p[2],
                                  p[2] - r[1] * p[0] + r[0] * p[1]};
        for (size_t i = 0; i < 3; ++i) {
            out[i] = t[i] + (1.0 + s) * turned[i];
        }
    }

    // The point that Apply takes to `p` (the map is the identity but for parts in a million: a
    // few steps of the fixed point settle it to far below a millimetre).
    void Invert(const double p[3], double out[3]) const
    {
        double q[3] = {p[0], p[1], p[2]};
        for (int step = 0; step < 8; ++step) {
            double image[3];
            Apply(q, image);
            for (size_t i = 0; i < 3; ++i) {
                q[i] -= image[i] - p[i];
            }
        }
        std::memcpy(out, q, sizeof q);
    }
};

std::string RecordName(const std::vector<std::string>& records, size_t i)
{
    const Pair p = PairOf(records[i]);
    return "datum shift record " + std::to_string(i + 1) + " (datum " + std::to_string(p.from) + " to " +
           std::to_string(p.to) + ")";
}

std::string RecordList(const std::vector<size_t>& indices)
{
    std::string text;
    for (size_t k = 0; k < indices.size(); ++k) {
        text += (k == 0 ? "" : k + 1 == indices.size() ? " and " : ", ") + std::to_string(indices[k] + 1);
    }
    return (indices.size() == 1 ? "datum shift record " : "datum shift records ") + text;
}

// Why a record is left aside, in the order the reasons are tested.
enum class Aside { none, itself, absent, beyond, unreachable, repeat, other_way };

} // namespace

bool ShiftRecordPlaces::JoinsSurveyDatum(int32_t n) const
{
    // A datum's way to datum 1 passes each datum at most once.
    for (int32_t step = 0; step <= kHighestDatumNumber; ++step) {
        if (n == 1) {
            return true;
        }
        if (n < 2 || n > kHighestDatumNumber) {
            return false;
        }
        n = toward[n];
    }
    return false;
}

std::string ShiftRecordPlaces::LeftAsideText() const
{
    std::string text;
    for (const std::string& why : left_aside) {
        if (!why.empty()) {
            text += (text.empty() ? "" : "; ") + why;
        }
    }
    return text;
}

bool SameDatumShift(const std::string& first, const std::string& second)
{
    const Pair a = PairOf(first);
    const Pair b = PairOf(second);
    const bool reversed = b.from == a.to && b.to == a.from && a.from != a.to;
    if (!reversed && !(b.from == a.from && b.to == a.to)) {
        return false;
    }
    const int32_t type_a = FieldAt<int32_t>(first, 20);
    const int32_t type_b = FieldAt<int32_t>(second, 20);
    if (FieldAt<int32_t>(first, 16) != FieldAt<int32_t>(second, 16) ||
        (type_a != type_b && type_a != 0 && type_b != 0)) {
        return false;
    }
    const Helmert ha(first);
    const Helmert hb(second);
    constexpr double kRadius = 6378137.0;
    constexpr double kTolerance = 0.1;
    for (size_t axis = 0; axis < 3; ++axis) {
        for (const double sign : {1.0, -1.0}) {
            double p[3] = {0.0, 0.0, 0.0};
            p[axis] = sign * kRadius;
            double by_first[3];
            double by_second[3];
            ha.Apply(p, by_first);
            if (reversed) {
                hb.Invert(p, by_second);
            } else {
                hb.Apply(p, by_second);
            }
            const double d = std::hypot(by_first[0] - by_second[0], by_first[1] - by_second[1],
                                        by_first[2] - by_second[2]);
            if (!(d <= kTolerance)) {
                return false; // (also a parameter that is not a number)
            }
        }
    }
    return true;
}

ShiftRecordPlaces PlaceShiftRecords(const std::vector<std::string>& records,
                                    const bool (&present)[kHighestDatumNumber + 1], int32_t last_linked,
                                    int32_t wgs84)
{
    last_linked = std::clamp(last_linked, int32_t{1}, kHighestDatumNumber);
    const size_t n = records.size();
    ShiftRecordPlaces places;
    places.owner.assign(n, 0);
    places.left_aside.assign(n, std::string());
    std::vector<Aside> aside(n, Aside::none);
    const auto is_datum = [&](int32_t k) { return k >= 1 && k <= kHighestDatumNumber && present[k]; };
    for (size_t i = 0; i < n; ++i) {
        const auto [from, to] = PairOf(records[i]);
        if (from == to) {
            aside[i] = Aside::itself;
            places.left_aside[i] = RecordName(records, i) + " joins a datum to itself";
        } else if (!is_datum(from) || !is_datum(to)) {
            aside[i] = Aside::absent;
            places.left_aside[i] = RecordName(records, i) + " names datum " + std::to_string(is_datum(from) ? to : from) +
                                   ", which the set-up does not have";
        } else if (from > last_linked || to > last_linked) {
            aside[i] = Aside::beyond;
            places.left_aside[i] = RecordName(records, i) + " joins datum " + std::to_string(std::max(from, to)) +
                                   ", beyond the " + std::to_string(last_linked) + " datums a set-up converts between";
        }
    }
    // Outward from datum 1: a record with one datum joined already joins the other through it.
    bool joined[kHighestDatumNumber + 1] = {false, true};
    for (bool progress = true; progress;) {
        progress = false;
        for (size_t i = 0; i < n; ++i) {
            if (aside[i] != Aside::none || places.owner[i] != 0) {
                continue;
            }
            const auto [from, to] = PairOf(records[i]);
            if (joined[from] != joined[to]) {
                const int32_t owner = joined[from] ? to : from;
                places.owner[i] = owner;
                places.toward[owner] = joined[from] ? from : to;
                places.record_of[owner] = static_cast<int32_t>(i);
                joined[owner] = true;
                progress = true;
            }
        }
    }
    // The records the conversions use: the WGS 84 datum's way, else every placed record.
    std::vector<bool> used(n, false);
    if (wgs84 >= 2 && wgs84 <= kHighestDatumNumber && places.JoinsSurveyDatum(wgs84)) {
        for (int32_t d = wgs84; d != 1; d = places.toward[d]) {
            used[static_cast<size_t>(places.record_of[d])] = true;
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            used[i] = places.owner[i] != 0;
        }
    }
    // The way of datum d to datum 1, datum by datum.
    const auto way = [&](int32_t d) {
        std::vector<int32_t> w{d};
        while (d != 1) {
            d = places.toward[d];
            w.push_back(d);
        }
        return w;
    };
    std::string contradiction;
    for (size_t i = 0; i < n; ++i) {
        if (aside[i] != Aside::none || places.owner[i] != 0) {
            continue;
        }
        const auto [from, to] = PairOf(records[i]);
        if (!joined[from] || !joined[to]) {
            aside[i] = Aside::unreachable;
            places.left_aside[i] =
                RecordName(records, i) + " joins datums that no chain of datum shift records joins to datum 1";
            continue;
        }
        // Both datums are joined already: the placed records between them, from either side up
        // to where their ways meet.
        const std::vector<int32_t> up_from = way(from);
        const std::vector<int32_t> up_to = way(to);
        std::vector<size_t> between;
        bool uses = false;
        for (const auto& [side, other] : {std::pair{&up_from, &up_to}, std::pair{&up_to, &up_from}}) {
            for (const int32_t d : *side) {
                if (std::find(other->begin(), other->end(), d) != other->end()) {
                    break;
                }
                const size_t r = static_cast<size_t>(places.record_of[d]);
                between.push_back(r);
                uses = uses || used[r];
            }
        }
        std::sort(between.begin(), between.end());
        const std::string pair = "datums " + std::to_string(from) + " and " + std::to_string(to);
        std::string why;
        if (between.size() == 1 && SameDatumShift(records[between.front()], records[i])) {
            aside[i] = Aside::repeat;
            why = RecordName(records, i) + " repeats the shift of " + RecordList(between) + " between " + pair;
        } else {
            aside[i] = Aside::other_way;
            why = RecordName(records, i) +
                  (between.size() == 1 ? " gives another shift between " + pair + " than " + RecordList(between)
                                       : " is a second way between " + pair + ", besides " + RecordList(between));
            if (uses && contradiction.empty()) {
                contradiction = why + ", which the set-up's conversions use";
            }
        }
        places.left_aside[i] = why;
    }
    if (!contradiction.empty()) {
        places.problem = contradiction;
        return places;
    }
    // A WGS 84 datum left without a way where a record meant to join a datum was left aside (the
    // shift it was meant to give would be lost silently). A set-up without a WGS 84 datum converts
    // between the datums it has, through the placed records alone: what it left aside is named.
    if (wgs84 < 1 || wgs84 > kHighestDatumNumber || places.JoinsSurveyDatum(wgs84)) {
        return places;
    }
    std::string lost;
    for (size_t i = 0; i < n; ++i) {
        if (aside[i] == Aside::absent || aside[i] == Aside::beyond || aside[i] == Aside::unreachable) {
            lost += (lost.empty() ? "" : "; ") + places.left_aside[i];
        }
    }
    if (!lost.empty()) {
        places.problem = "no chain of datum shift records joins the WGS 84 datum (datum " + std::to_string(wgs84) +
                         ") to datum 1: " + lost;
    }
    return places;
}

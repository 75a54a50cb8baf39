/*
 * Holds points in a list and finds them through two multimaps that map each x and each y to the
 * entry's list iterator. Add is the one way in: it appends the point, widens the box, and has
 * Prune look up the old value of each edge that moved, so untouched entries are not scanned.
 * Remove keeps list and maps in step, since a map iterator to an erased entry would dangle.
 * GetFarthestPair relies on Add having left only entries on the box's edge.
 */
#include "numerics/bounding_box_list.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

BoundingBoxList::BoundingBoxList(const BoundingBoxList& other)
    : entries_(other.entries_), min_x_(other.min_x_), min_y_(other.min_y_), max_x_(other.max_x_), max_y_(other.max_y_)
{
    // The source's maps hold iterators into the source's own list, so they cannot be copied; the
    // maps are filled again from this list.
    RebuildIndex();
}

BoundingBoxList& BoundingBoxList::operator=(const BoundingBoxList& other)
{
    if (this != &other) {
        entries_ = other.entries_;
        min_x_ = other.min_x_, min_y_ = other.min_y_, max_x_ = other.max_x_, max_y_ = other.max_y_;
        RebuildIndex();
    }
    return *this;
}

void BoundingBoxList::RebuildIndex()
{
    // After a list assignment the old iterators may be dangling. Clearing the maps does not follow
    // them, so this must come before the refill.
    by_x_.clear();
    by_y_.clear();
    for (Position p = entries_.begin(); p != entries_.end(); ++p) {
        by_x_.emplace(p->x, p);
        by_y_.emplace(p->y, p);
    }
}

void BoundingBoxList::Reset()
{
    *this = BoundingBoxList();
}

bool BoundingBoxList::Inside(const Entry& e) const
{
    // Strict on all four sides: in a box from 0 to 10 both ways, (5,5) is inside while (0,5) is
    // not. A box of zero width or height has no inside.
    return e.x > min_x_ && e.x < max_x_ && e.y > min_y_ && e.y < max_y_;
}

void BoundingBoxList::Remove(Position p)
{
    // Several entries can share a coordinate, so the key only narrows the search and the iterator
    // picks the right one. Both keys are copied here, while p is still valid.
    for (auto [index, key] : {std::pair{&by_x_, p->x}, std::pair{&by_y_, p->y}}) {
        auto [first, last] = index->equal_range(key);
        for (auto it = first; it != last; ++it) {
            if (it->second == p) {
                index->erase(it);
                // Erasing invalidates the loop's iterator, so the loop has to end here.
                break;
            }
        }
    }
    entries_.erase(p);
}

void BoundingBoxList::Prune(std::multimap<double, Position>& index, double edge)
{
    auto [first, last] = index.equal_range(edge);
    // Collected first because Remove erases from this same index, which would invalidate the
    // iterators of the loop above.
    std::vector<Position> gone;
    for (auto it = first; it != last; ++it) {
        if (Inside(*it->second)) {
            gone.push_back(it->second);
        }
    }
    for (Position p : gone) {
        Remove(p);
    }
}

// Example: with a box from 0 to 10 both ways, adding (12,5) moves max_x_ from 10 to 12. Prune then
// looks up x = 10 and drops (10,5), but keeps (10,0) and (10,10), which still lie on the y edges.
void BoundingBoxList::Add(double x, double y, int32_t key)
{
    // Tested before anything changes, so a throw leaves the list as it was. A full list throws
    // even for a point that would not stay.
    if (entries_.size() >= kMaxEntries) {
        throw std::length_error("list too long");
    }
    if (std::isnan(x) || std::isnan(y)) {
        return;
    }
    entries_.push_back({key, x, y});
    const Position added = std::prev(entries_.end());
    by_x_.emplace(x, added);
    by_y_.emplace(y, added);
    const double old_min_x = min_x_, old_min_y = min_y_, old_max_x = max_x_, old_max_y = max_y_;
    min_x_ = std::min(x, min_x_);
    min_y_ = std::min(y, min_y_);
    max_x_ = std::max(x, max_x_);
    max_y_ = std::max(y, max_y_);
    // Every earlier entry lay on the old box's edge: only those on an edge that moved can be
    // inside now. The new entry is inside only when the box did not grow.
    if (min_x_ != old_min_x) {
        Prune(by_x_, old_min_x);
    }
    if (max_x_ != old_max_x) {
        Prune(by_x_, old_max_x);
    }
    if (min_y_ != old_min_y) {
        Prune(by_y_, old_min_y);
    }
    if (max_y_ != old_max_y) {
        Prune(by_y_, old_max_y);
    }
    if (!entries_.empty() && std::prev(entries_.end()) == added && Inside(*added)) {
        Remove(added);
    }
}

void BoundingBoxList::AddAll(const BoundingBoxList& other)
{
    // Without this test the loop would walk the list that Add is appending to, and would meet its
    // own new entries.
    if (&other == this) {
        return;
    }
    for (const Entry& e : other.entries_) {
        Add(e.x, e.y, e.key);
    }
}

bool BoundingBoxList::Find(int32_t key, double& x, double& y) const
{
    // Keys may repeat, and insertion order decides which entry is found. x and y are left
    // untouched when there is none.
    for (const Entry& e : entries_) {
        if (e.key == key) {
            x = e.x;
            y = e.y;
            return true;
        }
    }
    return false;
}

bool BoundingBoxList::GetFarthestPair(double& x1, double& y1, double& x2, double& y2) const
{
    if (entries_.size() < 2) {
        return false;
    }
    // The ends of the entries on each edge of the box: the hull of the entries has no other
    // vertex, and a farthest pair joins two hull vertices.
    std::vector<std::pair<double, double>> ends;
    auto keep = [&ends](const Entry* e) {
        if (e != nullptr) {
            ends.emplace_back(e->x, e->y);
        }
    };
    const Entry* low[4] = {};
    const Entry* high[4] = {};
    for (const Entry& e : entries_) {
        const bool on[4] = {e.x == min_x_, e.x == max_x_, e.y == min_y_, e.y == max_y_};
        for (int edge = 0; edge < 4; ++edge) {
            if (!on[edge]) {
                continue;
            }
            // The edges at fixed x (0 and 1) are measured along y, the other two along x. A corner
            // entry counts for both of its edges.
            const double along = edge < 2 ? e.y : e.x;
            auto coordinate = [edge](const Entry* o) { return edge < 2 ? o->y : o->x; };
            if (low[edge] == nullptr || along < coordinate(low[edge])) {
                low[edge] = &e;
            }
            if (high[edge] == nullptr || along > coordinate(high[edge])) {
                high[edge] = &e;
            }
        }
    }
    for (int edge = 0; edge < 4; ++edge) {
        keep(low[edge]);
        keep(high[edge]);
    }
    double best = 0.0;
    for (const auto& a : ends) {
        for (const auto& b : ends) {
            best = std::max(best, std::hypot(a.first - b.first, a.second - b.second));
        }
    }
    if (best == 0.0) {
        // Every entry at one place.
        x1 = x2 = entries_.front().x;
        y1 = y2 = entries_.front().y;
        return true;
    }
    // The pair the walk over every (p, q) in list order would keep last: p is the latest entry
    // that has a partner at the farthest distance, q its latest partner.
    auto partner_of = [&](const Entry& p) {
        for (const auto& b : ends) {
            // Exact equality works because both distances come from the same coordinates, and
            // swapping the points only flips the signs of the differences.
            if (std::hypot(p.x - b.first, p.y - b.second) == best) {
                return true;
            }
        }
        return false;
    };
    const Entry* p = nullptr;
    for (auto it = entries_.rbegin(); it != entries_.rend() && p == nullptr; ++it) {
        if (partner_of(*it)) {
            p = &*it;
        }
    }
    const Entry* q = nullptr;
    for (auto it = entries_.rbegin(); it != entries_.rend() && q == nullptr; ++it) {
        // Always finds a partner for p, since each point in ends has the coordinates of an entry
        // in the list.
        if (&*it != p && std::hypot(p->x - it->x, p->y - it->y) == best) {
            q = &*it;
        }
    }
    x1 = p->x, y1 = p->y;
    x2 = q->x, y2 = q->y;
    return true;
}

bool BoundingBoxList::operator==(const BoundingBoxList& other) const
{
    return min_x_ == other.min_x_ && min_y_ == other.min_y_ && max_x_ == other.max_x_ && max_y_ == other.max_y_ &&
           entries_ == other.entries_;
}

#include "numerics/bounding_box_list.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

void BoundingBoxList::Reset()
{
    *this = BoundingBoxList();
}

bool BoundingBoxList::Inside(const Entry& e) const
{
    return e.x > min_x_ && e.x < max_x_ && e.y > min_y_ && e.y < max_y_;
}

void BoundingBoxList::Add(double x, double y, int32_t key)
{
    if (entries_.size() >= kMaxEntries) {
        throw std::length_error("list too long");
    }
    if (std::isnan(x) || std::isnan(y)) {
        return;
    }
    entries_.push_back({key, x, y});
    bool grew = false;
    auto widen = [&grew](double& edge, double value, bool lower) {
        if (lower ? value < edge : value > edge) {
            edge = value;
            grew = true;
        }
    };
    widen(min_x_, x, true);
    widen(min_y_, y, true);
    widen(max_x_, x, false);
    widen(max_y_, y, false);
    if (!grew) {
        // An unchanged box leaves every earlier entry on its edge: only the new one can be
        // inside, so the walk over the whole list is needed only when the box grew.
        if (Inside(entries_.back())) {
            entries_.pop_back();
        }
        return;
    }
    std::erase_if(entries_, [this](const Entry& e) { return Inside(e); });
}

void BoundingBoxList::AddAll(const BoundingBoxList& other)
{
    if (&other == this) {
        return;
    }
    for (const Entry& e : other.entries_) {
        Add(e.x, e.y, e.key);
    }
}

bool BoundingBoxList::Find(int32_t key, double& x, double& y) const
{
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
    double best = 0.0;
    bool found = false;
    for (auto p = entries_.begin(); p != entries_.end(); ++p) {
        for (auto q = entries_.begin(); q != entries_.end(); ++q) {
            if (p == q) {
                continue;
            }
            const double d = std::hypot(p->x - q->x, p->y - q->y);
            if (!found || d >= best) {
                found = true;
                best = d;
                x1 = p->x;
                y1 = p->y;
                x2 = q->x;
                y2 = q->y;
            }
        }
    }
    return true;
}

bool BoundingBoxList::operator==(const BoundingBoxList& other) const
{
    return min_x_ == other.min_x_ && min_y_ == other.min_y_ && max_x_ == other.max_x_ && max_y_ == other.max_y_ &&
           entries_ == other.entries_;
}

// Horizontal points with their axis-aligned bounding box, keeping only the points that lie on
// the box's edge: a cheap outline of a covered area (the box, and the extreme points from
// which its widest extent is found). Held in memory only, never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <list>
#include <map>

class BoundingBoxList {
public:
    struct Entry {
        int32_t key = 0; // chosen by the caller; 0 for beam positions
        double x = 0.0;
        double y = 0.0;
        bool operator==(const Entry&) const = default;
    };
    // The largest number of entries; Add beyond it throws std::length_error "list too long".
    static constexpr size_t kMaxEntries = 134217727;

    BoundingBoxList() = default;
    // Copies keep the entries in order and the box (the lookup tables are rebuilt).
    BoundingBoxList(const BoundingBoxList& other);
    BoundingBoxList& operator=(const BoundingBoxList& other);

    // No entries; the empty box (minimum at the largest double, maximum at its negative).
    void Reset();
    // Appends the point, widens the box and removes every entry strictly inside the box in
    // both coordinates (the new one included). A point with a NaN coordinate is not entered:
    // it would poison the box and every distance. O(log n) apart from the entries removed:
    // only entries on an edge that moved can fall inside, and they are found by coordinate.
    void Add(double x, double y, int32_t key);
    // Adds every entry of other in its order; adding a list to itself does nothing.
    void AddAll(const BoundingBoxList& other);
    // The first entry with the key.
    bool Find(int32_t key, double& x, double& y) const;
    // The two entries farthest apart (plane distance); a later pair of equal distance wins,
    // and of one pair the later entry comes first. False with fewer than two entries. O(n):
    // every entry lies on the box's edge, so a farthest pair joins two of the at most eight
    // ends of the entries on the four edges.
    bool GetFarthestPair(double& x1, double& y1, double& x2, double& y2) const;

    // The box, the count and the entries in order.
    bool operator==(const BoundingBoxList& other) const;
    bool operator!=(const BoundingBoxList& other) const { return !(*this == other); }

    const std::list<Entry>& Entries() const { return entries_; }
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    double MinX() const { return min_x_; }
    double MinY() const { return min_y_; }
    double MaxX() const { return max_x_; }
    double MaxY() const { return max_y_; }

private:
    using Position = std::list<Entry>::iterator;
    bool Inside(const Entry& e) const;
    void Remove(Position p);
    // Removes the entries that lie on the old edge value and are now inside.
    void Prune(std::multimap<double, Position>& index, double edge);
    void RebuildIndex();

    std::list<Entry> entries_; // in insertion order
    std::multimap<double, Position> by_x_;
    std::multimap<double, Position> by_y_;
    double min_x_ = std::numeric_limits<double>::max();
    double min_y_ = std::numeric_limits<double>::max();
    double max_x_ = -std::numeric_limits<double>::max();
    double max_y_ = -std::numeric_limits<double>::max();
};

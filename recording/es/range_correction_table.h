// A table of range corrections: up to its capacity (100 after construction) entries of a range
// with an offset and a scale, kept as a ring (oldest first), from which a corrected range is
// interpolated: (range + offset) x scale, offset and scale taken linearly between the two
// entries around the range and held at the end entries outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vexlo::Es {

class RangeCorrectionTable {
public:
    struct sRangeCorrectionEntry {
        double range = 0.0;  // the key
        double offset = 0.0; // added to the range
        double scale = 0.0;  // multiplies the offset range
    };

    // Find results.
    static constexpr int32_t kBracketed = 1;
    static constexpr int32_t kBelowFirst = 2;
    static constexpr int32_t kAboveLast = 3;
    static constexpr int32_t kEmpty = 4;

    static constexpr int32_t kDefaultCapacity = 100;

    RangeCorrectionTable() { Resize(kDefaultCapacity); }
    virtual ~RangeCorrectionTable() = default;
    RangeCorrectionTable(const RangeCorrectionTable&) = default;
    RangeCorrectionTable& operator=(const RangeCorrectionTable&) = default;

    // Empties the table and sets its capacity (negative counts as 0).
    void Resize(int32_t capacity);
    void Clear();
    bool IsEmpty() const { return m_nCount == 0; }
    // Appends an entry; once full, overwrites the oldest.
    void Add(const sRangeCorrectionEntry& entry);
    // Replaces the table by the entries sorted by range, one per distinct range (the last one
    // given wins), with the capacity equal to their number.
    void Load(const std::vector<sRangeCorrectionEntry>& entries);

    // Binary search of the range over the valid keys in ring order; lower and upper are slots.
    // With widen and more than one entry, an end result becomes the first or last pair.
    int32_t Find(double range, bool widen, int32_t& lower, int32_t& upper) const;
    double Correct(double range) const;
    // Correct(range) / range; 1 for an empty table or a range of 0.
    double CorrectionFactor(double range) const;

    int32_t GetCapacity() const { return static_cast<int32_t>(m_entries.size()); }
    int32_t GetCount() const { return m_nCount; }
    int32_t GetHead() const { return m_nHead; }
    // The entry of the i-th valid slot in ring order (oldest first); i in 0 .. count - 1.
    const sRangeCorrectionEntry& GetOrdered(int32_t i) const { return m_entries[static_cast<size_t>(slot(i))]; }

private:
    int32_t slot(int32_t i) const;

    std::vector<sRangeCorrectionEntry> m_entries;
    std::vector<double> m_keys;
    int32_t m_nHead = -1;
    int32_t m_nCount = 0;
};

} // namespace Vexlo::Es

/*
 * Checks stored counts, looks up 16-bit keys in a compact map and packs metres into integers under
 * a resolution code. A map is either a run (run_.count above 0) or pairs sorted by unique key; its
 * methods test the run first, so the pairs count only while the run is empty. PackOffsetXYZ picks
 * a code, which ApplyPackedCode writes into a flag word. ResolutionSteps and CoarsenInteger bring
 * integers that are already packed to a coarser code.
 */
#include "spd/record.h"

#include "numerics/numeric_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Spd {

CString ArchiveFileName(CArchive& ar)
{
    CFile* file = ar.GetFile();
    if (file != nullptr) {
        return file->GetFileName();
    }
    return CString();
}

CString FailureText(CArchive& ar, const char* tag)
{
    CString text;
    if (tag == nullptr || *tag == '\0') {
        // The temporary name lives until the end of the whole statement, so the pointer from
        // GetString stays valid during Format.
        text.Format("File %s:", ArchiveFileName(ar).GetString());
    } else {
        text.Format("File %s: (%s)", ArchiveFileName(ar).GetString(), tag);
    }
    return text;
}

void ThrowBadSchema(CArchive& ar, const char* tag)
{
    AfxThrowArchiveException(CArchiveException::badSchema, FailureText(ar, tag));
}

int32_t ReadCount(CArchive& ar, const char* tag, uint32_t min_element_bytes)
{
    int32_t count = 0;
    ar >> count;
    if (count < 0) {
        AfxThrowArchiveException(CArchiveException::badIndex, FailureText(ar, tag));
    }
    // The sign test has to come first: the cast would turn -1 into a count near 2^64.
    ar.CheckAvailable(static_cast<ULONGLONG>(count), min_element_bytes);
    return count;
}

uint32_t ReadGenericCount(CArchive& ar, uint32_t element_bytes)
{
    uint16_t small = 0;
    ar >> small;
    uint32_t count = small;
    // 0xFFFF is the escape value, so a collection of exactly 65535 elements needs the long form
    // too.
    if (small == 0xFFFF) {
        ar >> count;
    }
    ar.CheckAvailable(static_cast<ULONGLONG>(count), element_bytes);
    return count;
}

void KeyIndexMap::spell_out()
{
    if (run_.count == 0) {
        return;
    }
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    // One place more than the run needs, for the pair that set may insert right after.
    pairs.reserve(run_.count + 1);
    for (uint32_t i = 0; i < run_.count; ++i) {
        pairs.emplace_back(static_cast<uint16_t>(run_.key_0 + i), static_cast<uint16_t>(run_.index_0 + i));
    }
    entries_ = std::move(pairs);
    // Emptied only after the pairs are in place: while count is above 0, lookups read the run and
    // ignore the pairs.
    run_ = {};
}

std::pair<uint16_t, uint16_t> KeyIndexMap::at(size_t i) const
{
    if (run_.count != 0) {
        const uint32_t k = static_cast<uint32_t>(i);
        return {static_cast<uint16_t>(run_.key_0 + k), static_cast<uint16_t>(run_.index_0 + k)};
    }
    return entries_[i];
}

void KeyIndexMap::set(uint16_t key, uint16_t index)
{
    // With keys 5..7 on indexes 0..2, set(8, 3) lengthens the run, set(6, 1) changes nothing, and
    // set(6, 9) or set(20, 3) spells the run out and edits the pairs. From then on set keeps the
    // pairs; it does not look for a run again.
    if (run_.count != 0) {
        const uint32_t end = run_.key_0 + run_.count;
        if (key == end && end <= 0xFFFFu && index == run_.index_0 + run_.count) {
            ++run_.count; // the next key on the next index: still one run
            return;
        }
        if (key >= run_.key_0 && key < end && index == run_.index_0 + (key - run_.key_0)) {
            return; // enters what is there
        }
        spell_out();
    } else if (entries_.empty()) {
        run_ = {key, index, 1};
        return;
    }
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const std::pair<uint16_t, uint16_t>& e, uint16_t k) { return e.first < k; });
    if (it != entries_.end() && it->first == key) {
        it->second = index;
    } else {
        entries_.insert(it, {key, index});
    }
}

int KeyIndexMap::find(uint16_t key) const
{
    if (run_.count != 0) {
        // Key 3 against a run from key 5 gives 0xFFFFFFFE, which is not below count, so one
        // comparison rejects keys on both sides of the run.
        const uint32_t offset = static_cast<uint32_t>(key) - run_.key_0; // wraps for keys below the run
        return offset < run_.count ? static_cast<int>(run_.index_0 + offset) : -1;
    }
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const std::pair<uint16_t, uint16_t>& e, uint16_t k) { return e.first < k; });
    return it != entries_.end() && it->first == key ? it->second : -1;
}

void KeyIndexMap::assign_run(uint16_t key_0, uint16_t index_0, uint32_t count)
{
    // A count of 0 also goes this way, and assigning no pairs empties the map. Key 0xFFFE, index 0
    // and count 3 make the keys 0xFFFE, 0xFFFF and 0, which assign sorts into 0 on 2, 0xFFFE on 0
    // and 0xFFFF on 1.
    if (count == 0 || key_0 + count > 0x10000u || index_0 + count > 0x10000u) {
        // Keys or indexes that would pass 0xFFFF wrap around in 16 bits: no longer one run.
        std::vector<std::pair<uint16_t, uint16_t>> pairs;
        pairs.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            pairs.emplace_back(static_cast<uint16_t>(key_0 + i), static_cast<uint16_t>(index_0 + i));
        }
        assign(std::move(pairs));
        return;
    }
    run_ = {key_0, index_0, count};
    entries_.clear();
    entries_.shrink_to_fit();
}

void KeyIndexMap::assign(std::vector<std::pair<uint16_t, uint16_t>> pairs)
{
    auto by_key = [](const std::pair<uint16_t, uint16_t>& a, const std::pair<uint16_t, uint16_t>& b) {
        return a.first < b.first;
    };
    bool ascending = true;
    bool one_run = !pairs.empty();
    // The order must be strict, so a repeated key also ends the scan and leads to the sort.
    // one_run may then be incomplete, which is why it is used only together with ascending.
    for (size_t i = 1; i < pairs.size() && ascending; ++i) {
        ascending = pairs[i - 1].first < pairs[i].first;
        one_run = one_run && pairs[i].first == pairs[i - 1].first + 1 && pairs[i].second == pairs[i - 1].second + 1;
    }
    run_ = {};
    if (ascending && one_run) {
        run_ = {pairs.front().first, pairs.front().second, static_cast<uint32_t>(pairs.size())};
        entries_.clear();
        entries_.shrink_to_fit();
        return;
    }
    if (!ascending) {
        // The sort must be stable, or the last of equal keys would not be the latest entered.
        // (4,0), (2,1), (4,2) sorts to (2,1), (4,0), (4,2) and leaves (2,1), (4,2).
        std::stable_sort(pairs.begin(), pairs.end(), by_key);
        // Of a run of equal keys the last (the latest entered) stays.
        std::vector<std::pair<uint16_t, uint16_t>> kept;
        kept.reserve(pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (i + 1 < pairs.size() && pairs[i + 1].first == pairs[i].first) {
                continue;
            }
            kept.push_back(pairs[i]);
        }
        pairs = std::move(kept);
    }
    entries_ = std::move(pairs);
}

bool KeyIndexMap::operator==(const KeyIndexMap& other) const
{
    if (size() != other.size()) {
        return false;
    }
    // Compared entry by entry, because equal maps can differ in form: (1,1), (0,0) assigned out of
    // order stays as pairs, while the same entries in order become a run.
    for (size_t i = 0; i < size(); ++i) {
        if (at(i) != other.at(i)) {
            return false;
        }
    }
    return true;
}

} // namespace Spd

namespace {

double spd_scale_of(uint32_t code)
{
    switch (code) {
    case SpdResolution::kMillimetre: return 1000.0;
    case SpdResolution::kCentimetre: return 100.0;
    case SpdResolution::kDecimetre: return 10.0;
    default: return 1.0;
    }
}

uint32_t spd_coarser(uint32_t code)
{
    switch (code) {
    case SpdResolution::kMillimetre: return SpdResolution::kCentimetre;
    case SpdResolution::kCentimetre: return SpdResolution::kDecimetre;
    case SpdResolution::kDecimetre: return SpdResolution::kMetre;
    default: return SpdResolution::kOverflow;
    }
}

int spd_rank(uint32_t code)
{
    switch (code) {
    case SpdResolution::kMillimetre: return 0;
    case SpdResolution::kCentimetre: return 1;
    case SpdResolution::kDecimetre: return 2;
    case SpdResolution::kMetre: return 3;
    default: return -1;
    }
}

} // namespace

uint32_t PackOffsetXYZ(double x, double y, double z, int32_t& X, int32_t& Y, int32_t& Z, uint32_t code,
                       int32_t limit)
{
    code &= SpdResolution::kMask;
    const double scale = spd_scale_of(code);
    double v[3] = {x * scale, y * scale, z * scale};
    const double lim = static_cast<double>(limit);
    auto too_big = [&] {
        // A NaN never fits; it ends as the overflow with clamped values.
        for (double a : v) {
            if (!(std::fabs(a) <= lim)) {
                return true;
            }
        }
        return false;
    };
    bool overflow = false;
    // One code serves all three values, so they coarsen together. With limit 32767, 400 m in
    // centimetres is 40000 and too big; the next step gives 4000 under the decimetre code, and the
    // other two values lose a digit with it.
    while (too_big()) {
        const uint32_t next = spd_coarser(code);
        if (next == SpdResolution::kOverflow) {
            overflow = true;
            break;
        }
        // Works on the unrounded doubles, so that each value is rounded just once, at the end.
        for (double& a : v) {
            a *= 0.1;
        }
        code = next;
    }
    int32_t* out[3] = {&X, &Y, &Z};
    for (int i = 0; i < 3; ++i) {
        double a = v[i];
        // True only after an overflow. A value within an integer limit cannot be rounded past it,
        // so no test is needed after the rounding.
        if (!(std::fabs(a) <= lim)) {
            a = std::isnan(a) ? 0.0 : (a < 0 ? -lim : lim);
        }
        *out[i] = RoundToInt(a);
    }
    return overflow ? SpdResolution::kOverflow : code;
}

int32_t ResolutionSteps(uint32_t from, uint32_t to)
{
    const int a = spd_rank(from & SpdResolution::kMask);
    const int b = spd_rank(to & SpdResolution::kMask);
    if (a < 0 || b < 0 || b < a) {
        return -1;
    }
    return b - a;
}

int32_t CoarsenInteger(int64_t value, int32_t steps)
{
    // The -1 of ResolutionSteps also ends here and leaves the value unchanged, so a caller has to
    // test for it beforehand.
    if (steps <= 0) {
        return static_cast<int32_t>(value);
    }
    int64_t divisor = 1;
    for (int32_t i = 0; i < steps; ++i) {
        divisor *= 10;
    }
    // Adds half a divisor before dividing. For one step 24 gives 58 / 20 = 2 and 25 gives 60 / 20
    // = 3. Working on the magnitude makes -25 come out as -3.
    const int64_t magnitude = (std::llabs(value) * 2 + divisor) / (2 * divisor);
    return static_cast<int32_t>(value < 0 ? -magnitude : magnitude);
}

uint32_t ApplyPackedCode(uint32_t flags, uint32_t code)
{
    // Tested before any masking, since the overflow value cut to the code bits would look like an
    // ordinary code. Metre is the right code here because the clamped integers were last scaled to
    // metres.
    if (code == SpdResolution::kOverflow) {
        return ((flags & SpdResolution::kKeep) | SpdResolution::kMetre | SpdFlag::kNoData) & ~SpdFlag::kValid;
    }
    return (flags & SpdResolution::kKeep) | (code & SpdResolution::kMask);
}

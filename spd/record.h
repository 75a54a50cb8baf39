// What every record of the first-generation processed-data file shares: the failure raised for
// a stored version the reader does not accept, the checked reading of stored counts, and the
// packed positions (three integers under a resolution code kept in the record's flag word).
//
// Every record writes its version first and then its fields, little-endian without padding,
// in one Serialize for both directions. A failure is the archive exception (CArchiveException*):
// badSchema with the record's tag ("File <name>: (Ping)") for a version it does not read,
// endOfFile for a record cut short, badIndex with the tag for a negative count. Counts are
// checked against the bytes left in the archive before anything is allocated for them.
#pragma once

#include "platform/mfc/archive.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Spd {

// The name of the archive's file without its folders ("" when the archive has no file).
CString ArchiveFileName(CArchive& ar);

// "File <name>: (<tag>)"; a tag "" gives "File <name>:".
CString FailureText(CArchive& ar, const char* tag);

// Raises CArchiveException badSchema with the record's failure text.
[[noreturn]] void ThrowBadSchema(CArchive& ar, const char* tag);

// Reads an int32 count of a collection whose elements take at least min_element_bytes each in
// the file: a negative count raises badIndex with the record's failure text, a count that the
// rest of the archive cannot hold raises endOfFile. Returns the count.
int32_t ReadCount(CArchive& ar, const char* tag, uint32_t min_element_bytes);

// The generic collection count (a uint16 below 0xFFFF, else 0xFFFF and a uint32), checked
// against the bytes left for elements of element_bytes each.
uint32_t ReadGenericCount(CArchive& ar, uint32_t element_bytes);

// A map of 16-bit keys to 16-bit indexes (beam number to footprint, ping number to ping), held
// as pairs sorted by key: 4 bytes an entry, where a node-based map takes over 40. The common
// case of consecutive keys on consecutive indexes (beams 0..n-1 at footprints 0..n-1) is held
// as that run alone, without pairs: a loaded ping keeps no table of its own then.
class KeyIndexMap {
public:
    void clear()
    {
        entries_.clear();
        run_ = {};
    }
    size_t size() const { return run_.count != 0 ? run_.count : entries_.size(); }
    bool empty() const { return size() == 0; }
    // Enters or replaces the key.
    void set(uint16_t key, uint16_t index);
    // The index of the key, or -1.
    int find(uint16_t key) const;
    // Rebuilds from (key, index) pairs in order; of equal keys the later one stays.
    void assign(std::vector<std::pair<uint16_t, uint16_t>> pairs);
    // Rebuilds as key_0 + i -> index_0 + i for i < count: what assign makes of those pairs,
    // without spelling them out (the usual beams 0..n-1 of a ping on footprints 0..n-1).
    void assign_run(uint16_t key_0, uint16_t index_0, uint32_t count);
    // Whether the map is held as one run key_0 + i -> i for i < count (and its key_0, count).
    bool is_run_from_zero(uint16_t& key_0, uint32_t& count) const
    {
        if (run_.count == 0 || run_.index_0 != 0) {
            return false;
        }
        key_0 = static_cast<uint16_t>(run_.key_0);
        count = run_.count;
        return true;
    }
    bool operator==(const KeyIndexMap& other) const;

private:
    // key_0 + i -> index_0 + i for i < count; count 0: the pairs hold the map.
    struct Run {
        uint32_t key_0 = 0;
        uint32_t index_0 = 0;
        uint32_t count = 0;
    };
    // Turns a run back into pairs (before a change that breaks it).
    void spell_out();
    std::pair<uint16_t, uint16_t> at(size_t i) const;

    std::vector<std::pair<uint16_t, uint16_t>> entries_;
    Run run_;
};

} // namespace Spd

// ---- packed positions ---------------------------------------------------------------------
//
// Metres per integer unit by resolution code (bits 0x11800000 of a flag word):
//   0x10000000 millimetre, 0x00000000 centimetre, 0x00800000 decimetre, 0x01000000 metre,
//   0x01800000 large height (x = X * 0.01, y = 0, z = (Y * 32767 + Z) * 0.01);
//   any other value decodes to (0, 0, 0).
namespace SpdResolution {
inline constexpr uint32_t kMask = 0x11800000u;
inline constexpr uint32_t kKeep = 0xEE7FFFFFu; // AND keeps every bit but the code
inline constexpr uint32_t kMillimetre = 0x10000000u;
inline constexpr uint32_t kCentimetre = 0x00000000u;
inline constexpr uint32_t kDecimetre = 0x00800000u;
inline constexpr uint32_t kMetre = 0x01000000u;
inline constexpr uint32_t kLargeHeight = 0x01800000u;
// What PackOffsetXYZ returns when even metres do not hold the values.
inline constexpr uint32_t kOverflow = 0xFFFFFFFFu;
} // namespace SpdResolution

// Flag bits shared by node data, pings, footprints and point data.
namespace SpdFlag {
inline constexpr uint32_t kOldData = 0x00010000u;
inline constexpr uint32_t kNoData = 0x00020000u;
inline constexpr uint32_t kValid = 0x00040000u;
inline constexpr uint32_t kTideApplied = 0x00080000u;
inline constexpr uint32_t kMarked = 0x00200000u;
inline constexpr uint32_t kFlagged = 0x00400000u;
inline constexpr uint32_t kFirstTriple = 0x02000000u;
} // namespace SpdFlag

// Packs x, y, z (metres) into integers of at most `limit` in magnitude, starting at the
// resolution `code` and stepping one resolution coarser (millimetre, centimetre, decimetre,
// metre) while a value does not fit; halves round away from zero. Returns the code used, or
// SpdResolution::kOverflow when even metres do not hold the values (the integers are then
// clamped to +-limit). Only ever coarsens: a finer code is never chosen.
uint32_t PackOffsetXYZ(double x, double y, double z, int32_t& X, int32_t& Y, int32_t& Z, uint32_t code,
                       int32_t limit);
// The metric point of three integers under a code (table above). Inline: a loaded ping unpacks
// every footprint's offsets, mostly for one of the three.
inline void UnpackOffsetXYZ(int32_t X, int32_t Y, int32_t Z, uint32_t code, double& x, double& y, double& z)
{
    switch (code & SpdResolution::kMask) {
    case SpdResolution::kMillimetre:
        x = X * 0.001, y = Y * 0.001, z = Z * 0.001;
        return;
    case SpdResolution::kCentimetre:
        x = X * 0.01, y = Y * 0.01, z = Z * 0.01;
        return;
    case SpdResolution::kDecimetre:
        x = X * 0.1, y = Y * 0.1, z = Z * 0.1;
        return;
    case SpdResolution::kMetre:
        x = X, y = Y, z = Z;
        return;
    case SpdResolution::kLargeHeight:
        x = X * 0.01;
        y = 0.0;
        z = (static_cast<double>(Y) * 32767.0 + Z) * 0.01;
        return;
    default:
        x = y = z = 0.0;
    }
}
// Number of decimal steps from code `from` to the coarser code `to` (0 when equal, -1 when the
// two are not both one of millimetre, centimetre, decimetre and metre or `to` is finer).
int32_t ResolutionSteps(uint32_t from, uint32_t to);
// Re-encodes one integer stored under a finer code after `steps` coarsenings: the value divided
// by 10^steps, halves away from zero.
int32_t CoarsenInteger(int64_t value, int32_t steps);

// Applies a code returned by PackOffsetXYZ to a flag word: the resolution bits replaced. An
// overflow keeps the word's other bits, sets the metre code and marks the record no-data and
// not valid (a flag word with every bit set would read as every status at once).
uint32_t ApplyPackedCode(uint32_t flags, uint32_t code);

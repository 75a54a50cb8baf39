/*
 * Compares the setup's value records member by member, gives access to the two hoist providers by
 * number, and answers lookups on the vocabulary codes. Comparisons nest: the hoist settings
 * compare both provider records, and a dumping record compares its material. The type queries test
 * a code against a bit set built by codes(), while the name lookups index small tables after a
 * range check, so an unknown code gets a fallback answer instead of an exception. The renumbering
 * lookups scan pairs in table order up to a bounded count, so the first match wins.
 */
#include "models/dredging/dredging_records.h"

#include <initializer_list>

namespace Vexlo::Dredging {

bool CDredgingDesign::operator==(const CDredgingDesign& o) const
{
    return Int1 == o.Int1 && Text1 == o.Text1 && Int2 == o.Int2 && Text2 == o.Text2 && Real1 == o.Real1
           && Real2 == o.Real2 && Real3 == o.Real3 && Int3 == o.Int3;
}

bool CDredgingProductionSettings::operator==(const CDredgingProductionSettings& o) const
{
    // RealList compares as a vector, so lists of different length differ even when the extra
    // entries are 0.
    return Int1 == o.Int1 && Int2 == o.Int2 && Real1 == o.Real1 && Int3 == o.Int3 && Int4 == o.Int4
           && RealList == o.RealList && Int5 == o.Int5 && Real2 == o.Real2 && Int6 == o.Int6 && Real3 == o.Real3;
}

bool CDredgingEMHoistProviderSettings::operator==(const CDredgingEMHoistProviderSettings& o) const
{
    // Int3 and Int4 stay out of the comparison, so two providers that differ only there count as
    // equal, and so do the hoist settings and whole setups that hold them.
    return Number == o.Number && Text1 == o.Text1 && Int1 == o.Int1 && Real1 == o.Real1 && RealList == o.RealList
           && Int2 == o.Int2;
}

void CDredgingEMHoistSettings::Reset()
{
    Providers[0].Reset();
    Providers[1].Reset();
    // The numbering must follow the two resets: a default provider record has Number 1, so without
    // this step the second record would also call itself 1.
    Providers[0].Number = 1;
    Providers[1].Number = 2;
}

bool CDredgingEMHoistSettings::operator==(const CDredgingEMHoistSettings& o) const
{
    return Providers[0] == o.Providers[0] && Providers[1] == o.Providers[1];
}

CDredgingEMHoistProviderSettings& CDredgingEMHoistSettings::GetProvider(int32_t number)
{
    if (number != 1 && number != 2) {
        throw ProviderNotAvailableException();
    }
    CDredgingEMHoistProviderSettings& record = Providers[number - 1];
    // The caller gets a reference to the stored record and can change Number through it; each call
    // puts the number back in step with the array position.
    record.Number = number;
    return record;
}

void CDredgingEMHoistSettings::SetProvider(const CDredgingEMHoistProviderSettings& record)
{
    if (record.Number != 1 && record.Number != 2) {
        throw ProviderNotAvailableException();
    }
    // The record's own Number picks the slot, so the check above must come first: Number 2 lands
    // in Providers[1], while 0 would index before the array.
    Providers[record.Number - 1] = record;
}

void CDredgingEMHoistSettings::GetProviders(std::vector<CDredgingEMHoistProviderSettings>& out) const
{
    out.clear();
    out.push_back(Providers[0]);
    out.push_back(Providers[1]);
}

bool CMaterial::operator==(const CMaterial& o) const
{
    return Name == o.Name && Int1 == o.Int1 && Real1 == o.Real1 && Real2 == o.Real2 && Real3 == o.Real3
           && Real4 == o.Real4 && Real5 == o.Real5;
}

bool CDredgingDumping::operator==(const CDredgingDumping& o) const
{
    return Material == o.Material && Int1 == o.Int1 && Real1 == o.Real1 && Real2 == o.Real2 && Int2 == o.Int2
           && Int3 == o.Int3 && Int4 == o.Int4 && Int5 == o.Int5 && Real3 == o.Real3 && Real4 == o.Real4
           && IntList == o.IntList;
}

// ---- vocabulary ----

std::string GetDredgeTypeBitmapName(int32_t type)
{
    static const char* const names[] = {"Cutter.bmp",    "Hopper1.bmp",    "Hopper2.bmp",
                                        "SplitBarge.bmp", "Spreader.bmp",   "RockDumper.bmp",
                                        "DbSetup_Obj_Drg.bmp", "Backhoe.bmp", "FPROV_Gaussian.bmp"};
    // Type codes start at 1 and the array at 0, so type 3 reads names[2], "Hopper2.bmp".
    return type >= 1 && type <= 9 ? names[type - 1] : "";
}

std::string GetDredgeActivityName(int32_t activity)
{
    static const char* const names[] = {"Unknown", "Sailing Empty", "Dredging", "Sailing Loaded", "Dumping",
                                        "Pumping Ashore"};
    return activity >= 0 && activity <= 5 ? names[activity] : "Unknown";
}

std::string GetDredgeLevelName(int32_t level)
{
    static const char* const names[] = {"Not Used", "Above", "On Target", "Over Dredge"};
    return level >= 0 && level <= 3 ? names[level] : "Unknown";
}

namespace {

// Bit n set: code n is a member.
constexpr bool member(uint32_t codes, int32_t type)
{
    // The range test runs before the shift because shifting a 32-bit value by a negative count or
    // by 32 or more is undefined. For the set {7, 8}, bits 7 and 8 give 384: type 7 shifts it to
    // 3, whose low bit is set, while type 6 gives 6, whose low bit is clear.
    return type >= 0 && type < 32 && ((codes >> type) & 1u) != 0;
}

constexpr uint32_t codes(std::initializer_list<int32_t> list)
{
    uint32_t bits = 0;
    for (int32_t code : list) {
        // Each listed code must lie in 0 .. 31 for the same reason; a repeated code only sets its
        // bit again.
        bits |= 1u << code;
    }
    return bits;
}

} // namespace

int32_t GetHeadGridCount(int32_t type)
{
    if (type == 3) {
        return 2;
    }
    return member(codes({1, 2, 5, 7, 8, 9}), type) ? 1 : 0;
}

bool UsesSquareHeadGrid(int32_t type) { return member(codes({7, 8}), type); }
bool DredgeTypeQueryA(int32_t type) { return member(codes({4, 7}), type); }
bool DredgeTypeQueryB(int32_t type) { return member(codes({2, 3, 4, 6}), type); }
int32_t DredgeTypeQueryC(int32_t type)
{
    if (type == 3) {
        return 2;
    }
    return member(codes({1, 2, 5, 9}), type) ? 1 : 0;
}
bool DredgeTypeQueryD(int32_t type) { return member(codes({2, 3, 4}), type); }
bool DredgeTypeQueryE(int32_t type) { return member(codes({2, 3}), type); }
bool DredgeTypeQueryF(int32_t type) { return member(codes({1, 2, 3, 7, 8, 9}), type); }
bool DredgeTypeQueryG(int32_t type) { return type == 9; }
bool DredgeTypeQueryH(int32_t type) { return member(codes({1, 2, 3, 5, 7, 8}), type); }
bool DredgeTypeQueryI(int32_t type) { return type == 3; }
bool DredgeTypeQueryJ(int32_t type) { return member(codes({1, 8}), type); }
bool DredgeTypeQueryK(int32_t type) { return member(codes({1, 2, 3, 5, 7, 8}), type); }
bool DredgeTypeQueryL(int32_t type) { return type == 9; }

// ---- renumbering ----

void RenumberTable::Reset()
{
    Count = 5;
    for (int32_t i = 0; i < capacity; ++i) {
        From[i] = i < 5 ? i + 1 : 0;
        To[i] = From[i];
    }
}

int32_t RenumberTable::used() const
{
    // Keeps the loops inside From and To whatever Count holds: 12 is treated as 9, and -1 as 0.
    return Count < 0 ? 0 : (Count > capacity ? capacity : Count);
}

bool RenumberTable::ContainsTarget(int32_t n) const
{
    for (int32_t i = 0; i < used(); ++i) {
        if (To[i] == n) {
            return true;
        }
    }
    return false;
}

int32_t RenumberTable::Map(int32_t n) const
{
    // Only a Count of exactly 0 means identity. A negative Count passes this test, finds no pairs
    // and maps every number to 0.
    if (Count == 0) {
        return n;
    }
    for (int32_t i = 0; i < used(); ++i) {
        if (From[i] == n) {
            return To[i];
        }
    }
    return 0;
}

int32_t RenumberTable::MapBack(int32_t n) const
{
    if (Count == 0) {
        return n;
    }
    for (int32_t i = 0; i < used(); ++i) {
        // When several pairs share a target the lowest index wins, so MapBack(Map(n)) need not
        // return n.
        if (To[i] == n) {
            return From[i];
        }
    }
    return 0;
}

int32_t OddWindowFromFraction(float f)
{
    if (f == 0.0f) {
        return 3;
    }
    // Adding 0.5 before the cut to an integer rounds to nearest: 0.2 gives about 5.5 and so 5,
    // while 0.25 gives 4.5, cut to 4, which is even and falls back to 3.
    const double x = 1.0 / static_cast<double>(f) + 0.5;
    // Only 3 .. 7 can qualify; testing the range first keeps NaN, infinities and huge values
    // away from the integer conversion.
    if (!(x >= 3.0 && x < 8.0)) {
        return 3;
    }
    const int32_t r = static_cast<int32_t>(x);
    return (r == 3 || r == 5 || r == 7) ? r : 3;
}

} // namespace Vexlo::Dredging

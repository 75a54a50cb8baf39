// The plain value records of the dredging setup the host hands over (design, production,
// hoist with its two providers, dumping with its material, various), and the small fixed
// tables of the dredging vocabulary: dredge-type codes 1..9 with their bitmap names and
// membership queries, activity and level names, the renumbering table and the odd filter
// window. The members carry values the host defines; their widths, order, defaults and exact
// comparison are fixed here (reals compare with ==, so a NaN member never compares equal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace Vexlo::Dredging {

class CDredgingDesign {
public:
    virtual ~CDredgingDesign() = default;
    void Reset() { *this = CDredgingDesign(); }
    bool operator==(const CDredgingDesign& other) const;

    int32_t Int1 = 0;
    std::string Text1;
    int32_t Int2 = 0;
    std::string Text2;
    double Real1 = 0.0;
    double Real2 = 0.0;
    double Real3 = 0.0;
    int32_t Int3 = 0;
};

class CDredgingProductionSettings {
public:
    static constexpr size_t real_list_count = 10;

    virtual ~CDredgingProductionSettings() = default;
    void Reset() { *this = CDredgingProductionSettings(); }
    bool operator==(const CDredgingProductionSettings& other) const;

    int32_t Int1 = 1;
    int32_t Int2 = 1;
    double Real1 = 1.02;
    int32_t Int3 = 1;
    int32_t Int4 = 0;
    std::vector<double> RealList = std::vector<double>(real_list_count, 0.0);
    int32_t Int5 = 0;
    double Real2 = 0.0;
    int32_t Int6 = 0;
    double Real3 = 2.0;
};

// One hoist-provider record; the hoist settings number their two records 1 and 2.
class CDredgingEMHoistProviderSettings {
public:
    static constexpr size_t real_list_count = 2;

    virtual ~CDredgingEMHoistProviderSettings() = default;
    void Reset() { *this = CDredgingEMHoistProviderSettings(); }
    // Every member but Int3 and Int4.
    bool operator==(const CDredgingEMHoistProviderSettings& other) const;

    int32_t Number = 1;
    std::string Text1;
    int32_t Int1 = 0;
    double Real1 = 5.0;
    std::vector<double> RealList = {15.0, 10.0};
    int32_t Int2 = 0;
    int32_t Int3 = 0;
    int32_t Int4 = 0;
};

// Thrown by the hoist-provider access for a number other than 1 or 2; carries nothing.
class ProviderNotAvailableException : public std::exception {};

class CDredgingEMHoistSettings {
public:
    CDredgingEMHoistSettings() { Reset(); }
    virtual ~CDredgingEMHoistSettings() = default;
    // Both providers to their defaults, numbered 1 and 2.
    void Reset();
    bool operator==(const CDredgingEMHoistSettings& other) const;

    // Provider record n (1 or 2), its Number set back to n; other numbers throw
    // ProviderNotAvailableException.
    CDredgingEMHoistProviderSettings& GetProvider(int32_t number);
    // Copies the record into provider record record.Number (1 or 2); other numbers throw
    // ProviderNotAvailableException and change nothing.
    void SetProvider(const CDredgingEMHoistProviderSettings& record);
    // Replaces the vector's content with copies of both records, in order.
    void GetProviders(std::vector<CDredgingEMHoistProviderSettings>& out) const;

    CDredgingEMHoistProviderSettings Providers[2];
};

class CDredgingVariousSettings {
public:
    virtual ~CDredgingVariousSettings() = default;
    void Reset() { *this = CDredgingVariousSettings(); }
    bool operator==(const CDredgingVariousSettings& other) const { return Real1 == other.Real1; }

    double Real1 = 0.0;
};

class CMaterial {
public:
    CMaterial() = default;
    explicit CMaterial(const std::string& name) : Name(name) {}
    virtual ~CMaterial() = default;
    CMaterial(const CMaterial&) = default;
    CMaterial& operator=(const CMaterial&) = default;
    void Reset() { *this = CMaterial(); }
    bool operator==(const CMaterial& other) const;

    std::string Name = "<New>";
    int32_t Int1 = 0;
    double Real1 = 1.0;
    double Real2 = 1.0;
    double Real3 = 0.1;
    double Real4 = 1.5;
    double Real5 = 1.5;
};

class CDredgingDumping {
public:
    static constexpr size_t int_list_count = 10;

    virtual ~CDredgingDumping() = default;
    void Reset() { *this = CDredgingDumping(); }
    bool operator==(const CDredgingDumping& other) const;

    CMaterial Material{"Undefined"};
    int32_t Int1 = 0;
    double Real1 = 10.0;
    double Real2 = 10.0;
    int32_t Int2 = 0;
    int32_t Int3 = 0;
    int32_t Int4 = 0;
    int32_t Int5 = 0;
    double Real3 = 0.0;
    double Real4 = 0.0;
    std::vector<int32_t> IntList = std::vector<int32_t>(int_list_count, 1);
};

// ---- dredge types, activities and levels ----

// "Cutter.bmp" .. "FPROV_Gaussian.bmp" for codes 1..9, else empty.
std::string GetDredgeTypeBitmapName(int32_t type);
// 0 "Unknown", 1 "Sailing Empty", 2 "Dredging", 3 "Sailing Loaded", 4 "Dumping",
// 5 "Pumping Ashore"; else "Unknown".
std::string GetDredgeActivityName(int32_t activity);
// 0 "Not Used", 1 "Above", 2 "On Target", 3 "Over Dredge"; else "Unknown".
std::string GetDredgeLevelName(int32_t level);
// Head grids a dredge-head system of the type carries: 2 for 3; 1 for 1, 2, 5, 7, 8, 9; else 0.
int32_t GetHeadGridCount(int32_t type);
// Types 7 and 8 size their systems with a flat square head grid as well.
bool UsesSquareHeadGrid(int32_t type);

bool DredgeTypeQueryA(int32_t type); // 4, 7
bool DredgeTypeQueryB(int32_t type); // 2, 3, 4, 6
int32_t DredgeTypeQueryC(int32_t type); // 1 for 1, 2, 5, 9; 2 for 3; else 0
bool DredgeTypeQueryD(int32_t type); // 2, 3, 4
bool DredgeTypeQueryE(int32_t type); // 2, 3
bool DredgeTypeQueryF(int32_t type); // 1, 2, 3, 7, 8, 9
bool DredgeTypeQueryG(int32_t type); // 9
bool DredgeTypeQueryH(int32_t type); // 1, 2, 3, 5, 7, 8
bool DredgeTypeQueryI(int32_t type); // 3
bool DredgeTypeQueryJ(int32_t type); // 1, 8
bool DredgeTypeQueryK(int32_t type); // 1, 2, 3, 5, 7, 8
bool DredgeTypeQueryL(int32_t type); // 9

// Pairs (From[i], To[i]); only the first Count pairs (at most nine) take part in lookups.
struct RenumberTable {
    static constexpr int32_t capacity = 9;

    // Count 5 with the pairs (1, 1) .. (5, 5), the rest (0, 0).
    void Reset();
    bool ContainsTarget(int32_t n) const;
    // n itself when Count is 0; else To of the first pair whose From is n; 0 when none.
    int32_t Map(int32_t n) const;
    // n itself when Count is 0; else From of the first pair whose To is n; 0 when none.
    int32_t MapBack(int32_t n) const;

    int32_t Count = 0;
    int32_t From[capacity] = {};
    int32_t To[capacity] = {};

private:
    // Count bounded by the table: a stored count above nine never reads past it.
    int32_t used() const;
};
static_assert(sizeof(RenumberTable) == 76);
static_assert(offsetof(RenumberTable, From) == 4 && offsetof(RenumberTable, To) == 40);

// 3 for 0; otherwise the integer part of 1/f + 0.5 when that is 3, 5 or 7, else 3.
int32_t OddWindowFromFraction(float f);

} // namespace Vexlo::Dredging

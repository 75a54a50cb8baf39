// The datum-shift catalogue: shift ids resolved into entries (type, kind, spheroids, file name,
// description, accuracy) from the built-in table, the prime-meridian codes and, for every other
// id, the shift models of the geo2 resources; the shift type names and predicates; and the user
// warnings of the geodetic set-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct CShiftInfo {
    int32_t id = -1;
    int32_t type = -1;
    int32_t kind = -1;           // 1 parameters, 2 grid file
    int32_t parameter_count = 0; // 1 for a prime meridian
    int32_t source_spheroid = -1; // legacy spheroid catalogue id; 0 any
    int32_t target_spheroid = -1;
    int32_t projection_kind = -1; // type 15: the projection whose grid the grid corrects
    std::string name;             // model short name or file name
    std::string description;
    double accuracy = 0.0; // metres; a prime meridian's longitude in degrees

    void Reset() { *this = CShiftInfo(); }
    // Both spheroids are the entry's (either order) and the id is its.
    bool Matches(int32_t spheroid1, int32_t spheroid2, int32_t id_) const;
};

// Shift models beyond the built-in table (the geo2 resources implement it): the entry of a code,
// false when no model has it.
class CShiftModelSource {
public:
    virtual ~CShiftModelSource() = default;
    virtual bool Find(int32_t code, CShiftInfo& entry) const = 0;
};

// Entries are kept once resolved; one list belongs to one thread.
class CShiftList {
public:
    explicit CShiftList(const CShiftModelSource* models = nullptr) : models_(models) {}
    // The entry of an id (from the list, else resolved and kept); null when nothing resolves it.
    const CShiftInfo* Find(int32_t id);
    // 1 with the entry's id and type, else 0 with -1, -1.
    int FindIdAndType(int32_t id, int32_t& out_id, int32_t& out_type);
    // 1 with id, type, kind and parameter count, else 0 with -1, -1, -1 and 7.
    int FindDetails(int32_t id, int32_t& out_id, int32_t& out_type, int32_t& out_kind, int32_t& out_count);
    void RemoveAll() { entries_.clear(); }
    // Starts the geo2 library when needed; whether its resources hold a shift model (the list
    // itself is left as it is).
    bool Load();
    bool IsAvailable() const;
    size_t Count() const { return entries_.size(); }

private:
    const CShiftModelSource* models_;
    std::vector<std::unique_ptr<CShiftInfo>> entries_;
};

const char* GetShiftTypeName(int32_t type);
int32_t GetShiftParameterCount(int32_t type);
bool IsHarnOrMeridianShiftType(int32_t type);
bool IsDatumTransformationShiftType(int32_t type);
bool IsProjectionGridShiftType(int32_t type);
bool IsMeridianShiftType(int32_t type);
bool IsTimeDependentShiftType(int32_t type);
bool IsGreenwichMeridianShift(int32_t type, int32_t id);
bool IsMeridianShiftId(int32_t id);
bool IsPredefinedShiftId(int32_t id);
// The built-in entry, the meridian entry of a meridian code, else a new empty entry.
CShiftInfo MakePredefinedShiftInfo(int32_t id);
CShiftInfo MakeMeridianShiftInfo(int32_t code);
// The warning text of a code 43000..43029; empty for any other.
const char* GetGeodeticSetupWarning(int32_t code);

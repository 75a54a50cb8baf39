// The observation definitions of the database setup: one sObsDef per observation that a system
// delivers, with its nodes and calibration terms.
//
// Set-up file blocks: 40 (current, 240-byte records), 37 (200-byte records) and 4 (192-byte
// records); the older ones are converted field by field into zeroed current records.
//
//   block 37 (200 bytes)                      block 4 (192 bytes)
//   0..99    as layout 40 (name cut to 60)    0, 4, 8, name (60), int32 at 76, 80, 84, 88
//   104..151 the same place                   104..151 the same place
//   152, 156 floats to 160, 164               152 float to 160
//   160, 171, 182 texts to 168, 179, 190      156, 167, 178 texts to 168, 179, 190
//   196 float to 204                          fTypeValue: the type's default time limit
#pragma once

#include "setup/deflists/def_list.h"
#include "setup/records/def_records.h"

#include "platform/mfc/cstring.h"

class CNodeDefList;

class CObsDefList : public CSetupRecordList<sObsDef> {
public:
    static constexpr int32_t kBlockId = 40;

    CObsDefList() = default;
    CObsDefList(const CObsDefList& other) { CopyFrom(&other); }
    CObsDefList& operator=(const CObsDefList& other)
    {
        if (this != &other) {
            CopyFrom(&other);
        }
        return *this;
    }

    void CopyFrom(const CObsDefList* other) { copy_records(other, false); }
    sObsDef* Find(int32_t id) const;
    int Compare(const CObsDefList& other) const;
    int WriteBlock(CFile& file);
    // Reads one block at the file's position (the header included) and appends its records; 0
    // for an unknown block id, a failed append or a file that ends inside the block (the
    // records read before stay).
    int ReadBlock(CFile& file);
    int WriteToIpc(CRecordBlocks& buffer, int block);
    int ReadFromIpc(CRecordBlocks& buffer, int block);

    sObsDef* FindByNumber(int32_t number) const;
    // The n-th record (from 1) of the system, of the type when it is above 0.
    sObsDef* FindBySystem(int32_t system, int32_t type, int n) const;
    sObsDef* FindByType(int32_t type, int n) const;
    sObsDef* FindBySystemAndNodes(int32_t system, int32_t type, int32_t node_a, int32_t node_b) const;
    sObsDef* FindByTypeAndNodes(int32_t type, int32_t node_a, int32_t node_b) const;
    sObsDef* FindPartnerBySystemAndNodes(int32_t system, int32_t type, int32_t node_a, int32_t node_b) const;
    sObsDef* FindPartnerByTypeAndNodes(int32_t type, int32_t node_a, int32_t node_b) const;
    sObsDef* FindByNode(int32_t node, BOOL as_a, BOOL as_b) const;
    sObsDef* FindPartner(const sObsDef* observation) const;
    sObsDef* FindPartnerOfPressure(const sObsDef* observation) const;
    sObsDef* FindSounderBySystem(int32_t system, int n) const;
    int CountByType(int32_t type) const;
    int CountBySystem(int32_t system) const;
    int CountByNodes(int32_t node_a, int32_t node_b) const;
    void CopyBySystem(CObsDefList& target, int32_t system) const;
    void CopyByType(CObsDefList& target, int32_t type) const;
    void CopyByCode3(CObsDefList& target, const CString& code) const;
    // The target shares the matching records (it does not own them).
    void CollectByNodes(CObsDefList& target, int32_t node_a, int32_t node_b) const;
    void CollectByNode(CObsDefList& target, int32_t node, BOOL as_a, BOOL as_b) const;
    void CopyByTypeOnObject(CObsDefList& target, const CNodeDefList& nodes, int32_t type, int32_t object) const;
    void CopyLeavingObject(CObsDefList& target, const CNodeDefList& nodes, int32_t object) const;
    void CopyEnteringObject(CObsDefList& target, const CNodeDefList& nodes, int32_t object) const;
    int CountCodeUse(int32_t system, const CString& code, int32_t except1, int32_t except2, int32_t except3) const;
    void ClearCode(int32_t system, const CString& code);
    void CollectSystems(CUIntArray& systems) const;

    // Calibration of an observation value: y = (x + addends) x scale + quadratic x raw x^2 when
    // the scale is not 0; a missing record (or id 0 or below, or unknown) returns x.
    static double ApplyCalibration(double x, const sObsDef* record);
    static double ApplyCalibration(double x, double addend1, double addend2, double scale, double quadratic);
    double ApplyCalibration(double x, int32_t id) const;
    // The inverse; of the two roots of the quadratic form, the one nearer to y.
    static double RemoveCalibration(double y, const sObsDef* record);
    static double RemoveCalibration(double y, double addend1, double addend2, double scale, double quadratic);
    static double ApplyScale(double x, const sObsDef* record);
    static double ApplyScale(double x, double scale);
    double ApplyScale(double x, int32_t id) const;
    static double ApplyRatio(double x, const sObsDef* record);
    static double RemoveRatio(double x, const sObsDef* record);
};

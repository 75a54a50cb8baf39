// A short in-process history of one observation that the host publishes, so that a value can
// be looked up or interpolated at any time inside the held span. CRingBuffer is the abstract
// time-ordered ring of fixed-size records; CVRURingBuffer holds motion records (roll, pitch and
// heave together), CNavRingBuffer single-value records. Each buffer belongs to one observation
// definition, which decides the gap limits, the wrap range of the value and the calibration.
//
// Records arrive in time order, so the ring's time order is its storage order starting at the
// write position: sorted record i is storage slot (start + i) mod count, start being the write
// position while the ring has wrapped and 0 otherwise. Times are those of the SYSTEMTIME that
// begins every record (an all-zero date is the invalid time).
//
// No lock of its own: one object serves one thread at a time. The host's buffer is read under
// its cross-process lock.
#pragma once

#include "channel/ipc_record_buffer.h"
#include "foundation/time/vexlo_time.h"
#include "numerics/lever_arm_heave.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/object.h"
#include "platform/win32/win32_types.h"
#include "setup/records/def_records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One single-value record (56 bytes; the host's record type 86, and type 11 of its observation
// buffer).
struct sNavBufEntry {
    SYSTEMTIME tTime;
    int32_t nId;          // observation definition id
    uint8_t abyUnused1[4];
    double dValue;
    float fStdDev;        // negative: invalid
    uint8_t abyUnused2[4];
    double adExtra[2];    // carried with the entry (from a position record)
};
static_assert(sizeof(sNavBufEntry) == 56 && offsetof(sNavBufEntry, nId) == 16 && offsetof(sNavBufEntry, dValue) == 24 &&
              offsetof(sNavBufEntry, fStdDev) == 32 && offsetof(sNavBufEntry, adExtra) == 40);

// One motion record (120 bytes; the host's record types 49 and 40).
struct sVRUBufEntry {
    static constexpr int32_t kHeaveValid = 1;
    static constexpr int32_t kPitchValid = 2;
    static constexpr int32_t kRollValid = 4;

    bool IsRollValid() const { return (nFlags & kRollValid) != 0 && fRollStdDev >= 0.0f; }
    bool IsPitchValid() const { return (nFlags & kPitchValid) != 0 && fPitchStdDev >= 0.0f; }
    bool IsHeaveValid() const { return (nFlags & kHeaveValid) != 0 && fHeaveStdDev >= 0.0f; }
    bool IsRollPitchValid() const { return IsRollValid() && IsPitchValid(); }

    SYSTEMTIME tTime;
    int32_t nRollId;
    uint8_t abyUnused1[4];
    double dRoll;
    float fRollStdDev;
    int32_t nPitchId;
    double dPitch;
    float fPitchStdDev;
    int32_t nHeaveId;
    double dHeave;
    float fHeaveStdDev;
    int32_t nFlags;       // bit 2 roll, bit 1 pitch, bit 0 heave
    double dMeanRoll;     // over the window; written by the buffer
    double dMeanPitch;
    double dMeanHeave;    // weighted
    double dWindow;       // seconds
    uint8_t abyCarried[16];
};
static_assert(sizeof(sVRUBufEntry) == 120 && offsetof(sVRUBufEntry, nRollId) == 16 &&
              offsetof(sVRUBufEntry, dRoll) == 24 && offsetof(sVRUBufEntry, nPitchId) == 36 &&
              offsetof(sVRUBufEntry, dPitch) == 40 && offsetof(sVRUBufEntry, nHeaveId) == 52 &&
              offsetof(sVRUBufEntry, dHeave) == 56 && offsetof(sVRUBufEntry, nFlags) == 68 &&
              offsetof(sVRUBufEntry, dMeanRoll) == 72 && offsetof(sVRUBufEntry, dWindow) == 96 &&
              offsetof(sVRUBufEntry, abyCarried) == 104);

class CRingBuffer : public CObject {
public:
    // m_nFlags bits.
    static constexpr int32_t kSkipInvalid = 1;  // LoadFromIpc leaves invalid records out, AddFromIpc
                                                // refuses them, AddRecord stores but reports them
    static constexpr int32_t kStrictOrder = 2;  // AddRecord refuses invalid or not later times

    // FindIndex modes.
    static constexpr int32_t kAtOrBefore = 0;
    static constexpr int32_t kAtOrAfter = 1;
    static constexpr int32_t kBefore = 2;
    static constexpr int32_t kAfter = 3;

    // FindRange flags.
    static constexpr int32_t kRangeIncludeStart = 1;
    static constexpr int32_t kRangeIncludeEnd = 2;
    static constexpr int32_t kRangeOneBefore = 4;
    static constexpr int32_t kRangeOneAfter = 8;
    static constexpr int32_t kRangeMandatory = 16;

    CRingBuffer() = default;
    ~CRingBuffer() override = default;
    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    // Gap limits, motion settings, rotation order and wrap range from the definition; then the
    // lever arm from the node when the observation type has a height sign.
    virtual void Configure(const sObsDef* observation, double max_gap, double max_extrapolation,
                           const sNodeDef* lever_arm_source);
    // Resets every field to its constructed value (the lever arm dropped) and sets the capacity.
    virtual void Allocate(int32_t capacity);
    virtual void Release();
    virtual void Clear();
    virtual void Reorder() = 0;
    virtual void RebuildOrder() = 0;
    virtual int32_t Reserved(int32_t) = 0;
    virtual bool LoadFromIpc(const int32_t& key, CIpcRecordBuffer& buffer) = 0;
    virtual int32_t FindIndex(const CVEXLOTime& t, int32_t& index, int32_t mode) const = 0;
    virtual bool IsWithin(const CVEXLOTime& t) const;

    void SetMaxGap(double seconds);
    void SetMaxExtrapolation(double seconds);
    void SetMeanWindow(double seconds);
    void SetHeaveDelay(double seconds);
    void SetRotationOrder(int32_t order) { m_nRotationOrder = order; }
    // Kept under the condition of Configure: a height sign of the type and not all three zero.
    void SetLeverArm(double x, double y, double z, const sObsDef* observation);
    void SetWrapRange(double a, double b);
    void SetWrapSpan(double span, double centre);
    void SetWrapFromDef(const sObsDef* observation);
    void SetWrapFromDefCentered(const sObsDef* observation, double centre);
    void SetFlags(int32_t flags) { m_nFlags = flags; }

    // A weight pair for a time against a pair of record times (before, after).
    void InterpolationWeights(const CVEXLOTime& t, const CVEXLOTime& before, const CVEXLOTime& after, double& w_before,
                              double& w_after) const;
    // The index that a mode picks from the pair (low, high) that a search ended on; -1 for none.
    // `last` is the last sorted index (mode 3 steps past an equal high record).
    static int32_t ChooseIndex(const CVEXLOTime& t, const CVEXLOTime& low, const CVEXLOTime& high, int32_t i_low,
                               int32_t i_high, int32_t mode, int32_t last);

    // The numerics lever-arm functions with this buffer's lever arm: 0 for the first two and
    // the value for the others when there is none. An order below 0 is passed on; any other is
    // replaced by the buffer's rotation order.
    double InducedHeave(double roll, double pitch, int32_t order) const;
    double InducedHeaveChange(double roll1, double pitch1, double roll2, double pitch2, int32_t order) const;
    double HeaveCorrectedValue(double roll1, double pitch1, double value, double roll2, double pitch2, double offset,
                               int32_t order) const;
    double HeaveChangePlus(double roll1, double pitch1, double value, double roll2, double pitch2, double unused,
                           int32_t order) const;
    double RemoveLeverArmHeave(double value, const sObsDef* observation, double roll, double pitch,
                               int32_t order) const;
    double AddLeverArmHeave(double value, const sObsDef* observation, double roll, double pitch, int32_t order) const;

    int32_t GetCapacity() const { return m_nCapacity; }
    int32_t GetCount() const { return m_nCount; }
    int32_t GetWritePos() const { return m_nWritePos; }
    int32_t GetFlags() const { return m_nFlags; }
    int32_t GetRotationOrder() const { return m_nRotationOrder; }
    double GetMaxGap() const { return m_dMaxGap; }
    double GetMaxExtrapolation() const { return m_dMaxExtrapolation; }
    double GetMeanWindow() const { return m_dMeanWindow; }
    double GetHeaveDelay() const { return m_dHeaveDelay; }
    double GetWrapMin() const { return m_dWrapMin; }
    double GetWrapMax() const { return m_dWrapMax; }
    double GetWrapSpan() const { return m_dWrapSpan; }
    const LeverArm* GetLeverArm() const { return m_pLeverArm.get(); }
    const CVEXLOTime& GetFirstTime() const { return m_tFirst; }
    const CVEXLOTime& GetLastTime() const { return m_tLast; }

protected:
    void reset_fields();
    int32_t order_for(int32_t order) const { return order < 0 ? order : m_nRotationOrder; }
    void store_lever_arm(double x, double y, double z, const sObsDef* observation);

    int32_t m_nCapacity = 0;
    int32_t m_nWritePos = 0;
    int32_t m_nCount = 0;
    int32_t m_nRotationOrder = 0;
    double m_dHeaveDelay = 0.0;        // seconds, -0.2..2
    double m_dMeanWindow = 0.0;        // seconds, 0..60
    double m_dMaxGap = 0.0;            // 0: no limit
    double m_dMaxExtrapolation = 0.0;  // 0: none
    double m_dWrapMin = 0.0;
    double m_dWrapMax = 0.0;
    double m_dWrapSpan = 0.0;          // 0: no wrapping
    std::unique_ptr<LeverArm> m_pLeverArm;
    int32_t m_nFlags = kSkipInvalid | kStrictOrder;
    CVEXLOTime m_tFirst;
    CVEXLOTime m_tLast;
};

// The ring over one record type. Entry is sNavBufEntry or sVRUBufEntry.
template <class Entry> class CRingBufferOf : public CRingBuffer {
public:
    using Array = CArray<Entry*, Entry*>;

    void Allocate(int32_t capacity) override;
    void Release() override;
    void Clear() override;
    void Reorder() override;
    void RebuildOrder() override;
    int32_t Reserved(int32_t) override { return 0; }
    bool LoadFromIpc(const int32_t& key, CIpcRecordBuffer& buffer) override { return LoadFromIpc(key, buffer, false); }
    // Replaces the content by the records of the first block of the buffer's record type
    // whose first record carries the key (at offset 16). The lock is taken and released here
    // unless the caller holds it already (then it stays held). A block of more records than the
    // capacity gives its newest records. False, the ring unchanged, when the lock fails or no
    // block matches.
    bool LoadFromIpc(const int32_t& key, CIpcRecordBuffer& buffer, bool already_locked);
    int32_t FindIndex(const CVEXLOTime& t, int32_t& index, int32_t mode) const override;
    using CRingBuffer::IsWithin;
    // Inside the span and, with n or more records, between the n-th oldest and n-th newest.
    bool IsWithin(const CVEXLOTime& t, int32_t n) const;

    // Stores a record at the write position (see the flags); false when refused or invalid.
    bool AddRecord(Entry& record);
    bool FindRange(const CVEXLOTime& t1, const CVEXLOTime& t2, int32_t& i1, int32_t& i2, int32_t flags) const;
    // 0 none; 1 an exact or single record (both outputs the same); 2 a pair around t; 3 a pair
    // to extrapolate from.
    int32_t FindBracket(const CVEXLOTime& t, CVEXLOTime& t_before, CVEXLOTime& t_after, const Entry*& before,
                        const Entry*& after) const;

    int32_t GetTimeSpan(CVEXLOTime& first, CVEXLOTime& last) const;
    void ScanTimeSpan(CVEXLOTime& earliest, CVEXLOTime& latest) const;
    bool GetAt(Entry& out, int32_t sorted_index) const;
    bool GetNewest(Entry& out) const { return GetAt(out, m_nCount - 1); }
    bool GetOldest(Entry& out) const { return GetAt(out, 0); }
    bool GetAtOrBefore(Entry& out, CVEXLOTime& t) const;
    int32_t GetAll(Array& out);
    // The records from i1 to i2 of FindRange (empty when it fails); the pointers stay valid
    // until the buffer changes.
    INT_PTR GetRange(const CVEXLOTime& t1, const CVEXLOTime& t2, Array& out, int32_t flags);
    int32_t IndexOf(const Entry* record) const;
    Entry* NextStored(int32_t& pos);
    // The other's records; between different capacities the newest that fit.
    void CopyFrom(const CRingBufferOf& other);

    const Entry* SortedRecord(int32_t i) const { return &m_records[static_cast<size_t>(sorted_slot(i))]; }
    const CVEXLOTime& SortedTime(int32_t i) const { return m_times[static_cast<size_t>(sorted_slot(i))]; }

protected:
    virtual int32_t block_id() const = 0;
    virtual bool is_valid(const Entry& e) const = 0;
    virtual void after_add(Entry&) {}

    // Narrows the sorted positions lo < hi, whose times bracket t, to neighbours around t;
    // true, with lo == hi, when it meets a record stamped t.
    bool bisect(const CVEXLOTime& t, int32_t& lo, int32_t& hi) const;

    int32_t sorted_slot(int32_t i) const
    {
        const int32_t start = m_nWritePos < m_nCount ? m_nWritePos : 0;
        const int32_t s = start + i;
        return s >= m_nCount ? s - m_nCount : s;
    }
    // Stores the record and its time (the time of its SYSTEMTIME) in the slot.
    void put(int32_t slot, const Entry& e, const CVEXLOTime& t);
    // Rotates a wrapped ring that is not full so that its oldest record is in slot 0.
    void normalise_partial();
    // The content of the first block of the type whose first record carries the key; the
    // caller holds the lock. Throws for a block that the host laid out wrongly.
    bool load_block(int32_t key, CIpcRecordBuffer& buffer);
    // Takes the newest `keep` of the given records (oldest first) into slots 0..keep-1.
    void take_newest(const std::vector<Entry>& records);
    // Adds a record fetched from the host's buffer, unless the fetch failed or the ring leaves
    // invalid records out and this one is.
    bool add_fetched(bool fetched, Entry& e)
    {
        if (!fetched || ((m_nFlags & kSkipInvalid) && !is_valid(e))) {
            return false;
        }
        return AddRecord(e);
    }

    std::vector<Entry> m_records;
    std::vector<CVEXLOTime> m_times;
};

class CVRURingBuffer : public CRingBufferOf<sVRUBufEntry> {
    DECLARE_DYNCREATE(CVRURingBuffer)

public:
    static constexpr int32_t kBlockId = 49;       // the host's motion ring
    static constexpr int32_t kFetchRecordType = 40;

    CVRURingBuffer() = default;
    explicit CVRURingBuffer(int32_t capacity) { Allocate(capacity); }
    CVRURingBuffer(int32_t capacity, const sObsDef* observation, double max_gap, double max_extrapolation,
                   const sNodeDef* lever_arm_source)
    {
        Allocate(capacity);
        Configure(observation, max_gap, max_extrapolation, lever_arm_source);
    }

    // The first record of type 40 whose roll id (offset 16) is the key; the buffer is locked here.
    bool FetchFromIpc(int32_t key, CIpcRecordBuffer& buffer, sVRUBufEntry& out);
    bool AddFromIpc(int32_t key, CIpcRecordBuffer& buffer, sVRUBufEntry& out);
    int32_t GetMeans(double& roll, double& pitch, double& heave, double& window) const;
    // Each output optional (null). Definitions: their calibration and scale; null skips the
    // component.
    bool GetMotionAt(const CVEXLOTime& t, const sObsDef* roll_def, const sObsDef* pitch_def, const sObsDef* heave_def,
                     double* roll, double* pitch, double* heave, double* mean_roll, double* mean_pitch,
                     double* mean_heave, int32_t* rotation_order, int32_t* flags, double* roll_sd, double* pitch_sd,
                     double* heave_sd) const;

protected:
    int32_t block_id() const override { return kBlockId; }
    bool is_valid(const sVRUBufEntry& e) const override
    {
        return e.IsRollValid() || e.IsPitchValid() || e.IsHeaveValid();
    }
    void after_add(sVRUBufEntry& record) override;

private:
    void update_means();
};

class CNavRingBuffer : public CRingBufferOf<sNavBufEntry> {
    DECLARE_DYNCREATE(CNavRingBuffer)

public:
    static constexpr int32_t kBlockId = 86;

    CNavRingBuffer() = default;
    explicit CNavRingBuffer(int32_t capacity) { Allocate(capacity); }
    CNavRingBuffer(int32_t capacity, const sObsDef* observation, double max_gap, double max_extrapolation,
                   const sNodeDef* lever_arm_source)
    {
        Allocate(capacity);
        Configure(observation, max_gap, max_extrapolation, lever_arm_source);
    }

    // Record type 11 (the key at 16), 35 (the key at 32, 48 or 64) or 48 (the key at 20).
    bool FetchFromIpc(int32_t key, CIpcRecordBuffer& buffer, sNavBufEntry& out, int32_t record_type = 11);
    // The whole 256-byte position record (type 35) that carries the key.
    bool FetchType35FromIpc(int32_t key, CIpcRecordBuffer& buffer, uint8_t (&out)[256]);
    bool AddFromIpc(int32_t key, CIpcRecordBuffer& buffer, sNavBufEntry& out);
    static sNavBufEntry NavEntryFromType48(const uint8_t* record);
    static sNavBufEntry NavEntryFromType35(const uint8_t* record);
    // The value at t, wrapped and calibrated by the definition; with correction_mode 0 or more
    // and a lever arm, the induced heave of the given roll and pitch removed.
    bool GetValueAt(const CVEXLOTime& t, const sObsDef* observation, double& value, double roll, double pitch,
                    int32_t correction_mode) const;

protected:
    int32_t block_id() const override { return kBlockId; }
    bool is_valid(const sNavBufEntry& e) const override { return e.fStdDev >= 0.0f; }
};

extern template class CRingBufferOf<sNavBufEntry>;
extern template class CRingBufferOf<sVRUBufEntry>;

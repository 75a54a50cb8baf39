// The snippet settings of the echosounder systems (snippets: a multibeam system's backscatter
// time series). The host hands them over as fixed 616-byte records in a block of its settings
// buffer; the same records form block 36 of the database setup file. Both classes also have an
// archive form.
#pragma once

#include "platform/mfc/archive.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/file.h"
#include "platform/mfc/object.h"

#include <cstddef>
#include <cstdint>

class CIpcRecordBuffer;

// The shared and stored record, little-endian, no alignment padding of its own.
#pragma pack(push, 1)
struct sSnippetSettingsRecord {
    uint32_t nSize;            // always 616
    int32_t nSetting9;
    int32_t nSetting10;
    uint8_t abyZero1[4];
    double dSetting11;
    char szSecondText[260];    // zero-terminated within the field
    char szFirstText[260];
    int32_t nSetting13;
    int32_t nSetting14;
    int32_t nSystemId;
    int32_t nSetting1;
    int32_t nSetting7;
    int32_t nSetting3;
    int32_t nSetting4;
    int32_t nSetting5;
    int32_t nChannelMask;
    int32_t nChannelCount;
    uint8_t bySetting17;
    uint8_t byZero2;
    uint16_t wSetting18;
    uint8_t bySetting19;
    uint8_t abyZero3[2];
    uint8_t bySetting16;
    float fSetting20;
    float fSetting21;
    float fSetting23;
    int32_t nSetting22;
    int32_t nSetting15;
    uint8_t abyZero4[4];
};
#pragma pack(pop)
static_assert(sizeof(sSnippetSettingsRecord) == 616);
static_assert(offsetof(sSnippetSettingsRecord, nSetting9) == 4 && offsetof(sSnippetSettingsRecord, dSetting11) == 16 &&
              offsetof(sSnippetSettingsRecord, szSecondText) == 24 &&
              offsetof(sSnippetSettingsRecord, szFirstText) == 284 &&
              offsetof(sSnippetSettingsRecord, nSetting13) == 544 && offsetof(sSnippetSettingsRecord, nSystemId) == 552 &&
              offsetof(sSnippetSettingsRecord, nSetting1) == 556 && offsetof(sSnippetSettingsRecord, nSetting7) == 560 &&
              offsetof(sSnippetSettingsRecord, nSetting3) == 564 && offsetof(sSnippetSettingsRecord, nSetting5) == 572 &&
              offsetof(sSnippetSettingsRecord, nChannelMask) == 576 &&
              offsetof(sSnippetSettingsRecord, nChannelCount) == 580 &&
              offsetof(sSnippetSettingsRecord, bySetting17) == 584 && offsetof(sSnippetSettingsRecord, wSetting18) == 586 &&
              offsetof(sSnippetSettingsRecord, bySetting19) == 588 && offsetof(sSnippetSettingsRecord, bySetting16) == 591 &&
              offsetof(sSnippetSettingsRecord, fSetting20) == 592 && offsetof(sSnippetSettingsRecord, fSetting21) == 596 &&
              offsetof(sSnippetSettingsRecord, fSetting23) == 600 && offsetof(sSnippetSettingsRecord, nSetting22) == 604 &&
              offsetof(sSnippetSettingsRecord, nSetting15) == 608);

class CSnippetSettings : public CObject {
public:
    static constexpr uint32_t kRecordSize = 616;
    static constexpr size_t kTextField = 260; // bytes, terminator included

    // Change-mask groups.
    static constexpr uint32_t kGroup4 = 0x01;
    static constexpr uint32_t kGroup5 = 0x02;
    static constexpr uint32_t kOutputGroup = 0x04;
    static constexpr uint32_t kGroup9 = 0x08;
    static constexpr uint32_t kGroup10 = 0x10;
    static constexpr uint32_t kProcessingGroup = 0x20;
    static constexpr uint32_t kChannelGroup = 0x40;
    static constexpr uint32_t kPairGroup = 0x80;
    static constexpr uint32_t kOtherSystem = 0xFFFF;

    // The output group as one value.
    struct Output {
        CString text;
        int32_t setting13 = 0;
        int32_t setting14 = 0;
        int32_t setting15 = -1;
        bool setting16 = false;
    };

    CSnippetSettings() = default;
    CSnippetSettings(const CSnippetSettings& other) : CObject() { *this = other; }
    CSnippetSettings& operator=(const CSnippetSettings& other);
    ~CSnippetSettings() override = default;

    // Settings 1 to 11, 13 to 18 and the channel count to their defaults and the first text
    // emptied; the second text and the processing group stay.
    void Clear();
    bool operator==(const CSnippetSettings& other) const;
    bool operator!=(const CSnippetSettings& other) const { return !(*this == other); }
    // kOtherSystem when the system ids differ, else the groups whose fields differ.
    uint32_t GetChangeMask(const CSnippetSettings& other) const;

    Output GetOutput() const;
    void SetOutput(const Output& output);
    void SetPair(int32_t setting17, int32_t setting18);

    // 0 for an index not below the channel count (or negative); else the bit's state, or for
    // EnableChannel 1 when the mask changed.
    int IsChannelEnabled(int32_t index) const;
    int EnableChannel(int32_t index, bool on);
    int CountEnabledChannels() const;

    // The record: texts of kTextField characters or more are cut to kTextField - 1 characters.
    void ToRecord(sSnippetSettingsRecord& record) const;
    // Clear, then every field from the record; texts are read within their fields. A record
    // whose processing fields are all zero gives the processing group its defaults.
    void FromRecord(const sSnippetSettingsRecord& record);

    // Archive form: a schema byte 1, then the fields in archive order. Loading an unknown
    // schema raises CArchiveException::badSchema; any failure while loading propagates to the
    // caller and leaves the object as it was.
    void Serialize(CArchive& ar) override;

    int32_t m_nSetting1 = 0;
    int32_t m_nSystemId = 0;
    int32_t m_nSetting3 = -1;
    int32_t m_nSetting4 = 1;
    int32_t m_nSetting5 = 1000;
    CString m_strFirstText;
    int32_t m_nSetting7 = 0;
    int32_t m_nChannelMask = 0xffff;
    int32_t m_nSetting9 = 1;
    int32_t m_nSetting10 = 0;
    double m_dSetting11 = 0.0;
    CString m_strSecondText;
    int32_t m_nSetting13 = 0;
    int32_t m_nSetting14 = 0;
    int32_t m_nSetting15 = -1;
    bool m_bSetting16 = false;
    int32_t m_nSetting17 = 0;
    int32_t m_nSetting18 = 500;
    int32_t m_nSetting19 = 0;
    double m_dSetting20 = 1.0;
    double m_dSetting21 = 25.0;
    int32_t m_nSetting22 = -1;
    double m_dSetting23 = 2000.0;
    int32_t m_nChannelCount = 0;

private:
    void set_processing_defaults();
};

class CSnippetSettingsArray : public CObject {
public:
    static constexpr int32_t kBlockId = 36;

    CSnippetSettingsArray() = default;
    CSnippetSettingsArray(const CSnippetSettingsArray& other) : CObject() { *this = other; }
    CSnippetSettingsArray& operator=(const CSnippetSettingsArray& other);
    ~CSnippetSettingsArray() override = default;

    void Clear() { m_array.RemoveAll(); }
    INT_PTR GetSize() const { return m_array.GetSize(); }
    // A copy of the element; an index outside the array raises CInvalidArgException.
    CSnippetSettings GetAt(INT_PTR index) const;
    void Add(const CSnippetSettings& settings) { m_array.Add(settings); }
    CSnippetSettings* FindBySystemId(int32_t system_id);
    bool operator==(const CSnippetSettingsArray& other) const;

    // The records 1..n of the block (at most as many as the block holds); the caller holds the
    // buffer's lock. False when the block does not exist (the array is then empty).
    bool ReceiveFromBuffer(CIpcRecordBuffer& buffer, int block);
    bool SendToBuffer(CIpcRecordBuffer& buffer, int block) const;
    void WriteBlock(CFile& file) const;
    // From the block header at the file's position: whole records up to the block's end; the
    // file is left at the block's end (or at its own end when it is shorter). False when the
    // header cannot be read, the id is not 36, the length is not a multiple of the record size
    // or the file ends inside the block; the records read so far are kept.
    bool ReadBlock(CFile& file);

    // Archive form: a schema byte 1, int32 element count, the MFC count and the elements in
    // their own archive form. Loading failures propagate and leave the array as it was.
    void Serialize(CArchive& ar) override;

private:
    CArray<CSnippetSettings, const CSnippetSettings&> m_array;
};

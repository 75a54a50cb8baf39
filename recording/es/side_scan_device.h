// One side-scan sonar device of the database setup: its 40-byte device record (brand, model,
// sound velocity) and its 52-byte channel records, each with a side and a frequency; the names
// of the device codes, the naming of channels and their grouping into displayable entries.
#pragma once

#include "platform/mfc/archive.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CHdrList;
class CSysDefList;
struct sSysDef;

// Device record (setup header sub-list 173).
struct sH920nDevice {
    int32_t nDeviceId;      // the side-scan system's id
    int32_t nSecondId;
    int32_t nSvFlag;        // 0: the observed sound velocity is used, else fSoundVelocity
    float fSoundVelocity;   // m/s
    int32_t nValue16;
    int32_t nBrand;
    int32_t nModel;
    int32_t nValue28;
    int32_t nValue32;
    int32_t nValue36;
};
static_assert(sizeof(sH920nDevice) == 40 && offsetof(sH920nDevice, fSoundVelocity) == 12 &&
              offsetof(sH920nDevice, nBrand) == 20 && offsetof(sH920nDevice, nValue36) == 36);

// Channel record (setup header sub-list 174).
struct sH920n {
    int32_t nNodeId;        // the channel's transducer node
    int32_t nDeviceId;      // the owning device
    int32_t nChannel;       // from 0
    int32_t nKey;
    uint8_t abyCarried1[12];
    int32_t nSide;          // 0 Port, 1 Starboard, 2 Forward, 3 Backward
    uint8_t abyCarried2[4];
    float fFrequency;       // kHz
    uint8_t abyCarried3[8];
    int32_t nValue48;
};
static_assert(sizeof(sH920n) == 52 && offsetof(sH920n, nSide) == 28 && offsetof(sH920n, fFrequency) == 36 &&
              offsetof(sH920n, nValue48) == 48);

// One displayable entry: a pair of channels or a single one (-1 for the missing side).
struct SideScanChannelEntry {
    CString name;
    int32_t device_id = 0;
    int32_t first_channel = -1;  // port or forward
    int32_t second_channel = -1; // starboard or backward
};

// An item of a selection list: the text and its code.
struct SideScanSelectionItem {
    CString text;
    int32_t data = 0;
};

class C6041SideScanDevice : public CObject {
public:
    using ChannelArray = CArray<sH920n, const sH920n&>;

    C6041SideScanDevice();
    C6041SideScanDevice(const C6041SideScanDevice& other);
    C6041SideScanDevice& operator=(const C6041SideScanDevice& other);
    ~C6041SideScanDevice() override = default;

    int InitFromRecord(const sH920nDevice& record, int32_t tag);
    int AddChannel(const sH920n* channel);
    int FindChannelBySide(int32_t side) const;
    // The first channel with the key whose channel number is second_key (any number when it is
    // negative); -1 when none.
    int FindChannelByKey(int32_t key, int32_t second_key) const;

    int BuildFromSetup(int32_t system_id, const CHdrList& headers);
    int BuildFromEchosounderRecords(int32_t system_id, const CHdrList& headers);
    int BuildFromSystemList(int32_t system_id, const CHdrList& headers);
    int SetDefault(int32_t selector, int32_t brand);

    static int GetModelCount(int32_t brand);
    static CString GetSideName(int32_t side, bool short_name);
    static CString GetBrandName(int32_t brand);
    static CString GetModelName(int32_t brand, int32_t model);
    CString GetChannelName(int32_t index, bool short_name) const;

    static void BuildChannelList(std::vector<SideScanChannelEntry>& list, const sSysDef* system,
                                 const C6041SideScanDevice& device);
    static std::vector<SideScanChannelEntry> BuildAllChannelLists(const CHdrList& headers, const CSysDefList& systems);
    static void FillSideList(std::vector<SideScanSelectionItem>& list);
    static void FillBrandList(std::vector<SideScanSelectionItem>& list);
    static void FillModelList(std::vector<SideScanSelectionItem>& list, int32_t brand);

    // Archive form of a channel array: the MFC count, then each record as 52 raw bytes. Loading
    // reads record by record, so a count beyond the archive ends with its end-of-file exception.
    static void SerializeChannels(CArchive& ar, ChannelArray& channels);

    const sH920nDevice& GetRecord() const { return m_record; }
    sH920nDevice& GetRecord() { return m_record; }
    const ChannelArray& GetChannels() const { return m_channels; }
    int32_t GetChannelCount() const { return static_cast<int32_t>(m_channels.GetSize()); }
    int32_t GetTag() const { return m_nTag; }
    bool GetShortNames() const { return m_bShortNames != 0; }
    bool IsIntensityTimeSeries() const { return m_bIntensityTimeSeries != 0; }

private:
    void add_default_channels(float frequency);

    sH920nDevice m_record{};
    ChannelArray m_channels;
    int32_t m_nTag = -1;
    int32_t m_bShortNames = 0;
    int32_t m_bIntensityTimeSeries = 0;
};

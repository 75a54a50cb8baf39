/*
 * Describes a side scan system as one device record plus its channels, built from the setup's
 * header records, and turns it into names and selectable list entries. BuildAllChannelLists
 * collects the system ids, builds a fresh device for each, first from echosounder records and
 * failing that from the side scan system list, and hands it to BuildChannelList. The two flags set
 * while building steer the later naming: the intensity flag yields a single entry for the device,
 * otherwise channels are grouped by frequency and paired by side. Channels can also be stored in
 * and read from an archive.
 */
#include "recording/es/side_scan_device.h"

#include "platform/mfc/exceptions.h"
#include "setup/headers/hdr_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/sub_lists.h"
#include "setup/deflists/sys_def_list.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Record type numbers by which entries are looked up in the header list.
constexpr int32_t kDeviceRecords = 173;
constexpr int32_t kChannelRecords = 174;
constexpr int32_t kSideScanSystems = 155;
constexpr int32_t kMultibeamRecords = 220;
constexpr int32_t kSystemRecords243 = 243;

// These codes index the name tables in GetSideName, so both must keep the same order.
constexpr int32_t kPort = 0;
constexpr int32_t kStarboard = 1;
constexpr int32_t kForward = 2;
constexpr int32_t kBackward = 3;

// The brand code is the index. The bound 9 is written out in the name, count and list functions
// below, so a new brand means changing those as well as both tables.
const char* const kBrands[] = {"Not Specified", "Reson", "Klein", "Odom", "Elac", "EG&G",
                               "Simrad", "R2Sonic", "Tritech", "Hydro-Tech"};

// One row per brand code, the model number being the position in the row. Row 0 is empty because
// brand 0 stands for no brand; inserting a model in mid-row would renumber those after it.
const std::vector<std::vector<const char*>> kModels = {
    {},
    {"Reson Generic", "Reson 8101", "Reson 8125"},
    {"Klein Generic", "Klein 5400", "Klein 5500", "Klein 5800", "Klein 595", "Klein 2000",
     "Klein HydroChart 3500", "Klein 4000", "Klein 4900", "Klein Ma-x view 600"},
    {"Odom Generic"},
    {"Elac Generic"},
    {"EG&G Generic", "EG&G 260"},
    {"Simrad Generic", "Simrad EA400", "Simrad EA600", "Simrad EM3000"},
    {"R2Sonic Generic"},
    {"Tritech Generic", "Tritech Starfish 450/452", "Tritech Starfish 990"},
    {"Hydro-Tech MS400P", "Hydro-Tech MS8200", "Hydro-Tech MS400U"},
};

// Starts from a value-initialised record, so fields not given here, such as nKey, do not hold
// leftover stack contents.
sH920n make_channel(int32_t device, int32_t number, int32_t side, float frequency, int32_t node)
{
    sH920n c{};
    c.nNodeId = node;
    c.nDeviceId = device;
    c.nChannel = number;
    c.nSide = side;
    c.fFrequency = frequency;
    return c;
}

// The device id is not set here; each caller puts its own in afterwards.
sH920nDevice default_record(int32_t brand)
{
    sH920nDevice r{};
    r.nSecondId = -1;
    r.fSoundVelocity = 1465.0f;
    r.nValue16 = 1;
    r.nBrand = brand;
    r.nValue28 = -1;
    r.nValue32 = 2;
    r.nValue36 = 1;
    return r;
}

// Tells which half of a list entry a channel without a partner fills: port and forward go first,
// everything else second.
bool is_first_side(int32_t side)
{
    return side == kPort || side == kForward;
}

} // namespace

C6041SideScanDevice::C6041SideScanDevice() = default;

// The base is default-constructed because an MFC CObject cannot be copied; the assignment then
// does the whole copy.
C6041SideScanDevice::C6041SideScanDevice(const C6041SideScanDevice& other) : CObject()
{
    *this = other;
}

C6041SideScanDevice& C6041SideScanDevice::operator=(const C6041SideScanDevice& other)
{
    // Without this test, self-assignment would empty the channel array before copying from it.
    if (this != &other) {
        m_record = other.m_record;
        m_nTag = other.m_nTag;
        m_bShortNames = other.m_bShortNames;
        m_bIntensityTimeSeries = other.m_bIntensityTimeSeries;
        m_channels.RemoveAll();
        for (INT_PTR i = 0; i < other.m_channels.GetSize(); ++i) {
            m_channels.Add(other.m_channels.GetAt(i));
        }
    }
    return *this;
}

// Leaves the channels and the intensity flag as they were, so a caller that reuses a device must
// reset both itself, as BuildFromEchosounderRecords does.
int C6041SideScanDevice::InitFromRecord(const sH920nDevice& record, int32_t tag)
{
    m_record = record;
    m_nTag = tag;
    m_bShortNames = 0;
    return 1;
}

// Stores a copy without comparing device ids or looking for duplicates; null is refused with 0.
int C6041SideScanDevice::AddChannel(const sH920n* channel)
{
    if (channel == nullptr) {
        return 0;
    }
    m_channels.Add(*channel);
    return 1;
}

// Returns the position in the array, not the channel number; the first match wins and -1 means
// none.
int C6041SideScanDevice::FindChannelBySide(int32_t side) const
{
    for (INT_PTR i = 0; i < m_channels.GetSize(); ++i) {
        if (m_channels.GetAt(i).nSide == side) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A negative second_key matches any channel number, so the first channel with the key is returned.
int C6041SideScanDevice::FindChannelByKey(int32_t key, int32_t second_key) const
{
    for (INT_PTR i = 0; i < m_channels.GetSize(); ++i) {
        const sH920n& c = m_channels.GetAt(i);
        if (c.nKey == key && (second_key < 0 || c.nChannel == second_key)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Takes the device id from the record, which must therefore be in place before the call.
void C6041SideScanDevice::add_default_channels(float frequency)
{
    m_channels.Add(make_channel(m_record.nDeviceId, 0, kPort, frequency, 0));
    m_channels.Add(make_channel(m_record.nDeviceId, 1, kStarboard, frequency, 0));
}

int C6041SideScanDevice::SetDefault(int32_t selector, int32_t brand)
{
    // The channels go before the selector is tested: any selector but 1 leaves the record alone
    // but the device without channels.
    m_channels.RemoveAll();
    if (selector != 1) {
        return 0;
    }
    // Saved because default_record replaces the whole record.
    const int32_t device = m_record.nDeviceId;
    m_record = default_record(brand);
    m_record.nDeviceId = device;
    // Brands 0 and 2 get 455, brand 1 gets 240, and the rest 0.
    const float frequency = brand == 0 || brand == 2 ? 455.0f : brand == 1 ? 240.0f : 0.0f;
    add_default_channels(frequency);
    return 0;
}

int C6041SideScanDevice::BuildFromSetup(int32_t system_id, const CHdrList& headers)
{
    // The system list is tried only when the echosounder records give nothing, since it can supply
    // no more than default channels.
    return BuildFromEchosounderRecords(system_id, headers) || BuildFromSystemList(system_id, headers) ? 1 : 0;
}

// Tries two sources in turn: a multibeam record together with a type 243 record for the same
// system, then a stored device record with its channels. Returns 0 with the device unchanged if
// neither fits.
int C6041SideScanDevice::BuildFromEchosounderRecords(int32_t system_id, const CHdrList& headers)
{
    if (headers.IsEmpty()) {
        return 0;
    }
    const sHdrEntry* multibeam = nullptr;
    const sHdrEntry* other = nullptr;
    // Walks both record types side by side with a 1-based number. A type already matched is no
    // longer looked up, and the loop ends when both are matched or neither lookup returns an
    // entry.
    for (int n = 1; (multibeam == nullptr || other == nullptr); ++n) {
        const sHdrEntry* a = multibeam == nullptr ? headers.FindEntry(kMultibeamRecords, n) : nullptr;
        const sHdrEntry* b = other == nullptr ? headers.FindEntry(kSystemRecords243, n) : nullptr;
        if (a == nullptr && b == nullptr) {
            break;
        }
        // 40 bytes cover the fields read below up to the node id at offset 36; what lies beyond is
        // optional.
        if (a != nullptr && a->Size >= 40 && setup_record::get_i32(a->pData, 4) == system_id) {
            multibeam = a;
        }
        if (b != nullptr && b->Size >= 8 && setup_record::get_i32(b->pData, 4) == system_id) {
            other = b;
        }
    }
    if (multibeam != nullptr && other != nullptr) {
        // The zero-filled copy lets a shorter record be read at offsets 76 and 80: a 40-byte
        // record gives 0 for the flag and the sound velocity, in place of the default 1465.
        uint8_t r[84] = {};
        std::memcpy(r, multibeam->pData, std::min<size_t>(multibeam->Size, sizeof r));
        m_record = default_record(0);
        m_record.nDeviceId = system_id;
        m_record.nValue28 = system_id;
        m_record.nModel = 2;
        m_record.nSvFlag = setup_record::get_i32(r, 76);
        m_record.fSoundVelocity = setup_record::get_f32(r, 80);
        // Offset 8 refers to a variable node whose value at offset 4 becomes the second id; with
        // no such node it is 0, not the default -1.
        const uint8_t* object = headers.FindVariableNodeById(setup_record::get_i32(r, 8));
        m_record.nSecondId = object != nullptr ? setup_record::get_i32(object, 4) : 0;
        m_channels.RemoveAll();
        // The record supplies a node id for each side, while channel numbers and the 300 kHz
        // frequency are fixed.
        m_channels.Add(make_channel(system_id, 0, kPort, 300.0f, setup_record::get_i32(r, 32)));
        m_channels.Add(make_channel(system_id, 1, kStarboard, 300.0f, setup_record::get_i32(r, 36)));
        m_bShortNames = 0;
        m_bIntensityTimeSeries = 1;
        return 1;
    }
    const CHdrSubList devices(kDeviceRecords, headers, sizeof(sH920nDevice));
    for (POSITION p = devices.GetHeadPosition(); p;) {
        sH920nDevice device;
        // Copying the bytes out avoids reading the struct through a pointer that may not be
        // aligned for it. The call also advances p, so the continue below cannot repeat a record.
        std::memcpy(&device, devices.GetNextRecord(p), sizeof device);
        if (device.nDeviceId != system_id) {
            continue;
        }
        InitFromRecord(device, m_nTag);
        // InitFromRecord keeps old channels, so they are dropped before this device's own are
        // collected.
        m_channels.RemoveAll();
        const CHdrSubList channels(kChannelRecords, headers, sizeof(sH920n));
        for (POSITION q = channels.GetHeadPosition(); q;) {
            sH920n channel;
            std::memcpy(&channel, channels.GetNextRecord(q), sizeof channel);
            // Channels belong to a device by id alone. A device for which none match still counts
            // as built, with an empty channel array.
            if (channel.nDeviceId == system_id) {
                m_channels.Add(channel);
            }
        }
        m_bIntensityTimeSeries = 0;
        return 1;
    }
    return 0;
}

// The list says only that the system is a side scan, so the device gets default settings and a
// port and starboard pair at 455 kHz. An unlisted system leaves the device unchanged.
int C6041SideScanDevice::BuildFromSystemList(int32_t system_id, const CHdrList& headers)
{
    const CHdrSubList systems(kSideScanSystems, headers, 4);
    bool listed = false;
    for (POSITION p = systems.GetHeadPosition(); p && !listed;) {
        listed = setup_record::get_i32(systems.GetNextRecord(p), 0) == system_id;
    }
    if (!listed) {
        return 0;
    }
    const int32_t device = m_record.nDeviceId;
    m_record = default_record(0);
    m_record.nDeviceId = device;
    m_channels.RemoveAll();
    add_default_channels(455.0f);
    m_bShortNames = 1;
    m_bIntensityTimeSeries = 0;
    return 1;
}

// Gives -1 for brand 0 as well as for codes out of range, so a loop up to the count does not run
// for them.
int C6041SideScanDevice::GetModelCount(int32_t brand)
{
    if (brand < 1 || brand > 9) {
        return -1;
    }
    return static_cast<int>(kModels[static_cast<size_t>(brand)].size());
}

CString C6041SideScanDevice::GetSideName(int32_t side, bool short_name)
{
    static const char* const kLong[] = {"Port", "Starboard", "Forward", "Backward"};
    static const char* const kShort[] = {"Prt", "Stb", "Fwd", "Bwd"};
    // An unknown side gives an empty string, which callers put into their names as it is.
    if (side < 0 || side > 3) {
        return CString();
    }
    return CString(short_name ? kShort[side] : kLong[side]);
}

CString C6041SideScanDevice::GetBrandName(int32_t brand)
{
    return brand >= 0 && brand <= 9 ? CString(kBrands[brand]) : CString("Invalid Brand");
}

CString C6041SideScanDevice::GetModelName(int32_t brand, int32_t model)
{
    // The brand is tested before the count is asked for, so the model is compared with a real row
    // length.
    if (brand < 1 || brand > 9 || model < 0 || model >= GetModelCount(brand)) {
        return CString("Not Specified");
    }
    return CString(kModels[static_cast<size_t>(brand)][static_cast<size_t>(model)]);
}

// Channel numbers count from 0 but are shown from 1. Channel 0, port, 455 kHz gives "Ch1 455 KHz
// Port", or "Chan 1 Port" when either flag is set.
CString C6041SideScanDevice::GetChannelName(int32_t index, bool short_name) const
{
    if (index < 0 || index >= GetChannelCount()) {
        return CString();
    }
    const sH920n& c = m_channels.GetAt(index);
    CString name;
    if (m_bShortNames || m_bIntensityTimeSeries) {
        // Format takes variable arguments, so the CString is converted explicitly; the temporary
        // lives until the call is done.
        name.Format("Chan %d %s", c.nChannel + 1, static_cast<const char*>(GetSideName(c.nSide, short_name)));
    } else {
        name.Format("Ch%d %d KHz %s", c.nChannel + 1, static_cast<int>(c.fFrequency),
                    static_cast<const char*>(GetSideName(c.nSide, short_name)));
    }
    return name;
}

// Appends to the list without clearing it, so several devices can share one list. A null system
// gives an empty base name.
void C6041SideScanDevice::BuildChannelList(std::vector<SideScanChannelEntry>& list, const sSysDef* system,
                                           const C6041SideScanDevice& device)
{
    const CString base(system != nullptr
                           ? setup_record::get_text(system, offsetof(sSysDef, szName), sizeof system->szName).c_str()
                           : "");
    const ChannelArray& channels = device.m_channels;
    if (device.m_bIntensityTimeSeries) {
        SideScanChannelEntry e;
        e.name.Format("%s (Intensity Beam Time Series)", static_cast<const char*>(base));
        e.device_id = device.m_record.nDeviceId;
        e.first_channel = 0;
        e.second_channel = 0;
        for (INT_PTR i = 0; i < channels.GetSize(); ++i) {
            const sH920n& c = channels.GetAt(i);
            // With several channels on the same side the last one wins; a side without a channel
            // keeps 0.
            if (c.nSide == kPort || c.nSide == kForward) {
                e.first_channel = c.nChannel;
            } else if (c.nSide == kStarboard || c.nSide == kBackward) {
                e.second_channel = c.nChannel;
            }
        }
        list.push_back(e);
        return;
    }
    // Grouping compares the floats exactly, so 455.0 and 455.5 are separate groups.
    std::map<float, std::vector<sH920n>> groups; // by frequency, ascending; channel order within
    for (INT_PTR i = 0; i < channels.GetSize(); ++i) {
        groups[channels.GetAt(i).fFrequency].push_back(channels.GetAt(i));
    }
    // The frequency enters the name only when it tells groups apart. Port and starboard at 100 and
    // at 400 kHz give two entries ending in "100kHz" and "400kHz"; with one frequency the entry is
    // just the base name.
    const bool named_by_frequency = groups.size() > 1;
    for (auto& entry : groups) {
        std::vector<sH920n>& group = entry.second;
        const auto take_pair = [&](int32_t first_side, int32_t second_side) {
            auto a = std::find_if(group.begin(), group.end(), [&](const sH920n& c) { return c.nSide == first_side; });
            auto b = std::find_if(group.begin(), group.end(), [&](const sH920n& c) { return c.nSide == second_side; });
            // Half a pair stays in the group and is listed on its own further down.
            if (a == group.end() || b == group.end()) {
                return;
            }
            SideScanChannelEntry e;
            if (named_by_frequency) {
                e.name.Format("%s %.0fkHz", static_cast<const char*>(base), static_cast<double>(a->fFrequency));
            } else {
                e.name = base;
            }
            e.device_id = a->nDeviceId;
            e.first_channel = a->nChannel;
            e.second_channel = b->nChannel;
            list.push_back(e);
            // Copies are needed because remove_if moves elements about, which would change what a
            // and b point to during the comparison.
            const sH920n first = *a;
            const sH920n second = *b;
            // Drops the pair and any byte-for-byte duplicates of it, so these do not show up again
            // as single channels. A second port channel with other contents stays.
            group.erase(std::remove_if(group.begin(), group.end(),
                                       [&](const sH920n& c) {
                                           return std::memcmp(&c, &first, sizeof c) == 0 ||
                                                  std::memcmp(&c, &second, sizeof c) == 0;
                                       }),
                        group.end());
        };
        take_pair(kPort, kStarboard);
        take_pair(kForward, kBackward);
        // What is left has no partner: each channel gets its own entry with the short side name,
        // and only one of the two channel fields is set.
        for (const sH920n& c : group) {
            SideScanChannelEntry e;
            const CString side = GetSideName(c.nSide, true);
            if (named_by_frequency) {
                e.name.Format("%s %.0fkHz %s", static_cast<const char*>(base), static_cast<double>(c.fFrequency),
                              static_cast<const char*>(side));
            } else {
                e.name.Format("%s %s", static_cast<const char*>(base), static_cast<const char*>(side));
            }
            e.device_id = c.nDeviceId;
            if (is_first_side(c.nSide)) {
                e.first_channel = c.nChannel;
            } else {
                e.second_channel = c.nChannel;
            }
            list.push_back(e);
        }
    }
}

// The id sits at offset 0 in device records and at offset 4 in type 243 records. Ids are not
// merged, so one that occurs in both is listed for each occurrence.
std::vector<SideScanChannelEntry> C6041SideScanDevice::BuildAllChannelLists(const CHdrList& headers,
                                                                          const CSysDefList& systems)
{
    std::vector<SideScanChannelEntry> list;
    std::vector<int32_t> ids;
    const CHdrSubList devices(kDeviceRecords, headers, sizeof(sH920nDevice));
    for (POSITION p = devices.GetHeadPosition(); p;) {
        ids.push_back(setup_record::get_i32(devices.GetNextRecord(p), 0));
    }
    const CHdrSubList others(kSystemRecords243, headers, 8);
    for (POSITION p = others.GetHeadPosition(); p;) {
        ids.push_back(setup_record::get_i32(others.GetNextRecord(p), 4));
    }
    for (const int32_t id : ids) {
        // A new device for each id keeps channels and flags of the previous one from carrying
        // over.
        C6041SideScanDevice device;
        if (!device.BuildFromEchosounderRecords(id, headers) && !device.BuildFromSystemList(id, headers)) {
            continue;
        }
        BuildChannelList(list, systems.Find(id), device);
    }
    return list;
}

// Appends, as FillBrandList does, whereas FillModelList clears its list first.
void C6041SideScanDevice::FillSideList(std::vector<SideScanSelectionItem>& list)
{
    for (int32_t side = 0; side <= 3; ++side) {
        list.push_back({GetSideName(side, false), side});
    }
}

void C6041SideScanDevice::FillBrandList(std::vector<SideScanSelectionItem>& list)
{
    for (int32_t brand = 0; brand <= 9; ++brand) {
        list.push_back({GetBrandName(brand), brand});
    }
}

void C6041SideScanDevice::FillModelList(std::vector<SideScanSelectionItem>& list, int32_t brand)
{
    list.clear();
    if (brand < 0 || brand > 9) {
        return;
    }
    // Brand 0 has no model row, so it gets one item with the value -1, which is no valid model
    // number.
    if (brand == 0) {
        list.push_back({CString("Not Specified"), -1});
        return;
    }
    for (int32_t model = 0; model < GetModelCount(brand); ++model) {
        list.push_back({GetModelName(brand, model), model});
    }
}

// The format is a count followed by the raw bytes of each record, so a change to the layout of
// sH920n makes earlier archives unreadable.
void C6041SideScanDevice::SerializeChannels(CArchive& ar, ChannelArray& channels)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<DWORD_PTR>(channels.GetSize()));
        for (INT_PTR i = 0; i < channels.GetSize(); ++i) {
            ar.Write(&channels.GetAt(i), sizeof(sH920n));
        }
        return;
    }
    const DWORD_PTR count = ar.ReadCount();
    // Reading goes into a separate array because EnsureRead throws when the data runs short; the
    // caller's channels are replaced only after every record has arrived.
    ChannelArray loaded;
    for (DWORD_PTR i = 0; i < count; ++i) {
        sH920n channel;
        ar.EnsureRead(&channel, sizeof channel);
        loaded.Add(channel);
    }
    channels.RemoveAll();
    for (INT_PTR i = 0; i < loaded.GetSize(); ++i) {
        channels.Add(loaded.GetAt(i));
    }
}

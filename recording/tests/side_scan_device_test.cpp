// The side-scan device: the code vocabulary, channel names, the grouping of channels into
// displayable entries, default devices, devices built from the setup's header records, the
// echosounder configuration built from a device, and the channel array's archive form against
// bytes packed by Python's struct.
#include "recording/es/es_config.h"
#include "recording/es/side_scan_device.h"

#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/deflists/sys_def_list.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cstring>

namespace side_scan_device_test {

// Builds one channel record. The braces set the other fields to zero first, so records from two
// calls differ only in what the arguments say. Side codes follow the names checked below: 0 port,
// 1 starboard, 2 forward, 3 backward. Device 3 is the default because most tests build around that
// id.
sH920n channel(int32_t number, int32_t side, float frequency, int32_t device = 3, int32_t node = 0)
{
    sH920n c{};
    c.nNodeId = node;
    c.nDeviceId = device;
    c.nChannel = number;
    c.nSide = side;
    c.fFrequency = frequency;
    return c;
}

// Makes a system whose id matches the default device of channel(), which is how a device's
// channels find their system name. The name is copied without a length check, so it has to fit
// szName with its terminator.
sSysDef system_named(const char* name, int32_t id = 3)
{
    sSysDef s{};
    s.nSystemId = id;
    s.nType = 36;
    std::strcpy(s.szName, name);
    return s;
}

// Looks up brand, model and side codes through static functions, so no device object is needed.
// Unknown codes give a fallback text instead of a failure.
TEST(SideScanDevice, CodeNames)
{
    // A model count includes code 0, so the last valid model is count - 1. Brand 2 shows both
    // sides of that limit: with a count of 10, model 9 has a name and model 10 falls back to "Not
    // Specified". Brands 0 and 10 have no models to count and give -1.
    struct Case {
        int32_t brand, model;
        const char* brand_name;
        const char* model_name;
        int count;
    } cases[] = {
        {0, 5, "Not Specified", "Not Specified", -1}, {1, 2, "Reson", "Reson 8125", 3},
        {2, 9, "Klein", "Klein Ma-x view 600", 10},   {2, 10, "Klein", "Not Specified", 10},
        {5, 1, "EG&G", "EG&G 260", 2},                {6, 3, "Simrad", "Simrad EM3000", 4},
        {8, 1, "Tritech", "Tritech Starfish 450/452", 3}, {9, 0, "Hydro-Tech", "Hydro-Tech MS400P", 3},
        {10, 0, "Invalid Brand", "Not Specified", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brand);
        EXPECT_EQ(C6041SideScanDevice::GetBrandName(c.brand), c.brand_name);
        EXPECT_EQ(C6041SideScanDevice::GetModelName(c.brand, c.model), c.model_name);
        EXPECT_EQ(C6041SideScanDevice::GetModelCount(c.brand), c.count);
    }
    // The second argument picks the short form. A side code past the last one gives an empty text,
    // not the "Invalid" wording that brands use.
    EXPECT_EQ(C6041SideScanDevice::GetSideName(1, false), "Starboard");
    EXPECT_EQ(C6041SideScanDevice::GetSideName(3, true), "Bwd");
    EXPECT_EQ(C6041SideScanDevice::GetSideName(4, true), "");

    std::vector<SideScanSelectionItem> models;
    // Brand 0 still gets one entry, with data -1, so a selection list for it is not empty.
    C6041SideScanDevice::FillModelList(models, 0);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].data, -1);
    // Four entries, not five: the fill replaces the entry left by the call before. The index
    // equals the model code, so entry 3 is model 3.
    C6041SideScanDevice::FillModelList(models, 6);
    ASSERT_EQ(models.size(), 4u);
    EXPECT_EQ(models[3].text, "Simrad EM3000");
    // For a brand code out of range the list is emptied, so the models of the brand before it do
    // not stay on show.
    C6041SideScanDevice::FillModelList(models, 10);
    EXPECT_TRUE(models.empty());
}

// Channel names are put together from number, frequency and side, in a long and a short form of
// the side word.
TEST(SideScanDevice, ChannelNames)
{
    C6041SideScanDevice device;
    // A null channel is ignored: the next one added is found at index 0.
    device.AddChannel(nullptr);
    sH920n c = channel(0, 0, 455.9f);
    EXPECT_EQ(device.AddChannel(&c), 1);
    // The number is shown counting from 1, so channel 0 reads "Ch1". The frequency is cut to a
    // whole number, not rounded: 455.9 gives 455.
    EXPECT_EQ(device.GetChannelName(0, false), "Ch1 455 KHz Port");
    EXPECT_EQ(device.GetChannelName(0, true), "Ch1 455 KHz Prt");
    // One past the end and a negative index both give an empty text, so callers may ask without
    // checking the range first.
    EXPECT_EQ(device.GetChannelName(1, true), "");
    EXPECT_EQ(device.GetChannelName(-1, true), "");
    device.SetDefault(1, 1); // short names stay off: the default device names with frequencies
    EXPECT_EQ(device.GetChannelName(1, false), "Ch2 240 KHz Starboard");
}

// Turns channels into displayable entries. A port and a starboard channel of the same frequency
// share one entry; the rest stand alone. The name gets a suffix only where the system name would
// not be enough to tell the entries apart.
TEST(SideScanDevice, ChannelGrouping)
{
    const sSysDef system = system_named("SSS");
    C6041SideScanDevice device;
    // Two pairs at 100 and 400: each port channel has to find the starboard channel of its own
    // frequency, so four channels give two entries.
    for (const sH920n& c : {channel(0, 0, 100), channel(1, 1, 100), channel(2, 0, 400), channel(3, 1, 400)}) {
        device.AddChannel(&c);
    }
    std::vector<SideScanChannelEntry> list;
    C6041SideScanDevice::BuildChannelList(list, &system, device);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "SSS 100kHz");
    EXPECT_EQ(list[0].first_channel, 0);
    EXPECT_EQ(list[0].second_channel, 1);
    EXPECT_EQ(list[1].name, "SSS 400kHz");
    EXPECT_EQ(list[1].first_channel, 2);

    // With a single pair there is nothing to tell apart, so the entry carries the bare system name
    // without a frequency.
    C6041SideScanDevice two;
    for (const sH920n& c : {channel(0, 0, 100), channel(1, 1, 100)}) {
        two.AddChannel(&c);
    }
    list.clear();
    C6041SideScanDevice::BuildChannelList(list, &system, two);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "SSS");

    // Channels without a partner. The starboard one goes into the second slot and leaves -1 in the
    // first, so a reader can tell the side from the slot. The forward one uses the first slot.
    // Both names take the short side word.
    C6041SideScanDevice lone;
    const sH920n starboard = channel(5, 1, 100);
    lone.AddChannel(&starboard);
    const sH920n forward = channel(6, 2, 100);
    lone.AddChannel(&forward);
    list.clear();
    C6041SideScanDevice::BuildChannelList(list, &system, lone);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "SSS Stb");
    EXPECT_EQ(list[0].first_channel, -1);
    // The slots hold the channel number of the record, here 5, and not the index in the device,
    // which would be 0.
    EXPECT_EQ(list[0].second_channel, 5);
    EXPECT_EQ(list[1].name, "SSS Fwd");
    EXPECT_EQ(list[1].first_channel, 6);
    EXPECT_EQ(list[1].second_channel, -1);
}

// Follows one set of header records through three steps: a device built from them, the echosounder
// configuration built from that device, and the channel lists of all systems.
TEST(SideScanDevice, DevicesFromTheSetup)
{
    CHdrList headers;
    C6041SideScanDevice none;
    // With no record for the id the build returns 0, which callers must check before using the
    // device.
    EXPECT_EQ(none.BuildFromSetup(3, headers), 0);

    sH920nDevice record{};
    record.nDeviceId = 3;
    record.nBrand = 2;
    record.nModel = 7;
    record.nSvFlag = 1;
    record.fSoundVelocity = 1490.0f;
    // Type 173 holds the device and type 174 its channels. They are joined by nDeviceId, so the
    // channel records may mix several devices.
    headers.AddRecord(173, sizeof record, &record, -1);
    for (const sH920n& c : {channel(0, 0, 100, 3, 31), channel(1, 1, 100, 4, 41), channel(2, 1, 100, 3, 32)}) {
        headers.AddRecord(174, sizeof c, &c, -1);
    }
    // Device 9 appears only in a record of type 155, which here is nothing but the id.
    int32_t listed = 9;
    headers.AddRecord(155, sizeof listed, &listed, -1);

    C6041SideScanDevice device;
    ASSERT_EQ(device.BuildFromSetup(3, headers), 1);
    EXPECT_EQ(device.GetRecord().nModel, 7);
    ASSERT_EQ(device.GetChannelCount(), 2); // the channel of device 4 is left out
    // Kept channels stay in record order: the third record added becomes index 1 once the channel
    // of device 4 is passed over.
    EXPECT_EQ(device.GetChannels().GetAt(1).nNodeId, 32);
    EXPECT_FALSE(device.IsIntensityTimeSeries());

    // An id without a device record of its own still builds, but from defaults: velocity 1465,
    // frequency 455, and short names, which leave out the frequency.
    C6041SideScanDevice listed_only;
    ASSERT_EQ(listed_only.BuildFromSetup(9, headers), 1);
    EXPECT_TRUE(listed_only.GetShortNames());
    EXPECT_EQ(listed_only.GetRecord().fSoundVelocity, 1465.0f);
    EXPECT_EQ(listed_only.GetChannelName(0, true), "Chan 1 Prt");
    EXPECT_EQ(listed_only.GetChannels().GetAt(1).fFrequency, 455.0f);

    // The echosounder configuration of the side-scan system takes nodes, numbers and the
    // sound velocity from the device.
    CSysDefList systems;
    systems.AddCopy(system_named("SSS"));
    CNodeDefList nodes;
    // These ids are the nodes of the two channels of device 3. The configuration looks them up in
    // this list, so both must be there.
    for (int32_t id : {31, 32}) {
        sNodeDef n{};
        n.nId = id;
        nodes.AddCopy(n);
    }
    Vexlo::Es::EsSetupLists lists;
    lists.systems = &systems;
    lists.nodes = &nodes;
    lists.headers = &headers;
    Vexlo::Es::NIVRaESConfig config;
    config.BuildSideScan(3, device, lists);
    ASSERT_EQ(config.GetTransducerCount(), 2);
    EXPECT_EQ(config.GetTransducerNumber(1), 2);
    EXPECT_EQ(config.GetTransducerNode(1)->nId, 32);
    // The record has nSvFlag 1 and 1490 as its velocity; the configuration then uses that fixed
    // value and not an observed one.
    EXPECT_FALSE(config.UseObservedSoundVelocity());
    EXPECT_EQ(config.GetManualSoundVelocity(), 1490.0);
    EXPECT_EQ(config.GetRecordCount(), 4000);

    const std::vector<SideScanChannelEntry> all = C6041SideScanDevice::BuildAllChannelLists(headers, systems);
    // Devices 4 and 9 also have header records, but the system list holds only system 3, so one
    // entry comes out.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "SSS"); // channels 0 (Port) and 2 (Starboard) form a pair
    EXPECT_EQ(all[0].second_channel, 2);
}

// A multibeam system can act as a side-scan device with two channels. There is no side-scan record
// here, so the device is put together from two echosounder records of the same system.
TEST(SideScanDevice, IntensityTimeSeriesOfAMultibeamSystem)
{
    CHdrList headers;
    uint8_t multibeam[360] = {};
    // The fields are written by byte offset: the system id at 4, the two nodes at 32 and 36, the
    // velocity flag at 76 and the velocity at 80. The checks below find each of them again in the
    // device.
    setup_record::set_i32(multibeam, 4, 3);
    setup_record::set_i32(multibeam, 32, 51);
    setup_record::set_i32(multibeam, 36, 52);
    setup_record::set_i32(multibeam, 76, 1);
    setup_record::set_f32(multibeam, 80, 1478.0f);
    headers.AddRecord(220, sizeof multibeam, multibeam, -1);
    C6041SideScanDevice only_one;
    EXPECT_EQ(only_one.BuildFromEchosounderRecords(3, headers), 0); // the second record is missing
    uint8_t other[208] = {};
    setup_record::set_i32(other, 4, 3);
    headers.AddRecord(243, sizeof other, other, -1);

    C6041SideScanDevice device;
    ASSERT_EQ(device.BuildFromEchosounderRecords(3, headers), 1);
    EXPECT_TRUE(device.IsIntensityTimeSeries());
    EXPECT_EQ(device.GetRecord().nDeviceId, 3);
    EXPECT_EQ(device.GetRecord().nValue28, 3);
    EXPECT_EQ(device.GetRecord().nModel, 2);
    EXPECT_EQ(device.GetRecord().nSvFlag, 1);
    EXPECT_EQ(device.GetRecord().fSoundVelocity, 1478.0f);
    ASSERT_EQ(device.GetChannelCount(), 2);
    EXPECT_EQ(device.GetChannels().GetAt(0).nNodeId, 51);
    EXPECT_EQ(device.GetChannels().GetAt(1).nNodeId, 52);
    // No frequency was written to either record, so 300 is supplied by the build itself.
    EXPECT_EQ(device.GetChannels().GetAt(1).fFrequency, 300.0f);
    EXPECT_EQ(device.GetChannelName(1, false), "Chan 2 Starboard");

    const sSysDef system = system_named("MBES");
    std::vector<SideScanChannelEntry> list;
    C6041SideScanDevice::BuildChannelList(list, &system, device);
    ASSERT_EQ(list.size(), 1u);
    // One frequency and one pair would give the bare name. The suffix sets this entry apart from
    // that of a real side-scan system.
    EXPECT_EQ(list[0].name, "MBES (Intensity Beam Time Series)");
    EXPECT_EQ(list[0].first_channel, 0);
    EXPECT_EQ(list[0].second_channel, 1);
}

// SetDefault replaces the channels and most of the record but keeps the device id, so a device can
// be reset without losing its place in the setup.
TEST(SideScanDevice, SetDefaultAndCopies)
{
    C6041SideScanDevice device;
    device.GetRecord().nDeviceId = 8;
    const sH920n c = channel(0, 0, 1);
    device.AddChannel(&c);
    // With 0 as the first argument no default channels are made: the old channel goes and the
    // return value is 0.
    EXPECT_EQ(device.SetDefault(0, 2), 0);
    EXPECT_EQ(device.GetChannelCount(), 0);
    device.SetDefault(1, 2);
    EXPECT_EQ(device.GetRecord().nDeviceId, 8);
    EXPECT_EQ(device.GetRecord().nBrand, 2);
    EXPECT_EQ(device.GetRecord().nSecondId, -1);
    EXPECT_EQ(device.GetRecord().nValue28, -1);
    ASSERT_EQ(device.GetChannelCount(), 2);
    EXPECT_EQ(device.GetChannels().GetAt(0).fFrequency, 455.0f);
    // The default frequency depends on the brand: 455 for brand 2, but 0 for brand 4.
    device.SetDefault(1, 4);
    EXPECT_EQ(device.GetChannels().GetAt(0).fFrequency, 0.0f);

    C6041SideScanDevice copy(device);
    C6041SideScanDevice assigned;
    // The target holds a channel before the assignment, so a size of 2 afterwards shows that its
    // contents are replaced, not added to.
    assigned.AddChannel(&c);
    assigned = device;
    EXPECT_EQ(assigned.GetChannelCount(), 2);
    EXPECT_EQ(copy.GetRecord().nBrand, 4);
}

// Checks the archive bytes in both directions, so a mistake made alike in reading and writing
// cannot hide.
TEST(SideScanDevice, ChannelArchiveFormMatchesPython)
{
    if (!vexlo_test::oracle_present(vexlo_test::program_available(vexlo_test::python3()), "python3")) {
        return;
    }
    // Each channel takes 52 bytes, with the side at offset 28, the frequency at 36 and the last
    // value at 48. A 16-bit count comes first, so two channels make 2 + 2 x 52 = 106 bytes.
    const auto lines = vexlo_test::run_python(R"PY(
import struct
def ch(node, dev, num, key, side, freq, v48):
    return struct.pack('<4i12xi4xf8xi', node, dev, num, key, side, freq, v48)
print((struct.pack('<H', 2) + ch(31, 3, 0, 7, 0, 455.0, 1) + ch(32, 3, 1, 8, 1, 455.0, 2)).hex())
)PY");
    ASSERT_EQ(lines.size(), 1u);
    const std::string bytes = vexlo_test::from_hex(lines[0]);
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    C6041SideScanDevice::ChannelArray channels;
    {
        CArchive ar(&file, CArchive::load);
        C6041SideScanDevice::SerializeChannels(ar, channels);
    }
    ASSERT_EQ(channels.GetSize(), 2);
    EXPECT_EQ(channels.GetAt(1).nNodeId, 32);
    EXPECT_EQ(channels.GetAt(1).nKey, 8);
    EXPECT_EQ(channels.GetAt(1).nSide, 1);
    EXPECT_EQ(channels.GetAt(1).nValue48, 2);

    CMemFile out;
    {
        CArchive ar(&out, CArchive::store);
        C6041SideScanDevice::SerializeChannels(ar, channels);
        // Closing flushes what the archive still buffers; the length of the file is only complete
        // after that.
        ar.Close();
    }
    std::string written(static_cast<size_t>(out.GetLength()), '\0');
    out.SeekToBegin();
    out.Read(written.data(), static_cast<UINT>(written.size()));
    // The comparison includes the gaps between the fields, which Python packs as zeros.
    EXPECT_EQ(written, bytes);

    // A count beyond the archive ends with its end-of-file; the array keeps what it held.
    CMemFile cut;
    // 96 of the 106 bytes remain: the count still says 2, but the second record is 10 bytes short.
    cut.Write(bytes.data(), static_cast<UINT>(bytes.size() - 10));
    cut.SeekToBegin();
    int cause = -1;
    try {
        CArchive ar(&cut, CArchive::load);
        C6041SideScanDevice::SerializeChannels(ar, channels);
    } catch (CArchiveException* e) {
        // The exception arrives by pointer, so the cause is copied out before Delete frees it.
        cause = e->m_cause;
        e->Delete();
    }
    EXPECT_EQ(cause, CArchiveException::endOfFile);
    EXPECT_EQ(channels.GetSize(), 2);
}

} // namespace side_scan_device_test

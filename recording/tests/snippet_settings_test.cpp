// Snippet settings: the 616-byte record against records packed by Python's struct, the setup
// file block (including a block end inside a record and a block longer than the file), the
// shared-buffer transfer with texts that lack their terminator, the archive form and its
// failures, and the change mask and channel rules.
#include "recording/snippet_settings.h"
#include "recording/tests/ipc_folder.h"

#include "channel/ipc_record_buffer.h"
#include "platform/mfc/exceptions.h"
#include "testing/oracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace snippet_settings_test {

using vexlo_test::from_hex;

// The cause of the archive exception (thrown by pointer) that f raised; -1 when none was.
template <class F> int archive_failure(F f)
{
    try {
        f();
    } catch (CArchiveException* e) {
        // The cause is copied first because the exception object no longer exists after Delete.
        const int cause = e->m_cause;
        e->Delete();
        return cause;
    }
    return -1;
}

// Record "a": every field set, processing fields non-zero; record "b": processing fields all
// zero and a first text of 259 characters filling its field; "block": a block of id 36 whose
// length ends 100 bytes into a third record, followed by a marker.
const char* const kFixtures = R"PY(
import struct
def record(a):
    r = bytearray(616)
    struct.pack_into('<I', r, 0, 616)
    struct.pack_into('<ii', r, 4, a['s9'], a['s10'])
    struct.pack_into('<d', r, 16, a['s11'])
    r[24:24 + len(a['t2'])] = a['t2']
    r[284:284 + len(a['t1'])] = a['t1']
    struct.pack_into('<10i', r, 544, a['s13'], a['s14'], a['id'], a['s1'], a['s7'], a['s3'], a['s4'], a['s5'], a['mask'], a['count'])
    struct.pack_into('<BxHB', r, 584, a['s17'], a['s18'], a['s19'])
    struct.pack_into('<B', r, 591, a['s16'])
    struct.pack_into('<fffii', r, 592, a['s20'], a['s21'], a['s23'], a['s22'], a['s15'])
    return bytes(r)
a = dict(s9=3, s10=4, s11=2.5, t2=b'out\\dir', t1=b'first', s13=13, s14=14, id=42, s1=1, s7=7, s3=-3, s4=0,
         s5=250, mask=0x0f, count=6, s17=200, s18=40000, s19=2, s16=1, s20=0.5, s21=30.0, s23=1500.0, s22=9, s15=15)
b = dict(a, id=43, t1=b'x' * 259, s19=0, s20=0.0, s21=0.0, s23=0.0, s22=0)
ra, rb = record(a), record(b)
print(ra.hex())
print(rb.hex())
print((struct.pack('<iI', 36, 2 * 616 + 100) + ra + rb + ra[:100] + b'MARKER').hex())
)PY";

// The unpacked output of the script. The block is 8 bytes of header, 1332 bytes of contents (2 x
// 616 + 100) and the 6-byte marker; its length field counts the contents only.
struct Fixtures {
    std::string a, b, block;
};

// Runs the script at most once with success and shares the result among the tests. It returns null
// when Python is not there or the output is not as expected, so each caller must check before use.
const Fixtures* fixtures()
{
    static Fixtures f;
    static bool made = false;
    // The flag is set only at the very end, so a failed attempt is tried again by the next test
    // and half-filled fixtures are not handed out.
    if (!made) {
        if (!vexlo_test::oracle_present(vexlo_test::program_available(vexlo_test::python3()), "python3")) {
            return nullptr;
        }
        const auto lines = vexlo_test::run_python(kFixtures);
        // The three lines are indexed below without a further check, so a script that stopped
        // early must be caught here.
        if (lines.size() != 3) {
            ADD_FAILURE() << "fixture script gave " << lines.size() << " lines";
            return nullptr;
        }
        f = {from_hex(lines[0]), from_hex(lines[1]), from_hex(lines[2])};
        made = true;
    }
    return &f;
}

// Copies the bytes into a real record, which avoids reading through a badly aligned pointer. The
// string must hold at least the full 616 bytes.
sSnippetSettingsRecord as_record(const std::string& bytes)
{
    sSnippetSettingsRecord r;
    std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

// Takes the raw bytes of the whole record, gaps included, so that two records can be compared byte
// by byte.
std::string bytes_of(const sSnippetSettingsRecord& r)
{
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// Reads a record packed by Python, checks each member, and writes it back. Distinct values in most
// fields make a swapped pair show up.
TEST(SnippetSettings, RecordMatchesPythonLayout)
{
    const Fixtures* f = fixtures();
    if (f == nullptr) {
        return;
    }
    CSnippetSettings s;
    s.FromRecord(as_record(f->a));
    EXPECT_EQ(s.m_nSystemId, 42);
    EXPECT_EQ(s.m_nSetting1, 1);
    EXPECT_EQ(s.m_nSetting3, -3);
    EXPECT_EQ(s.m_nSetting4, 0);
    EXPECT_EQ(s.m_nSetting5, 250);
    EXPECT_EQ(s.m_nSetting7, 7);
    EXPECT_EQ(s.m_nChannelMask, 0x0f);
    EXPECT_EQ(s.m_nChannelCount, 6);
    EXPECT_EQ(s.m_nSetting9, 3);
    EXPECT_EQ(s.m_nSetting10, 4);
    EXPECT_EQ(s.m_dSetting11, 2.5);
    EXPECT_EQ(s.m_strFirstText, "first");
    EXPECT_EQ(s.m_strSecondText, "out\\dir");
    EXPECT_EQ(s.m_nSetting13, 13);
    EXPECT_EQ(s.m_nSetting14, 14);
    EXPECT_EQ(s.m_nSetting15, 15);
    EXPECT_TRUE(s.m_bSetting16);
    EXPECT_EQ(s.m_nSetting17, 200);   // a byte, widened without sign
    EXPECT_EQ(s.m_nSetting18, 40000); // 16 bits, widened without sign
    EXPECT_EQ(s.m_nSetting19, 2);
    EXPECT_EQ(s.m_dSetting20, 0.5);
    EXPECT_EQ(s.m_dSetting21, 30.0);
    EXPECT_EQ(s.m_nSetting22, 9);
    EXPECT_EQ(s.m_dSetting23, 1500.0);
    sSnippetSettingsRecord back;
    s.ToRecord(back);
    // All 616 bytes count, including gaps such as offsets 12 to 15 and 612 to 615. The script
    // leaves those at zero, so ToRecord has to clear them.
    EXPECT_EQ(bytes_of(back), f->a);

    // All processing fields zero: the defaults instead.
    CSnippetSettings z;
    // The five processing fields are judged as a group. Zeros in all of them mean that none were
    // stored, so each member takes its default, for example 25 for setting 21.
    z.FromRecord(as_record(f->b));
    EXPECT_EQ(z.m_nSetting19, 0);
    EXPECT_EQ(z.m_dSetting20, 1.0);
    EXPECT_EQ(z.m_dSetting21, 25.0);
    EXPECT_EQ(z.m_nSetting22, -1);
    EXPECT_EQ(z.m_dSetting23, 2000.0);
    // 259 characters and the terminator exactly fill the 260-byte field, so nothing may be cut
    // here.
    EXPECT_EQ(z.m_strFirstText.GetLength(), 259);
}

// Writes texts that are too long for the record and checks that neither the terminator nor the
// next field suffers.
TEST(SnippetSettings, LongTextsAreCutInsideTheirFields)
{
    CSnippetSettings s;
    s.m_strFirstText = CString(std::string(300, 'a').c_str());
    // 260 characters is the closest case: one more than fits, since the last byte of the field
    // belongs to the terminator.
    s.m_strSecondText = CString(std::string(260, 'b').c_str());
    s.m_nSystemId = 77;
    sSnippetSettingsRecord r;
    s.ToRecord(r);
    EXPECT_EQ(r.szFirstText[258], 'a');
    EXPECT_EQ(r.szFirstText[259], 0);
    EXPECT_EQ(r.szSecondText[259], 0);
    EXPECT_EQ(r.nSetting13, 0); // the field after the texts is untouched
    EXPECT_EQ(r.nSystemId, 77);
    CSnippetSettings back;
    back.FromRecord(r);
    EXPECT_EQ(back.m_strFirstText, CString(std::string(259, 'a').c_str()));
}

// The length in the block header decides where reading ends, whether or not it is a whole number
// of records.
TEST(SnippetSettings, FileBlockStopsAtItsEnd)
{
    const Fixtures* f = fixtures();
    if (f == nullptr) {
        return;
    }
    CMemFile file;
    file.Write(f->block.data(), static_cast<UINT>(f->block.size()));
    file.SeekToBegin();
    CSnippetSettingsArray array;
    // False does not mean that nothing was read: the complete records before the broken one are
    // kept in the array.
    EXPECT_FALSE(array.ReadBlock(file)); // a length that is not a whole number of records
    ASSERT_EQ(array.GetSize(), 2);
    EXPECT_EQ(array.GetAt(0).m_nSystemId, 42);
    EXPECT_EQ(array.GetAt(1).m_nSystemId, 43);
    char marker[6] = {};
    // The marker comes straight after the block at 8 + 1332 = 1340. Reading it shows that the 100
    // left-over bytes were skipped, so whatever follows a bad block can still be read.
    ASSERT_EQ(file.Read(marker, 6), 6u);
    EXPECT_EQ(std::string(marker, 6), "MARKER");

    // Written again: Python's header with the whole length, then the records (the first as
    // Python packed it; the second now carries the processing defaults it was read with).
    CMemFile out;
    array.WriteBlock(out);
    std::string written(static_cast<size_t>(out.GetLength()), '\0');
    out.SeekToBegin();
    out.Read(written.data(), static_cast<UINT>(written.size()));
    ASSERT_EQ(written.size(), 8u + 2 * 616);
    std::string expected = f->block.substr(0, 8 + 616);
    const uint32_t length = 2 * 616;
    // The length sits in bytes 4 to 7 after the id. Only two whole records are written, so 1332
    // becomes 1232 before the comparison.
    std::memcpy(expected.data() + 4, &length, 4);
    EXPECT_EQ(written.substr(0, 8 + 616), expected);
    sSnippetSettingsRecord second;
    array.GetAt(1).ToRecord(second);
    EXPECT_EQ(written.substr(8 + 616), bytes_of(second));
    // The file held 0 here. Reading turned it into the default 25, and writing stores that
    // default.
    EXPECT_EQ(second.fSetting21, 25.0f);

    // A block that claims more than the file holds.
    CMemFile cut;
    // The header still claims 1332 bytes, but only one record and 10 bytes of the next follow.
    cut.Write(f->block.data(), 8 + 616 + 10);
    cut.SeekToBegin();
    EXPECT_FALSE(array.ReadBlock(cut));
    // The array held two records before this call, so a size of 1 shows that reading starts from
    // an empty array.
    EXPECT_EQ(array.GetSize(), 1);
    // The position stops at the end of the file and is not moved on to where the header said the
    // block would end.
    EXPECT_EQ(cut.GetPosition(), cut.GetLength());
}

// Sends settings through a shared buffer and receives them again, along with a record as a foreign
// process might write it.
TEST(SnippetSettings, BufferTransferTerminatesForeignTexts)
{
    // Declared before the buffer and so destroyed after it, which keeps the folder in place for as
    // long as the buffer exists.
    recording_ipc_folder::PrivateIpcFolder folder;
    CIpcRecordBuffer writer("SnippetSettingsTest", 1);
    // The lock is held over all the transfers below, until the Unlock near the end.
    ASSERT_TRUE(writer.Lock());
    // One block with id 12 and room for four records of 616 bytes; three are used.
    const int ids[] = {12}, sizes[] = {616 * 4}, record_sizes[] = {616};
    ASSERT_EQ(writer.AddBlocks(1, ids, sizes, record_sizes), 1);
    CSnippetSettingsArray sent;
    CSnippetSettings one;
    one.m_nSystemId = 5;
    one.m_strSecondText = "out";
    sent.Add(one);
    one.m_nSystemId = 6;
    sent.Add(one);
    EXPECT_TRUE(sent.SendToBuffer(writer, 1));
    // Another process's record whose texts fill their fields without a terminator.
    sSnippetSettingsRecord raw;
    one.ToRecord(raw);
    raw.nSystemId = 9;
    std::memset(raw.szFirstText, 'F', sizeof raw.szFirstText);
    std::memset(raw.szSecondText, 'S', sizeof raw.szSecondText);
    // Blocks and records count from 1 here, while SetRecordCount on the next line counts blocks
    // from 0: both calls mean the same block. The new count is needed because the two records sent
    // before do not include this one.
    ASSERT_TRUE(writer.WriteRecord(1, 3, &raw, sizeof raw));
    writer.Buffer().SetRecordCount(0, 3);

    CSnippetSettingsArray received;
    ASSERT_TRUE(received.ReceiveFromBuffer(writer, 1));
    ASSERT_EQ(received.GetSize(), 3);
    EXPECT_EQ(received.GetAt(0), sent.GetAt(0));
    EXPECT_EQ(received.GetAt(1).m_nSystemId, 6);
    // The field holds 260 letters and no terminator. The last one is given up, so reading stays
    // inside the field instead of running into the next.
    EXPECT_EQ(received.GetAt(2).m_strFirstText.GetLength(), 259);
    EXPECT_EQ(received.GetAt(2).m_strSecondText.GetLength(), 259);
    ASSERT_NE(received.FindBySystemId(6), nullptr);
    EXPECT_EQ(received.FindBySystemId(8), nullptr);

    // An empty block is a success and clears the three records received earlier. A block that does
    // not exist is a failure.
    writer.Buffer().SetRecordCount(0, 0);
    EXPECT_TRUE(received.ReceiveFromBuffer(writer, 1));
    EXPECT_EQ(received.GetSize(), 0);
    EXPECT_FALSE(received.ReceiveFromBuffer(writer, 5)); // no such block
    writer.Unlock();
    bool invalid_index = false;
    try {
        // The array is empty now, so even index 0 is out of range, and GetAt throws instead of
        // returning a reference to nothing.
        received.GetAt(0);
    } catch (CInvalidArgException* e) {
        e->Delete();
        invalid_index = true;
    }
    EXPECT_TRUE(invalid_index);
}

// Stores an object and gives back its bytes. The archive has to be closed before the length is
// taken, because part of the data may still sit in its buffer.
std::string archived(CObject& object)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        object.Serialize(ar);
        ar.Close();
    }
    std::string bytes(static_cast<size_t>(file.GetLength()), '\0');
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
    return bytes;
}

// The reverse of archived(). It catches nothing, so an archive exception reaches archive_failure,
// which turns it into a cause code.
void load(CObject& object, const std::string& bytes)
{
    CMemFile file;
    file.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    object.Serialize(ar);
}

// Checks the size of the stored form, the round trip, and that a failed load leaves the object as
// it was.
TEST(SnippetSettings, ArchiveFormAndItsFailures)
{
    CSnippetSettings s;
    s.m_nSystemId = 12;
    s.m_strFirstText = "one";
    s.m_strSecondText = "two";
    s.m_dSetting11 = 0.25;
    s.m_nSetting17 = 3;
    s.m_nSetting18 = 77;
    const std::string bytes = archived(s);
    // Schema byte, 7 int32, text "one", double, 4 int32, text "two", 2 int32.
    ASSERT_EQ(bytes.size(), 1u + 28 + 4 + 8 + 16 + 4 + 8);
    EXPECT_EQ(bytes[0], 1);
    CSnippetSettings back;
    load(back, bytes);
    EXPECT_EQ(back.m_nSystemId, 12);
    EXPECT_EQ(back.m_strSecondText, "two");
    EXPECT_EQ(back.m_nSetting18, 77);

    CSnippetSettings kept;
    kept.m_nSystemId = 99;
    std::string bad = bytes;
    bad[0] = 2;
    // A schema byte of 2 is refused, and the id 99 set beforehand shows that no member was
    // changed.
    EXPECT_EQ(archive_failure([&] { load(kept, bad); }), CArchiveException::badSchema);
    EXPECT_EQ(kept.m_nSystemId, 99);
    // 20 bytes are the schema byte, four whole int32 and 3 bytes of the fifth. Values read before
    // that point must not reach the object, so loading cannot write straight into its members.
    EXPECT_EQ(archive_failure([&] { load(kept, bytes.substr(0, 20)); }), CArchiveException::endOfFile);
    EXPECT_EQ(kept.m_nSystemId, 99);

    CSnippetSettingsArray array;
    array.Add(s);
    s.m_nSystemId = 13;
    array.Add(s);
    CSnippetSettingsArray loaded;
    load(loaded, archived(array));
    EXPECT_TRUE(loaded == array);
    CSnippetSettingsArray untouched;
    untouched.Add(s);
    const std::string whole = archived(array);
    // The cut falls in the last record. Keeping the single old element shows that the array is
    // replaced only after the whole load succeeds.
    EXPECT_EQ(archive_failure([&] { load(untouched, whole.substr(0, whole.size() - 3)); }),
              CArchiveException::endOfFile);
    EXPECT_EQ(untouched.GetSize(), 1);
}

// The mask tells which groups of settings differ, so that a receiver can act on just those. The
// channel functions treat m_nChannelMask as one bit for each channel, limited by m_nChannelCount.
TEST(SnippetSettings, ChangeMaskAndChannels)
{
    CSnippetSettings a;
    a.m_nSystemId = 4;
    CSnippetSettings b = a;
    EXPECT_EQ(a.GetChangeMask(b), 0u);
    b.m_strSecondText = "else";
    EXPECT_EQ(a.GetChangeMask(b), CSnippetSettings::kOutputGroup);
    b.m_dSetting21 = 3.0;
    b.m_nSetting18 = 1;
    // Groups add up: the text is still different from before, setting 21 belongs to processing and
    // setting 18 to the pair group.
    EXPECT_EQ(a.GetChangeMask(b),
              CSnippetSettings::kOutputGroup | CSnippetSettings::kProcessingGroup | CSnippetSettings::kPairGroup);
    b.m_nSystemId = 5;
    // Another system id makes the two incomparable, so all 16 bits are set whatever else is equal.
    EXPECT_EQ(a.GetChangeMask(b), 0xffffu);

    CSnippetSettings c;
    c.m_nChannelCount = 16;
    c.m_nChannelMask = 0x0003;
    // Channel 20 is beyond the count of 16: nothing changes and the result is 0.
    EXPECT_EQ(c.EnableChannel(20, true), 0);
    EXPECT_EQ(c.m_nChannelMask, 0x0003);
    // The result says whether the mask changed: bit 2 turns 0x0003 into 0x0007 and gives 1, and
    // the same call again gives 0.
    EXPECT_EQ(c.EnableChannel(2, true), 1);
    EXPECT_EQ(c.EnableChannel(2, true), 0);
    EXPECT_EQ(c.IsChannelEnabled(2), 1);
    EXPECT_EQ(c.EnableChannel(0, false), 1);
    // With bit 0 cleared the mask is 0x0006, so two channels remain.
    EXPECT_EQ(c.CountEnabledChannels(), 2);
    c.m_nChannelMask = -1;
    c.m_nChannelCount = 4;
    // The mask has every bit set, but only the first four belong to existing channels.
    EXPECT_EQ(c.CountEnabledChannels(), 4);

    // Clear keeps the second text and the processing group.
    CSnippetSettings d;
    d.m_strSecondText = "keep";
    d.m_dSetting20 = 7.0;
    d.m_strFirstText = "drop";
    d.m_nSetting5 = 1;
    d.Clear();
    EXPECT_EQ(d.m_strSecondText, "keep");
    EXPECT_EQ(d.m_dSetting20, 7.0);
    EXPECT_EQ(d.m_strFirstText, "");
    // Clear puts back the default, which is 1000 for this setting and not 0.
    EXPECT_EQ(d.m_nSetting5, 1000);
}

} // namespace snippet_settings_test

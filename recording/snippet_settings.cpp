/*
 * Holds the snippet settings of echosounder systems and moves them between memory, fixed-size
 * records and an archive. The shared buffer and the file block both go through ToRecord and
 * FromRecord, while the archive runs through Serialize and stores fewer fields. The array class
 * repeats each operation over its elements and leaves the layout of an element to the element
 * class. Fields are listed by hand, so a new one has to be added to the copy, the comparison and
 * each form that is to carry it.
 */
#include "recording/snippet_settings.h"

#include "channel/ipc_record_buffer.h"
#include "platform/mfc/exceptions.h"
#include "setup/blocks/block_file.h"
#include "setup/deflists/def_list.h"
#include "setup/records/record_bytes.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A text copied into a record field: at most field - 1 characters, then zeros.
void put_text(char* field, size_t size, const CString& text)
{
    // The whole field is cleared first, so the bytes after the text are zero and the last one ends
    // it. A text of 300 characters in a 260-byte field is cut to 259. The size must be at least 1,
    // or size - 1 wraps.
    std::memset(field, 0, size);
    const std::string s(static_cast<const char*>(text));
    std::memcpy(field, s.data(), std::min(s.size(), size - 1));
}

CString get_text(const char* field, size_t size)
{
    return CString(setup_record::get_text(field, 0, size).c_str());
}

// int32 values travel as 4 bytes in the archive form.
void put_i32(CArchive& ar, int32_t v)
{
    ar << static_cast<int>(v);
}

int32_t get_i32(CArchive& ar)
{
    int v = 0;
    ar >> v;
    return v;
}

} // namespace

// ---------------------------------------------------------------- CSnippetSettings

CSnippetSettings& CSnippetSettings::operator=(const CSnippetSettings& o)
{
    // The copy constructor goes through this operator too. A field left out of the list would hold
    // its default in a copy-constructed object and its old value in an assigned one.
    if (this != &o) {
        m_nSetting1 = o.m_nSetting1;
        m_nSystemId = o.m_nSystemId;
        m_nSetting3 = o.m_nSetting3;
        m_nSetting4 = o.m_nSetting4;
        m_nSetting5 = o.m_nSetting5;
        m_strFirstText = o.m_strFirstText;
        m_nSetting7 = o.m_nSetting7;
        m_nChannelMask = o.m_nChannelMask;
        m_nSetting9 = o.m_nSetting9;
        m_nSetting10 = o.m_nSetting10;
        m_dSetting11 = o.m_dSetting11;
        m_strSecondText = o.m_strSecondText;
        m_nSetting13 = o.m_nSetting13;
        m_nSetting14 = o.m_nSetting14;
        m_nSetting15 = o.m_nSetting15;
        m_bSetting16 = o.m_bSetting16;
        m_nSetting17 = o.m_nSetting17;
        m_nSetting18 = o.m_nSetting18;
        m_nSetting19 = o.m_nSetting19;
        m_dSetting20 = o.m_dSetting20;
        m_dSetting21 = o.m_dSetting21;
        m_nSetting22 = o.m_nSetting22;
        m_dSetting23 = o.m_dSetting23;
        m_nChannelCount = o.m_nChannelCount;
    }
    return *this;
}

void CSnippetSettings::Clear()
{
    const CSnippetSettings defaults;
    // These six values are set aside because assigning the defaults replaces the whole object. A
    // new field is therefore reset unless it is saved and put back here as well.
    const CString second = m_strSecondText;
    const int32_t p19 = m_nSetting19;
    const double p20 = m_dSetting20, p21 = m_dSetting21, p23 = m_dSetting23;
    const int32_t p22 = m_nSetting22;
    *this = defaults;
    m_strSecondText = second;
    m_nSetting19 = p19;
    m_dSetting20 = p20;
    m_dSetting21 = p21;
    m_nSetting22 = p22;
    m_dSetting23 = p23;
}

// Repeats the member initialisers of the processing group in the header, so a new object and a
// record with an all-zero group end up with the same values. Change both together.
void CSnippetSettings::set_processing_defaults()
{
    m_nSetting19 = 0;
    m_dSetting20 = 1.0;
    m_dSetting21 = 25.0;
    m_nSetting22 = -1;
    m_dSetting23 = 2000.0;
}

bool CSnippetSettings::operator==(const CSnippetSettings& o) const
{
    return m_nSetting1 == o.m_nSetting1 && m_nSystemId == o.m_nSystemId && m_nSetting3 == o.m_nSetting3 &&
           m_nSetting4 == o.m_nSetting4 && m_nSetting5 == o.m_nSetting5 && m_strFirstText == o.m_strFirstText &&
           m_nSetting7 == o.m_nSetting7 && m_nChannelMask == o.m_nChannelMask && m_nSetting9 == o.m_nSetting9 &&
           m_nSetting10 == o.m_nSetting10 && m_dSetting11 == o.m_dSetting11 &&
           m_strSecondText == o.m_strSecondText && m_nSetting13 == o.m_nSetting13 &&
           m_nSetting14 == o.m_nSetting14 && m_nSetting15 == o.m_nSetting15 && m_bSetting16 == o.m_bSetting16 &&
           m_nSetting17 == o.m_nSetting17 && m_nSetting18 == o.m_nSetting18 && m_nSetting19 == o.m_nSetting19 &&
           m_dSetting20 == o.m_dSetting20 && m_dSetting21 == o.m_dSetting21 && m_nSetting22 == o.m_nSetting22 &&
           m_dSetting23 == o.m_dSetting23 && m_nChannelCount == o.m_nChannelCount;
}

uint32_t CSnippetSettings::GetChangeMask(const CSnippetSettings& o) const
{
    if (m_nSystemId != o.m_nSystemId) {
        return kOtherSystem;
    }
    // Changes add up as bits: settings 4 and 17 changed give 0x01 | 0x80 = 0x81. Settings 1, 3, 7
    // and 11, the first text and the channel count belong to no group, so a mask of 0 does not
    // prove the objects equal; operator== does.
    uint32_t mask = 0;
    if (m_nSetting4 != o.m_nSetting4) {
        mask |= kGroup4;
    }
    if (m_nSetting5 != o.m_nSetting5) {
        mask |= kGroup5;
    }
    if (m_strSecondText != o.m_strSecondText || m_nSetting13 != o.m_nSetting13 || m_nSetting14 != o.m_nSetting14 ||
        m_nSetting15 != o.m_nSetting15 || m_bSetting16 != o.m_bSetting16) {
        mask |= kOutputGroup;
    }
    if (m_nSetting9 != o.m_nSetting9) {
        mask |= kGroup9;
    }
    if (m_nSetting10 != o.m_nSetting10) {
        mask |= kGroup10;
    }
    if (m_nSetting19 != o.m_nSetting19 || m_dSetting20 != o.m_dSetting20 || m_dSetting21 != o.m_dSetting21 ||
        m_nSetting22 != o.m_nSetting22 || m_dSetting23 != o.m_dSetting23) {
        mask |= kProcessingGroup;
    }
    if (m_nChannelMask != o.m_nChannelMask) {
        mask |= kChannelGroup;
    }
    if (m_nSetting17 != o.m_nSetting17 || m_nSetting18 != o.m_nSetting18) {
        mask |= kPairGroup;
    }
    return mask;
}

CSnippetSettings::Output CSnippetSettings::GetOutput() const
{
    // The values must follow the declaration order of Output; they are the five fields that
    // kOutputGroup watches.
    return {m_strSecondText, m_nSetting13, m_nSetting14, m_nSetting15, m_bSetting16};
}

void CSnippetSettings::SetOutput(const Output& output)
{
    m_strSecondText = output.text;
    m_nSetting13 = output.setting13;
    m_nSetting14 = output.setting14;
    m_nSetting15 = output.setting15;
    m_bSetting16 = output.setting16;
}

void CSnippetSettings::SetPair(int32_t setting17, int32_t setting18)
{
    m_nSetting17 = setting17;
    m_nSetting18 = setting18;
}

int CSnippetSettings::IsChannelEnabled(int32_t index) const
{
    // The mask has 32 bits and a shift by 32 or more is undefined, so the index is limited by that
    // as well as by the channel count. With the default mask 0xffff and a count of 20, index 15
    // gives 1, index 16 gives 0, and index 20 gives 0 whatever the mask.
    if (index < 0 || index >= m_nChannelCount || index >= 32) {
        return 0;
    }
    return (static_cast<uint32_t>(m_nChannelMask) >> index) & 1u ? 1 : 0;
}

int CSnippetSettings::EnableChannel(int32_t index, bool on)
{
    if (index < 0 || index >= m_nChannelCount || index >= 32) {
        return 0;
    }
    const uint32_t before = static_cast<uint32_t>(m_nChannelMask);
    const uint32_t bit = 1u << index;
    // With a mask of 0x5, switching on index 1 gives 0x7 and returns 1; doing it again returns 0.
    // A 0 therefore means no change or an index out of range.
    const uint32_t after = on ? before | bit : before & ~bit;
    m_nChannelMask = static_cast<int32_t>(after);
    return after != before ? 1 : 0;
}

int CSnippetSettings::CountEnabledChannels() const
{
    int n = 0;
    // Bits at or above the channel count are left out: mask 0xffff and a count of 12 give 12.
    for (int32_t i = 0; i < std::min(m_nChannelCount, 32); ++i) {
        n += IsChannelEnabled(i);
    }
    return n;
}

void CSnippetSettings::ToRecord(sSnippetSettingsRecord& r) const
{
    // Callers pass an uninitialised record, and the reserved bytes are not set below; without this
    // they would carry stray memory into the file or the buffer.
    std::memset(&r, 0, sizeof r);
    r.nSize = kRecordSize;
    r.nSetting9 = m_nSetting9;
    r.nSetting10 = m_nSetting10;
    r.dSetting11 = m_dSetting11;
    put_text(r.szSecondText, sizeof r.szSecondText, m_strSecondText);
    put_text(r.szFirstText, sizeof r.szFirstText, m_strFirstText);
    r.nSetting13 = m_nSetting13;
    r.nSetting14 = m_nSetting14;
    r.nSystemId = m_nSystemId;
    r.nSetting1 = m_nSetting1;
    r.nSetting7 = m_nSetting7;
    r.nSetting3 = m_nSetting3;
    r.nSetting4 = m_nSetting4;
    r.nSetting5 = m_nSetting5;
    r.nChannelMask = m_nChannelMask;
    r.nChannelCount = m_nChannelCount;
    // Settings 17 and 19 have one byte and setting 18 has two, so values outside 0 to 255 and 0 to
    // 65535 lose their high bits: a setting 17 of 300 comes back as 44.
    r.bySetting17 = static_cast<uint8_t>(m_nSetting17);
    r.wSetting18 = static_cast<uint16_t>(m_nSetting18);
    r.bySetting19 = static_cast<uint8_t>(m_nSetting19);
    r.bySetting16 = m_bSetting16 ? 1 : 0;
    r.fSetting20 = static_cast<float>(m_dSetting20);
    r.fSetting21 = static_cast<float>(m_dSetting21);
    r.fSetting23 = static_cast<float>(m_dSetting23);
    r.nSetting22 = m_nSetting22;
    r.nSetting15 = m_nSetting15;
}

void CSnippetSettings::FromRecord(const sSnippetSettingsRecord& r)
{
    Clear();
    m_nSetting9 = r.nSetting9;
    m_nSetting10 = r.nSetting10;
    m_dSetting11 = r.dSetting11;
    m_strSecondText = get_text(r.szSecondText, sizeof r.szSecondText);
    m_strFirstText = get_text(r.szFirstText, sizeof r.szFirstText);
    m_nSetting13 = r.nSetting13;
    m_nSetting14 = r.nSetting14;
    m_nSystemId = r.nSystemId;
    m_nSetting1 = r.nSetting1;
    m_nSetting7 = r.nSetting7;
    m_nSetting3 = r.nSetting3;
    m_nSetting4 = r.nSetting4;
    m_nSetting5 = r.nSetting5;
    m_nChannelMask = r.nChannelMask;
    m_nChannelCount = r.nChannelCount;
    m_nSetting17 = r.bySetting17;
    m_nSetting18 = r.wSetting18;
    m_bSetting16 = r.bySetting16 != 0;
    m_nSetting15 = r.nSetting15;
    // Five zeros stand for a group that was not filled in. One value other than zero is enough for
    // all five to be taken as they are, zeros included. Clear does not touch this group, so both
    // branches have to set it completely.
    if (r.fSetting20 == 0.0f && r.fSetting21 == 0.0f && r.fSetting23 == 0.0f && r.bySetting19 == 0 &&
        r.nSetting22 == 0) {
        set_processing_defaults();
    } else {
        m_nSetting19 = r.bySetting19;
        m_dSetting20 = r.fSetting20;
        m_dSetting21 = r.fSetting21;
        m_nSetting22 = r.nSetting22;
        m_dSetting23 = r.fSetting23;
    }
}

// The order of the fields is the format and differs from the record and the declarations (setting
// 10 goes before setting 9), so the two halves must change together. Settings 15, 16 and 19 to 23
// and the channel count are not stored; on loading they keep what the object held.
void CSnippetSettings::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(1);
        put_i32(ar, m_nSetting1);
        put_i32(ar, m_nSystemId);
        put_i32(ar, m_nSetting3);
        put_i32(ar, m_nSetting4);
        put_i32(ar, m_nSetting5);
        put_i32(ar, m_nSetting7);
        put_i32(ar, m_nChannelMask);
        ar << m_strFirstText;
        ar << m_dSetting11;
        put_i32(ar, m_nSetting10);
        put_i32(ar, m_nSetting9);
        put_i32(ar, m_nSetting13);
        put_i32(ar, m_nSetting14);
        ar << m_strSecondText;
        put_i32(ar, m_nSetting17);
        put_i32(ar, m_nSetting18);
        return;
    }
    uint8_t schema = 0;
    ar >> schema;
    if (schema != 1) {
        const CString path = ar.GetFile() != nullptr ? ar.GetFile()->GetFilePath() : CString();
        CString text;
        text.Format("File %s: (Snippet Settings)", static_cast<const char*>(path));
        AfxThrowArchiveException(CArchiveException::badSchema, text);
    }
    // Read into a copy: a failure part way leaves this object unchanged.
    CSnippetSettings loaded(*this);
    loaded.m_nSetting1 = get_i32(ar);
    loaded.m_nSystemId = get_i32(ar);
    loaded.m_nSetting3 = get_i32(ar);
    loaded.m_nSetting4 = get_i32(ar);
    loaded.m_nSetting5 = get_i32(ar);
    loaded.m_nSetting7 = get_i32(ar);
    loaded.m_nChannelMask = get_i32(ar);
    ar >> loaded.m_strFirstText;
    ar >> loaded.m_dSetting11;
    loaded.m_nSetting10 = get_i32(ar);
    loaded.m_nSetting9 = get_i32(ar);
    loaded.m_nSetting13 = get_i32(ar);
    loaded.m_nSetting14 = get_i32(ar);
    ar >> loaded.m_strSecondText;
    loaded.m_nSetting17 = get_i32(ar);
    loaded.m_nSetting18 = get_i32(ar);
    *this = loaded;
}

// ---------------------------------------------------------------- CSnippetSettingsArray

CSnippetSettingsArray& CSnippetSettingsArray::operator=(const CSnippetSettingsArray& other)
{
    // Without this test a self-assignment would empty its own source.
    if (this != &other) {
        m_array.RemoveAll();
        for (INT_PTR i = 0; i < other.m_array.GetSize(); ++i) {
            m_array.Add(other.m_array.GetAt(i));
        }
    }
    return *this;
}

CSnippetSettings CSnippetSettingsArray::GetAt(INT_PTR index) const
{
    return m_array.GetAt(index);
}

CSnippetSettings* CSnippetSettingsArray::FindBySystemId(int32_t system_id)
{
    // With duplicate ids the first element is returned. The pointer leads into the array itself,
    // so changes through it take effect there, but it must not be kept across calls that add or
    // remove elements.
    for (INT_PTR i = 0; i < m_array.GetSize(); ++i) {
        if (m_array.GetAt(i).m_nSystemId == system_id) {
            return &m_array.ElementAt(i);
        }
    }
    return nullptr;
}

bool CSnippetSettingsArray::operator==(const CSnippetSettingsArray& other) const
{
    // Order counts: the same settings in a different order compare unequal.
    if (m_array.GetSize() != other.m_array.GetSize()) {
        return false;
    }
    for (INT_PTR i = 0; i < m_array.GetSize(); ++i) {
        if (m_array.GetAt(i) != other.m_array.GetAt(i)) {
            return false;
        }
    }
    return true;
}

bool CSnippetSettingsArray::ReceiveFromBuffer(CIpcRecordBuffer& buffer, int block)
{
    // Emptied before the count is read, so a failure there leaves no old settings behind.
    m_array.RemoveAll();
    int32_t count = 0;
    try {
        count = ReadableRecordCount(buffer, block);
    } catch (const std::exception&) {
        return false;
    }
    m_array.SetSize(count);
    // Records count from 1 and elements from 0, so record 1 fills element 0.
    for (int32_t r = 1; r <= count; ++r) {
        sSnippetSettingsRecord record{};
        buffer.ReadRecord(block, r, &record, sizeof record);
        // Texts from another process end within their fields.
        record.szFirstText[sizeof record.szFirstText - 1] = 0;
        record.szSecondText[sizeof record.szSecondText - 1] = 0;
        CSnippetSettings& element = m_array.ElementAt(r - 1);
        element.Clear();
        element.FromRecord(record);
    }
    return true;
}

bool CSnippetSettingsArray::SendToBuffer(CIpcRecordBuffer& buffer, int block) const
{
    bool ok = true;
    for (INT_PTR i = 0; i < m_array.GetSize(); ++i) {
        sSnippetSettingsRecord record;
        m_array.GetAt(i).ToRecord(record);
        // The write stands before && ok so that it runs even after an earlier failure: the
        // remaining records still go out, and the result stays false.
        ok = buffer.WriteRecord(block, static_cast<int>(i) + 1, &record, sizeof record) && ok;
    }
    try {
        // SetRecordCount gets the block number less one, whereas WriteRecord gets it as passed in.
        // This call is also made for an empty array, whose count is then 0.
        buffer.Buffer().SetRecordCount(block - 1, static_cast<int32_t>(m_array.GetSize()));
    } catch (const std::exception&) {
        return false;
    }
    return ok;
}

void CSnippetSettingsArray::WriteBlock(CFile& file) const
{
    const ULONGLONG start = BeginFileBlock(file);
    for (INT_PTR i = 0; i < m_array.GetSize(); ++i) {
        sSnippetSettingsRecord record;
        m_array.GetAt(i).ToRecord(record);
        file.Write(&record, sizeof record);
    }
    // The length is the distance from start, measured once the last record has been written.
    EndFileBlock(file, start, file.GetPosition() - start, kBlockId);
}

bool CSnippetSettingsArray::ReadBlock(CFile& file)
{
    m_array.RemoveAll();
    sFileBlockHeader header{};
    if (!ReadExact(file, &header, sizeof header)) {
        return false;
    }
    const ULONGLONG start = file.GetPosition();
    const ULONGLONG end = start + header.nLength;
    // A wrong id or an uneven length does not stop the reading, it only makes the result false. A
    // length of 1300 gives two records (1232 bytes), and the seek below skips the other 68.
    bool ok = header.nId == kBlockId && header.nLength % CSnippetSettings::kRecordSize == 0;
    while (file.GetPosition() + CSnippetSettings::kRecordSize <= end) {
        sSnippetSettingsRecord record{};
        if (!ReadExact(file, &record, sizeof record)) {
            ok = false;
            break;
        }
        record.szFirstText[sizeof record.szFirstText - 1] = 0;
        record.szSecondText[sizeof record.szSecondText - 1] = 0;
        CSnippetSettings element;
        element.FromRecord(record);
        m_array.Add(element);
    }
    const ULONGLONG length = file.GetLength();
    // The position is set however many records were read, so a caller can go on behind this block.
    // The min keeps it within the file when the header's length reaches past the end.
    file.Seek(static_cast<LONGLONG>(std::min(end, length)), CFile::begin);
    return ok && end <= length;
}

void CSnippetSettingsArray::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<uint8_t>(1);
        put_i32(ar, static_cast<int32_t>(m_array.GetSize()));
        // The count goes out twice. Two elements are stored as the byte 1, the int32 2, the MFC
        // count 2 and then the elements, each with its own schema byte.
        ar.WriteCount(static_cast<DWORD_PTR>(m_array.GetSize()));
        for (INT_PTR i = 0; i < m_array.GetSize(); ++i) {
            // Serialize is not const because it also loads; when storing it only reads the
            // element, so the cast changes nothing.
            const_cast<CSnippetSettings&>(m_array.GetAt(i)).Serialize(ar);
        }
        return;
    }
    uint8_t schema = 0;
    ar >> schema;
    if (schema != 1) {
        const CString path = ar.GetFile() != nullptr ? ar.GetFile()->GetFilePath() : CString();
        CString text;
        text.Format("File %s: (Snippet Settings)", static_cast<const char*>(path));
        AfxThrowArchiveException(CArchiveException::badSchema, text);
    }
    get_i32(ar); // the element count again; the MFC count below is the one that holds
    const DWORD_PTR count = ar.ReadCount();
    CSnippetSettingsArray loaded;
    // Elements are read one by one, so a count larger than the archive fails at its end
    // instead of reserving memory for it.
    for (DWORD_PTR i = 0; i < count; ++i) {
        // Each element starts from the defaults, so the fields its archive form leaves out hold
        // default values after loading. The channel count is then 0, and IsChannelEnabled returns
        // 0 until it is set.
        CSnippetSettings element;
        element.Serialize(ar);
        loaded.m_array.Add(element);
    }
    *this = loaded;
}

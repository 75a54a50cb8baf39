/*
 * Buffers bytes between a CFile and the code that stores or loads, and builds object graphs,
 * counts and length-prefixed texts on top of that. The mode fixes one direction: m_cur to m_max
 * spans the unread bytes when loading and the free room when storing. Classes and objects share
 * one numbering, held in m_storeMap or m_loadArray and counted by m_nMapCount, so a reader must
 * add entries in exactly the writer's order. Unless the archive was closed or aborted, its
 * destructor may still flush, so the file has to outlive it.
 */
#include "platform/mfc/archive.h"

#include "platform/win32/codepage.h"

#include <algorithm>
#include <limits>

namespace {

constexpr WORD wNullTag = 0;
constexpr WORD wNewClassTag = 0xFFFF;
constexpr WORD wClassTag = 0x8000;
constexpr DWORD dwBigClassTag = 0x80000000u;
// As a first word this announces a DWORD tag, so indexes from 0x7FFF up cannot use the one-word
// form.
constexpr WORD wBigObjectTag = 0x7FFF;
constexpr DWORD nMaxMapCount = 0x3FFFFFFEu;

} // namespace

CArchive::CArchive(CFile* file, UINT mode, int buffer_size, void* buffer) : m_pFile(file), m_nMode(mode)
{
    if (!file || buffer) {
        AfxThrowInvalidArgException();
    }
    // Buffers smaller than 128 bytes are raised to 128, which also keeps the size from being zero
    // where Read and Write divide by it.
    m_buffer.resize(static_cast<size_t>(std::max(buffer_size, 128)));
    m_strFileName = file->GetFilePath();
    if (IsLoading()) {
        m_cur = m_max = m_buffer.data(); // empty until the first read
    } else {
        m_cur = m_buffer.data();
        m_max = m_buffer.data() + m_buffer.size();
    }
}

CArchive::~CArchive()
{
    // After Close or Abort m_pFile is null and nothing is flushed again. A CException from the
    // final flush is swallowed here because a destructor must not throw; code that needs to know
    // about a failed write calls Close itself.
    if (m_pFile && !(m_nMode & bNoFlushOnDelete)) {
        try {
            Close();
        } catch (CException* e) {
            e->Delete();
        }
    }
    Abort();
}

void CArchive::fail(int cause) const { AfxThrowArchiveException(cause, m_strFileName.GetString()); }

void CArchive::check_storing() const
{
    // A closed or aborted archive has no file, and that is reported before the direction is looked
    // at.
    if (!m_pFile) {
        fail(CArchiveException::genericException);
    }
    if (IsLoading()) {
        fail(CArchiveException::readOnly);
    }
}

void CArchive::check_loading() const
{
    if (!m_pFile) {
        fail(CArchiveException::genericException);
    }
    if (IsStoring()) {
        fail(CArchiveException::writeOnly);
    }
}

UINT CArchive::GetObjectSchema()
{
    const UINT schema = m_nObjectSchema;
    // The schema can be fetched once per object; a second call gets -1 until another class or
    // object is read.
    m_nObjectSchema = static_cast<UINT>(-1);
    return schema;
}

size_t CArchive::refill()
{
    // Move the unread bytes to the front, then read into the rest of the buffer.
    const size_t unread = static_cast<size_t>(m_max - m_cur);
    BYTE* start = m_buffer.data();
    if (m_cur != start && unread > 0) {
        std::memmove(start, m_cur, unread);
    }
    m_cur = start;
    m_max = start + unread;
    const size_t room = m_buffer.size() - unread;
    // With the buffer full of unread bytes there is no room and the result is 0, the same as at
    // the end of the file. Pointers into the buffer are stale after this call because the unread
    // bytes move.
    const UINT got = room ? m_pFile->Read(m_max, static_cast<UINT>(room)) : 0;
    m_max += got;
    return got;
}

void CArchive::fill_buffer(size_t needed)
{
    // needed must not exceed the buffer size: a full buffer makes refill return 0, which would be
    // reported as the end of the file.
    while (static_cast<size_t>(m_max - m_cur) < needed) {
        if (refill() == 0) {
            fail(CArchiveException::endOfFile);
        }
    }
}

UINT CArchive::Read(void* buffer, UINT count)
{
    if (count == 0) {
        return 0;
    }
    check_loading();
    if (!buffer) {
        AfxThrowInvalidArgException();
    }
    BYTE* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    // Buffered bytes first, then whole buffers straight from the file, then the tail through
    // the buffer.
    const UINT from_buffer = static_cast<UINT>(std::min<size_t>(count, static_cast<size_t>(m_max - m_cur)));
    std::memcpy(out, m_cur, from_buffer);
    m_cur += from_buffer;
    done += from_buffer;
    // For example, with a 128-byte buffer holding 50 unread bytes, a read of 1000 takes those 50,
    // then 896 (7 * 128) directly, and the last 54 through the buffer. direct is above zero only
    // once the buffer is drained, so the file position is then the right place to read from.
    const UINT direct = static_cast<UINT>((count - done) - (count - done) % m_buffer.size());
    if (direct > 0) {
        const UINT got = m_pFile->Read(out + done, direct);
        done += got;
        // A short direct read ends the call; the caller learns of it from the smaller count, not
        // from an exception.
        if (got < direct) {
            return done;
        }
    }
    while (done < count) {
        if (m_cur == m_max && refill() == 0) {
            break;
        }
        const UINT n = static_cast<UINT>(std::min<size_t>(count - done, static_cast<size_t>(m_max - m_cur)));
        std::memcpy(out + done, m_cur, n);
        m_cur += n;
        done += n;
    }
    return done;
}

UINT CArchive::Peek(UINT wanted, const BYTE*& data)
{
    check_loading();
    // A request is capped at the buffer size, and the result may be less than wanted at the end of
    // the file or more when extra bytes are buffered. data points into the buffer and holds only
    // until the next refill; Advance then consumes what was used.
    const size_t want = std::min<size_t>(wanted, m_buffer.size());
    while (static_cast<size_t>(m_max - m_cur) < want && refill() != 0) {
    }
    data = m_cur;
    return static_cast<UINT>(m_max - m_cur);
}

void CArchive::Advance(UINT count)
{
    check_loading();
    if (count > static_cast<size_t>(m_max - m_cur)) {
        AfxThrowInvalidArgException();
    }
    m_cur += count;
}

void CArchive::EnsureRead(void* buffer, UINT count)
{
    if (Read(buffer, count) != count) {
        fail(CArchiveException::endOfFile);
    }
}

void CArchive::Write(const void* buffer, UINT count)
{
    if (count == 0) {
        return;
    }
    check_storing();
    if (!buffer) {
        AfxThrowInvalidArgException();
    }
    const BYTE* in = static_cast<const BYTE*>(buffer);
    const size_t room = static_cast<size_t>(m_max - m_cur);
    // A write that exactly fills the buffer stays there; the file is touched by the next write or
    // flush.
    if (count <= room) {
        std::memcpy(m_cur, in, count);
        m_cur += count;
        return;
    }
    std::memcpy(m_cur, in, room);
    m_cur += room;
    in += room;
    count -= static_cast<UINT>(room);
    Flush();
    // For example, with a 128-byte buffer of which 28 are used, a write of 300 fills the remaining
    // 100, flushes, sends 128 directly and keeps the last 72. The tail is always shorter than the
    // buffer, so the copy below fits.
    const UINT direct = static_cast<UINT>(count - count % m_buffer.size());
    if (direct > 0) {
        m_pFile->Write(in, direct);
        in += direct;
        count -= direct;
    }
    std::memcpy(m_cur, in, count);
    m_cur += count;
}

void CArchive::Flush()
{
    if (!m_pFile) {
        return;
    }
    if (IsLoading()) {
        // The file has been read ahead of the caller, so it is moved back by the unread bytes and
        // stands where the caller stopped. The buffer then counts as empty and the next read
        // refills it.
        if (m_max != m_cur) {
            m_pFile->Seek(-static_cast<LONGLONG>(m_max - m_cur), CFile::current);
        }
        m_cur = m_max;
    } else {
        BYTE* start = m_buffer.data();
        if (m_cur != start) {
            const UINT n = static_cast<UINT>(m_cur - start);
            m_cur = start; // written or not, the bytes leave the buffer
            m_pFile->Write(start, n);
        }
    }
}

void CArchive::Close()
{
    if (m_pFile) {
        Flush();
    }
    m_pFile = nullptr;
}

void CArchive::Abort()
{
    // Buffered bytes are dropped without being written, and the file itself is not closed.
    m_pFile = nullptr;
    m_cur = m_max = m_buffer.data();
}

void CArchive::WriteString(const char* text)
{
    if (text) {
        Write(text, static_cast<UINT>(std::strlen(text)));
    }
}

BOOL CArchive::ReadString(CString& text)
{
    text.Empty();
    std::string line;
    bool any = false;
    for (;;) {
        char c = 0;
        if (Read(&c, 1) != 1) {
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        line += c;
    }
    // One '\r' before the line end is dropped, so "ab\r\n" gives "ab". An empty line still returns
    // TRUE; FALSE means that no character was left.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    text = CString(std::string_view(line));
    return any ? TRUE : FALSE;
}

char* CArchive::ReadString(char* buffer, UINT max_length)
{
    if (!buffer || max_length == 0) {
        AfxThrowInvalidArgException();
    }
    UINT n = 0;
    bool any = false;
    // One byte is kept for the terminator. A longer line is cut there and its rest stays for the
    // next call. Unlike the CString form, the '\n' is kept: "ab\r\n" gives "ab\n".
    while (n + 1 < max_length) {
        char c = 0;
        if (Read(&c, 1) != 1) {
            break;
        }
        any = true;
        if (c == '\n') {
            if (n > 0 && buffer[n - 1] == '\r') {
                --n;
            }
            buffer[n++] = '\n';
            break;
        }
        buffer[n++] = c;
    }
    buffer[n] = '\0';
    return any ? buffer : nullptr;
}

void CArchive::WriteCount(DWORD_PTR count)
{
    // 65534 is written as one WORD; 65535 is the marker itself, so it goes out as 0xFFFF followed
    // by a DWORD. ReadCount relies on this.
    if (count < 0xFFFF) {
        *this << static_cast<WORD>(count);
    } else {
        if (count > 0xFFFFFFFFu) {
            AfxThrowInvalidArgException();
        }
        *this << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(count);
    }
}

DWORD_PTR CArchive::ReadCount()
{
    WORD w = 0;
    *this >> w;
    if (w != 0xFFFF) {
        return w;
    }
    DWORD d = 0;
    *this >> d;
    return d;
}

void CArchive::CheckAvailable(ULONGLONG bytes)
{
    check_loading();
    const ULONGLONG buffered = static_cast<ULONGLONG>(m_max - m_cur);
    if (bytes <= buffered) {
        return;
    }
    ULONGLONG rest = 0;
    try {
        const ULONGLONG length = m_pFile->GetLength();
        const ULONGLONG position = m_pFile->GetPosition();
        // A position past the end counts as nothing left, since the unsigned subtraction would
        // otherwise wrap to a huge number.
        rest = length > position ? length - position : 0;
    } catch (CFileException* e) {
        // A file without a length (a pipe): the reads themselves end at its end.
        e->Delete();
        return;
    }
    if (bytes - buffered > rest) {
        fail(CArchiveException::endOfFile);
    }
}

ULONGLONG CArchive::GetBytesLeft() const
{
    // The largest value stands for "unknown": it is returned when storing and for a file that
    // cannot tell its length.
    if (!IsLoading()) {
        return std::numeric_limits<ULONGLONG>::max();
    }
    const ULONGLONG buffered = static_cast<ULONGLONG>(m_max - m_cur);
    try {
        const ULONGLONG length = m_pFile->GetLength();
        const ULONGLONG position = m_pFile->GetPosition();
        return buffered + (length > position ? length - position : 0);
    } catch (CFileException* e) {
        e->Delete();
        return std::numeric_limits<ULONGLONG>::max();
    }
}

void CArchive::CheckAvailable(ULONGLONG count, ULONGLONG element_size)
{
    // The product would overflow and could wrap to a small number that passes the check, so such a
    // count is refused first.
    if (element_size != 0 && count > std::numeric_limits<ULONGLONG>::max() / element_size) {
        fail(CArchiveException::endOfFile);
    }
    CheckAvailable(count * element_size);
}

// ---- class-tag protocol ----

void CArchive::check_count() const
{
    // The limit keeps indexes clear of the top bit, which marks a class in a DWORD tag.
    if (m_nMapCount >= nMaxMapCount) {
        fail(CArchiveException::badIndex);
    }
}

void CArchive::init_maps()
{
    if (m_nMapCount != 0) {
        return;
    }
    if (IsStoring()) {
        m_storeMap.clear();
        // Index 0 belongs to the null pointer on both sides, so real entries are numbered from 1.
        m_storeMap[nullptr] = wNullTag;
    } else {
        m_loadArray.clear();
        m_loadArray.push_back({nullptr, Entry::object});
    }
    m_nMapCount = 1;
}

void CArchive::MapObject(const CObject* object)
{
    // Gives an object an index without writing or reading it, so that later references to it
    // resolve. Both sides must call this at the same point of the stream, or every later index is
    // shifted.
    init_maps();
    if (!object) {
        return;
    }
    check_count();
    if (IsStoring()) {
        m_storeMap[object] = m_nMapCount++;
    } else {
        m_loadArray.push_back({const_cast<CObject*>(object), Entry::object});
        ++m_nMapCount;
    }
}

void CArchive::WriteClass(const CRuntimeClass* cls)
{
    check_storing();
    if (!cls) {
        AfxThrowInvalidArgException();
    }
    if (cls->m_wSchema == 0xFFFF) {
        AfxThrowNotSupportedException();
    }
    init_maps();
    const auto it = m_storeMap.find(cls);
    if (it != m_storeMap.end()) {
        const DWORD index = it->second;
        // Index 5 is written as 0x8005. Index 0x7FFF would give 0xFFFF, the new-class tag, so it
        // takes the long form: 0x7FFF, then 0x80007FFF.
        if (index < wBigObjectTag) {
            *this << static_cast<WORD>(wClassTag | index);
        } else {
            *this << wBigObjectTag << static_cast<DWORD>(dwBigClassTag | index);
        }
        return;
    }
    *this << wNewClassTag;
    cls->Store(*this);
    check_count();
    // The class is numbered after its description is written and before the object that needed it,
    // the order in which ReadClass and ReadObject add their entries.
    m_storeMap[cls] = m_nMapCount++;
}

void CArchive::WriteObject(const CObject* object)
{
    check_storing();
    init_maps();
    if (!object) {
        *this << wNullTag;
        return;
    }
    const auto it = m_storeMap.find(object);
    if (it != m_storeMap.end()) {
        const DWORD index = it->second;
        if (index < wBigObjectTag) {
            *this << static_cast<WORD>(index);
        } else {
            *this << wBigObjectTag << index;
        }
        return;
    }
    WriteClass(object->GetRuntimeClass());
    check_count();
    // Numbered before Serialize, so an object that refers back to itself, directly or through
    // others, is written as an index instead of recursing without end. In a fresh archive the
    // first object's class gets 1 and the object 2; a second object of that class writes 0x8001
    // and gets 3.
    m_storeMap[object] = m_nMapCount++;
    const_cast<CObject*>(object)->Serialize(*this);
}

CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* requested, UINT* schema, DWORD* object_tag)
{
    check_loading();
    if (requested && requested->m_wSchema == 0xFFFF) {
        AfxThrowNotSupportedException();
    }
    init_maps();

    WORD word_tag = 0;
    *this >> word_tag;
    DWORD tag = 0;
    if (word_tag == wBigObjectTag) {
        *this >> tag;
    } else {
        // Widens a short tag to the DWORD form by moving the class bit to the top: 0x8005 becomes
        // 0x80000005, while object index 5 stays 5.
        tag = (static_cast<DWORD>(word_tag & wClassTag) << 16) | (word_tag & ~wClassTag);
    }
    if (!(tag & dwBigClassTag)) {
        // Without object_tag the caller accepts only a class, so an object reference at this point
        // is an error.
        if (!object_tag) {
            fail(CArchiveException::badIndex);
        }
        *object_tag = tag;
        return nullptr;
    }

    CRuntimeClass* cls = nullptr;
    UINT stored_schema = 0;
    if (word_tag == wNewClassTag) {
        cls = CRuntimeClass::Load(*this, &stored_schema);
        if (!cls) {
            fail(CArchiveException::badClass);
        }
        // A differing schema is accepted only for a class marked VERSIONABLE_SCHEMA. It is
        // remembered because later tags for this class carry just an index, and their objects need
        // the stored schema too.
        if ((cls->m_wSchema & ~VERSIONABLE_SCHEMA) != stored_schema) {
            if (!(cls->m_wSchema & VERSIONABLE_SCHEMA)) {
                fail(CArchiveException::badSchema);
            }
            m_schemaMap[cls] = stored_schema;
        }
        check_count();
        m_loadArray.push_back({cls, Entry::klass});
        ++m_nMapCount;
    } else {
        const DWORD index = tag & ~dwBigClassTag;
        // Only entries already read, and only classes, may be named by a class tag.
        if (index == 0 || index >= m_loadArray.size() || m_loadArray[index].kind != Entry::klass) {
            fail(CArchiveException::badIndex);
        }
        cls = static_cast<CRuntimeClass*>(m_loadArray[index].pointer);
        const auto it = m_schemaMap.find(cls);
        stored_schema = it != m_schemaMap.end() ? it->second : (cls->m_wSchema & ~VERSIONABLE_SCHEMA);
    }
    // Checked for new and already known classes alike, before any object is created from the
    // class.
    if (requested && !cls->IsDerivedFrom(requested)) {
        fail(CArchiveException::badClass);
    }
    if (schema) {
        *schema = stored_schema;
    } else {
        m_nObjectSchema = stored_schema;
    }
    if (object_tag) {
        *object_tag = tag;
    }
    return cls;
}

void CArchive::SerializeClass(const CRuntimeClass* cls)
{
    if (IsStoring()) {
        WriteClass(cls);
    } else {
        ReadClass(cls);
    }
}

std::vector<CObject*> CArchive::GetLoadedObjects() const
{
    std::vector<CObject*> objects;
    for (const LoadEntry& entry : m_loadArray) {
        // Skips the null entry, the classes and the objects that were freed when their loading
        // failed.
        if (entry.kind == Entry::object && entry.pointer != nullptr) {
            objects.push_back(static_cast<CObject*>(entry.pointer));
        }
    }
    return objects;
}

CObject* CArchive::ReadObject(const CRuntimeClass* requested)
{
    UINT schema = 0;
    DWORD tag = 0;
    CRuntimeClass* cls = ReadClass(requested, &schema, &tag);
    if (!cls) {
        // A reference: only entries already read, and only objects (index 0 is null).
        if (tag >= m_loadArray.size() || m_loadArray[tag].kind != Entry::object) {
            fail(CArchiveException::badIndex);
        }
        CObject* object = static_cast<CObject*>(m_loadArray[tag].pointer);
        // A null reference passes whatever class was requested; the caller has to expect nullptr.
        if (object && requested && !object->IsKindOf(requested)) {
            fail(CArchiveException::badClass);
        }
        return object;
    }
    CObject* object = cls->CreateObject();
    if (!object) {
        fail(CArchiveException::badClass);
    }
    check_count();
    const size_t slot = m_loadArray.size();
    // Entered before Serialize, matching WriteObject, so that references back to this object
    // resolve while it is still being loaded. The slot is kept as an index because nested reads
    // can grow the vector and move its entries.
    m_loadArray.push_back({object, Entry::object});
    ++m_nMapCount;
    // Nested objects set m_nObjectSchema for themselves, so the outer value is put back on both
    // the normal and the failing path.
    const UINT saved_schema = m_nObjectSchema;
    m_nObjectSchema = schema;
    try {
        object->Serialize(*this);
    } catch (...) {
        // The object never reached its owner: free it, and make later references to its
        // index invalid.
        m_loadArray[slot] = {nullptr, Entry::dead};
        m_nObjectSchema = saved_schema;
        delete object;
        throw;
    }
    m_nObjectSchema = saved_schema;
    return object;
}

// ---- texts ----

namespace {

void write_length(CArchive& ar, ULONGLONG length)
{
    if (length < 0xFF) {
        ar << static_cast<BYTE>(length);
        return;
    }
    ar << static_cast<BYTE>(0xFF);
    // 254 takes one byte, and 255 takes 0xFF and a WORD. 0xFFFE marks wide text, so a length of
    // 65534 must go on to the DWORD form: 0xFF, 0xFFFF, 65534.
    if (length < 0xFFFE) {
        ar << static_cast<WORD>(length);
        return;
    }
    ar << static_cast<WORD>(0xFFFF);
    if (length < 0xFFFFFFFFu) {
        ar << static_cast<DWORD>(length);
        return;
    }
    ar << static_cast<DWORD>(0xFFFFFFFFu) << static_cast<ULONGLONG>(length);
}

// Returns the length; `wide` tells whether UTF-16 units follow.
ULONGLONG read_length(CArchive& ar, bool& wide)
{
    wide = false;
    BYTE b = 0;
    ar >> b;
    if (b < 0xFF) {
        return b;
    }
    WORD w = 0;
    ar >> w;
    // After the wide marker the length starts over in its byte form, which is why b is read a
    // second time.
    if (w == 0xFFFE) {
        wide = true;
        ar >> b;
        if (b < 0xFF) {
            return b;
        }
        ar >> w;
    }
    if (w < 0xFFFF) {
        return w;
    }
    DWORD d = 0;
    ar >> d;
    if (d < 0xFFFFFFFFu) {
        return d;
    }
    ULONGLONG q = 0;
    ar >> q;
    return q;
}

} // namespace

CArchive& operator<<(CArchive& ar, const CString& text)
{
    write_length(ar, static_cast<ULONGLONG>(text.GetLength()));
    ar.Write(text.view().data(), static_cast<UINT>(text.GetLength()));
    return ar;
}

void WriteWideString(CArchive& ar, const std::u16string& text)
{
    ar << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFE);
    // The length counts UTF-16 units, not bytes; the reader doubles it for its size check.
    write_length(ar, text.size());
    for (char16_t unit : text) {
        ar << static_cast<WORD>(unit);
    }
}

CArchive& operator>>(CArchive& ar, CString& text)
{
    bool wide = false;
    const ULONGLONG length = read_length(ar, wide);
    const ULONGLONG bytes_per_unit = wide ? 2 : 1;
    // Checked before anything is allocated, so a damaged length ends in an archive exception
    // instead of a huge allocation. It also rules out overflow in the product below.
    ar.CheckAvailable(length, bytes_per_unit);
    if (length * bytes_per_unit > 0x7FFFFFFFu) {
        AfxThrowMemoryException(); // more than a text can hold
    }
    if (!wide) {
        std::string bytes(static_cast<size_t>(length), '\0');
        ar.EnsureRead(bytes.data(), static_cast<UINT>(length));
        text = bytes.c_str(); // ends at the first zero byte
        return ar;
    }
    std::u16string units(static_cast<size_t>(length), u'\0');
    for (char16_t& unit : units) {
        WORD w = 0;
        ar >> w;
        unit = static_cast<char16_t>(w);
    }
    // Cuts the text at its first zero unit, as the narrow branch does at a zero byte.
    units.resize(std::char_traits<char16_t>::length(units.c_str()));
    text.Empty();
    if (!units.empty()) {
        // The first call only asks for the number of bytes, the second fills the buffer. If the
        // conversion yields nothing, text stays empty.
        const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, units.data(), static_cast<int>(units.size()), nullptr,
                                          0, nullptr, nullptr);
        if (n > 0) {
            char* out = text.GetBufferSetLength(n);
            WideCharToMultiByte(CP_THREAD_ACP, 0, units.data(), static_cast<int>(units.size()), out, n, nullptr,
                                nullptr);
            text.ReleaseBuffer(n);
        }
    }
    return ar;
}

CArchive& CArchive::operator>>(bool& v)
{
    BYTE b = 0;
    get(b);
    // Any nonzero byte reads as true, not just 1.
    v = b != 0;
    return *this;
}

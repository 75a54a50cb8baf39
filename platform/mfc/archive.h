// The classic binary archive: a buffered, typed stream over a CFile in one direction.
//
// Byte order is little-endian; values have their Windows widths (LONG is 32 bits). Storing
// collects bytes in the buffer (4096 bytes by default) and writes it to the file when it is
// full, on Flush and on Close. Loading refills the buffer from the file; a typed extraction that
// finds the file ended raises CArchiveException::endOfFile, while Read returns short.
// Wrong direction: an insertion on a loading archive raises readOnly, an extraction on a storing
// archive writeOnly. All exceptions are thrown as pointers (see exceptions.h).
//
// Objects travel with the class-tag protocol: a null pointer is the WORD 0; a new class is the
// WORD 0xFFFF, the class's WORD schema, WORD name length and name; a class seen before is the
// WORD 0x8000 | index; an object stored before is the WORD index; indexes from 0x7FFF on are
// the WORD 0x7FFF followed by the DWORD index (with 0x80000000 set for a class). Classes and
// objects share one index sequence that starts at 1.
//
// Counts and lengths read from the archive are checked against the bytes that remain (buffered
// bytes plus the rest of the file) before anything is allocated for them: a count that cannot
// fit is endOfFile.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "platform/mfc/object.h"
#include "platform/win32/win32_types.h"

#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

class CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

    // The file must stay open for the archive's life; buffer_size below 128 is taken as 128.
    // An external buffer is not supported: buffer must be null.
    CArchive(CFile* file, UINT mode, int buffer_size = 4096, void* buffer = nullptr);
    // Closes the archive (flushing a storing one) unless bNoFlushOnDelete is set; errors are
    // swallowed here, so call Close to see them.
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    bool IsLoading() const { return (m_nMode & load) != 0; }
    bool IsStoring() const { return (m_nMode & load) == 0; }
    bool IsByteSwapping() const { return false; }
    // True when a loading archive has no buffered bytes left.
    bool IsBufferEmpty() const { return m_cur == m_max; }
    CFile* GetFile() const { return m_pFile; }

    // Schema of the object being loaded (set by ReadObject / ReadClass for VERSIONABLE_SCHEMA
    // classes). Reading it resets it to (UINT)-1, as the classic archive does.
    UINT GetObjectSchema();
    void SetObjectSchema(UINT schema) { m_nObjectSchema = schema; }

    // Up to count bytes; fewer only at the end of the file, without an error.
    UINT Read(void* buffer, UINT count);
    // Exactly count bytes, or endOfFile.
    void EnsureRead(void* buffer, UINT count);
    // Loading: the buffered bytes not read yet, for reading in place. At least `wanted` of them
    // (at most the buffer's size) where the file still holds that many: the buffer is refilled
    // as needed; fewer only at the end of the file, without an error. Nothing counts as read
    // until Advance takes it.
    UINT Peek(UINT wanted, const BYTE*& data);
    // Loading: counts `count` bytes of those Peek showed as read (more is an invalid argument).
    void Advance(UINT count);
    void Write(const void* buffer, UINT count);
    // Storing: writes the buffered bytes to the file. Loading: gives unread buffered bytes back
    // to the file (seeks back) so that the file stands after the last byte consumed.
    void Flush();
    // Flush, then detach from the file (the file stays open).
    void Close();
    // Detach without writing anything and without errors.
    void Abort();

    // A zero-terminated text, without a line end or terminator.
    void WriteString(const char* text);
    // One line, without its "\r\n" or "\n"; FALSE when nothing is left to read.
    BOOL ReadString(CString& text);
    // At most max_length - 1 characters of a line (the "\n" kept, a "\r\n" becomes "\n"); null
    // when nothing is left to read.
    char* ReadString(char* buffer, UINT max_length);

    // Collection counts: a WORD below 0xFFFF, else 0xFFFF and a DWORD.
    void WriteCount(DWORD_PTR count);
    DWORD_PTR ReadCount();

    // Raises endOfFile when fewer than `bytes` bytes can still be read (buffered bytes plus the
    // rest of the file); for callers that allocate from a count read from the archive.
    void CheckAvailable(ULONGLONG bytes);
    // count * element_size, with the same check.
    void CheckAvailable(ULONGLONG count, ULONGLONG element_size);
    // Loading: the bytes that can still be read (buffered bytes plus the rest of the file);
    // ULLONG_MAX when the file has no length (a pipe) or the archive is storing.
    ULONGLONG GetBytesLeft() const;

    void WriteObject(const CObject* object);
    // Reads an object stored by WriteObject: creates it (ownership passes to the caller), or
    // returns one loaded before, or null. The object must derive from `requested` when given
    // (badClass otherwise); a reference to an index not loaded yet is badIndex; an unknown
    // class name is badClass; a schema that differs from the class's is badSchema unless the
    // class is VERSIONABLE_SCHEMA. An object whose Serialize fails is deleted again.
    CObject* ReadObject(const CRuntimeClass* requested);
    void WriteClass(const CRuntimeClass* cls);
    // Reads a class tag; see ReadObject. With object_tag given, an object tag is returned
    // through it (and the result is null); without, it is badIndex.
    CRuntimeClass* ReadClass(const CRuntimeClass* requested = nullptr, UINT* schema = nullptr,
                             DWORD* object_tag = nullptr);
    void SerializeClass(const CRuntimeClass* cls);
    // Enters an object into the index sequence without storing it, so that later references
    // to it are written or resolved as references (both sides must map the same objects).
    void MapObject(const CObject* object);
    // Loading: every object of the index sequence so far (created here or mapped), in index
    // order, without the ones whose loading failed (those were deleted). A caller that gives
    // up after an exception finds here the objects it would otherwise lose.
    std::vector<CObject*> GetLoadedObjects() const;

    CArchive& operator<<(bool v) { return put(static_cast<uint8_t>(v ? 1 : 0)); }
    CArchive& operator<<(char v) { return put(v); }
    CArchive& operator<<(signed char v) { return put(v); }
    CArchive& operator<<(unsigned char v) { return put(v); }
    CArchive& operator<<(short v) { return put(v); }
    CArchive& operator<<(unsigned short v) { return put(v); }
    CArchive& operator<<(int v) { return put(v); }
    CArchive& operator<<(unsigned int v) { return put(v); }
    CArchive& operator<<(long v) { return put(static_cast<int64_t>(v)); }
    CArchive& operator<<(unsigned long v) { return put(static_cast<uint64_t>(v)); }
    CArchive& operator<<(long long v) { return put(static_cast<int64_t>(v)); }
    CArchive& operator<<(unsigned long long v) { return put(static_cast<uint64_t>(v)); }
    CArchive& operator<<(float v) { return put(v); }
    CArchive& operator<<(double v) { return put(v); }
    CArchive& operator<<(char16_t v) { return put(static_cast<uint16_t>(v)); }

    // bool reads one byte: 0 is false, anything else true.
    CArchive& operator>>(bool& v);
    CArchive& operator>>(char& v) { return get(v); }
    CArchive& operator>>(signed char& v) { return get(v); }
    CArchive& operator>>(unsigned char& v) { return get(v); }
    CArchive& operator>>(short& v) { return get(v); }
    CArchive& operator>>(unsigned short& v) { return get(v); }
    CArchive& operator>>(int& v) { return get(v); }
    CArchive& operator>>(unsigned int& v) { return get(v); }
    CArchive& operator>>(long& v) { return get(v); }
    CArchive& operator>>(unsigned long& v) { return get(v); }
    CArchive& operator>>(long long& v) { return get(v); }
    CArchive& operator>>(unsigned long long& v) { return get(v); }
    CArchive& operator>>(float& v) { return get(v); }
    CArchive& operator>>(double& v) { return get(v); }
    CArchive& operator>>(char16_t& v) { return get(v); }

    CArchive& operator<<(const CObject* object)
    {
        WriteObject(object);
        return *this;
    }
    template <typename T>
        requires std::is_base_of_v<CObject, T>
    CArchive& operator<<(const T* object)
    {
        WriteObject(object);
        return *this;
    }
    // Any other pointer (a string literal, a const char*) would silently become a bool byte.
    template <typename T>
        requires(!std::is_base_of_v<CObject, T>)
    CArchive& operator<<(const T*) = delete;
    CArchive& operator>>(CObject*& object)
    {
        object = ReadObject(nullptr);
        return *this;
    }

    // The file's path when the archive was made; exceptions carry it.
    CString m_strFileName;

private:
    template <typename T>
    CArchive& put(T v)
    {
        check_storing();
        if (static_cast<size_t>(m_max - m_cur) < sizeof(T)) {
            Flush();
        }
        std::memcpy(m_cur, &v, sizeof(T));
        m_cur += sizeof(T);
        return *this;
    }
    template <typename T>
    CArchive& get(T& v)
    {
        check_loading();
        if (static_cast<size_t>(m_max - m_cur) < sizeof(T)) {
            fill_buffer(sizeof(T));
        }
        std::memcpy(&v, m_cur, sizeof(T));
        m_cur += sizeof(T);
        return *this;
    }
    void check_storing() const;
    void check_loading() const;
    // Makes at least `needed` unread bytes buffered or raises endOfFile.
    void fill_buffer(size_t needed);
    // Reads what the file gives into the free end of the buffer; returns the bytes read.
    size_t refill();
    [[noreturn]] void fail(int cause) const;
    void check_count() const;
    void init_maps();

    CFile* m_pFile;
    UINT m_nMode;
    std::vector<BYTE> m_buffer;
    BYTE* m_cur = nullptr;
    BYTE* m_max = nullptr;
    UINT m_nObjectSchema = static_cast<UINT>(-1);

    // The index sequence of the class-tag protocol.
    DWORD m_nMapCount = 0;
    std::unordered_map<const void*, DWORD> m_storeMap;
    // What an index of the loading sequence names. Index 0 is the null object; an object
    // whose loading failed is dead, so that no later tag can name it.
    enum class Entry : uint8_t { object, klass, dead };
    struct LoadEntry {
        void* pointer; // CObject* or CRuntimeClass*
        Entry kind;
    };
    std::vector<LoadEntry> m_loadArray;
    std::map<const CRuntimeClass*, UINT> m_schemaMap;
};

// Archive form of a text: a length prefix, then the bytes. The prefix is one byte below 255;
// else 0xFF and a WORD below 0xFFFE; else 0xFF 0xFFFF and a DWORD below 0xFFFFFFFF; else
// 0xFF 0xFFFF 0xFFFFFFFF and a ULONGLONG. Storing writes every stored byte. Loading also takes
// the wide form (0xFF, WORD 0xFFFE, a prefix as above counting UTF-16LE units, the units),
// converted to the ANSI code page; either way the text loaded ends at its first zero byte.
CArchive& operator<<(CArchive& ar, const CString& text);
CArchive& operator>>(CArchive& ar, CString& text);

// The wide form of a UTF-16 text (the marker, the prefix, the UTF-16LE units).
void WriteWideString(CArchive& ar, const std::u16string& text);

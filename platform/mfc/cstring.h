// The narrow text class of the classic code. Its bytes are in the active ANSI code page; it
// stores its length, so it may hold zero bytes, and it always keeps a terminating zero after
// the last byte for the `const char*` view. Comparisons, searches by text and the C-string
// view stop at the first zero byte, as the classic code expects of it; lengths, Mid/Left/Right,
// concatenation and the archive form use the stored length.
// Case folding and white space are ASCII only; Format uses the "C" locale.
#pragma once

#include "platform/win32/win32_types.h"

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    ~CString() = default;

    // A null pointer gives an empty text.
    CString(const char* text) : m_text(text ? text : "") {}
    CString(const unsigned char* text) : CString(reinterpret_cast<const char*>(text)) {}
    // Exactly length bytes (zero bytes included); a null pointer or negative length gives "".
    CString(const char* text, int length);
    // The character repeated.
    explicit CString(char ch, int repeat = 1);
    // UTF-16 text up to its first zero unit, converted to the thread's ANSI code page
    // (characters the code page lacks become '?'). A null pointer gives "".
    CString(const char16_t* wide);
    CString& operator=(const char16_t* wide);
    // Not part of the classic class: the bytes of a standard string, unchanged.
    explicit CString(std::string_view bytes) : m_text(bytes) {}

    CString& operator=(const char* text);
    CString& operator=(char ch);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }

    const char* GetString() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }
    // All stored bytes (the stored length, zero bytes included).
    std::string_view view() const { return m_text; }
    const std::string& str() const { return m_text; }

    // Index checks raise the invalid-argument exception (CInvalidArgException*).
    char GetAt(int index) const;
    void SetAt(int index, char ch);
    char operator[](int index) const { return GetAt(index); }

    void SetString(const char* text);
    void SetString(const char* text, int length);
    void Append(const char* text);
    void Append(const char* text, int length);
    void Append(const CString& text) { m_text += text.m_text; }
    void AppendChar(char ch) { m_text += ch; }

    CString& operator+=(const CString& text);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);

    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args);
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormatV(const char* format, va_list args);

    // strcmp/ASCII-folding comparisons of the zero-terminated views: <0, 0, >0.
    int Compare(const char* text) const;
    int CompareNoCase(const char* text) const;
    int Collate(const char* text) const { return Compare(text); }
    int CollateNoCase(const char* text) const { return CompareNoCase(text); }

    // Sub-texts; counts and positions are clamped into the text as the classic class does.
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* char_set) const;
    CString SpanExcluding(const char* char_set) const;
    // The next token after start, skipping leading delimiters; start moves past the token's
    // delimiter, or becomes -1 (with an empty result) when no token is left.
    CString Tokenize(const char* delimiters, int& start) const;

    // Searches return the 0-based position or -1.
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* char_set) const;

    // Return the number of replacements or removals.
    int Replace(char old_ch, char new_ch);
    int Replace(const char* old_text, const char* new_text);
    int Remove(char ch);
    // Return the new length.
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);

    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    CString& Trim();
    CString& Trim(char target);
    CString& Trim(const char* targets);
    CString& TrimLeft();
    CString& TrimLeft(char target);
    CString& TrimLeft(const char* targets);
    CString& TrimRight();
    CString& TrimRight(char target);
    CString& TrimRight(const char* targets);
    CString& Truncate(int length);

    // A writable buffer of at least min_length bytes plus a terminating zero; the current
    // text stays in it. ReleaseBuffer(-1) ends the text at its first zero byte, ReleaseBuffer(n)
    // makes it n bytes long. No other member may be used between the two.
    char* GetBuffer(int min_length = 0);
    char* GetBufferSetLength(int length);
    void ReleaseBuffer(int new_length = -1);
    void ReleaseBufferSetLength(int new_length) { ReleaseBuffer(new_length); }
    void Preallocate(int length);
    void FreeExtra() { m_text.shrink_to_fit(); }
    int GetAllocLength() const { return static_cast<int>(m_text.capacity()); }

private:
    std::string m_text;
};

using CStringA = CString;

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);
CString operator+(char a, const CString& b);

inline bool operator==(const CString& a, const CString& b) { return a.Compare(b) == 0; }
inline bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return a.Compare(b) != 0; }
inline bool operator!=(const CString& a, const char* b) { return a.Compare(b) != 0; }
inline bool operator!=(const char* a, const CString& b) { return b.Compare(a) != 0; }
inline bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
inline bool operator<(const CString& a, const char* b) { return a.Compare(b) < 0; }
inline bool operator<(const char* a, const CString& b) { return b.Compare(a) > 0; }
inline bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
inline bool operator>(const CString& a, const char* b) { return a.Compare(b) > 0; }
inline bool operator>(const char* a, const CString& b) { return b.Compare(a) < 0; }
inline bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
inline bool operator<=(const CString& a, const char* b) { return a.Compare(b) <= 0; }
inline bool operator<=(const char* a, const CString& b) { return b.Compare(a) >= 0; }
inline bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }
inline bool operator>=(const CString& a, const char* b) { return a.Compare(b) >= 0; }
inline bool operator>=(const char* a, const CString& b) { return b.Compare(a) <= 0; }

// Hashes the zero-terminated view, consistent with operator==.
template <>
struct std::hash<CString> {
    size_t operator()(const CString& s) const noexcept
    {
        return std::hash<std::string_view>()(std::string_view(s.GetString()));
    }
};

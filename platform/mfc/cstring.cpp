/*
 * Carries out construction, editing, searching and formatting of a narrow text on one std::string,
 * which holds both the bytes and the stored length. Null text pointers are turned into empty text
 * by safe() or caught by an explicit check before a C library function sees them. Formatting
 * passes through append_formatted, which builds the output outside the target string while the
 * thread is switched to the "C" locale. Sub-text, insert and delete calls clamp bad positions,
 * searches answer -1, and indexed access, Tokenize, Truncate and the buffer calls raise the
 * invalid-argument exception instead. GetBuffer hands out the string's own storage, possibly
 * padded, so the length is provisional until ReleaseBuffer fixes it.
 */
#include "platform/mfc/cstring.h"

#include "platform/mfc/exceptions.h"
#include "platform/win32/codepage.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <vector>

namespace {

// A fixed set instead of isspace, whose answer depends on the locale and which is undefined for
// negative char values.
bool is_ascii_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Bytes outside a-z, including those from 0x80 up, pass through unchanged, so multi-byte
// characters are not folded as such.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const char* safe(const char* text) { return text ? text : ""; }

// The "C" locale for the calling thread while formatting, whatever the process locale is.
class CLocaleScope {
public:
    // uselocale changes the calling thread only, so other threads keep their locale. The locale
    // object is made once and kept for the life of the process; if newlocale fails, m_previous
    // stays null and the destructor has nothing to restore.
    CLocaleScope()
    {
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
        m_previous = c_locale ? uselocale(c_locale) : nullptr;
    }
    ~CLocaleScope()
    {
        if (m_previous) {
            uselocale(m_previous);
        }
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous = nullptr;
};

// Appends printf output to out; an encoding error leaves out as it was.
void append_formatted(std::string& out, const char* format, va_list args)
{
    // Restores the thread's locale on each return path below.
    CLocaleScope scope;
    char small[256];
    va_list copy;
    // vsnprintf uses up the list it is given, and a long result needs a second pass, so each pass
    // works on its own copy.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, safe(format), copy);
    va_end(copy);
    if (needed < 0) {
        return;
    }
    // needed excludes the terminating zero, so 255 bytes still fit the 256-byte buffer while 256
    // take the second pass.
    if (static_cast<size_t>(needed) < sizeof small) {
        out.append(small, static_cast<size_t>(needed));
        return;
    }
    std::vector<char> big(static_cast<size_t>(needed) + 1);
    va_copy(copy, args);
    std::vsnprintf(big.data(), big.size(), safe(format), copy);
    va_end(copy);
    out.append(big.data(), static_cast<size_t>(needed));
}

} // namespace

CString::CString(const char* text, int length)
{
    if (text && length > 0) {
        m_text.assign(text, static_cast<size_t>(length));
    }
}

CString::CString(const char16_t* wide)
{
    if (!wide || !*wide) {
        return;
    }
    // With length -1 the terminating zero is converted and counted too: "Hi" gives 3, an empty
    // result gives 1 and a failure gives 0. Hence the test for n > 1.
    const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
        // The second call writes the terminating zero as well, so the string needs room for it
        // until the final resize.
        m_text.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_THREAD_ACP, 0, wide, -1, m_text.data(), n, nullptr, nullptr);
        m_text.resize(static_cast<size_t>(n - 1)); // without the terminating zero
    }
}

CString& CString::operator=(const char16_t* wide)
{
    *this = CString(wide);
    return *this;
}

CString::CString(char ch, int repeat)
{
    if (repeat > 0) {
        m_text.assign(static_cast<size_t>(repeat), ch);
    }
}

CString& CString::operator=(const char* text)
{
    m_text = safe(text);
    return *this;
}

CString& CString::operator=(char ch)
{
    m_text.assign(1, ch);
    return *this;
}

// An index equal to the length is rejected too, so the terminating zero can't be read this way.
char CString::GetAt(int index) const
{
    if (index < 0 || index >= GetLength()) {
        AfxThrowInvalidArgException();
    }
    return m_text[static_cast<size_t>(index)];
}

void CString::SetAt(int index, char ch)
{
    if (index < 0 || index >= GetLength()) {
        AfxThrowInvalidArgException();
    }
    m_text[static_cast<size_t>(index)] = ch;
}

void CString::SetString(const char* text) { m_text = safe(text); }

void CString::SetString(const char* text, int length)
{
    m_text.clear();
    Append(text, length);
}

void CString::Append(const char* text) { m_text += safe(text); }

void CString::Append(const char* text, int length)
{
    if (text && length > 0) {
        m_text.append(text, static_cast<size_t>(length));
    }
}

CString& CString::operator+=(const CString& text)
{
    m_text += text.m_text;
    return *this;
}

CString& CString::operator+=(const char* text)
{
    m_text += safe(text);
    return *this;
}

CString& CString::operator+=(char ch)
{
    m_text += ch;
    return *this;
}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// Formatting into a separate string lets the arguments point into this object's current text.
// After an encoding error the text becomes empty, whereas AppendFormatV keeps what was there.
void CString::FormatV(const char* format, va_list args)
{
    std::string out;
    append_formatted(out, format, args);
    m_text = std::move(out);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void CString::AppendFormatV(const char* format, va_list args) { append_formatted(m_text, format, args); }

int CString::Compare(const char* text) const
{
    const int r = std::strcmp(m_text.c_str(), safe(text));
    // strcmp promises only a sign, so the result is brought to exactly -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Bytes compare as unsigned, so those from 0x80 up sort after ASCII, as in strcmp. Folding is to
// lower case, which affects order as well as equality: '_' (95) sorts before 'A', since 'A' folds
// to 'a' (97).
int CString::CompareNoCase(const char* text) const
{
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_text.c_str());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(safe(text));
    for (;; ++a, ++b) {
        const unsigned char ca = static_cast<unsigned char>(ascii_lower(static_cast<char>(*a)));
        const unsigned char cb = static_cast<unsigned char>(ascii_lower(static_cast<char>(*b)));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        // Both bytes are equal here, so a zero means both texts ended together.
        if (ca == 0) {
            return 0;
        }
    }
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

// first is clamped before count, which keeps length - first from going negative. On "abcdef",
// Mid(4, 10) becomes 4 and 2 and gives "ef"; Mid(-2, 3) becomes 0 and 3 and gives "abc".
CString CString::Mid(int first, int count) const
{
    const int length = GetLength();
    first = std::clamp(first, 0, length);
    count = std::clamp(count, 0, length - first);
    return CString(std::string_view(m_text).substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CString(std::string_view(m_text).substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CString(std::string_view(m_text).substr(m_text.size() - static_cast<size_t>(count)));
}

CString CString::SpanIncluding(const char* char_set) const
{
    return Left(static_cast<int>(std::strspn(m_text.c_str(), safe(char_set))));
}

// A null or empty set excludes nothing, so the result runs to the first zero byte or the end;
// SpanIncluding gives an empty text for such a set.
CString CString::SpanExcluding(const char* char_set) const
{
    return Left(static_cast<int>(std::strcspn(m_text.c_str(), safe(char_set))));
}

// On "a,,b" with "," and start 0, the first call gives "a" and start 2. The second skips one
// comma, gives "b" and sets start to 5, one past the length of 4. The third finds start beyond the
// text and answers -1.
CString CString::Tokenize(const char* delimiters, int& start) const
{
    if (start < 0) {
        AfxThrowInvalidArgException();
    }
    const int length = GetLength();
    // Without delimiters the whole rest is one token, and start at the length makes the next call
    // report the end.
    if (!delimiters || !*delimiters) {
        if (start < length) {
            const int from = start;
            start = length;
            return Mid(from);
        }
    } else if (start < length) {
        const char* place = m_text.c_str() + start;
        const int skip = static_cast<int>(std::strspn(place, delimiters));
        // When only delimiters remain, control falls through to the end result, so trailing
        // delimiters yield no empty token.
        if (start + skip < length) {
            const int from = start + skip;
            const int count = static_cast<int>(std::strcspn(m_text.c_str() + from, delimiters));
            start = from + count + 1;
            return Mid(from, count);
        }
    }
    start = -1;
    return CString();
}

int CString::Find(char ch, int start) const
{
    if (start < 0 || start >= GetLength()) {
        return -1;
    }
    const size_t pos = m_text.find(ch, static_cast<size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

// Unlike the character search, start may equal the length, because an empty sub matches there: on
// "abc", Find("", 3) gives 3. A null sub acts as an empty one.
int CString::Find(const char* sub, int start) const
{
    if (start < 0 || start > GetLength()) {
        return -1;
    }
    const char* base = m_text.c_str();
    const char* hit = std::strstr(base + start, safe(sub));
    return hit ? static_cast<int>(hit - base) : -1;
}

int CString::ReverseFind(char ch) const
{
    const size_t pos = m_text.rfind(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(const char* char_set) const
{
    const char* base = m_text.c_str();
    const char* hit = std::strpbrk(base, safe(char_set));
    return hit ? static_cast<int>(hit - base) : -1;
}

// Matches count even when both characters are the same.
int CString::Replace(char old_ch, char new_ch)
{
    int count = 0;
    for (char& c : m_text) {
        if (c == old_ch) {
            c = new_ch;
            ++count;
        }
    }
    return count;
}

// Scans the old text forward and builds the result apart, so replaced text is never searched again
// and replacing "a" with "aa" ends. Matches don't overlap: "aaa" with "aa" to "b" gives "ba" and
// 1. Both arguments may point into this text, as it stays unchanged until the final move.
int CString::Replace(const char* old_text, const char* new_text)
{
    const size_t old_length = old_text ? std::strlen(old_text) : 0;
    // An empty search text would match at each position without advancing pos.
    if (old_length == 0) {
        return 0;
    }
    const std::string_view replacement(safe(new_text));
    std::string out;
    int count = 0;
    size_t pos = 0;
    for (;;) {
        const size_t hit = m_text.find(old_text, pos, old_length);
        if (hit == std::string::npos) {
            break;
        }
        out.append(m_text, pos, hit - pos);
        out.append(replacement);
        pos = hit + old_length;
        ++count;
    }
    if (count > 0) {
        out.append(m_text, pos, std::string::npos);
        m_text = std::move(out);
    }
    return count;
}

int CString::Remove(char ch)
{
    const size_t before = m_text.size();
    m_text.erase(std::remove(m_text.begin(), m_text.end(), ch), m_text.end());
    return static_cast<int>(before - m_text.size());
}

int CString::Insert(int index, char ch)
{
    index = std::clamp(index, 0, GetLength());
    m_text.insert(static_cast<size_t>(index), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* text)
{
    index = std::clamp(index, 0, GetLength());
    m_text.insert(static_cast<size_t>(index), safe(text));
    return GetLength();
}

// A negative index becomes 0 without shortening count: on "abcdef", Delete(-2, 3) removes "abc".
int CString::Delete(int index, int count)
{
    index = std::max(index, 0);
    if (count > 0 && index < GetLength()) {
        count = std::min(count, GetLength() - index);
        m_text.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    }
    return GetLength();
}

CString& CString::MakeUpper()
{
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), ascii_upper);
    return *this;
}

CString& CString::MakeLower()
{
    std::transform(m_text.begin(), m_text.end(), m_text.begin(), ascii_lower);
    return *this;
}

CString& CString::MakeReverse()
{
    std::reverse(m_text.begin(), m_text.end());
    return *this;
}

// The right end goes first, so the erase at the front has fewer bytes to shift.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char target) { return TrimRight(target).TrimLeft(target); }
CString& CString::Trim(const char* targets) { return TrimRight(targets).TrimLeft(targets); }

CString& CString::TrimLeft()
{
    size_t n = 0;
    while (n < m_text.size() && is_ascii_space(m_text[n])) {
        ++n;
    }
    m_text.erase(0, n);
    return *this;
}

CString& CString::TrimLeft(char target)
{
    size_t n = 0;
    while (n < m_text.size() && m_text[n] == target) {
        ++n;
    }
    m_text.erase(0, n);
    return *this;
}

CString& CString::TrimLeft(const char* targets)
{
    // A null or empty set trims nothing; it does not fall back to white space.
    if (targets && *targets) {
        size_t n = 0;
        // strchr also finds the set's own terminating zero, so without the zero test a stored zero
        // byte would be trimmed as if it were listed.
        while (n < m_text.size() && m_text[n] != '\0' && std::strchr(targets, m_text[n])) {
            ++n;
        }
        m_text.erase(0, n);
    }
    return *this;
}

CString& CString::TrimRight()
{
    while (!m_text.empty() && is_ascii_space(m_text.back())) {
        m_text.pop_back();
    }
    return *this;
}

CString& CString::TrimRight(char target)
{
    while (!m_text.empty() && m_text.back() == target) {
        m_text.pop_back();
    }
    return *this;
}

CString& CString::TrimRight(const char* targets)
{
    if (targets && *targets) {
        while (!m_text.empty() && m_text.back() != '\0' && std::strchr(targets, m_text.back())) {
            m_text.pop_back();
        }
    }
    return *this;
}

CString& CString::Truncate(int length)
{
    if (length < 0) {
        AfxThrowInvalidArgException();
    }
    if (length < GetLength()) {
        m_text.resize(static_cast<size_t>(length));
    }
    return *this;
}

// Grows the text with zero bytes but never shortens it. GetBuffer(10) on "abc" makes the length
// 10; if the caller writes nothing, ReleaseBuffer() finds the first zero at 3 and restores "abc".
char* CString::GetBuffer(int min_length)
{
    if (min_length < 0) {
        AfxThrowInvalidArgException();
    }
    if (static_cast<size_t>(min_length) > m_text.size()) {
        m_text.resize(static_cast<size_t>(min_length), '\0');
    }
    return m_text.data();
}

// Sets the length exactly, so a longer text is cut here, unlike in GetBuffer.
char* CString::GetBufferSetLength(int length)
{
    if (length < 0) {
        AfxThrowInvalidArgException();
    }
    m_text.resize(static_cast<size_t>(length), '\0');
    return m_text.data();
}

void CString::ReleaseBuffer(int new_length)
{
    if (new_length < 0) {
        new_length = static_cast<int>(std::strlen(m_text.c_str()));
    }
    // The limit is the current length, not the capacity: after GetBuffer(10) on "abc",
    // ReleaseBuffer(11) raises the exception.
    if (static_cast<size_t>(new_length) > m_text.size()) {
        AfxThrowInvalidArgException();
    }
    m_text.resize(static_cast<size_t>(new_length));
}

// Only capacity is reserved; the text and its length stay as they are.
void CString::Preallocate(int length)
{
    if (length > 0) {
        m_text.reserve(static_cast<size_t>(length));
    }
}

CString operator+(const CString& a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

// b is added up to its first zero byte and a null b adds nothing, while the overload for two
// CString operands joins all stored bytes.
CString operator+(const CString& a, const char* b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const char* a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(const CString& a, char b)
{
    CString r(a);
    r += b;
    return r;
}

CString operator+(char a, const CString& b)
{
    CString r(a);
    r += b;
    return r;
}

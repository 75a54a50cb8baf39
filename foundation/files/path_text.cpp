/*
 * Takes path texts apart, joins them and cleans them, working on characters alone. Arguments are
 * first copied into a std::string by text_of, which turns null into an empty text, and results go
 * back as CString. The extension functions share extension_dot, so they agree on where an
 * extension starts, and the With... forms run the in-place functions on a copy. The cleaning
 * functions share replace_or_remove and apply it in a set order, because removing characters can
 * create a "." or ".." that must be handled afterwards.
 */
#include "foundation/files/path_text.h"

#include <cstring>
#include <string>

namespace {

std::string text_of(const char* text)
{
    // Building a std::string from a null pointer is undefined, hence the test.
    return text ? std::string(text) : std::string();
}

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

size_t last_separator(const std::string& path)
{
    return path.find_last_of("\\/");
}

// Position of the dot that starts the extension, or npos.
size_t extension_dot(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return dot;
    }
    const size_t backslash = last_separator(path);
    // A dot before the last separator belongs to a folder: "v1.2/readme" has no extension.
    if (backslash != std::string::npos && dot < backslash) {
        return std::string::npos;
    }
    return dot;
}

std::string ascii_case(std::string text, bool upper)
{
    // Bytes outside A-Z and a-z pass unchanged, so multi-byte UTF-8 characters stay intact.
    for (char& c : text) {
        if (upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (!upper && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

void replace_or_remove(std::string& text, size_t from, const char* characters, bool replace, char replacement)
{
    std::string result = text.substr(0, from);
    for (size_t i = from; i < text.size(); ++i) {
        // strchr also finds the terminating NUL of the character list, so a NUL inside the text
        // would count as listed without the second test.
        if (std::strchr(characters, text[i]) != nullptr && text[i] != '\0') {
            if (replace) {
                result += replacement;
            }
        } else {
            result += text[i];
        }
    }
    text = result;
}

}  // namespace

CString GetFileNameFromPath(const char* path, bool without_extension)
{
    const std::string p = text_of(path);
    const size_t backslash = last_separator(p);
    // Without a separator the text is returned before without_extension is looked at: "map.txt"
    // stays "map.txt", while "d/map.txt" gives "map".
    if (backslash == std::string::npos) {
        return CString(p);
    }
    std::string name = p.substr(backslash + 1);
    if (without_extension) {
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            name.erase(dot);
        }
    }
    return CString(name);
}

CString GetFolderOfPath(const char* path, bool without_trailing_backslash)
{
    const std::string p = text_of(path);
    const size_t backslash = last_separator(p);
    if (backslash == std::string::npos) {
        return CString();
    }
    // "C:/a/b" gives "C:/a/" or "C:/a". For "/b" without the separator nothing is left, so the
    // result is empty.
    return CString(p.substr(0, without_trailing_backslash ? backslash : backslash + 1));
}

CString RemoveFileExtension(const char* path)
{
    const std::string p = text_of(path);
    const size_t dot = extension_dot(p);
    return CString(dot == std::string::npos ? p : p.substr(0, dot));
}

bool HasFileExtension(const char* path)
{
    return extension_dot(text_of(path)) != std::string::npos;
}

CString GetFileExtension(const char* path, bool with_dot)
{
    const std::string p = text_of(path);
    const size_t dot = extension_dot(p);
    if (dot == std::string::npos) {
        return CString();
    }
    // For "name." without the dot this is empty, just as for a path with no extension;
    // HasFileExtension tells the two apart.
    return CString(p.substr(with_dot ? dot : dot + 1));
}

void SplitPath(const char* path, CString& drive, CString& folder, CString& name, CString& extension)
{
    // The path is copied in full before an output is written. "C:/maps/a.txt" splits into "C:",
    // "/maps/", "a" and ".txt", and the four parts joined in that order give the path again.
    std::string p = text_of(path);
    std::string d;
    if (p.size() >= 2 && p[1] == ':') {
        // The drive is cut off first, so the folder part starts behind the colon.
        d = p.substr(0, 2);
        p.erase(0, 2);
    }
    size_t last_separator = std::string::npos;
    for (size_t i = 0; i < p.size(); ++i) {
        if (is_separator(p[i])) {
            last_separator = i;
        }
    }
    const std::string f = last_separator == std::string::npos ? std::string() : p.substr(0, last_separator + 1);
    const std::string rest = last_separator == std::string::npos ? p : p.substr(last_separator + 1);
    const size_t dot = rest.rfind('.');
    const std::string n = dot == std::string::npos ? rest : rest.substr(0, dot);
    const std::string e = dot == std::string::npos ? std::string() : rest.substr(dot);
    // The four outputs are cleared together, so a caller does not see some parts filled and others
    // missing.
    if (d.size() > 2 || f.size() > 255 || n.size() > 255 || e.size() > 255) {
        drive.Empty();
        folder.Empty();
        name.Empty();
        extension.Empty();
        return;
    }
    drive = CString(d);
    folder = CString(f);
    name = CString(n);
    extension = CString(e);
}

CString GetFirstWord(const char* text)
{
    const std::string t = text_of(text);
    // With no blank, find gives npos and substr takes the whole text. A leading blank gives an
    // empty word, and a tab does not end one.
    return CString(t.substr(0, t.find(' ')));
}

void SetFileExtension(CString& path, const char* extension, bool only_when_missing)
{
    if (only_when_missing && HasFileExtension(path)) {
        return;
    }
    // The old extension goes first, so "a.txt" with "csv" becomes "a.csv" and with an empty
    // extension "a". With only_when_missing there is nothing to remove at this point.
    path = RemoveFileExtension(path);
    const std::string e = text_of(extension);
    if (!e.empty()) {
        if (e.front() != '.') {
            path += '.';
        }
        path += e.c_str();
    }
}

CString WithFileExtension(const char* path, const char* extension, bool only_when_missing)
{
    // Without this test a null path would come back as the bare extension, such as ".txt".
    if (path == nullptr) {
        return CString();
    }
    CString result(path);
    SetFileExtension(result, extension, only_when_missing);
    return result;
}

void ReplaceFileExtension(CString& path, const char* old_extension, const char* new_extension)
{
    std::string from = text_of(old_extension);
    std::string to = text_of(new_extension);
    // With its dot in front, "txt" matches the ".txt" in "txt.txt" and leaves the name before it
    // alone.
    if (from.empty() || from.front() != '.') {
        from.insert(from.begin(), '.');
    }
    if (to.empty() || to.front() != '.') {
        to.insert(to.begin(), '.');
    }
    // The upper-case try runs only if the lower-case one replaced nothing, and it writes the new
    // extension in upper case too: "A.TXT" from "txt" to "csv" becomes "A.CSV". A mixed spelling
    // such as ".Txt" matches neither.
    if (path.Replace(ascii_case(from, false).c_str(), ascii_case(to, false).c_str()) == 0) {
        path.Replace(ascii_case(from, true).c_str(), ascii_case(to, true).c_str());
    }
}

CString WithReplacedExtension(const char* path, const char* old_extension, const char* new_extension)
{
    if (path == nullptr) {
        return CString();
    }
    CString result(path);
    ReplaceFileExtension(result, old_extension, new_extension);
    return result;
}

// A second part that starts with a separator is still appended, unlike with std::filesystem's
// operator/, where an absolute right side replaces the left: "a" and "/b" give "a/b".
CString CombinePath(const char* first, const char* second)
{
    const std::string a = text_of(first);
    const std::string b = text_of(second);
    if (a.empty()) {
        return CString(b);
    }
    if (b.empty()) {
        return CString(a);
    }
    const bool a_ends = is_separator(a.back());
    const bool b_starts = is_separator(b.front());
    if (a_ends && b_starts) {
        // Both sides bring a separator; the first part's is kept, so "a/" and "\b" give "a/b".
        return CString(a + b.substr(1));
    }
    if (!a_ends && !b_starts) {
        return CString(a + "/" + b);
    }
    return CString(a + b);
}

bool IsSameTextNoCase(const CString& a, const char* b)
{
    return b != nullptr && a.CompareNoCase(b) == 0;
}

CString MakeValidFileName(const char* name, bool replace, char replacement)
{
    std::string n = text_of(name);
    replace_or_remove(n, 0, "\\?*/&:><\"|", replace, replacement);
    // Tested after the first pass, because removal can produce these names: "?.." becomes ".." and
    // then an empty text. Callers who remove must expect an empty result.
    if (n == "." || n == "..") {
        replace_or_remove(n, 0, ".", replace, replacement);
    }
    return CString(n);
}

bool IsValidFileName(const char* name)
{
    const std::string n = text_of(name);
    // A name is valid when removal would change nothing, so this check follows the rules of
    // MakeValidFileName by itself. The blank passed as replacement is not used in remove mode.
    return !n.empty() && MakeValidFileName(name, false, ' ').str() == n;
}

bool HasNoLeadingDot(const char* text)
{
    return text != nullptr && text[0] != '\0' && text[0] != '.';
}

CString MakeValidPath(const char* path, bool replace, char replacement)
{
    std::string p = text_of(path);
    // These characters and the colons go before the elements are examined, since removal can form
    // a new "..", as in ".?.".
    replace_or_remove(p, 0, "?*><\"|", replace, replacement);
    size_t first_separator = 0;
    while (first_separator < p.size() && !is_separator(p[first_separator])) {
        ++first_separator;
    }
    // A first separator at index 2 marks a prefix such as "C:/", so the scan for colons starts at
    // 3, behind it. A bare "C:" also ends at index 2 and keeps its colon, but in "C:a/b" the
    // separator is at 3 and the colon goes.
    replace_or_remove(p, first_separator == 2 ? 3 : 0, ":", replace, replacement);

    // Elements of exactly ".." lose their meaning: in replace mode their dots become the
    // replacement, in remove mode the element and its separator go.
    std::string result;
    size_t start = 0;
    // The last element has no separator behind it; start then becomes size + 1 and ends the loop.
    while (start <= p.size()) {
        size_t end = start;
        while (end < p.size() && !is_separator(p[end])) {
            ++end;
        }
        const std::string element = p.substr(start, end - start);
        const bool has_separator = end < p.size();
        // With '_' as replacement "a/../b" becomes "a/__/b"; in remove mode it becomes "a/b".
        if (element == "..") {
            if (replace) {
                result += std::string(2, replacement);
                if (has_separator) {
                    result += p[end];
                }
            }
        } else {
            result += element;
            if (has_separator) {
                result += p[end];
            }
        }
        start = end + 1;
    }
    return CString(result);
}

CString AbbreviatePath(const char* path, int max_length)
{
    std::string text = text_of(path);
    const size_t first = text.find_first_of("\\/");
    if (first == std::string::npos) {
        return CString(text);
    }
    size_t position = first;
    // The size is cast to int so that a negative max_length compares as a negative number.
    while (static_cast<int>(text.size()) > max_length) {
        const size_t next = text.find_first_of("\\/", position + 1);
        // The last element is not cut, so the result can stay longer than max_length.
        if (next == std::string::npos) {
            break;
        }
        // With max_length 14, "C:/maps/north/a.txt" (19) first becomes "C:/.../north/a.txt" (18),
        // then "C:/.../a.txt" (12).
        text = text.substr(0, first + 1) + "..." + text.substr(next);
        // The separator right behind the "..." is at first + 4, so the next search starts beyond
        // it and takes in one more folder.
        position = first + 4;
    }
    return CString(text);
}

bool PathFieldText(const char* field, size_t size, std::string& text, std::string& shown)
{
    text.clear();
    shown.clear();
    // A null or zero-size field counts as an empty path, not as one that was cut.
    if (field == nullptr || size == 0) {
        return true;
    }
    // strnlen stops at size, so a field without a NUL is not read past its end; a length equal to
    // size means that none was found.
    const size_t length = strnlen(field, size);
    if (length < size) {
        text.assign(field, length);
        return true;
    }
    for (size_t i = 0; i < size && i < 60; ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        // Bytes of multi-byte characters become '?' too, so the 60-byte limit cannot leave half a
        // character in a message.
        shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    shown += "...";
    return false;
}

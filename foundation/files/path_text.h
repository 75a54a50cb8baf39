// Path texts of the classic code, taken apart and put together purely as text; nothing here
// touches the file system. Both '/' and '\\' separate path parts; CombinePath joins with '/'.
// A null text gives an empty result or false.
#pragma once

#include "platform/mfc/cstring.h"

#include <cstddef>
#include <string>

// The text after the last separator (without its extension when asked); a text without any
// separator is returned whole.
CString GetFileNameFromPath(const char* path, bool without_extension);
// The text before the last separator, with that separator unless asked not to; empty when the
// path holds none.
CString GetFolderOfPath(const char* path, bool without_trailing_backslash);
// The extension is the text from the last dot when that dot stands after the last separator.
CString RemoveFileExtension(const char* path);
bool HasFileExtension(const char* path);
CString GetFileExtension(const char* path, bool with_dot);
// Drive ("C:"), folder (up to the last separator), name and extension ("." included). A part
// longer than its limit (2 for the drive, 255 for the others) empties all four.
void SplitPath(const char* path, CString& drive, CString& folder, CString& name, CString& extension);
// The text before its first blank; the whole text when it has none.
CString GetFirstWord(const char* text);

// Replaces the extension (or adds it when the path has none, with `only_when_missing`); an
// extension without a leading dot gets one; an empty extension removes it.
void SetFileExtension(CString& path, const char* extension, bool only_when_missing);
CString WithFileExtension(const char* path, const char* extension, bool only_when_missing);
// Replaces every occurrence of the old extension by the new one, first in lower case and, when
// that replaced nothing, in upper case.
void ReplaceFileExtension(CString& path, const char* old_extension, const char* new_extension);
CString WithReplacedExtension(const char* path, const char* old_extension, const char* new_extension);

// The two parts joined with exactly one separator ('/' when neither brings one).
CString CombinePath(const char* first, const char* second);
// Equal ignoring ASCII case.
bool IsSameTextNoCase(const CString& a, const char* b);

// The name with each of \ ? * / & : > < " | replaced by the replacement (or removed). A name
// of only "." or ".." would name a folder, not a file: its dots are replaced (or removed) too.
CString MakeValidFileName(const char* name, bool replace, char replacement);
bool IsValidFileName(const char* name);
bool HasNoLeadingDot(const char* text);
// The path with ? * > < " | replaced or removed, colons too except that of a drive prefix
// ("C:\"). Elements ".." are replaced (their dots) or dropped, so that a path from outside
// cannot climb out of the folder it is put below.
CString MakeValidPath(const char* path, bool replace, char replacement);

// Leading folders replaced by "..." until the text fits the maximum length or no further
// separator is left to cut at.
CString AbbreviatePath(const char* path, int max_length);

// A path in a fixed-size field of another program's record (the host's 260-byte path fields):
// the text up to its terminating NUL. False, `text` empty, when the field holds no NUL within
// its `size` bytes: the path was cut to the field (a longer one was copied without its end),
// and the file it names is not the one meant. `shown` then gets the field's first bytes (up to
// 60, printable ASCII, others as '?') followed by "...", for messages.
bool PathFieldText(const char* field, size_t size, std::string& text, std::string& shown);

// Small text routines of the classic code: fields, splitting, case-insensitive comparison,
// padding, number tests, hexadecimal and binary texts and the checksums of instrument sentences.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"

#include <cstdint>
#include <string>
#include <vector>

// Checksum kinds; any other number means XOR.
constexpr int32_t kChecksumXor = 1;
constexpr int32_t kChecksumSum = 2;
constexpr int32_t kChecksumCrc16 = 3;
constexpr int32_t kChecksumCrc32 = 4;

// The program's string table stands in for the resource string table: entries are set once
// at start-up by the modules that own them; an id without an entry gives the empty text.
CString LoadStringResource(UINT id);
void SetStringResource(UINT id, const CString& text);

// "%s (%s)" of the two, or the text alone without a detail.
CString FormatWithDetail(const CString& text, const char* detail);
// The characters between the first opening and the first closing character; empty when the
// opening one is missing or the closing one is not at least two places after it.
CString GetTextBetween(const CString& text, char opening, char closing);
// Field n (from 0) between separators; empty when there are fewer than n separators.
CString GetTextField(const CString& text, int32_t field, char separator);
int32_t CountCharacter(const CString& text, char ch);
// Every field between separators, empty ones included unless skip_empty (then a run of
// separators acts as one). Returns the number of fields; an empty text gives none.
int32_t SplitText(const CString& source, CStringArray& fields, char separator, bool skip_empty);
// Cuts at any character of the set; empty fields only with keep_empty; with trim the text and
// each rest are trimmed on the left (fields keep blanks at their right end). An empty set
// gives no field.
int32_t SplitTextAtAny(const CString& source, CStringArray& fields, const char* separators, bool keep_empty,
    bool trim);
int32_t CountCharacter(const std::string& text, char ch);
// n separators give n + 1 fields (empty ones included); an empty text gives none.
std::vector<std::string> SplitString(const std::string& text, char separator);
std::vector<std::string> SplitStringAtAny(const std::string& text, const std::string& separators);
// The most frequent character (codes below 128) other than digits, signs and the user's
// decimal separator; lowest code on ties. False, with 0, when there is none.
bool GuessSeparator(const CString& text, char& separator);
// -1, 0 or 1; ASCII upper-case, bytes compared as signed values.
int compare_no_case(const std::string& a, const std::string& b);
int CompareTextNoCase(const CString& a, const CString& b);
int32_t FindNoCase(const CString& text, const CString& searched);
CString PadText(const CString& text, int32_t width, bool force, bool right_align);
// At most n characters, cut at a blank where one allows it.
CString CutAtWord(const CString& text, int32_t max_length);
// Digits, at most one point, and one sign only as the first character (no digit required).
bool IsNumberText(const char* text);
// Digits and signs only (their number and place are not tested); blank texts are not.
bool IsIntegerText(const char* text);
// The first number in the text ("depth -12.75m" gives -12.75); false without one, and for the
// no-data marker -3.4028234663852886e38.
bool ExtractNumber(const CString& text, double& value);
int32_t HexTextToInt(const CString& text);
// Without upper-casing: reads only upper-case hexadecimal letters right.
int32_t HexTextToIntRaw(const CString& text);
std::string ToBinaryText(uint32_t value);
// The CRC-32 table entry of a byte: eight reflected steps with 0xEDB88320.
uint32_t Crc32Step8(uint32_t value);
// Checksum of the bytes from the start position on: "%02X" (XOR, sum mod 256), "%04X"
// (CRC-16/KERMIT) or "%08X" (CRC-32 register from 0, no final inversion).
CString ChecksumText(const CString& text, int32_t start, int32_t kind);
// Appends "*" + checksum (XOR, CRC-32 and other kinds) or the bare checksum (sum, CRC-16).
void AppendChecksum(CString& text, int32_t start, int32_t kind);
void AppendChecksum(std::string& text, int32_t start, int32_t kind);
// The base name, or the base followed by 1, 2, 3 ..., whichever is not among the names first
// (compared without case unless case_sensitive); in the base name's own case.
CString MakeUniqueName(const CStringArray& names, bool case_sensitive, const CString& base);
std::vector<std::string> ToStringVector(const CStringArray& texts);
void ToStringArray(const std::vector<std::string>& texts, CStringArray& out);

// The font-enumeration callbacks, over the parts of the Win32 font records they read.
namespace Vexlo::Fonts {
constexpr DWORD RASTER_FONTTYPE = 0x0001;
constexpr DWORD DEVICE_FONTTYPE = 0x0002;
constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;
constexpr int LF_FACESIZE = 32;
constexpr int LF_FULLFACESIZE = 64;

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};
struct ENUMLOGFONTEXA {
    LOGFONTA elfLogFont;
    BYTE elfFullName[LF_FULLFACESIZE];
    BYTE elfStyle[LF_FACESIZE];
    BYTE elfScript[LF_FACESIZE];
};
struct TEXTMETRICA; // not read
} // namespace Vexlo::Fonts

// The record the callbacks fill: the collected names and the font types wanted.
struct sFontNameList {
    CStringArray names;
    uint32_t type_mask;
};

// Add the face name (or, for the second, the full name of an ENUMLOGFONTEXA) when every bit of
// the font type lies within the mask; always return nonzero so the enumeration goes on.
int AddFontFaceName(const Vexlo::Fonts::LOGFONTA* font, const Vexlo::Fonts::TEXTMETRICA* metrics, DWORD font_type,
    intptr_t list);
int AddFontFullName(const Vexlo::Fonts::LOGFONTA* font, const Vexlo::Fonts::TEXTMETRICA* metrics, DWORD font_type,
    intptr_t list);

// "$...*hh": the XOR of the characters between the dollar sign and the last asterisk.
bool VerifySentenceChecksum(const CString& text);

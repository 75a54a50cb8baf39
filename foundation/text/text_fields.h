// Small text routines of the classic code: fields, splitting, case-insensitive comparison,
// padding, number tests, hexadecimal and binary texts and the checksums of instrument sentences.
#pragma once

#include "platform/mfc/cstring.h"

#include <cstdint>
#include <string>
#include <vector>

// Checksum kinds; any other number means XOR.
constexpr int32_t kChecksumXor = 1;
constexpr int32_t kChecksumSum = 2;
constexpr int32_t kChecksumCrc16 = 3;
constexpr int32_t kChecksumCrc32 = 4;

// "%s (%s)" of the two, or the text alone without a detail.
CString FormatWithDetail(const CString& text, const char* detail);
// The characters between the first opening and the first closing character; empty when the
// opening one is missing or the closing one is not at least two places after it.
CString GetTextBetween(const CString& text, char opening, char closing);
// Field n (from 0) between separators; empty when there are fewer than n separators.
CString GetTextField(const CString& text, int32_t field, char separator);
int32_t CountCharacter(const CString& text, char ch);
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
// "$...*hh": the XOR of the characters between the dollar sign and the last asterisk.
bool VerifySentenceChecksum(const CString& text);

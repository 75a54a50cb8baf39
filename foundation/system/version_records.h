// Version records of program files, in place of the version resources that Windows program
// files carry (Linux program files have none).
//
// A file's record is the text file beside it named "<file>.version"; the running program may
// instead have its record compiled in (SetProgramVersionRecord). The text, at most 64 KiB:
//
//   FileVersion = 2.3.4.5            fixed part: four numbers 0..65535
//   ProductVersion = 8.5.0.0
//   FileFlags = 0                    numbers, decimal or 0x-hexadecimal
//   FileOS = 0x40004
//   FileType = 1
//   FileSubtype = 0
//   Translation = 0409 04B0, 0407 04E4   language and code page pairs, hexadecimal
//   [040904B0]                       a string block (language and code page)
//   CompanyName = VEXLO
//   ProductName = ...
//
// Names of keys and blocks ignore ASCII case; blanks around names and values are dropped;
// lines starting with ';' or '#' are comments. The record block handed around is the text's
// bytes; queries read it as above.
#pragma once

#include "platform/win32/win32_types.h"

#include <string>
#include <utility>
#include <vector>

// The fixed part of a record (52 bytes, the Windows layout).
struct VS_FIXEDFILEINFO {
    DWORD dwSignature;        // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr size_t kMaxVersionRecordSize = 64 * 1024;

// The compiled-in record of the running program (an empty text removes it).
void SetProgramVersionRecord(const std::string& text);
// The running program's file path.
std::string GetRunningProgramPath();
// Size of a file's record (0: none, or larger than the limit) and the record's bytes.
DWORD GetFileVersionInfoSize(const char* file);
bool GetFileVersionInfo(const char* file, DWORD size, void* data);

// Queries of a record block: "\" the fixed part (false when the record names no version),
// "\VarFileInfo\Translation" the pairs, "\StringFileInfo\<block>\<key>" a string.
bool VerQueryFixed(const void* block, size_t size, VS_FIXEDFILEINFO& fixed);
bool VerQueryTranslations(const void* block, size_t size, std::vector<std::pair<WORD, WORD>>& translations);
bool VerQueryString(const void* block, size_t size, const std::string& sub_block, std::string& value);

// Conversions between UTF-8 (std::string), UTF-16 (std::u16string), UTF-32 (std::u32string),
// ISO-8859-1, Windows-1252 and the active ANSI code page.
//
// The UTF converters check their input and stop at the first offending position with one of the
// two exceptions below; no partial result is ever returned. Every conversion reads its argument by
// its length, so embedded zeros are input like any other character, with one rule: decoding UTF-8
// drops U+0000 (a zero byte gives no output unit), while encoding keeps it.
//
// Overlong UTF-8 forms (C0/C1 leads, E0 80..9F, F0 80..8F and the longer forms of small values)
// are rejected as invalid encodings, so that a check on the decoded text cannot be bypassed by an
// alternative spelling of, say, '/'.
#pragma once

#include <stdexcept>
#include <string>

namespace Vexlo {

// Malformed input: a bad lead byte, a missing or wrong continuation byte, an overlong form, an
// encoded or unpaired surrogate, or a character the target single-byte set cannot hold.
class utf_encoding_error : public std::runtime_error {
public:
    utf_encoding_error() : std::runtime_error("invalid UTF encoding") {}
};

// A value above 0x10FFFF (including the five- and six-byte UTF-8 forms), or a surrogate value
// where a UTF-16 unit sequence is to be produced from UTF-32.
class unicode_plane_error : public std::runtime_error {
public:
    unicode_plane_error() : std::runtime_error("character value is outside the Unicode plane") {}
};

} // namespace Vexlo

// Throws both classes.
std::u16string utf8_to_utf16(const std::string& text);
// Throws Vexlo::utf_encoding_error for unpaired surrogates; U+0000 is kept.
std::string utf16_to_utf8(const std::u16string& text);
// Accepts encoded surrogates and the five- and six-byte forms (values up to 0x7FFFFFFF); throws
// only Vexlo::utf_encoding_error.
std::u32string utf8_to_utf32(const std::string& text);
// Surrogate values are written as three-byte sequences; above 0x10FFFF throws the plane error.
std::string utf32_to_utf8(const std::u32string& text);
// Throws Vexlo::utf_encoding_error for unpaired surrogates; U+0000 is kept.
std::u32string utf16_to_utf32(const std::u16string& text);
// Surrogate values and values above 0x10FFFF throw Vexlo::unicode_plane_error.
std::u16string utf32_to_utf16(const std::u32string& text);

// True when utf8_to_utf16 accepts the text; other exceptions (memory) pass through.
bool is_valid_utf8(const std::string& text);

// ISO-8859-1: every byte is the code point of the same value. Never throws.
std::string latin1_to_utf8(const std::string& text);
// Throws both classes; a character above U+00FF is an encoding error.
std::string utf8_to_latin1(const std::string& text);

// Windows-1252: 0x80..0x9F through the code page's table (the five unassigned bytes 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D stand for the control characters of the same value); other bytes are the
// code point of the same value. Never throws.
std::u16string cp1252_to_utf16(const std::string& text);
std::string cp1252_to_utf8(const std::string& text);
// Throws both classes for invalid UTF-8; a character the code page cannot hold is dropped.
std::string utf8_to_cp1252(const std::string& text);

// The active ANSI code page of the platform layer (UTF-8 unless configured otherwise) to and
// from UTF-16, through MultiByteToWideChar / WideCharToMultiByte with no flags. Never throw:
// input the code page cannot decode, or characters it cannot hold, are replaced by the platform's
// replacement (U+FFFD) or default character ('?'); an empty input or a failed conversion gives an
// empty result.
std::u16string ansi_to_wide(const std::string& text);
std::string wide_to_ansi(const std::u16string& text);
// utf16_to_utf8(ansi_to_wide(text)). Never throws.
std::string ansi_to_utf8(const std::string& text);
// wide_to_ansi(utf8_to_utf16(text)): throws both classes for invalid UTF-8.
std::string utf8_to_ansi(const std::string& text);

// C streams with 64-bit positions, element transfer in either byte order, temporary file names
// and reading a whole text in whatever byte-order mark it carries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <string>

// 0 on success, non-zero on failure; origin is SEEK_SET, SEEK_CUR or SEEK_END.
int seek_c_file(FILE* stream, int64_t offset, int origin);
// The position, or -1 on failure.
int64_t tell_c_file(FILE* stream);

// Byte order of the elements in a stream: 0 reversed from memory (big-endian here), 1 as in
// memory; any other value transfers nothing.
// Reads `count` elements of `size` bytes; the number read. With order 0 every element of the
// buffer is reversed afterwards (also those the read did not fill).
size_t read_elements(void* buffer, size_t size, size_t count, FILE* stream, int byte_order);
// Writes `count` elements; the number written. The caller's buffer is never changed.
size_t write_elements(const void* buffer, size_t size, size_t count, FILE* stream, int byte_order);
// Reverses the bytes of each element in place; sizes 0 and 1 change nothing.
void swap_byte_order(void* buffer, size_t size, size_t count);

// A new copy (release with delete[]) of the name of the first temporary-folder variable that
// is set ("JRVTMP", "TMP", "TEMP", "TMPDIR"); null when none is set.
char* first_temp_variable();
// Creates a new empty file with a unique name, exclusively, in the temporary folder (the value
// of the first variable above that is set and not empty, else /tmp) and returns its path; the
// name starts with the prefix. Empty when no file could be created. The caller owns the file.
std::string temp_file_name(const std::string& prefix);

// -1 when the first text is null, 1 when only the second is, else an ASCII case-insensitive
// comparison (negative, 0 or positive).
int stricmp_null_safe(const char* a, const char* b);

enum text_encoding : int {
    text_encoding_none = 0,
    text_encoding_utf8 = 1,
    text_encoding_utf16le = 2,
    text_encoding_utf16be = 3,
    text_encoding_utf32le = 4,
    text_encoding_utf32be = 5,
};

// The encoding whose byte-order mark starts the four probe bytes (UTF-8, UTF-32 BE, UTF-32 LE,
// UTF-16 BE, UTF-16 LE in that order); text_encoding_none when none does.
text_encoding detect_text_encoding(const unsigned char probe[4]);
// The length in bytes of the encoding's byte-order mark (0 for none or an unknown code).
size_t byte_order_mark_length(int encoding);

// The file's whole text as UTF-8; throws Vexlo::file_open_error when it cannot be opened.
std::string read_text_file(const std::filesystem::path& path);
// The rest of the stream as UTF-8 text: a UTF-8 mark is dropped, UTF-16 (either order) is
// converted, unmarked bytes are returned as they are. Throws std::runtime_error "cannot read
// text from stream" for a failed stream and "UTF32 is not supported yet" for a UTF-32 mark.
std::string read_text(std::istream& stream);

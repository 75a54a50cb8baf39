/*
 * Formats numbers and text in printf style, for narrow and UTF-16 strings, and scans text back
 * into values. The functions that take a va_list read from a copy, so the caller's list stays
 * usable. format_into checks the whole format first: a simple one is printed with to_chars
 * straight into the caller's buffer, and anything else goes in full to the C library. The UTF-16
 * path walks the format itself, rebuilds each number's directive for the narrow snprintf, and
 * returns an empty string when it refuses one. The plain number conversions print through a stream
 * in the classic locale, and their UTF-16 forms widen that ASCII result.
 */
#include "foundation/base/format.h"

#include "foundation/base/unicode.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <cstdint>
#include <cstdio>
#include <locale.h>
#include <locale>
#include <sstream>
#include <sys/types.h>

std::string format_string_v(const char* format, va_list args)
{
    // Measure first, then format into a buffer of exactly that size; the list is read twice.
    va_list measure;
    // Reading a va_list uses it up, so each of the two passes needs a fresh copy; args itself is
    // left for the caller to end.
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // A negative count is a formatting failure and zero is an empty result; the caller gets an
    // empty string for both and cannot tell them apart.
    if (n <= 0) {
        return {};
    }
    // One character more than the text, because vsnprintf also writes a terminator; the resize
    // below drops it again. For "abc", n is 3, the buffer holds 4 and the result has length 3.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    va_list fill;
    va_copy(fill, args);
    std::vsnprintf(out.data(), out.size(), format, fill);
    va_end(fill);
    out.resize(static_cast<size_t>(n));
    return out;
}

namespace {

// One conversion of the subset format_into handles itself.
struct Spec {
    bool left = false;
    bool zero = false;
    int width = 0;
    // -1 means no precision was written, which differs from 0: "%f" prints six decimals, "%.0f"
    // none.
    int precision = -1;
    int size = 0; // 0 none, 'h', 'l', 'L' (ll), 'z'
    char conversion = 0;
};

// Parses the conversion after a '%'; false for anything outside the subset.
bool parse_spec(const char*& p, Spec& spec)
{
    // Flags may repeat and come in either order. Other flags ('+', ' ', '#') and a '*' width are
    // not consumed anywhere, so they end up as the conversion letter and are refused at the
    // switch.
    for (;; ++p) {
        if (*p == '-') {
            spec.left = true;
        } else if (*p == '0') {
            spec.zero = true;
        } else {
            break;
        }
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
        spec.width = spec.width * 10 + (*p - '0');
        // Checked after each digit, so the number stays far below overflow however many digits
        // follow: it is at most 4096 before the next multiplication by ten.
        if (spec.width > 4096) {
            return false;
        }
    }
    if (*p == '.') {
        ++p;
        // A point with no digits after it means precision 0, as in printf.
        spec.precision = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            spec.precision = spec.precision * 10 + (*p - '0');
            if (spec.precision > 64) {
                return false;
            }
        }
    }
    // Only a single 'h' is taken. In "%hhd" the second 'h' becomes the conversion letter, and the
    // format goes to the C library.
    if (*p == 'h') {
        spec.size = 'h';
        ++p;
    } else if (*p == 'l') {
        ++p;
        spec.size = 'l';
        if (*p == 'l') {
            spec.size = 'L';
            ++p;
        }
    } else if (*p == 'z') {
        spec.size = 'z';
        ++p;
    }
    // p stays on the conversion letter, and the callers' loops step over it. For a format that
    // ends after '%' this is the terminator, which is refused, so no loop runs past the end.
    spec.conversion = *p;
    switch (spec.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
        return spec.precision < 0; // an integer precision is left to the C library
    case 'f':
        // "%lf" and "%f" both read a double, since a float argument is promoted; other sizes are
        // refused.
        return spec.size == 0 || spec.size == 'l';
    case 'c':
    case 's':
        return spec.size == 0 && !spec.zero && (spec.conversion == 's' || spec.precision < 0);
    default:
        return false;
    }
}

// Writes into a fixed buffer with the contract of snprintf: text beyond the buffer is dropped but
// still counted. With size 4, putting "hello" copies "hel", and finish ends it with a zero and
// returns 5. The size must be at least 1, which format_into checks first, because size_ - 1 is
// used as an index.
class Output {
public:
    Output(char* buffer, size_t size) : buffer_(buffer), size_(size) {}
    void put(const char* text, size_t length)
    {
        if (used_ < size_) {
            // One byte is kept back for the terminator. When the buffer is full up to that byte
            // the room is 0 and nothing is copied.
            const size_t room = size_ - 1 - std::min(used_, size_ - 1);
            std::memcpy(buffer_ + used_, text, std::min(room, length));
        }
        // The full length is added even when the text was cut, so used_ may exceed size_ and must
        // not be used as an index without a bound.
        used_ += length;
    }
    void fill(char c, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            put(&c, 1);
        }
    }
    // A field: its sign (or none), then its digits, padded to the width.
    void field(const Spec& spec, const char* sign, const char* text, size_t length)
    {
        const size_t sign_length = std::strlen(sign);
        const size_t total = sign_length + length;
        const size_t pad = spec.width > 0 && static_cast<size_t>(spec.width) > total ? spec.width - total : 0;
        // The left flag is tested before the zero flag, so '-' overrides '0' as in printf. Zeros
        // go between sign and digits: "%05d" with -42 has a total of 3 and a pad of 2, giving
        // "-0042".
        if (spec.left) {
            put(sign, sign_length);
            put(text, length);
            fill(' ', pad);
        } else if (spec.zero) {
            put(sign, sign_length);
            fill('0', pad);
            put(text, length);
        } else {
            fill(' ', pad);
            put(sign, sign_length);
            put(text, length);
        }
    }
    int finish()
    {
        // When the text was cut, used_ lies past the end, and the terminator goes into the last
        // byte instead.
        buffer_[std::min(used_, size_ - 1)] = 0;
        return used_ > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(used_);
    }

private:
    char* buffer_;
    size_t size_;
    size_t used_ = 0;
};

} // namespace

int format_into(char* buffer, size_t size, const char* format, va_list args)
{
    // Nothing is written in these cases. A size of 0, which snprintf would accept, is refused
    // because even an empty result needs room for its terminator.
    if (buffer == nullptr || size == 0 || format == nullptr) {
        return -1;
    }
    // Only formats entirely inside the subset are handled here.
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        Spec spec;
        // One directive outside the subset sends the whole format to the C library. This is
        // decided before any argument is read or output written, so the two ways of printing need
        // not share a position in the list.
        if (!parse_spec(p, spec)) {
            va_list copy;
            va_copy(copy, args);
            const int n = std::vsnprintf(buffer, size, format, copy);
            va_end(copy);
            return n;
        }
    }
    va_list list;
    va_copy(list, args);
    Output out(buffer, size);
    // Large enough for the longest number the subset allows: the largest double has 309 digits
    // before the point, and with the point and 64 decimals that makes 374 characters.
    char digits[512];
    bool fallback = false;
    for (const char* p = format; *p != 0 && !fallback; ++p) {
        if (*p != '%') {
            const char* run = p;
            // Copies plain text in one piece. p stops on the last character of the run, so that
            // the loop's own step lands on the '%' or the terminator: for "ab%d" the run is 2
            // characters long.
            while (p[1] != 0 && p[1] != '%') {
                ++p;
            }
            out.put(run, static_cast<size_t>(p - run + 1));
            continue;
        }
        ++p;
        if (*p == '%') {
            out.put("%", 1);
            continue;
        }
        Spec spec;
        // The result is not needed, since the first loop has accepted this same directive; the
        // call fills spec and moves p to the conversion letter.
        parse_spec(p, spec);
        switch (spec.conversion) {
        case 'd':
        case 'i': {
            long long value = 0;
            if (spec.size == 'L') {
                value = va_arg(list, long long);
            } else if (spec.size == 'l') {
                value = va_arg(list, long);
            } else if (spec.size == 'z') {
                value = static_cast<long long>(static_cast<std::make_signed_t<size_t>>(va_arg(list, size_t)));
            } else {
                value = va_arg(list, int);
                // A short arrives promoted to int and is cut back to its own width, as the C
                // library does: "%hd" with 70000 prints 4464.
                if (spec.size == 'h') {
                    value = static_cast<short>(value);
                }
            }
            // Negated as an unsigned number, because the smallest long long has no positive
            // counterpart and negating it directly would overflow.
            const unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                                           : static_cast<unsigned long long>(value);
            const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
            out.field(spec, value < 0 ? "-" : "", digits, static_cast<size_t>(end - digits));
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long value = 0;
            if (spec.size == 'L') {
                value = va_arg(list, unsigned long long);
            } else if (spec.size == 'l') {
                value = va_arg(list, unsigned long);
            } else if (spec.size == 'z') {
                value = va_arg(list, size_t);
            } else {
                value = va_arg(list, unsigned int);
                if (spec.size == 'h') {
                    value = static_cast<unsigned short>(value);
                }
            }
            const int base = spec.conversion == 'u' ? 10 : 16;
            char* end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
            if (spec.conversion == 'X') {
                for (char* c = digits; c != end; ++c) {
                    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
                }
            }
            out.field(spec, "", digits, static_cast<size_t>(end - digits));
            break;
        }
        case 'f': {
            const double value = va_arg(list, double);
            // Infinities and NaN are left to the C library. Values are only known while printing,
            // so this can happen after some output has been written; the fallback below starts the
            // buffer again.
            if (!std::isfinite(value)) {
                fallback = true;
                break;
            }
            const auto result = std::to_chars(digits, digits + sizeof digits, std::fabs(value),
                                              std::chars_format::fixed, spec.precision < 0 ? 6 : spec.precision);
            if (result.ec != std::errc()) {
                fallback = true;
                break;
            }
            // signbit rather than a comparison with zero, so that negative zero keeps its minus
            // sign as in printf: -0.0 prints as "-0.000000".
            out.field(spec, std::signbit(value) ? "-" : "", digits, static_cast<size_t>(result.ptr - digits));
            break;
        }
        case 'c': {
            const char c = static_cast<char>(va_arg(list, int));
            spec.zero = false;
            out.field(spec, "", &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(list, const char*);
            if (text == nullptr) {
                fallback = true; // the C library's own text for a null string
                break;
            }
            // With a precision, no more than that many bytes are looked at, so the text need not
            // be terminated within them.
            const size_t length =
                spec.precision < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(spec.precision));
            out.field(spec, "", text, length);
            break;
        }
        default:
            fallback = true;
            break;
        }
    }
    va_end(list);
    if (fallback) {
        // list has already been read in part, so the C library gets a new copy of args from the
        // first argument on, and overwrites what was put in the buffer.
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(buffer, size, format, copy);
        va_end(copy);
        return n;
    }
    return out.finish();
}

std::string format_string(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string out = format_string_v(format, args);
    va_end(args);
    return out;
}

namespace {

// The argument list, wrapped so that helpers can read from it in turn.
struct Arguments {
    // va_list is an array type on some platforms. Inside a struct it can be passed by reference
    // everywhere, so what one conversion reads is consumed for the next one.
    va_list list;
};

// One directive of the format: what follows the percent sign, up to its conversion letter.
struct Directive {
    std::string flags;
    bool left = false;
    int width = 0;      // 0: none
    int precision = -1; // -1: none
    std::string length; // "", "hh", "h", "l", "ll", "L", "j", "z", "t"
};

// A unit outside ASCII matches nothing in the ASCII sets used here, so callers may narrow a
// matched unit to char without loss.
bool is_one_of(char16_t c, const char* set)
{
    for (; *set != '\0'; ++set) {
        if (c == static_cast<unsigned char>(*set)) {
            return true;
        }
    }
    return false;
}

// Reads a run of decimal digits; false when the number does not fit an int.
bool read_number(const char16_t*& f, int& value)
{
    // Without any digit the result is 0 and true, which serves both callers: no width means 0, and
    // a bare point means precision 0. The range check after each digit keeps v itself from
    // overflowing.
    long long v = 0;
    while (*f >= u'0' && *f <= u'9') {
        v = v * 10 + (*f - u'0');
        if (v > INT_MAX) {
            return false;
        }
        ++f;
    }
    value = static_cast<int>(v);
    return true;
}

// Formats one value with the narrow C library and appends it (numbers print ASCII only).
template <typename T>
bool append_number(std::u16string& out, const Directive& directive, char conversion, T value)
{
    // Rebuilds the directive with '*' already replaced by its value. Flags "-", width 5, length
    // "l" and conversion 'd' give "%-5ld". T must be the type that length and conversion name,
    // because snprintf reads the value by the format alone.
    std::string format(1, '%');
    format += directive.flags;
    if (directive.width > 0) {
        format += std::to_string(directive.width);
    }
    if (directive.precision >= 0) {
        format += '.';
        format += std::to_string(directive.precision);
    }
    format += directive.length;
    format.push_back(conversion);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int n = std::snprintf(nullptr, 0, format.c_str(), value);
    if (n < 0) {
        return false;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), value);
#pragma GCC diagnostic pop
    text.resize(static_cast<size_t>(n));
    out.append(text.begin(), text.end());
    return true;
}

// The width counts UTF-16 units, and padding is with spaces even when the '0' flag was given. Text
// longer than the width is kept whole.
void append_padded(std::u16string& out, const Directive& directive, const char16_t* text, size_t length)
{
    const size_t width = directive.width > 0 ? static_cast<size_t>(directive.width) : 0;
    const size_t pad = width > length ? width - length : 0;
    if (!directive.left) {
        out.append(pad, u' ');
    }
    out.append(text, length);
    if (directive.left) {
        out.append(pad, u' ');
    }
}

void append_utf16_string(std::u16string& out, const Directive& directive, const char16_t* text)
{
    if (text == nullptr) {
        text = u"(null)";
    }
    // Never read past the precision: the text need not be terminated within it.
    size_t length = 0;
    const size_t limit = directive.precision >= 0 ? static_cast<size_t>(directive.precision) : SIZE_MAX;
    while (length < limit && text[length] != 0) {
        ++length;
    }
    // A cut after the first half of a pair would leave an unpaired surrogate; the unit after
    // the cut is not looked at, since it lies beyond what the caller allowed to be read.
    if (length > 0 && length == limit && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) {
        --length;
    }
    append_padded(out, directive, text, length);
}

// Handles one directive. f enters just after the '%' and on success leaves just after the
// conversion letter. Arguments are consumed in the order width, precision, value, as printf does.
// False means the directive is refused, and format_wstring_v then drops the whole result.
bool append_conversion(std::u16string& out, const char16_t*& f, Arguments& args)
{
    Directive directive;
    while (*f != 0 && is_one_of(*f, "-+ #0'")) {
        directive.left = directive.left || *f == u'-';
        directive.flags.push_back(static_cast<char>(*f));
        ++f;
    }
    if (*f == u'*') {
        ++f;
        directive.width = va_arg(args.list, int);
        // A negative width from the arguments means left alignment, so -8 becomes width 8 with the
        // '-' flag. The flag is recorded twice: append_number reads flags, append_padded reads
        // left. INT_MIN is refused because its negation does not fit an int.
        if (directive.width < 0) {
            if (directive.width == INT_MIN) {
                return false;
            }
            directive.width = -directive.width;
            directive.left = true;
            directive.flags.push_back('-');
        }
    } else if (!read_number(f, directive.width)) {
        return false;
    }
    if (*f == u'$') {
        return false; // positional arguments
    }
    if (*f == u'.') {
        ++f;
        if (*f == u'*') {
            ++f;
            directive.precision = va_arg(args.list, int);
            if (directive.precision < 0) {
                directive.precision = -1; // a negative precision counts as none
            }
        } else if (!read_number(f, directive.precision)) {
            return false;
        }
    }
    if (*f == u'h' || *f == u'l') {
        directive.length.push_back(static_cast<char>(*f));
        if (f[1] == *f) {
            directive.length.push_back(static_cast<char>(*f));
            ++f;
        }
        ++f;
    } else if (is_one_of(*f, "Ljzt")) {
        directive.length.push_back(static_cast<char>(*f));
        ++f;
    }
    const char16_t c = *f;
    // The format ended inside the directive. Returning before the step below keeps f from passing
    // the terminator.
    if (c == 0) {
        return false;
    }
    ++f;
    const std::string& len = directive.length;
    switch (c) {
    case u'd':
    case u'i':
        // Each length needs its own va_arg type, since reading an argument as the wrong type is
        // undefined and would also misplace those after it.
        if (len == "l") {
            return append_number(out, directive, 'd', va_arg(args.list, long));
        } else if (len == "ll") {
            return append_number(out, directive, 'd', va_arg(args.list, long long));
        } else if (len == "j") {
            return append_number(out, directive, 'd', va_arg(args.list, intmax_t));
        } else if (len == "z") {
            return append_number(out, directive, 'd', va_arg(args.list, ssize_t));
        } else if (len == "t") {
            return append_number(out, directive, 'd', va_arg(args.list, ptrdiff_t));
        } else if (len == "L") {
            return false;
        }
        // Also serves "h" and "hh": such arguments arrive promoted to int, and the length kept in
        // the directive makes snprintf cut them back.
        return append_number(out, directive, 'd', va_arg(args.list, int));
    case u'o':
    case u'u':
    case u'x':
    case u'X': {
        const char conv = static_cast<char>(c);
        if (len == "l") {
            return append_number(out, directive, conv, va_arg(args.list, unsigned long));
        } else if (len == "ll") {
            return append_number(out, directive, conv, va_arg(args.list, unsigned long long));
        } else if (len == "j") {
            return append_number(out, directive, conv, va_arg(args.list, uintmax_t));
        } else if (len == "z") {
            return append_number(out, directive, conv, va_arg(args.list, size_t));
        } else if (len == "t") {
            return append_number(out, directive, conv, va_arg(args.list, ptrdiff_t));
        } else if (len == "L") {
            return false;
        }
        return append_number(out, directive, conv, va_arg(args.list, unsigned int));
    }
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A': {
        const char conv = static_cast<char>(c);
        if (len == "L") {
            return append_number(out, directive, conv, va_arg(args.list, long double));
        } else if (!len.empty() && len != "l") {
            return false;
        }
        return append_number(out, directive, conv, va_arg(args.list, double));
    }
    case u'p':
        if (!len.empty()) {
            return false;
        }
        return append_number(out, directive, 'p', va_arg(args.list, void*));
    case u'c': {
        if (!len.empty() && len != "l") {
            return false;
        }
        // Exactly one UTF-16 unit, promoted to int by the call; a character outside the basic
        // plane needs "%s".
        const char16_t unit = static_cast<char16_t>(va_arg(args.list, int));
        append_padded(out, directive, &unit, 1);
        return true;
    }
    case u's':
        // "%hs" takes narrow UTF-8 text, while "%s" and "%ls" take UTF-16. The text is converted
        // before it is measured, so width and precision count UTF-16 units here too. Text that
        // cannot be converted refuses the directive instead of letting the exception out.
        if (len == "h") {
            const char* text = va_arg(args.list, const char*);
            try {
                const std::u16string wide = utf8_to_utf16(text != nullptr ? text : "(null)");
                append_utf16_string(out, directive, wide.c_str());
            } catch (const Vexlo::utf_encoding_error&) {
                return false;
            } catch (const Vexlo::unicode_plane_error&) {
                return false;
            }
            return true;
        } else if (!len.empty() && len != "l") {
            return false;
        }
        append_utf16_string(out, directive, va_arg(args.list, const char16_t*));
        return true;
    case u'%':
        out.push_back(u'%');
        return true;
    default:
        // %n writes through a pointer; it and unknown conversions are refused.
        return false;
    }
}

// The classic locale, whatever the global one is.
template <typename Stream>
Stream classic_stream()
{
    // The global locale could otherwise add grouping marks or a decimal comma, so that 1234567
    // might print as "1,234,567".
    Stream stream;
    stream.imbue(std::locale::classic());
    return stream;
}

// Each byte becomes one unit with no decoding, so this is right for ASCII only, which is what the
// classic streams produce for numbers.
std::u16string widen_ascii(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

} // namespace

std::u16string format_wstring_v(const char16_t* format, va_list args)
{
    // One pass that reads each argument once: the C library's wide printf cannot take UTF-16
    // strings, so the format is walked here and each number is printed by the narrow printf.
    std::u16string out;
    if (format == nullptr) {
        return out;
    }
    Arguments list;
    va_copy(list.list, args);
    const char16_t* f = format;
    bool ok = true;
    while (ok && *f != 0) {
        if (*f != u'%') {
            out.push_back(*f++);
            continue;
        }
        ++f;
        ok = append_conversion(out, f, list);
    }
    va_end(list.list);
    // Text already produced is dropped, so a caller never sees half a message; an empty result can
    // therefore mean a refused format as well as empty output.
    if (!ok) {
        return {};
    }
    return out;
}

std::u16string format_wstring(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string out = format_wstring_v(format, args);
    va_end(args);
    return out;
}

std::string to_string_fixed(double value, int32_t decimals)
{
    auto stream = classic_stream<std::ostringstream>();
    stream.setf(std::ios_base::fixed, std::ios_base::floatfield);
    stream.precision(decimals);
    stream << value;
    return stream.str();
}

std::string to_string_fixed(float value, int32_t decimals)
{
    // Widening to double is exact, so the digits shown are those of the float's own value: 0.1f
    // with 10 decimals gives "0.1000000015".
    return to_string_fixed(static_cast<double>(value), decimals);
}

std::u16string to_wstring_fixed(double value, int32_t decimals)
{
    return widen_ascii(to_string_fixed(value, decimals));
}

std::u16string to_wstring_fixed(float value, int32_t decimals)
{
    return widen_ascii(to_string_fixed(static_cast<double>(value), decimals));
}

// The precision counts decimals in fixed and scientific notation, but significant digits in
// general notation. With precision 2, 1234.5 gives "1234.50", "1.23e+03" and "1.2e+03"
// respectively.
std::string to_string_notation(double value, int32_t precision, std::ios_base::fmtflags notation)
{
    auto stream = classic_stream<std::ostringstream>();
    const std::ios_base::fmtflags field = notation & std::ios_base::floatfield;
    // Both flags together would ask the stream for hexadecimal floats: that is general here.
    if (field == std::ios_base::scientific || field == std::ios_base::fixed) {
        stream.setf(field, std::ios_base::floatfield);
    } else {
        stream.unsetf(std::ios_base::floatfield);
    }
    stream.precision(precision);
    stream << value;
    return stream.str();
}

std::string to_string_notation(float value, int32_t precision, std::ios_base::fmtflags notation)
{
    return to_string_notation(static_cast<double>(value), precision, notation);
}

std::u16string to_wstring_notation(double value, int32_t precision, std::ios_base::fmtflags notation)
{
    return widen_ascii(to_string_notation(value, precision, notation));
}

std::u16string to_wstring_notation(float value, int32_t precision, std::ios_base::fmtflags notation)
{
    return widen_ascii(to_string_notation(static_cast<double>(value), precision, notation));
}

std::string to_string_int(int32_t value)
{
    auto stream = classic_stream<std::ostringstream>();
    stream << value;
    return stream.str();
}

std::string to_string_int(int64_t value)
{
    auto stream = classic_stream<std::ostringstream>();
    stream << value;
    return stream.str();
}

std::u16string to_wstring_int(int32_t value)
{
    return widen_ascii(to_string_int(value));
}

std::u16string to_wstring_int(int64_t value)
{
    return widen_ascii(to_string_int(value));
}

// Returns what vsscanf returns: the number of fields stored, or EOF when the input ends before the
// first one. The pointers passed must match the format's types.
int32_t scan_string(const char* text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // %f and its kin read the decimal point of LC_NUMERIC: read in the "C" locale on this thread.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // uselocale changes the calling thread only and returns its former locale, which is restored
    // after the scan. Under a decimal comma, "%f" would stop at the point in "1.5" and read 1. If
    // the "C" locale could not be made, the scan runs in the current one.
    const locale_t previous = c_locale != nullptr ? uselocale(c_locale) : nullptr;
    const int n = std::vsscanf(text, format, args);
    if (previous != nullptr) {
        uselocale(previous);
    }
#pragma GCC diagnostic pop
    va_end(args);
    return n;
}

// Arbitrary-precision signed integers and a few byte-string helpers.
//
// This is NOT security code: it is neither constant-time nor hardened against side channels.
// Limb storage is wiped before it is released only as a courtesy to callers that keep keys in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace Vexlo::crypto {

// Allocator that overwrites memory with zeros before releasing it, so every limb array (values,
// temporaries, storage left behind by growth) is wiped.
template <class T>
struct wiping_allocator {
    using value_type = T;
    wiping_allocator() = default;
    template <class U>
    wiping_allocator(const wiping_allocator<U>&) noexcept {}
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) noexcept
    {
        volatile unsigned char* bytes = reinterpret_cast<volatile unsigned char*>(p);
        for (size_t i = 0; i < n * sizeof(T); ++i) {
            bytes[i] = 0;
        }
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const wiping_allocator<U>&) const noexcept { return true; }
};

using byte_string = std::vector<uint8_t>;

class bignum {
public:
    class divide_by_zero : public std::logic_error {
    public:
        divide_by_zero() : std::logic_error("divide by zero") {}
    };
    class out_of_bounds : public std::range_error {
    public:
        out_of_bounds() : std::range_error("number too large to cast to int") {}
    };

    bignum() = default;
    bignum(int32_t v);
    bignum(uint32_t v);
    // Digits "0"-"9", "A"-"Z"/"a"-"z" (10..35), an optional leading '-'. Radix 2..36.
    // A character that is not a digit of the radix throws std::invalid_argument.
    bignum(const std::string& text, int radix);
    bignum(const bignum&) = default;
    bignum(bignum&&) noexcept = default;
    bignum& operator=(const bignum&) = default;
    bignum& operator=(bignum&&) noexcept = default;
    ~bignum() { set_zero(); }

    std::string to_string(int radix) const;
    void set_bytes(const uint8_t* bytes, size_t count);
    int32_t to_int() const;
    uint32_t to_uint() const;
    bool equals(int32_t v) const;
    bool equals(uint32_t v) const;
    int compare_magnitude(const bignum& other) const;
    bool test_bit(size_t n) const;
    const uint32_t* limbs() const { return m_limbs.empty() ? nullptr : m_limbs.data(); }
    size_t limb_count() const { return m_limbs.size(); }
    bool is_negative() const { return m_negative != 0; }
    bool is_zero() const { return m_limbs.empty(); }

    void add(const bignum& other);
    void subtract(const bignum& other);
    void multiply(const bignum& other);
    // Euclidean division: dividend = quotient * divisor + remainder with 0 <= remainder < |divisor|.
    // The value itself may be passed as quotient or remainder.
    void divmod(const bignum& divisor, bignum& quotient, bignum& remainder) const;
    void divide(const bignum& divisor);
    void modulo(const bignum& divisor);
    void mulmod(const bignum& factor, const bignum& modulus);
    void square();
    void isqrt();
    void pow(const bignum& exponent);
    void powmod(const bignum& exponent, const bignum& modulus);
    void shift_left(size_t bits);
    void shift_right(size_t bits);
    void increment();
    void decrement();
    void set_zero();
    void normalise();
    void swap(bignum& other) noexcept;

private:
    using limb_vector = std::vector<uint32_t, wiping_allocator<uint32_t>>;
    void pow_impl(const bignum& exponent, const bignum* modulus);
    static void divide_magnitudes(const limb_vector& u, const limb_vector& v, limb_vector& q, limb_vector& r);
    static void add_magnitude(limb_vector& a, const limb_vector& b);
    static void subtract_magnitude(limb_vector& a, const limb_vector& b); // requires |a| >= |b|

    limb_vector m_limbs;     // least significant first; the top limb is never 0; zero has none
    uint8_t m_negative = 0;  // 1 for negative; zero always has 0
};

byte_string bytes_of(const bignum& value);

bignum mod(const bignum& a, const bignum& m);
bignum mulmod(const bignum& a, const bignum& b, const bignum& m);
bignum square(const bignum& a);
bignum isqrt(const bignum& a);
bignum pow(const bignum& a, const bignum& e);
bignum powmod(const bignum& a, const bignum& e, const bignum& m);
bignum powmod_product(const bignum& a, const bignum& e1, const bignum& b, const bignum& e2, const bignum& m);
// x, y, g with a*x + b*y = g.
std::tuple<bignum, bignum, bignum> extended_gcd(const bignum& a, const bignum& b);
// x with n*x = 1 (mod p); x may be negative. Throws std::logic_error when gcd(n, p) != 1.
bignum modular_multiplicative_inverse(const bignum& n, const bignum& p);

// Byte strings. Hex digits: 0-9, A-F, a-f; an odd length makes the first digit a byte alone.
uint8_t hex_digit_value(char c); // throws Vexlo::hex_error
byte_string bytes_from_hex(const std::string& text);
std::string bytes_to_hex(const byte_string& bytes);
void bytes_xor_cycled(byte_string& bytes, const byte_string& key);
// 1 when a orders before b, 0 when equal, -1 when a orders after b.
int bytes_compare(const byte_string& a, const byte_string& b);
// Bit n counted from the least significant bit of the last byte.
bool bytes_test_bit(const byte_string& bytes, size_t n);

} // namespace Vexlo::crypto

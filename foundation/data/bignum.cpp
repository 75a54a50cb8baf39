/*
 * Signed integer arithmetic on a sign byte and a vector of 32-bit limbs, with conversions to and
 * from digits, bytes and machine integers. The basic operations work on magnitudes and settle the
 * sign separately; normalise() then restores the form that comparisons and zero tests rely on.
 * Modulo, modular powers, square roots and the gcd all rest on divmod(), which hands the
 * magnitudes to divide_magnitudes(). Free functions such as powmod() work on a copy of their first
 * argument, and the byte-string helpers at the end do not use bignum.
 */
#include "foundation/data/bignum.h"

#include "foundation/data/hex_error.h"

#include <algorithm>
#include <bit>

namespace Vexlo::crypto {

namespace {

// Letters up to Z are accepted whatever the radix, so the caller must still compare the result
// with it: 'g' gives 16, a digit in radix 17 but not in 16. Other characters give -1.
int digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return -1;
}

const char k_alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

} // namespace

bignum::bignum(int32_t v)
{
    if (v != 0) {
        // Widening to 64 bits before negating keeps -2147483648 in range; its magnitude 0x80000000
        // does not fit an int32_t.
        m_limbs.push_back(v < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(v)) : static_cast<uint32_t>(v));
        m_negative = v < 0 ? 1 : 0;
    }
}

bignum::bignum(uint32_t v)
{
    if (v != 0) {
        m_limbs.push_back(v);
    }
}

// The text is checked in full before any limb is built. An empty text or a lone '-' has no digit
// to reject and yields zero.
bignum::bignum(const std::string& text, int radix)
{
    if (radix < 2 || radix > 36) {
        throw std::invalid_argument("bignum: radix must be 2 to 36");
    }
    size_t pos = 0;
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        pos = 1;
    }
    // Every character must be a digit of the radix: a stray character is an error, not a 0.
    for (size_t i = pos; i < text.size(); ++i) {
        const int d = digit_value(text[i]);
        if (d < 0 || d >= radix) {
            if (radix == 16) {
                throw Vexlo::hex_error();
            }
            throw std::invalid_argument("bignum: invalid digit for radix " + std::to_string(radix));
        }
    }
    if (radix == 16) {
        // Groups of eight hex digits are whole limbs; the first (length mod 8) digits the top one.
        const size_t digits = text.size() - pos;
        const size_t first = digits % 8;
        const size_t limb_total = digits / 8 + (first ? 1 : 0);
        m_limbs.assign(limb_total, 0);
        size_t limb = limb_total;
        size_t i = pos;
        // Reads n digits into the next limb down, moving i forward and limb backward together. For
        // "123456789" first is 1 and limb_total is 2, so the top limb becomes 1 and the lower one
        // 0x23456789.
        auto take = [&](size_t n) {
            uint32_t v = 0;
            for (size_t k = 0; k < n; ++k) {
                v = (v << 4) | static_cast<uint32_t>(digit_value(text[i++]));
            }
            m_limbs[--limb] = v;
        };
        if (first) {
            take(first);
        }
        while (limb > 0) {
            take(8);
        }
    } else {
        // Horner's scheme: "42" in radix 10 goes 0, 4, then 4 * 10 + 2. Every digit costs a pass
        // over the limbs, which the radix 16 branch avoids.
        const bignum r(static_cast<uint32_t>(radix));
        for (size_t i = pos; i < text.size(); ++i) {
            multiply(r);
            add(bignum(static_cast<uint32_t>(digit_value(text[i]))));
        }
    }
    normalise();
    // The sign is applied last because adding a positive digit to a negative value would subtract
    // it. Testing for limbs keeps "-0" from becoming a negative zero.
    m_negative = (negative && !m_limbs.empty()) ? 1 : 0;
}

// Restores the stored form after steps that can leave zero limbs at the top. The size test in
// compare_magnitude(), is_zero() and the bit count in pow_impl() give wrong answers if the top
// limb is 0.
void bignum::normalise()
{
    while (!m_limbs.empty() && m_limbs.back() == 0) {
        m_limbs.pop_back();
    }
    if (m_limbs.empty()) {
        m_negative = 0;
    }
}

void bignum::set_zero()
{
    // clear() keeps the storage allocated, so the old limbs are overwritten first instead of
    // staying behind in the unused capacity.
    std::fill(m_limbs.begin(), m_limbs.end(), 0u);
    m_limbs.clear();
    m_negative = 0;
}

void bignum::swap(bignum& other) noexcept
{
    m_limbs.swap(other.m_limbs);
    std::swap(m_negative, other.m_negative);
}

std::string bignum::to_string(int radix) const
{
    if (radix < 2 || radix > 36) {
        throw std::invalid_argument("bignum: radix must be 2 to 36");
    }
    if (m_limbs.empty()) {
        return "0";
    }
    std::string out;
    // The division consumes the number, so it runs on a copy. Each pass yields the lowest
    // remaining digit: 10 in radix 2 gives 0, 1, 0, 1, which the final reverse turns into "1010".
    limb_vector cur = m_limbs;
    // Divide the magnitude by the radix limb by limb, most significant first.
    while (!cur.empty()) {
        uint64_t rem = 0;
        for (size_t i = cur.size(); i-- > 0;) {
            // rem is below the radix, so the quotient of acc fits in one limb.
            const uint64_t acc = (rem << 32) | cur[i];
            cur[i] = static_cast<uint32_t>(acc / static_cast<uint64_t>(radix));
            rem = acc % static_cast<uint64_t>(radix);
        }
        while (!cur.empty() && cur.back() == 0) {
            cur.pop_back();
        }
        out.push_back(k_alphabet[rem]);
    }
    if (m_negative) {
        out.push_back('-');
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Reads the bytes as one big-endian magnitude, so {0x01, 0x00} becomes 256. Leading zero bytes are
// accepted, and a count of 0 leaves no limbs.
void bignum::set_bytes(const uint8_t* bytes, size_t count)
{
    m_limbs.assign((count + 3) / 4, 0);
    for (size_t i = 0; i < count; ++i) {
        // Distance of this byte from the low end, in bits. With count 5 the first byte has bit 32
        // and lands at the bottom of limb 1.
        const size_t bit = (count - 1 - i) * 8;
        m_limbs[bit / 32] |= static_cast<uint32_t>(bytes[i]) << (bit % 32);
    }
    normalise();
}

// Writes the magnitude most significant byte first; the sign is left out. Zero gives an empty
// string, so a caller that needs a fixed width has to pad the front itself.
byte_string bytes_of(const bignum& value)
{
    byte_string out;
    const uint32_t* l = value.limbs();
    for (size_t i = value.limb_count(); i-- > 0;) {
        for (int s = 24; s >= 0; s -= 8) {
            const uint8_t b = static_cast<uint8_t>(l[i] >> s);
            // Zero bytes are dropped only until the first nonzero one is out: 0x00010002 gives 01
            // 00 02.
            if (!out.empty() || b != 0) {
                out.push_back(b);
            }
        }
    }
    return out;
}

int32_t bignum::to_int() const
{
    if (m_limbs.empty()) {
        return 0;
    }
    if (m_limbs.size() > 1 || m_limbs[0] >= 0x80000000u) {
        throw out_of_bounds();
    }
    const int32_t v = static_cast<int32_t>(m_limbs[0]);
    return m_negative ? -v : v;
}

uint32_t bignum::to_uint() const
{
    if (m_limbs.empty()) {
        return 0;
    }
    if (m_limbs.size() > 1) {
        throw out_of_bounds();
    }
    return m_limbs[0];
}

bool bignum::equals(int32_t v) const
{
    if (v == 0) {
        return m_limbs.empty();
    }
    // The sign needs its own test because the limb holds only the magnitude: 5 and -5 both store
    // 5.
    if (m_limbs.size() != 1 || (v < 0) != (m_negative != 0)) {
        return false;
    }
    return m_limbs[0] == static_cast<uint32_t>(v < 0 ? -static_cast<int64_t>(v) : v);
}

bool bignum::equals(uint32_t v) const
{
    if (v == 0) {
        return m_limbs.empty();
    }
    return m_limbs.size() == 1 && m_limbs[0] == v;
}

// Ignores the signs. A longer vector means a larger number only because the top limb is never 0;
// at equal length the highest differing limb decides.
int bignum::compare_magnitude(const bignum& other) const
{
    if (m_limbs.size() != other.m_limbs.size()) {
        return m_limbs.size() < other.m_limbs.size() ? -1 : 1;
    }
    for (size_t i = m_limbs.size(); i-- > 0;) {
        if (m_limbs[i] != other.m_limbs[i]) {
            return m_limbs[i] < other.m_limbs[i] ? -1 : 1;
        }
    }
    return 0;
}

// Reads the magnitude, so the sign plays no part, and positions beyond the stored limbs count as
// 0. Bit 35 is bit 3 of limb 1.
bool bignum::test_bit(size_t n) const
{
    if (n / 32 >= m_limbs.size()) {
        return false;
    }
    return (m_limbs[n / 32] >> (n % 32)) & 1u;
}

// Leaves the sum in a. Both arguments may be the same vector, since each limb is read before it is
// written.
void bignum::add_magnitude(limb_vector& a, const limb_vector& b)
{
    if (a.size() < b.size()) {
        a.resize(b.size(), 0);
    }
    uint64_t carry = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i >= b.size() && carry == 0) {
            break;
        }
        const uint64_t s = static_cast<uint64_t>(a[i]) + (i < b.size() ? b[i] : 0u) + carry;
        a[i] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
    if (carry) {
        // The carry is at most 1: 0xFFFFFFFF + 0xFFFFFFFF + 1 is 0x1FFFFFFFF.
        a.push_back(1);
    }
}

// If a were the smaller one, the last borrow would be lost and the result would wrap, so
// subtract() compares the magnitudes first. Zero limbs at the top are left for the caller to trim.
void bignum::subtract_magnitude(limb_vector& a, const limb_vector& b)
{
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i >= b.size() && borrow == 0) {
            break;
        }
        int64_t d = static_cast<int64_t>(a[i]) - (i < b.size() ? static_cast<int64_t>(b[i]) : 0) - borrow;
        borrow = d < 0 ? 1 : 0;
        if (d < 0) {
            // Takes 2^32 from the next limb: 3 - 5 becomes 0xFFFFFFFE with a borrow of 1.
            d += (int64_t(1) << 32);
        }
        a[i] = static_cast<uint32_t>(d);
    }
}

// Different signs turn into subtracting the negated operand: 5 + -3 becomes 5 - 3. subtract() does
// not call add(), so the two cannot recurse into each other.
void bignum::add(const bignum& other)
{
    if (m_negative != other.m_negative) {
        bignum negated(other);
        negated.m_negative = other.m_negative ? 0 : 1;
        // Matters when other is zero: flipping its sign would otherwise leave a negative value
        // without limbs.
        negated.normalise();
        subtract(negated);
        return;
    }
    add_magnitude(m_limbs, other.m_limbs);
    normalise();
}

void bignum::subtract(const bignum& other)
{
    if (other.m_limbs.empty()) {
        return;
    }
    if (m_negative != other.m_negative || m_limbs.empty()) {
        // a - b with opposite signs adds magnitudes and keeps a's sign; 0 - b is -b.
        const uint8_t sign = m_limbs.empty() ? (other.m_negative ? 0 : 1) : m_negative;
        // The sign has to be chosen before this call, because the call fills m_limbs and a zero
        // value would no longer look empty.
        add_magnitude(m_limbs, other.m_limbs);
        m_negative = sign;
        normalise();
        return;
    }
    if (compare_magnitude(other) >= 0) {
        subtract_magnitude(m_limbs, other.m_limbs);
    } else {
        // The smaller magnitude is taken from the larger and the sign flips: 3 - 5 computes 5 - 3
        // = 2 and becomes -2.
        limb_vector r = other.m_limbs;
        subtract_magnitude(r, m_limbs);
        m_limbs.swap(r);
        m_negative = m_negative ? 0 : 1;
    }
    normalise();
}

// Schoolbook multiplication, one row per limb of this value. The product has its own vector, so
// other may be this very object.
void bignum::multiply(const bignum& other)
{
    if (m_limbs.empty() || other.m_limbs.empty()) {
        set_zero();
        return;
    }
    const uint8_t sign = m_negative ^ other.m_negative;
    limb_vector product(m_limbs.size() + other.m_limbs.size(), 0);
    for (size_t i = 0; i < m_limbs.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < other.m_limbs.size(); ++j) {
            // Cannot overflow: (2^32 - 1)^2 plus two more values of at most 2^32 - 1 is at most
            // 2^64 - 1.
            const uint64_t t = static_cast<uint64_t>(m_limbs[i]) * other.m_limbs[j] + product[i + j] + carry;
            product[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        // No earlier row has reached this position, so the carry is stored, not added.
        product[i + other.m_limbs.size()] = static_cast<uint32_t>(carry);
    }
    m_limbs.swap(product);
    m_negative = sign;
    normalise();
}

// Magnitude division, long division in base 2^32 with normalised estimates (q and r are
// resized here; u and v may not alias them).
void bignum::divide_magnitudes(const limb_vector& u, const limb_vector& v, limb_vector& q, limb_vector& r)
{
    // v must have a nonzero top limb; divmod() rejects a zero divisor before it calls. q and r can
    // come back with zero limbs on top, which divmod() trims.
    const size_t n = v.size();
    if (u.size() < n) {
        q.clear();
        r = u;
        return;
    }
    // The general loop reads vn[n - 2], so a divisor of one limb needs this separate path.
    if (n == 1) {
        q.assign(u.size(), 0);
        uint64_t rem = 0;
        for (size_t i = u.size(); i-- > 0;) {
            const uint64_t acc = (rem << 32) | u[i];
            q[i] = static_cast<uint32_t>(acc / v[0]);
            rem = acc % v[0];
        }
        r.assign(1, static_cast<uint32_t>(rem));
        return;
    }
    const size_t m = u.size() - n;
    // Shifting both numbers left by s sets the top bit of the divisor, which keeps the quotient
    // estimates close, and leaves the quotient itself unchanged. A top limb of 1 gives s = 31.
    const int s = std::countl_zero(v[n - 1]);
    limb_vector vn(n), un(u.size() + 1);
    for (size_t i = n - 1; i > 0; --i) {
        vn[i] = (v[i] << s) | (s ? static_cast<uint32_t>(static_cast<uint64_t>(v[i - 1]) >> (32 - s)) : 0u);
    }
    vn[0] = v[0] << s;
    // un has one limb more than u to take the bits pushed out at the top.
    un[u.size()] = s ? static_cast<uint32_t>(static_cast<uint64_t>(u[u.size() - 1]) >> (32 - s)) : 0u;
    for (size_t i = u.size() - 1; i > 0; --i) {
        un[i] = (u[i] << s) | (s ? static_cast<uint32_t>(static_cast<uint64_t>(u[i - 1]) >> (32 - s)) : 0u);
    }
    un[0] = u[0] << s;
    q.assign(m + 1, 0);
    const uint64_t base = uint64_t(1) << 32;
    // Quotient limbs come out from the highest down. Step j works on limbs j to j + n of un and
    // leaves the partial remainder there.
    for (size_t j = m + 1; j-- > 0;) {
        const uint64_t top = (static_cast<uint64_t>(un[j + n]) << 32) | un[j + n - 1];
        uint64_t qhat = top / vn[n - 1];
        uint64_t rhat = top % vn[n - 1];
        // Checking the estimate against the divisor's second limb brings it to at most one above
        // the true digit. Once rhat reaches 2^32 the test can no longer hold, and rhat << 32 would
        // overflow.
        while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= base) {
                break;
            }
        }
        int64_t borrow = 0;
        uint64_t carry = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t p = qhat * vn[i] + carry;
            carry = p >> 32;
            const int64_t t = static_cast<int64_t>(un[i + j]) - borrow - static_cast<int64_t>(p & 0xFFFFFFFFu);
            un[i + j] = static_cast<uint32_t>(t);
            borrow = t < 0 ? 1 : 0;
        }
        const int64_t t = static_cast<int64_t>(un[j + n]) - borrow - static_cast<int64_t>(carry);
        un[j + n] = static_cast<uint32_t>(t);
        q[j] = static_cast<uint32_t>(qhat);
        if (t < 0) {
            // The estimate was one too large: add the divisor back.
            --q[j];
            uint64_t c = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t sum = static_cast<uint64_t>(un[i + j]) + vn[i] + c;
                un[i + j] = static_cast<uint32_t>(sum);
                c = sum >> 32;
            }
            // The carry out of this limb is dropped; it cancels the borrow that made t negative.
            un[j + n] = static_cast<uint32_t>(static_cast<uint64_t>(un[j + n]) + c);
        }
    }
    r.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // The remainder was scaled by 2^s along with both numbers, so it is shifted back, with the
        // gap filled from the limb above.
        r[i] = (un[i] >> s) | (s ? static_cast<uint32_t>(static_cast<uint64_t>(un[i + 1]) << (32 - s)) : 0u);
    }
}

// Both results are built in locals and swapped in at the end, so either output may also be the
// dividend or the divisor, and a zero divisor throws before anything changes.
void bignum::divmod(const bignum& divisor, bignum& quotient, bignum& remainder) const
{
    if (divisor.m_limbs.empty()) {
        throw divide_by_zero();
    }
    limb_vector q, r;
    divide_magnitudes(m_limbs, divisor.m_limbs, q, r);
    bignum qn, rn;
    qn.m_limbs.swap(q);
    rn.m_limbs.swap(r);
    qn.normalise();
    rn.normalise();
    // Euclidean rule: the remainder lies in 0..|divisor|-1 whatever the signs, and
    // dividend == quotient * divisor + remainder.
    if (m_negative && !rn.m_limbs.empty()) {
        // For -7 by 3 the magnitudes give 2 remainder 1. The remainder becomes 3 - 1 = 2 and the
        // quotient grows to 3, negated below to -3, and -3 * 3 + 2 is -7.
        bignum d(divisor);
        d.m_negative = 0;
        d.subtract(rn);
        rn.swap(d);
        qn.increment();
    }
    qn.m_negative = (m_negative ^ divisor.m_negative) && !qn.m_limbs.empty() ? 1 : 0;
    quotient.swap(qn);
    remainder.swap(rn);
}

void bignum::divide(const bignum& divisor)
{
    bignum r;
    divmod(divisor, *this, r);
}

void bignum::modulo(const bignum& divisor)
{
    bignum q;
    divmod(divisor, q, *this);
}

void bignum::mulmod(const bignum& factor, const bignum& modulus)
{
    multiply(factor);
    modulo(modulus);
}

void bignum::square()
{
    const bignum copy(*this);
    multiply(copy);
}

// Newton's iteration from above, giving the root rounded down. For 10 it reaches 4, then (10 / 4 +
// 4) / 2 = 3, then 3 again, which ends the loop.
void bignum::isqrt()
{
    if (m_limbs.empty()) {
        return;
    }
    bignum x(1u);
    // 2^(16 * limbs) exceeds the root of a number with that many limbs. Starting below the root
    // would make the first step go up and end the loop at once.
    x.shift_left(16 * m_limbs.size());
    for (;;) {
        bignum y(*this);
        y.divide(x);
        y.add(x);
        y.shift_right(1);
        if (y.compare_magnitude(x) < 0) {
            x.swap(y);
        } else {
            break;
        }
    }
    swap(x);
}

// Square and multiply from the lowest exponent bit: base runs through the powers 1, 2, 4 and so
// on, and result takes those whose bit is set. Exponent 5, binary 101, takes base^1 and base^4.
// Working on copies lets exponent or modulus be the value itself.
void bignum::pow_impl(const bignum& exponent, const bignum* modulus)
{
    bignum result(1u);
    bignum base(*this);
    const size_t count = exponent.m_limbs.size();
    for (size_t li = 0; li < count; ++li) {
        const uint32_t limb = exponent.m_limbs[li];
        // Lower limbs count with all 32 bits, leading zeros included; only the top limb stops at
        // its highest set bit.
        const int bits = li + 1 < count ? 32 : 32 - std::countl_zero(limb);
        for (int b = 0; b < bits; ++b) {
            if ((limb >> b) & 1u) {
                result.multiply(base);
                // Reducing after each product stops the numbers from growing with the exponent, as
                // they do in pow().
                if (modulus) {
                    result.modulo(*modulus);
                }
            }
            base.square();
            if (modulus) {
                base.modulo(*modulus);
            }
        }
    }
    swap(result);
}

void bignum::pow(const bignum& exponent)
{
    pow_impl(exponent, nullptr);
}

void bignum::powmod(const bignum& exponent, const bignum& modulus)
{
    pow_impl(exponent, &modulus);
}

void bignum::shift_left(size_t bits)
{
    if (m_limbs.empty() || bits == 0) {
        return;
    }
    const size_t whole = bits / 32;
    const int part = static_cast<int>(bits % 32);
    m_limbs.insert(m_limbs.begin(), whole, 0u);
    // With part 0 the loop would shift a 32-bit limb by 32, which is undefined, so shifts by whole
    // limbs skip it.
    if (part) {
        uint32_t carry = 0;
        for (size_t i = whole; i < m_limbs.size(); ++i) {
            const uint32_t next = m_limbs[i] >> (32 - part);
            m_limbs[i] = (m_limbs[i] << part) | carry;
            carry = next;
        }
        if (carry) {
            m_limbs.push_back(carry);
        }
    }
}

// Shifts the magnitude, so negative values round toward zero: -5 shifted by 1 gives -2, while
// divide() by 2 gives -3.
void bignum::shift_right(size_t bits)
{
    if (m_limbs.empty() || bits == 0) {
        return;
    }
    const size_t whole = bits / 32;
    if (whole >= m_limbs.size()) {
        set_zero();
        return;
    }
    std::fill(m_limbs.begin(), m_limbs.begin() + static_cast<std::ptrdiff_t>(whole), 0u);
    m_limbs.erase(m_limbs.begin(), m_limbs.begin() + static_cast<std::ptrdiff_t>(whole));
    const int part = static_cast<int>(bits % 32);
    if (part) {
        uint32_t carry = 0;
        for (size_t i = m_limbs.size(); i-- > 0;) {
            const uint32_t next = m_limbs[i] << (32 - part);
            m_limbs[i] = (m_limbs[i] >> part) | carry;
            carry = next;
        }
    }
    normalise();
}

void bignum::increment()
{
    add(bignum(1u));
}

void bignum::decrement()
{
    subtract(bignum(1u));
}

// The result is never negative, even for a negative a: mod(-7, 3) is 2.
bignum mod(const bignum& a, const bignum& m)
{
    bignum r(a);
    r.modulo(m);
    return r;
}

bignum mulmod(const bignum& a, const bignum& b, const bignum& m)
{
    bignum r(a);
    r.mulmod(b, m);
    return r;
}

bignum square(const bignum& a)
{
    bignum r(a);
    r.square();
    return r;
}

bignum isqrt(const bignum& a)
{
    bignum r(a);
    r.isqrt();
    return r;
}

bignum pow(const bignum& a, const bignum& e)
{
    bignum r(a);
    r.pow(e);
    return r;
}

bignum powmod(const bignum& a, const bignum& e, const bignum& m)
{
    bignum r(a);
    r.powmod(e, m);
    return r;
}

// Computes a^e1 * b^e2 mod m, reducing each power before the product. For 2^3 * 3^2 mod 5 the
// powers are 3 and 4, and 12 mod 5 is 2.
bignum powmod_product(const bignum& a, const bignum& e1, const bignum& b, const bignum& e2, const bignum& m)
{
    bignum r = powmod(a, e1, m);
    r.multiply(powmod(b, e2, m));
    r.modulo(m);
    return r;
}

// For 3 and 7 the quotients are 0, 2 and 3, ending with x = -2, y = 1, g = 1. If b is zero the
// loop does not run and the result is 1, 0, a.
std::tuple<bignum, bignum, bignum> extended_gcd(const bignum& a, const bignum& b)
{
    bignum r0(a), r1(b), x0(1u), x1(0u), y0(0u), y1(1u);
    while (!r1.is_zero()) {
        // Euclidean division keeps r0 = q * r1 + t, so the identity a*x + b*y = r holds.
        bignum q, t;
        r0.divmod(r1, q, t);
        r0.swap(r1);
        r1.swap(t);
        bignum nx(x0);
        bignum qx(q);
        qx.multiply(x1);
        nx.subtract(qx);
        x0.swap(x1);
        x1.swap(nx);
        bignum ny(y0);
        bignum qy(q);
        qy.multiply(y1);
        ny.subtract(qy);
        y0.swap(y1);
        y1.swap(ny);
    }
    return {x0, y0, r0};
}

// Modulo p the term p * y vanishes, leaving n * x = 1, so y is not used. For n = 3 and p = 7 the
// result is -2, which mod() turns into 5.
bignum modular_multiplicative_inverse(const bignum& n, const bignum& p)
{
    auto [x, y, g] = extended_gcd(n, p);
    if (!g.equals(1u)) {
        throw std::logic_error("modular_multiplicative_inverse: gcd(n,p) must be 1");
    }
    return x;
}

// Stricter than digit_value(): letters past F throw instead of giving 16 or more.
uint8_t hex_digit_value(char c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    throw Vexlo::hex_error();
}

byte_string bytes_from_hex(const std::string& text)
{
    byte_string out;
    out.reserve(text.size() / 2 + 1);
    size_t i = 0;
    // Taking the odd digit first leaves an even rest, so text[i + 1] below stays inside the text.
    // "ABC" gives 0A BC.
    if (text.size() % 2) {
        out.push_back(hex_digit_value(text[0]));
        i = 1;
    }
    for (; i < text.size(); i += 2) {
        out.push_back(static_cast<uint8_t>((hex_digit_value(text[i]) << 4) | hex_digit_value(text[i + 1])));
    }
    return out;
}

// Writes two upper-case digits per byte, so bytes_from_hex() restores the same bytes, leading
// zeros included.
std::string bytes_to_hex(const byte_string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Applying the same key a second time restores the bytes. An empty key must return early, since i
// % 0 is undefined.
void bytes_xor_cycled(byte_string& bytes, const byte_string& key)
{
    if (key.empty()) {
        return;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] ^= key[i % key.size()];
    }
}

// The sign is the reverse of strcmp(): {1, 2} against {1, 3} gives 1. If one string is a prefix of
// the other, the shorter orders first.
int bytes_compare(const byte_string& a, const byte_string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? 1 : -1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? 1 : -1;
}

// Bit 8 is the lowest bit of the second byte from the end; positions beyond the string read as 0.
bool bytes_test_bit(const byte_string& bytes, size_t n)
{
    if (n / 8 >= bytes.size()) {
        return false;
    }
    return (bytes[bytes.size() - 1 - n / 8] >> (n % 8)) & 1u;
}

} // namespace Vexlo::crypto

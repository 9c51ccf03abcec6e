#include "codec/extended_real.hpp"

#include <bit>
#include <limits>

namespace radioprog {

namespace {

// An unsigned 128-bit number from two 64-bit halves: the wide sums, products and quotients
// that correct rounding needs, without relying on a compiler's 128-bit type.
struct U128 {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
};

bool is_zero(U128 a) {
  return a.hi == 0 && a.lo == 0;
}

// Index of the highest set bit; a must not be zero.
int highest_bit(U128 a) {
  if (a.hi != 0) return 127 - std::countl_zero(a.hi);
  return 63 - std::countl_zero(a.lo);
}

U128 shift_left(U128 a, int s) {  // 0 <= s < 128
  if (s == 0) return a;
  if (s >= 64) return {a.lo << (s - 64), 0};
  return {(a.hi << s) | (a.lo >> (64 - s)), a.lo << s};
}

U128 shift_right(U128 a, int s) {  // 0 <= s < 128
  if (s == 0) return a;
  if (s >= 64) return {0, a.hi >> (s - 64)};
  return {a.hi >> s, (a.lo >> s) | (a.hi << (64 - s))};
}

// Bits of a below bit s (0 <= s < 128).
U128 low_bits(U128 a, int s) {
  if (s == 0) return {};
  if (s >= 64) {
    const int h = s - 64;
    return {h == 0 ? 0 : a.hi & ((std::uint64_t{1} << h) - 1), a.lo};
  }
  return {0, a.lo & ((std::uint64_t{1} << s) - 1)};
}

// Shifts right by any amount and folds every bit shifted out into bit 0 ("sticky"), which
// keeps the rounding decision exact as long as bit 0 lies below the rounding position.
U128 shift_right_jamming(U128 a, long s) {
  if (s <= 0) return a;
  if (s >= 128) return {0, is_zero(a) ? 0u : 1u};
  const int n = static_cast<int>(s);
  const bool lost = !is_zero(low_bits(a, n));
  U128 r = shift_right(a, n);
  if (lost) r.lo |= 1;
  return r;
}

U128 add(U128 a, U128 b) {
  U128 r{a.hi + b.hi, a.lo + b.lo};
  if (r.lo < a.lo) ++r.hi;
  return r;
}

U128 subtract(U128 a, U128 b) {  // a >= b
  U128 r{a.hi - b.hi, a.lo - b.lo};
  if (a.lo < b.lo) --r.hi;
  return r;
}

int compare(U128 a, U128 b) {
  if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
  if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
  return 0;
}

U128 multiply(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32;
  const std::uint64_t b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // Middle column: at most 3 * (2^32 - 1), which fits 64 bits.
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
}

}  // namespace

struct ExtendedRealAccess {
  using Kind = ExtendedReal::Kind;
  using Rounding = ExtendedReal::Rounding;

  static ExtendedReal make(Kind kind, bool negative, int exponent, std::uint64_t significand) {
    return ExtendedReal(kind, negative, exponent, significand);
  }
  static ExtendedReal zero(bool negative) { return make(Kind::zero, negative, 0, 0); }

  // A finite result with a normalised significand, checked against the exponent range.
  static ExtendedReal finite(bool negative, long exponent, std::uint64_t significand) {
    if (exponent > ExtendedReal::max_exponent) return ExtendedReal::infinity(negative);
    if (exponent < -ExtendedReal::max_exponent) return zero(negative);
    return make(Kind::finite, negative, static_cast<int>(exponent), significand);
  }

  // Rounds mag * 2^lsb_exponent (plus less than one unit of mag's last bit when `sticky`)
  // to 64 significant bits as `rounding` says. mag is not zero, and when it has fewer than 64
  // bits `sticky` is false (the value is then exact).
  static ExtendedReal round(bool negative, U128 mag, long lsb_exponent, bool sticky,
                            Rounding rounding) {
    const int top = highest_bit(mag);
    const long exponent = lsb_exponent + top;
    if (top <= 63) {
      return finite(negative, exponent, mag.lo << (63 - top));
    }
    const int s = top - 63;  // 1 to 64 bits to drop
    std::uint64_t significand = shift_right(mag, s).lo;
    const U128 rest = low_bits(mag, s);
    if (rounding == Rounding::to_odd) {
      if (sticky || !is_zero(rest)) significand |= 1;
      return finite(negative, exponent, significand);
    }
    const U128 half = shift_left(U128{0, 1}, s - 1);
    const int c = compare(rest, half);
    const bool up = c > 0 || (c == 0 && (sticky || (significand & 1) != 0));
    if (!up) return finite(negative, exponent, significand);
    ++significand;
    if (significand == 0) return finite(negative, exponent + 1, std::uint64_t{1} << 63);
    return finite(negative, exponent, significand);
  }

  // Sum of two finite non-zero values, b's magnitude not above a's when signs differ.
  static ExtendedReal add_magnitudes(const ExtendedReal& a, const ExtendedReal& b, bool subtract_b,
                                     Rounding rounding) {
    // The significands go to bits 125..62, leaving two bits of headroom for a carry and 62
    // guard bits; b is aligned to a's exponent, the bits it loses jammed into bit 0.
    const U128 big = shift_left(U128{0, a.significand_}, 62);
    const U128 small = shift_right_jamming(shift_left(U128{0, b.significand_}, 62),
                                           static_cast<long>(a.exponent_) - b.exponent_);
    const U128 mag = subtract_b ? subtract(big, small) : add(big, small);
    if (is_zero(mag)) return zero(false);  // x - x is +0 when rounding to nearest
    return round(a.negative_, mag, static_cast<long>(a.exponent_) - 63 - 62, false, rounding);
  }

  static bool magnitude_below(const ExtendedReal& a, const ExtendedReal& b) {
    if (a.exponent_ != b.exponent_) return a.exponent_ < b.exponent_;
    return a.significand_ < b.significand_;
  }
};

using Access = ExtendedRealAccess;
using Kind = ExtendedRealAccess::Kind;

ExtendedReal::ExtendedReal(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  negative_ = (bits >> 63) != 0;
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) {
    kind_ = fraction == 0 ? Kind::infinite : Kind::nan;
    if (kind_ == Kind::nan) negative_ = false;
    return;
  }
  if (biased == 0) {
    if (fraction == 0) return;  // signed zero
    // Subnormal: fraction * 2^-1074.
    const int top = 63 - std::countl_zero(fraction);
    kind_ = Kind::finite;
    exponent_ = top - 1074;
    significand_ = fraction << (63 - top);
    return;
  }
  kind_ = Kind::finite;
  exponent_ = biased - 1023;
  significand_ = (fraction | (std::uint64_t{1} << 52)) << 11;
}

ExtendedReal ExtendedReal::from_unsigned(std::uint64_t v) {
  return from_parts(false, 63, v);
}

ExtendedReal ExtendedReal::from_integer(std::int64_t v) {
  const bool negative = v < 0;
  // Magnitude in unsigned arithmetic, so that the most negative value is no overflow.
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return from_parts(negative, 63, magnitude);
}

ExtendedReal ExtendedReal::from_parts(bool negative, int exponent, std::uint64_t significand) {
  if (significand == 0) return Access::zero(negative);
  const int shift = std::countl_zero(significand);
  return Access::finite(negative, static_cast<long>(exponent) - shift, significand << shift);
}

ExtendedReal ExtendedReal::infinity(bool negative) {
  return Access::make(Kind::infinite, negative, 0, 0);
}

ExtendedReal ExtendedReal::nan() {
  return Access::make(Kind::nan, false, 0, 0);
}

double ExtendedReal::to_double() const {
  const std::uint64_t sign = negative_ ? std::uint64_t{1} << 63 : 0;
  switch (kind_) {
    case Kind::nan:
      return std::numeric_limits<double>::quiet_NaN();
    case Kind::infinite:
      return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52));
    case Kind::zero:
      return std::bit_cast<double>(sign);
    case Kind::finite:
      break;
  }
  if (exponent_ > 1023) return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52));
  // The last kept bit is worth 2^(exponent - 52) for a normal result and 2^-1074 below that;
  // `drop` is the number of significand bits below it (11 for a normal result).
  const long drop = exponent_ >= -1022 ? 11 : 11 + (-1022L - exponent_);
  if (drop > 64) return std::bit_cast<double>(sign);  // below half the smallest subnormal
  std::uint64_t kept, rest, half;
  if (drop == 64) {
    kept = 0;
    rest = significand_;
    half = std::uint64_t{1} << 63;
  } else {
    kept = significand_ >> drop;
    rest = significand_ & ((std::uint64_t{1} << drop) - 1);
    half = std::uint64_t{1} << (drop - 1);
  }
  if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
  if (exponent_ < -1022) {
    // A subnormal (biased exponent 0); a carry into bit 52 makes it the smallest normal,
    // which the same bit pattern expresses.
    return std::bit_cast<double>(sign | kept);
  }
  long biased = exponent_ + 1023;
  if (kept == (std::uint64_t{1} << 53)) {
    kept >>= 1;
    ++biased;
  }
  if (biased >= 0x7FF) return std::bit_cast<double>(sign | (std::uint64_t{0x7FF} << 52));
  return std::bit_cast<double>(sign | (static_cast<std::uint64_t>(biased) << 52) |
                               (kept & ((std::uint64_t{1} << 52) - 1)));
}

std::optional<std::int64_t> ExtendedReal::trunc_to_int64() const {
  if (kind_ == Kind::zero) return 0;
  if (kind_ != Kind::finite) return std::nullopt;
  if (exponent_ < 0) return 0;
  if (exponent_ >= 63) {
    if (negative_ && exponent_ == 63 && significand_ == (std::uint64_t{1} << 63)) {
      return std::numeric_limits<std::int64_t>::min();
    }
    return std::nullopt;
  }
  const std::uint64_t magnitude = significand_ >> (63 - exponent_);  // below 2^63
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative_ ? -value : value;
}

ExtendedReal ExtendedReal::operator-() const {
  if (kind_ == Kind::nan) return *this;
  ExtendedReal r = *this;
  r.negative_ = !negative_;
  return r;
}

ExtendedReal sum(const ExtendedReal& a, const ExtendedReal& b, ExtendedReal::Rounding rounding) {
  if (a.is_nan() || b.is_nan()) return ExtendedReal::nan();
  if (a.is_infinite() || b.is_infinite()) {
    if (a.is_infinite() && b.is_infinite() && a.negative_ != b.negative_) {
      return ExtendedReal::nan();
    }
    return a.is_infinite() ? a : b;
  }
  if (a.is_zero() && b.is_zero()) return Access::zero(a.negative_ && b.negative_);
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  const bool subtract = a.negative_ != b.negative_;
  if (Access::magnitude_below(a, b)) return Access::add_magnitudes(b, a, subtract, rounding);
  return Access::add_magnitudes(a, b, subtract, rounding);
}

ExtendedReal operator+(const ExtendedReal& a, const ExtendedReal& b) {
  return sum(a, b, ExtendedReal::Rounding::nearest_even);
}

ExtendedReal operator-(const ExtendedReal& a, const ExtendedReal& b) {
  return a + (-b);
}

ExtendedReal product(const ExtendedReal& a, const ExtendedReal& b,
                     ExtendedReal::Rounding rounding) {
  if (a.is_nan() || b.is_nan()) return ExtendedReal::nan();
  const bool negative = a.negative_ != b.negative_;
  if (a.is_infinite() || b.is_infinite()) {
    if (a.is_zero() || b.is_zero()) return ExtendedReal::nan();
    return ExtendedReal::infinity(negative);
  }
  if (a.is_zero() || b.is_zero()) return Access::zero(negative);
  // The 128-bit product is exact; its last bit is worth 2^((ea - 63) + (eb - 63)).
  return Access::round(negative, multiply(a.significand_, b.significand_),
                       static_cast<long>(a.exponent_) + b.exponent_ - 126, false, rounding);
}

ExtendedReal operator*(const ExtendedReal& a, const ExtendedReal& b) {
  return product(a, b, ExtendedReal::Rounding::nearest_even);
}

ExtendedReal quotient(const ExtendedReal& a, const ExtendedReal& b,
                      ExtendedReal::Rounding rounding) {
  if (a.is_nan() || b.is_nan()) return ExtendedReal::nan();
  const bool negative = a.negative_ != b.negative_;
  if (a.is_infinite()) {
    return b.is_infinite() ? ExtendedReal::nan() : ExtendedReal::infinity(negative);
  }
  if (b.is_infinite()) return Access::zero(negative);
  if (b.is_zero()) return a.is_zero() ? ExtendedReal::nan() : ExtendedReal::infinity(negative);
  if (a.is_zero()) return Access::zero(negative);
  // Long division of the significands, one quotient bit at a time: the integer bit and 65
  // fraction bits. sa / sb lies in (1/2, 2), so the quotient has 65 or 66 bits, at least one
  // guard bit beyond the 64 kept; the remainder tells whether anything lies below it.
  const std::uint64_t divisor = b.significand_;
  std::uint64_t remainder = a.significand_;
  U128 quotient;
  if (remainder >= divisor) {
    remainder -= divisor;
    quotient.lo = 1;
  }
  for (int i = 0; i < 65; ++i) {
    const bool carry = (remainder >> 63) != 0;  // remainder * 2 would pass 2^64
    remainder <<= 1;
    quotient = shift_left(quotient, 1);
    if (carry || remainder >= divisor) {
      remainder -= divisor;  // the true difference is below divisor, so the wrap is exact
      quotient.lo |= 1;
    }
  }
  return Access::round(negative, quotient, static_cast<long>(a.exponent_) - b.exponent_ - 65,
                       remainder != 0, rounding);
}

ExtendedReal operator/(const ExtendedReal& a, const ExtendedReal& b) {
  return quotient(a, b, ExtendedReal::Rounding::nearest_even);
}

// The conversions to and from double read and write the IEEE binary64 bits.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::digits == 53,
              "double must be the IEEE binary64 type");

// Rounded to odd at 64 bits, then to nearest at the double's 53 (fewer for a subnormal, which is
// still at least two bits short of the 64): the double nearest the exact result.
double double_sum(double a, double b) {
  return sum(ExtendedReal(a), ExtendedReal(b), ExtendedReal::Rounding::to_odd).to_double();
}

double double_product(double a, double b) {
  return product(ExtendedReal(a), ExtendedReal(b), ExtendedReal::Rounding::to_odd).to_double();
}

double double_quotient(double a, double b) {
  return quotient(ExtendedReal(a), ExtendedReal(b), ExtendedReal::Rounding::to_odd).to_double();
}

std::partial_ordering operator<=>(const ExtendedReal& a, const ExtendedReal& b) {
  if (a.is_nan() || b.is_nan()) return std::partial_ordering::unordered;
  if (a.is_zero() && b.is_zero()) return std::partial_ordering::equivalent;
  // Order of magnitude classes: zero < finite < infinite; then sign decides.
  auto rank = [](const ExtendedReal& v) { return v.is_zero() ? 0 : v.is_infinite() ? 2 : 1; };
  const int sa = a.is_zero() ? 0 : (a.negative_ ? -1 : 1);
  const int sb = b.is_zero() ? 0 : (b.negative_ ? -1 : 1);
  if (sa != sb) return sa < sb ? std::partial_ordering::less : std::partial_ordering::greater;
  // Same sign, both non-zero: compare magnitudes, then flip for negatives.
  std::partial_ordering magnitude = std::partial_ordering::equivalent;
  if (rank(a) != rank(b)) {
    magnitude = rank(a) < rank(b) ? std::partial_ordering::less : std::partial_ordering::greater;
  } else if (a.is_finite()) {
    if (Access::magnitude_below(a, b)) {
      magnitude = std::partial_ordering::less;
    } else if (Access::magnitude_below(b, a)) {
      magnitude = std::partial_ordering::greater;
    }
  }
  if (sa > 0) return magnitude;
  if (magnitude == std::partial_ordering::less) return std::partial_ordering::greater;
  if (magnitude == std::partial_ordering::greater) return std::partial_ordering::less;
  return magnitude;
}

}  // namespace radioprog

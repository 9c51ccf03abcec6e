// ExtendedReal: binary floating point with a 64-bit significand, rounded to nearest with ties
// to even after every operation.
//
// The radio's tone and channel counts were worked out in double-extended arithmetic, and plain
// double arithmetic gives other counts for about one tone in a hundred (among them 500, 1000 and
// 2000 Hz). `long double` is that type only on x86-64, so the encoders use this type on every
// platform instead. It is implemented with 64-bit integers alone (wide products and quotients
// are formed from 32-bit halves and by shift-and-subtract), so it needs no compiler extension
// and gives the same bits on every CPU.
//
// A value is a sign, an exponent e and a significand s with its top bit set:
// value = s * 2^(e - 63), so 2^e <= |value| < 2^(e+1). Zero carries a sign, as in IEEE.
// The exponent range is much wider than any value formed from doubles in a few steps can reach
// (|e| up to 2^20); a result beyond it becomes infinite or zero. There are no subnormals: inside
// that range every result is the correctly rounded 64-bit one, so results agree with the x87
// 80-bit type wherever that type neither overflows nor underflows. Infinities and NaN follow
// IEEE rules, so no input is undefined behaviour.
//
// The same type also gives exact IEEE double arithmetic (double_sum, double_product,
// double_quotient below) for code that must produce the same double bits on every target.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace radioprog {

class ExtendedReal {
 public:
  static constexpr int max_exponent = 1 << 20;

  // How a result is rounded to the 64-bit significand. The operators round to nearest, ties to
  // even. To odd: the bits beyond the 64 are dropped, and the last kept bit is set when any of
  // them was not zero. A result rounded to odd and then to a double (to_double) is the double
  // nearest the exact result, because 64 bits are at least two more than the double's 53
  // (Boldo and Melquiond, "Emulation of FMA and correctly rounded sums: proved algorithms using
  // rounding to odd", 2008); rounding to nearest twice would be off for some results.
  enum class Rounding : std::uint8_t { nearest_even, to_odd };

  // +0.
  constexpr ExtendedReal() = default;

  // Exact: every double, subnormals included, has a 64-bit significand.
  explicit ExtendedReal(double v);

  // Exact: every 64-bit integer fits the significand.
  static ExtendedReal from_integer(std::int64_t v);
  static ExtendedReal from_unsigned(std::uint64_t v);

  // sign * significand * 2^(exponent - 63), exactly: a significand without its top bit is
  // shifted up first. A zero significand gives a signed zero.
  static ExtendedReal from_parts(bool negative, int exponent, std::uint64_t significand);

  static ExtendedReal infinity(bool negative);
  static ExtendedReal nan();

  // Correctly rounded (nearest, ties to even), with gradual underflow and overflow to infinity.
  double to_double() const;

  // Truncation toward zero; nothing when the value is NaN, infinite, or outside int64.
  std::optional<std::int64_t> trunc_to_int64() const;

  bool is_nan() const { return kind_ == Kind::nan; }
  bool is_infinite() const { return kind_ == Kind::infinite; }
  bool is_zero() const { return kind_ == Kind::zero; }
  bool is_finite() const { return kind_ == Kind::zero || kind_ == Kind::finite; }
  bool negative() const { return negative_; }
  // Exponent and significand of a finite non-zero value (0 for the others).
  int exponent() const { return exponent_; }
  std::uint64_t significand() const { return significand_; }

  ExtendedReal operator-() const;
  friend ExtendedReal operator+(const ExtendedReal& a, const ExtendedReal& b);
  friend ExtendedReal operator-(const ExtendedReal& a, const ExtendedReal& b);
  friend ExtendedReal operator*(const ExtendedReal& a, const ExtendedReal& b);
  friend ExtendedReal operator/(const ExtendedReal& a, const ExtendedReal& b);

  // The same operations with a choice of rounding.
  friend ExtendedReal sum(const ExtendedReal& a, const ExtendedReal& b, Rounding rounding);
  friend ExtendedReal product(const ExtendedReal& a, const ExtendedReal& b, Rounding rounding);
  friend ExtendedReal quotient(const ExtendedReal& a, const ExtendedReal& b, Rounding rounding);

  // IEEE comparison: NaN is unordered, +0 equals -0.
  friend std::partial_ordering operator<=>(const ExtendedReal& a, const ExtendedReal& b);
  friend bool operator==(const ExtendedReal& a, const ExtendedReal& b) {
    return (a <=> b) == std::partial_ordering::equivalent;
  }

  // Same kind, sign, exponent and significand (tells -0 from +0; NaN equals NaN).
  bool identical(const ExtendedReal& other) const {
    return kind_ == other.kind_ && negative_ == other.negative_ && exponent_ == other.exponent_ &&
           significand_ == other.significand_;
  }

 private:
  enum class Kind : std::uint8_t { zero, finite, infinite, nan };

  constexpr ExtendedReal(Kind kind, bool negative, int exponent, std::uint64_t significand)
      : kind_(kind), negative_(negative), exponent_(exponent), significand_(significand) {}

  friend struct ExtendedRealAccess;

  Kind kind_ = Kind::zero;
  bool negative_ = false;
  int exponent_ = 0;
  std::uint64_t significand_ = 0;
};

ExtendedReal sum(const ExtendedReal& a, const ExtendedReal& b, ExtendedReal::Rounding rounding);
ExtendedReal product(const ExtendedReal& a, const ExtendedReal& b, ExtendedReal::Rounding rounding);
ExtendedReal quotient(const ExtendedReal& a, const ExtendedReal& b,
                      ExtendedReal::Rounding rounding);

// The IEEE double sum, product and quotient of two doubles: the double nearest the exact result,
// ties to even, as a double unit that rounds every operation (SSE2, Arm, s390x) gives it. They
// are computed with integers alone, so the result does not depend on the target's floating-point
// unit or on compiler flags. Plain `a + b` does: the x87 unit of 32-bit x86 (FLT_EVAL_METHOD 2)
// keeps intermediates in 80 bits and rounds them to double only when the compiler stores them,
// which changes the last bit of some results. Code whose doubles must be the same bits on every
// target (the decoded tones and frequencies) calls these instead of the operators.
double double_sum(double a, double b);
double double_product(double a, double b);
double double_quotient(double a, double b);

}  // namespace radioprog

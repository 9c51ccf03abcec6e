/*
 * Checks ExtendedReal and the exact double operations in two ways: tables of worked results that
 * need no particular floating-point unit, and seeded random runs against the processor's own
 * arithmetic. In the random ExtendedReal runs, operands go through to_long_double, the processor
 * computes in long double, and from_long_double brings arithmetic results back for a
 * field-by-field comparison. Those runs skip themselves where long double lacks 64 digits, since
 * the helpers are exact only there. The double operations are compared by bit pattern. Each random
 * run draws from one seeded generator, so adding or removing a draw changes every case after it.
 */
#include "codec/extended_real.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>

namespace radioprog {
namespace {

using X = ExtendedReal;
// The smallest significand with its top bit set; at exponent 0 it stands for exactly 1.0, and
// `top_bit | 1` is the next value up, 1 + 2^-63. The double tests reuse it as a mask, because bit
// 63 is also a double's sign bit.
constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

// 2^e as an ExtendedReal, and a value from its parts, for readable cases.
X pow2(int e) {
  // By the formula s * 2^(e - 63), s = 2^63 leaves exactly 2^e.
  return X::from_parts(false, e, top_bit);
}
// The sign moves to the end, unlike in from_parts, so that it can default to positive.
X parts(int e, std::uint64_t significand, bool negative = false) {
  return X::from_parts(negative, e, significand);
}

// Renders the stored fields rather than a decimal number, since two values that differ in their
// last bit could print alike in decimal. Infinities and zeros show exponent and significand as 0.
std::string describe(const X& v) {
  if (v.is_nan()) return "nan";
  char text[96];
  std::snprintf(text, sizeof text, "%s%s e=%d s=%016llx", v.negative() ? "-" : "+",
                v.is_infinite() ? "inf"
                : v.is_zero()   ? "0"
                                : "",
                v.exponent(), static_cast<unsigned long long>(v.significand()));
  return text;
}

// Uses identical() rather than ==, so -0 and +0 differ and NaN matches NaN. The macro ends in an
// open stream expression, which lets a caller append `<< c.name`. Its arguments are evaluated
// again for the failure message, so they should have no side effects.
#define EXPECT_IDENTICAL(actual, expected) \
  EXPECT_TRUE((actual).identical(expected)) << describe(actual) << " vs " << describe(expected)

// Known results that hold on every platform: ties to even, carries into the next binade,
// cancellation, wide products and quotients.
TEST(ExtendedReal, RoundsEveryOperationToNearestEven) {
  struct Case {
    const char* name;
    X actual;
    X expected;
  };
  // At exponent 0 the last significand bit is worth 2^-63, so adding 2^-64 to 1.0 is an exact tie
  // and the even significand stays. Just below 1.0 a unit is half as large: 1 - 2^-65 ties between
  // all ones and 1.0, and 1.0 is the even one. For the wide product, (2^64 - 1)^2 = 2^128 - 2^65 +
  // 1; its upper 64 bits are 2^64 - 2 and the remainder of 1 is far below half, so it rounds down
  // to ...FFFE.
  const Case cases[] = {
      {"1/3 rounds up", X(1.0) / X(3.0), parts(-2, 0xAAAAAAAAAAAAAAABu)},
      {"2/3 rounds up", X(2.0) / X(3.0), parts(-1, 0xAAAAAAAAAAAAAAABu)},
      {"1/10 rounds up", X::from_integer(1) / X::from_integer(10), parts(-4, 0xCCCCCCCCCCCCCCCDu)},
      {"1/7 rounds down", X(1.0) / X(7.0), parts(-3, 0x9249249249249249u)},
      {"exact quotient", X(-7.5) / X(2.5), X(-3.0)},
      {"tie in a sum goes to even (down)", X(1.0) + pow2(-64), X(1.0)},
      {"tie in a sum goes to even (up)", (X(1.0) + pow2(-63)) + pow2(-64), X(1.0) + pow2(-62)},
      {"just above a tie rounds up", X(1.0) + (pow2(-64) + pow2(-120)), X(1.0) + pow2(-63)},
      {"sum carries into the next binade", parts(0, ~std::uint64_t{0}) + pow2(-64), X(2.0)},
      {"cancellation is exact", (X(1.0) + pow2(-63)) - X(1.0), pow2(-63)},
      {"cancellation below one", X(1.0) - parts(-1, ~std::uint64_t{0}), pow2(-64)},
      {"far smaller subtrahend is lost", X(1.0) - pow2(-200), X(1.0)},
      {"tie below one goes to even", X(1.0) - pow2(-65), X(1.0)},
      {"just beyond that tie", X(1.0) - parts(-65, top_bit | 1), parts(-1, ~std::uint64_t{0})},
      {"wide product rounds down",
       X::from_unsigned(~std::uint64_t{0}) * X::from_unsigned(~std::uint64_t{0}),
       parts(127, 0xFFFFFFFFFFFFFFFEu)},
      {"product of two full-width significands, just above a tie",
       X::from_unsigned(0x9dd8904f07489671u) * X::from_unsigned(0xe1a49f37a7186a91u),
       parts(127, 0x8b20d7bdba36e161u)},
      {"product tie goes to even",
       parts(0, top_bit | 1) * parts(0, top_bit | (std::uint64_t{1} << 62)),
       parts(0, 0xC000000000000002u)},
      {"integers are exact", X::from_integer(std::numeric_limits<std::int64_t>::min()),
       parts(63, top_bit, true)},
      {"subnormal double is exact", X(std::numeric_limits<double>::denorm_min()), pow2(-1074)},
  };
  for (const auto& c : cases)
    EXPECT_IDENTICAL(c.actual, c.expected) << c.name;
}

TEST(ExtendedReal, ConvertsToDoubleWithOneCorrectRounding) {
  const double dmax = std::numeric_limits<double>::max();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    X value;
    double expected;
  };
  // A double near 1.0 has a unit of 2^-52, so 2^-53 is a tie. In the subnormal range the unit
  // stays fixed at 2^-1074: 2^-1074 + 2^-1075 is 1.5 units and goes to the even 2 units, while
  // 2^-1075 alone is half a unit and goes to 0. Rounding to 53 bits first and to the subnormal
  // grid second could give different answers.
  const Case cases[] = {
      {"tie goes to even (down)", X(1.0) + pow2(-53), 1.0},
      {"tie goes to even (up)", X(1.0) + pow2(-52) + pow2(-53), 1.0 + 0x1p-51},
      {"above the tie", X(1.0) + pow2(-53) + pow2(-63), 1.0 + 0x1p-52},
      {"rounds up into the next binade", parts(0, ~std::uint64_t{0}), 2.0},
      {"negative", -(X(1.0) + pow2(-53) + pow2(-63)), -(1.0 + 0x1p-52)},
      {"largest double", X(dmax), dmax},
      {"rounds up past the largest double", parts(1023, ~std::uint64_t{0}), inf},
      {"far too large", pow2(5000), inf},
      {"smallest normal", pow2(-1022), 0x1p-1022},
      {"subnormal, exact", pow2(-1040) + pow2(-1070), 0x1p-1040 + 0x1p-1070},
      {"subnormal rounds to even", pow2(-1074) + pow2(-1075), 0x1p-1073},
      {"half the smallest subnormal is a tie to zero", pow2(-1075), 0.0},
      {"just above that half", pow2(-1075) + pow2(-1100), 0x1p-1074},
      {"far too small", pow2(-2000), 0.0},
      {"subnormal carries into the smallest normal", parts(-1023, ~std::uint64_t{0}), 0x1p-1022},
  };
  for (const auto& c : cases) {
    // Comparing bit patterns makes the sign of zero count; as doubles, 0.0 and -0.0 would compare
    // equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c.value.to_double()),
              std::bit_cast<std::uint64_t>(c.expected))
        << c.name << ": " << c.value.to_double();
  }
  EXPECT_TRUE(std::signbit((-X(0.0)).to_double()));
  // NaN has many bit patterns, so it is tested by class instead of through the table.
  EXPECT_TRUE(std::isnan(X::nan().to_double()));
}

TEST(ExtendedReal, TruncatesTowardZeroWithinInt64Only) {
  struct Case {
    const char* name;
    X value;
    std::optional<std::int64_t> expected;
  };
  // The range is lopsided: -2^63 fits in int64 but +2^63 does not. At exponent 63 a significand
  // unit is worth 1, so 2^63 + 1024 is held exactly and its negation really lies below the limit.
  // Fractions below one must give a present 0, which is different from nullopt.
  const Case cases[] = {
      {"fraction", X(123.9), 123},
      {"negative fraction", X(-123.9), -123},
      {"below one", X(0.999), 0},
      {"above minus one", X(-0.999), 0},
      {"zero", X(0.0), 0},
      {"largest int64", X::from_integer(std::numeric_limits<std::int64_t>::max()),
       std::numeric_limits<std::int64_t>::max()},
      {"smallest int64", X::from_integer(std::numeric_limits<std::int64_t>::min()),
       std::numeric_limits<std::int64_t>::min()},
      {"2^63", pow2(63), std::nullopt},
      {"below -2^63", -(pow2(63) + X(1024.0)), std::nullopt},
      {"huge", X(1e300), std::nullopt},
      {"infinite", X::infinity(false), std::nullopt},
      {"minus infinite", X::infinity(true), std::nullopt},
      {"nan", X::nan(), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.value.trunc_to_int64(), c.expected) << c.name;
}

TEST(ExtendedReal, NonFiniteValuesAndZerosFollowIeeeRules) {
  const X inf = X::infinity(false);
  const X one(1.0);
  const X zero(0.0);
  // The NaN results are checked with is_nan(), so their sign does not matter; the infinity and
  // zero results below must match in sign as well.
  EXPECT_TRUE((X::nan() + one).is_nan());
  EXPECT_TRUE((inf - inf).is_nan());
  EXPECT_TRUE((inf * zero).is_nan());
  EXPECT_TRUE((zero / zero).is_nan());
  EXPECT_TRUE((inf / inf).is_nan());
  EXPECT_IDENTICAL(one / zero, inf);
  // Unary minus binds first, so this is (-1) / (+0), and the sign of the infinity comes from the
  // two operand signs.
  EXPECT_IDENTICAL(-one / zero, X::infinity(true));
  EXPECT_IDENTICAL(inf + one, inf);
  EXPECT_IDENTICAL(one / inf, zero);
  EXPECT_IDENTICAL(one - one, zero);       // +0, not -0
  EXPECT_IDENTICAL(-zero + -zero, -zero);  // -0 stays -0
  EXPECT_IDENTICAL(-one * zero, -zero);
  EXPECT_IDENTICAL(pow2(ExtendedReal::max_exponent) * X(2.0), inf);  // beyond the range
  EXPECT_TRUE(X(std::numeric_limits<double>::quiet_NaN()).is_nan());
  EXPECT_IDENTICAL(X(-std::numeric_limits<double>::infinity()), X::infinity(true));
}

TEST(ExtendedReal, ComparesLikeIeee) {
  const X nan = X::nan();
  // The opposite of identical(), which treats two NaNs as the same. Both orderings are tested too,
  // because an unordered result must make < and > false alike.
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan < X(1.0));
  EXPECT_FALSE(nan > X(1.0));
  EXPECT_TRUE(X(0.0) == -X(0.0));
  EXPECT_TRUE(X(-2.0) < X(-1.0));
  EXPECT_TRUE(X(-1.0) < X(0.0));
  // These are neighbouring 64-bit values. A comparison that went through double would round both
  // to 1.0 and call them equal.
  EXPECT_TRUE(X(1.0) < X(1.0) + pow2(-63));
  EXPECT_TRUE(X(1e300) < X::infinity(false));
  EXPECT_TRUE(X::infinity(true) < X(-1e300));
  EXPECT_TRUE(X(-0.5) > X(-1.5));
}

// The reference: the x87 80-bit type, where the platform has it.
bool long_double_is_x87() {
  // The digit count identifies the format: long double has 53 digits where it is the same as
  // double and 113 where it is IEEE quad.
  return std::numeric_limits<long double>::digits == 64;
}

// Exact only when long double has 64 digits and the exponent is within its range; the random tests
// stay between about -1100 and 1100, far inside it.
long double to_long_double(const X& v) {
  if (v.is_nan()) return std::numeric_limits<long double>::quiet_NaN();
  if (v.is_infinite()) {
    return v.negative() ? -std::numeric_limits<long double>::infinity()
                        : std::numeric_limits<long double>::infinity();
  }
  // The 64-bit integer converts without rounding and ldexp changes just the exponent. Zero starts
  // as +0, so the negation below can produce -0.
  const long double magnitude =
      v.is_zero() ? 0.0L : std::ldexp(static_cast<long double>(v.significand()), v.exponent() - 63);
  return v.negative() ? -magnitude : magnitude;
}

X from_long_double(long double v) {
  if (std::isnan(v)) return X::nan();
  if (std::isinf(v)) return X::infinity(std::signbit(v));
  // This comparison also matches -0, so the sign has to come from signbit. Zero is handled before
  // frexp because it has no top bit to normalise.
  if (v == 0.0L) return X::from_parts(std::signbit(v), 0, 0);
  int e = 0;
  const long double m = std::frexp(std::fabs(v), &e);  // [0.5, 1)
  // m * 2^64 lies in [2^63, 2^64), an integer with its top bit set that fits in 64 bits. Since
  // frexp's fraction starts at 0.5 rather than 1, the exponent is one less: 1.0 gives m = 0.5 and
  // e = 1, hence significand 2^63 and exponent 0.
  return X::from_parts(std::signbit(v), e - 1, static_cast<std::uint64_t>(std::ldexp(m, 64)));
}

// Operands that reach the hard cases: full random significands, significands with only a few
// bits set (which make exact ties), all-ones and just-above-a-power-of-two significands.
class OperandSource {
 public:
  explicit OperandSource(std::uint64_t seed) : rng_(seed) {}

  // Every branch leaves the top bit set, so the exponent a caller passes is the exponent of the
  // value; otherwise from_parts would shift the significand and lower it.
  std::uint64_t significand() {
    switch (pick(6)) {
      case 0:
      case 1:
        return rng_() | top_bit;
      // Adds zero to three bits below the top one, fewer when the same position is drawn twice.
      case 2: {  // top bit and a few others
        std::uint64_t s = top_bit;
        for (int i = pick(4); i > 0; --i)
          s |= std::uint64_t{1} << pick(63);
        return s;
      }
      case 3:
        // A shift of 0 to 11 leaves 64 down to 53 ones, so adding a unit at the end carries
        // through the whole significand.
        return ~std::uint64_t{0} << pick(12);  // all ones at the top
      case 4:
        // The shift of 1 to 62 clears the upper part of the random word; at 62 the result is at
        // most `top_bit | 3`.
        return top_bit | (rng_() >> (pick(62) + 1));  // near a power of two
      default:
        // Clears the lowest 0 to 39 bits, which gives products and sums that fit exactly or fall
        // on a tie.
        return top_bit | (rng_() & ~((std::uint64_t{1} << pick(40)) - 1));  // short
    }
  }

  X value(int exponent) { return X::from_parts(pick(2) == 1, exponent, significand()); }

  // A pair whose exponents lie close together, so that sums align, tie and cancel.
  std::pair<X, X> pair() {
    const int ea = pick(401) - 200;
    // A quarter of the pairs get independent exponents; the rest differ by at most 70. That
    // reaches just past the 64-bit significand, where the smaller operand no longer overlaps the
    // larger but can still decide the rounding.
    const int eb = pick(4) == 0 ? pick(401) - 200 : ea + pick(141) - 70;
    X a = value(ea);
    X b = pick(16) == 0 ? a : value(eb);  // some equal magnitudes for exact cancellation
    // Makes a + b cancel completely, as the equal pair above does for a - b. When both draws hit,
    // this one wins.
    if (pick(16) == 0) b = -a;
    return {a, b};
  }

  // Returns 0 to n - 1, and n must be positive. A plain remainder is slightly uneven, which does
  // not matter for choosing cases, and it avoids the standard distributions, whose output differs
  // between libraries.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  // Returned by reference so that raw draws advance the same sequence; `rng()()` fetches the
  // engine and then draws from it.
  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

constexpr int random_cases = 50000;

TEST(ExtendedRealAgainstX87, ArithmeticMatchesOnRandomAndBoundaryOperands) {
  if (!long_double_is_x87()) GTEST_SKIP() << "long double is not the x87 80-bit type here";
  struct Operation {
    const char* name;
    std::function<X(const X&, const X&)> ours;
    std::function<long double(long double, long double)> reference;
  };
  const Operation operations[] = {
      {"+", [](const X& a, const X& b) { return a + b; },
       [](long double a, long double b) { return a + b; }},
      {"-", [](const X& a, const X& b) { return a - b; },
       [](long double a, long double b) { return a - b; }},
      {"*", [](const X& a, const X& b) { return a * b; },
       [](long double a, long double b) { return a * b; }},
      {"/", [](const X& a, const X& b) { return a / b; },
       [](long double a, long double b) { return a / b; }},
  };
  // Declared outside the operator loop, so each operator gets operands of its own instead of
  // repeating the same pairs.
  OperandSource source(20240601);
  for (const auto& op : operations) {
    int failures = 0;
    // Gives up on an operator after ten mismatches, so a broken one does not flood the log, and
    // then goes on to the next operator.
    for (int i = 0; i < random_cases && failures < 10; ++i) {
      const auto [a, b] = source.pair();
      const X ours = op.ours(a, b);
      const long double expected = op.reference(to_long_double(a), to_long_double(b));
      if (!ours.identical(from_long_double(expected))) {
        ++failures;
        ADD_FAILURE() << describe(a) << " " << op.name << " " << describe(b) << " = "
                      << describe(ours) << ", x87 gives " << describe(from_long_double(expected));
      }
    }
  }
}

TEST(ExtendedRealAgainstX87, ConversionsMatch) {
  if (!long_double_is_x87()) GTEST_SKIP() << "long double is not the x87 80-bit type here";
  OperandSource source(77);
  for (int i = 0; i < random_cases; ++i) {
    // Doubles of every kind: random bit patterns cover subnormals, NaN and infinities.
    const double d = std::bit_cast<double>(source.rng()());
    if (std::isnan(d)) {
      ASSERT_TRUE(X(d).is_nan());
    } else {
      // Widening a double to the 80-bit type is exact, so this checks that the constructor loses
      // nothing, subnormals and infinities included.
      ASSERT_TRUE(X(d).identical(from_long_double(static_cast<long double>(d)))) << d;
    }
    // The shift happens on the unsigned word and spreads the magnitudes from 64 bits down to one.
    auto signed_n = std::bit_cast<std::int64_t>(source.rng()() >> source.pick(64));
    // ~n equals -n - 1, which gives negative values without the overflow that negating the
    // smallest int64 would cause.
    if (source.pick(2) == 1) signed_n = ~signed_n;
    ASSERT_TRUE(
        X::from_integer(signed_n).identical(from_long_double(static_cast<long double>(signed_n))))
        << signed_n;

    // To double across the whole range: normal, subnormal, overflow, and significands whose
    // dropped bits sit exactly at a tie.
    int e = source.pick(2200) - 1100;
    // Exponents -1022 to -1081 cover the smallest normals, the subnormals down to 2^-1074, the
    // half-unit tie at 2^-1075 and values that vanish to zero.
    if (source.pick(4) == 0) e = -1022 - source.pick(60);
    std::uint64_t s = source.significand();
    // A normal double keeps 53 of the 64 bits and drops 11, the mask 0x7FF. Setting those to 0x400
    // makes the dropped part exactly half a unit, which random bits would seldom do.
    if (source.pick(4) == 0) s = (s & ~std::uint64_t{0x7FF}) | 0x400;
    const X v = X::from_parts(source.pick(2) == 1, e, s);
    // The operand is exact in long double, so this conversion is the single rounding that
    // to_double must reproduce.
    const double expected = static_cast<double>(to_long_double(v));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(v.to_double()), std::bit_cast<std::uint64_t>(expected))
        << describe(v);

    // Truncation around and beyond the int64 range.
    const X t = source.value(source.pick(72) - 4);
    // The exponents drawn above run from -4 to 67, from fractions below one to values past the
    // int64 limit.
    const long double lt = to_long_double(t);
    const auto truncated = t.trunc_to_int64();
    // Casting a value outside int64 is undefined in C++, so the reference cast runs only inside
    // this bound. +2^63 falls through to the nullopt check, while -2^63 is left to the fixed
    // table.
    if (std::fabs(lt) < 0x1p63L) {
      ASSERT_EQ(truncated, static_cast<std::int64_t>(lt)) << describe(t);
    } else if (lt != -0x1p63L) {
      ASSERT_EQ(truncated, std::nullopt) << describe(t);
    }
  }
}

TEST(ExtendedRealAgainstX87, ComparisonsMatch) {
  if (!long_double_is_x87()) GTEST_SKIP() << "long double is not the x87 80-bit type here";
  OperandSource source(5);
  for (int i = 0; i < random_cases; ++i) {
    const auto [a, b] = source.pair();
    // Both conversions are exact, so the processor orders the very same two values, including the
    // equal and opposite pairs that pair() mixes in.
    const long double la = to_long_double(a), lb = to_long_double(b);
    ASSERT_EQ(a < b, la < lb) << describe(a) << " " << describe(b);
    ASSERT_EQ(a == b, la == lb) << describe(a) << " " << describe(b);
    ASSERT_EQ(a > b, la > lb) << describe(a) << " " << describe(b);
  }
}

// Rounding to odd keeps an exact result and marks an inexact one in its last bit.
TEST(ExtendedReal, RoundsToOddOnRequest) {
  constexpr auto odd = X::Rounding::to_odd;
  // The sum is exact, so the last bit must stay clear; setting it regardless would spoil exact
  // results.
  EXPECT_IDENTICAL(sum(X(1.0), X(1.0), odd), pow2(1));
  // Nearest rounding would return 1.0 here and lose the fact that something was added; the set
  // last bit records it.
  EXPECT_IDENTICAL(sum(X(1.0), X(0x1p-70), odd), parts(0, top_bit | 1));
  // The exact value is just below 1.0, so dropping bits gives all ones at exponent -1, whose last
  // bit is already set. Nearest rounding would give 1.0.
  EXPECT_IDENTICAL(sum(X(1.0), X(-0x1p-70), odd), parts(-1, ~std::uint64_t{0}));
  EXPECT_IDENTICAL(product(X(3.0), X(0.5), odd), parts(0, top_bit | (top_bit >> 1)));
  // 1/9 = 2^-4 x 0xE38E38E38E38E38E.38E...: to nearest it rounds down, to odd the last bit is
  // set because bits were dropped.
  EXPECT_IDENTICAL(X(1.0) / X(9.0), parts(-4, 0xE38E38E38E38E38Eu));
  EXPECT_IDENTICAL(quotient(X(1.0), X(9.0), odd), parts(-4, 0xE38E38E38E38E38Fu));
}

std::uint64_t bits_of(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// Any character other than '+' and '*' divides, so a new operator needs its own case here.
double exact_double_operation(char op, double a, double b) {
  switch (op) {
    case '+':
      return double_sum(a, b);
    case '*':
      return double_product(a, b);
    default:
      return double_quotient(a, b);
  }
}

// The double operations give the IEEE double result, bit for bit, on every target: cases where
// rounding to 64 bits first (an x87 unit) gives another last bit, ties, subnormal results,
// overflow and signed zeros. Expected bits from an IEEE double unit (SSE2).
TEST(ExactDouble, KnownResultsOnEveryTarget) {
  struct Case {
    char op;
    std::uint64_t a, b, result;
    const char* what;
  };
  // In the second row the exact sum is a + 2^-53 plus less than 2^-73. Rounded to 64 bits first,
  // the tiny excess disappears, the rest looks like a tie and goes to the even ...6b3a; one
  // rounding gives ...6b3b. Among the range limits, 0x7c90000000000000 is 2^970, half a unit of
  // the largest double, so that tie goes up to infinity, while half of it leaves the largest
  // double unchanged.
  const Case cases[] = {
      // Rounded to 64 bits the result lies on a tie between two doubles and goes the wrong way.
      {'+', 0x3fb1f6081653dedf, 0x3dac2e270004dbd2, 0x3fb1f6081661f5f3, "double rounding"},
      {'+', 0x3ff2f8ddc6ad6b3a, 0x3ca00000bc000000, 0x3ff2f8ddc6ad6b3b, "double rounding"},
      {'+', 0x40104afe33beee38, 0x3cc00000000bb000, 0x40104afe33beee39, "double rounding"},
      {'*', 0x3fa9cd54f4d49aeb, 0x3fe0074800000000, 0x3f99d912e5fe05ab, "double rounding"},
      {'*', 0x3fc71fa58305f7a3, 0x3fd1b58cf1bfad6a, 0x3fa998018dda767f, "double rounding"},
      {'*', 0x3ffe6dfd21915ba5, 0x4030000000244000, 0x403e6dfd21d64cd7, "double rounding"},
      {'/', 0x3fd0320000000000, 0x402000000000ec00, 0x3fa031ffffff111f, "double rounding"},
      {'/', 0x3fd0360000000000, 0x4010000000008400, 0x3fb035ffffff7a43, "double rounding"},
      {'/', 0x4000370000000000, 0x3fd000000000c800, 0x402036ffffff3551, "double rounding"},
      {'*', 0x01600000000005a0, 0x3e4000000c000000, 0x0000400000300017,
       "double rounding, subnormal"},
      {'*', 0x00800000000e0000, 0x3f10000000003040, 0x0000200000001c61,
       "double rounding, subnormal"},
      // Ties, cancellation, the ends of the range.
      {'+', 0x3ff0000000000000, 0x3ca0000000000000, 0x3ff0000000000000, "tie, even stays"},
      {'+', 0x3ff0000000000001, 0x3ca0000000000000, 0x3ff0000000000002, "tie, odd goes up"},
      {'+', 0x3ff0000000000000, 0xbff0000000000000, 0x0000000000000000, "cancellation is +0"},
      {'+', 0x8000000000000000, 0x8000000000000000, 0x8000000000000000, "-0 + -0 is -0"},
      {'+', 0x7fefffffffffffff, 0x7c90000000000000, 0x7ff0000000000000, "tie above the largest"},
      {'+', 0x7fefffffffffffff, 0x7c80000000000000, 0x7fefffffffffffff, "below the tie stays"},
      {'+', 0x0000000000000001, 0x0000000000000001, 0x0000000000000002, "subnormals add"},
      {'+', 0x0010000000000000, 0x8000000000000001, 0x000fffffffffffff, "largest subnormal"},
      {'*', 0x0010000000000000, 0x3fe0000000000000, 0x0008000000000000, "exact subnormal"},
      {'*', 0x0000000000000003, 0x3fe0000000000000, 0x0000000000000002, "subnormal tie, up"},
      {'*', 0x0000000000000001, 0x3fe0000000000000, 0x0000000000000000, "subnormal tie, to 0"},
      {'*', 0x0000000000000001, 0x3fe8000000000000, 0x0000000000000001, "up to the smallest"},
      {'*', 0x7e37e43c8800759c, 0x4202a05f20000000, 0x7ff0000000000000, "overflow"},
      {'*', 0xc000000000000000, 0x0000000000000000, 0x8000000000000000, "-2 x 0 is -0"},
      {'/', 0x3ff0000000000000, 0x4008000000000000, 0x3fd5555555555555, "1 / 3"},
      {'/', 0xc014000000000000, 0x4018000000000000, 0xbfeaaaaaaaaaaaab, "-5 / 6"},
      {'/', 0x3ff0000000000000, 0x0000000000000000, 0x7ff0000000000000, "1 / 0"},
      {'/', 0xbff0000000000000, 0x0000000000000000, 0xfff0000000000000, "-1 / 0"},
      {'/', 0x0000000000000001, 0x4000000000000000, 0x0000000000000000, "subnormal tie, to 0"},
  };
  for (const auto& c : cases) {
    const double r =
        exact_double_operation(c.op, std::bit_cast<double>(c.a), std::bit_cast<double>(c.b));
    EXPECT_EQ(bits_of(r), c.result)
        << std::hex << c.a << " " << c.op << " " << c.b << ": " << c.what;
  }
}

// Against the target's own double arithmetic where that rounds every operation to double
// (FLT_EVAL_METHOD 0: x86-64, Arm, ...): random operands of every size, sums of operands close
// in size (alignment, cancellation), subnormal results.
TEST(ExactDouble, MatchesAnIeeeDoubleUnitOnRandomOperands) {
#if FLT_EVAL_METHOD != 0
  GTEST_SKIP() << "this target's double arithmetic keeps excess precision (FLT_EVAL_METHOD "
               << FLT_EVAL_METHOD << ")";
#else
  std::mt19937_64 rng(1234);
  // Builds a normal double of random sign with an exponent from lowest_exponent to lowest_exponent
  // + exponents - 1; for example (-20, 40) gives -20 to 19. The biased exponent must stay between
  // 1 and 2046, or the pattern would mean a subnormal, an infinity or a NaN.
  auto random_double = [&rng](int lowest_exponent, int exponents) {
    const std::uint64_t e = static_cast<std::uint64_t>(lowest_exponent + 1023) +
                            rng() % static_cast<std::uint64_t>(exponents);
    // Half the time the shift is 12, which keeps a full 52-bit fraction. Otherwise it is 12 to 63,
    // which leaves shorter fractions and values close to a power of two.
    const std::uint64_t fraction = rng() >> (12 + rng() % 2 * (rng() % 52));
    return std::bit_cast<double>((rng() & top_bit) | (e << 52) | fraction);
  };
  int failures = 0;
  for (int i = 0; i < random_cases && failures < 10; ++i) {
    double a = 0.0, b = 0.0;
    switch (i % 4) {
      case 0:  // anything, NaN and infinities included
        a = std::bit_cast<double>(rng());
        b = std::bit_cast<double>(rng());
        break;
      case 1:  // close together
        a = random_double(-20, 40);
        b = random_double(-20, 40);
        break;
      case 2:  // small enough for subnormal products and quotients
        // Exponents here are -1022 to -963, and those of b are -60 to -1, so products extend from
        // normal results down through the subnormals to below the smallest one.
        a = random_double(-1074 + 52, 60);
        b = random_double(-60, 60);
        break;
      default:  // subnormal operands
        // A shift of at least 12 leaves the sign and exponent fields zero, so this is a positive
        // subnormal or +0. The exponents of b start at the smallest normal, which lets sums cross
        // between the two ranges.
        a = std::bit_cast<double>(rng() >> (12 + rng() % 52));
        b = random_double(-1074 + 52, 80);
        break;
    }
    // The plain operators serve as the reference here, which is valid because this branch is
    // compiled only where they round straight to double.
    const struct {
      char op;
      double hardware;
    } results[] = {{'+', a + b}, {'*', a * b}, {'/', a / b}};
    for (const auto& r : results) {
      const double ours = exact_double_operation(r.op, a, b);
      // The sign and payload of a NaN result differ between processors, so for NaN it is enough
      // that both sides are NaN; everything else must match bit for bit.
      const bool same =
          std::isnan(r.hardware) ? std::isnan(ours) : bits_of(ours) == bits_of(r.hardware);
      if (!same) {
        ++failures;
        ADD_FAILURE() << std::hex << bits_of(a) << " " << r.op << " " << bits_of(b) << " = "
                      << bits_of(ours) << ", the double unit gives " << bits_of(r.hardware);
      }
    }
  }
#endif
}

}  // namespace
}  // namespace radioprog

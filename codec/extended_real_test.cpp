#include "extended_real.hpp"

#include <gtest/gtest.h>

#include <bit>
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
constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

// 2^e as an ExtendedReal, and a value from its parts, for readable cases.
X pow2(int e) {
  return X::from_parts(false, e, top_bit);
}
X parts(int e, std::uint64_t significand, bool negative = false) {
  return X::from_parts(negative, e, significand);
}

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
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c.value.to_double()),
              std::bit_cast<std::uint64_t>(c.expected))
        << c.name << ": " << c.value.to_double();
  }
  EXPECT_TRUE(std::signbit((-X(0.0)).to_double()));
  EXPECT_TRUE(std::isnan(X::nan().to_double()));
}

TEST(ExtendedReal, TruncatesTowardZeroWithinInt64Only) {
  struct Case {
    const char* name;
    X value;
    std::optional<std::int64_t> expected;
  };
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
  EXPECT_TRUE((X::nan() + one).is_nan());
  EXPECT_TRUE((inf - inf).is_nan());
  EXPECT_TRUE((inf * zero).is_nan());
  EXPECT_TRUE((zero / zero).is_nan());
  EXPECT_TRUE((inf / inf).is_nan());
  EXPECT_IDENTICAL(one / zero, inf);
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
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan < X(1.0));
  EXPECT_FALSE(nan > X(1.0));
  EXPECT_TRUE(X(0.0) == -X(0.0));
  EXPECT_TRUE(X(-2.0) < X(-1.0));
  EXPECT_TRUE(X(-1.0) < X(0.0));
  EXPECT_TRUE(X(1.0) < X(1.0) + pow2(-63));
  EXPECT_TRUE(X(1e300) < X::infinity(false));
  EXPECT_TRUE(X::infinity(true) < X(-1e300));
  EXPECT_TRUE(X(-0.5) > X(-1.5));
}

// The reference: the x87 80-bit type, where the platform has it.
bool long_double_is_x87() {
  return std::numeric_limits<long double>::digits == 64;
}

long double to_long_double(const X& v) {
  if (v.is_nan()) return std::numeric_limits<long double>::quiet_NaN();
  if (v.is_infinite()) {
    return v.negative() ? -std::numeric_limits<long double>::infinity()
                        : std::numeric_limits<long double>::infinity();
  }
  const long double magnitude =
      v.is_zero() ? 0.0L : std::ldexp(static_cast<long double>(v.significand()), v.exponent() - 63);
  return v.negative() ? -magnitude : magnitude;
}

X from_long_double(long double v) {
  if (std::isnan(v)) return X::nan();
  if (std::isinf(v)) return X::infinity(std::signbit(v));
  if (v == 0.0L) return X::from_parts(std::signbit(v), 0, 0);
  int e = 0;
  const long double m = std::frexp(std::fabs(v), &e);  // [0.5, 1)
  return X::from_parts(std::signbit(v), e - 1, static_cast<std::uint64_t>(std::ldexp(m, 64)));
}

// Operands that reach the hard cases: full random significands, significands with only a few
// bits set (which make exact ties), all-ones and just-above-a-power-of-two significands.
class OperandSource {
 public:
  explicit OperandSource(std::uint64_t seed) : rng_(seed) {}

  std::uint64_t significand() {
    switch (pick(6)) {
      case 0:
      case 1:
        return rng_() | top_bit;
      case 2: {  // top bit and a few others
        std::uint64_t s = top_bit;
        for (int i = pick(4); i > 0; --i)
          s |= std::uint64_t{1} << pick(63);
        return s;
      }
      case 3:
        return ~std::uint64_t{0} << pick(12);  // all ones at the top
      case 4:
        return top_bit | (rng_() >> (pick(62) + 1));  // near a power of two
      default:
        return top_bit | (rng_() & ~((std::uint64_t{1} << pick(40)) - 1));  // short
    }
  }

  X value(int exponent) { return X::from_parts(pick(2) == 1, exponent, significand()); }

  // A pair whose exponents lie close together, so that sums align, tie and cancel.
  std::pair<X, X> pair() {
    const int ea = pick(401) - 200;
    const int eb = pick(4) == 0 ? pick(401) - 200 : ea + pick(141) - 70;
    X a = value(ea);
    X b = pick(16) == 0 ? a : value(eb);  // some equal magnitudes for exact cancellation
    if (pick(16) == 0) b = -a;
    return {a, b};
  }

  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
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
  OperandSource source(20240601);
  for (const auto& op : operations) {
    int failures = 0;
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
      ASSERT_TRUE(X(d).identical(from_long_double(static_cast<long double>(d)))) << d;
    }
    auto signed_n = std::bit_cast<std::int64_t>(source.rng()() >> source.pick(64));
    if (source.pick(2) == 1) signed_n = ~signed_n;
    ASSERT_TRUE(
        X::from_integer(signed_n).identical(from_long_double(static_cast<long double>(signed_n))))
        << signed_n;

    // To double across the whole range: normal, subnormal, overflow, and significands whose
    // dropped bits sit exactly at a tie.
    int e = source.pick(2200) - 1100;
    if (source.pick(4) == 0) e = -1022 - source.pick(60);
    std::uint64_t s = source.significand();
    if (source.pick(4) == 0) s = (s & ~std::uint64_t{0x7FF}) | 0x400;
    const X v = X::from_parts(source.pick(2) == 1, e, s);
    const double expected = static_cast<double>(to_long_double(v));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(v.to_double()), std::bit_cast<std::uint64_t>(expected))
        << describe(v);

    // Truncation around and beyond the int64 range.
    const X t = source.value(source.pick(72) - 4);
    const long double lt = to_long_double(t);
    const auto truncated = t.trunc_to_int64();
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
    const long double la = to_long_double(a), lb = to_long_double(b);
    ASSERT_EQ(a < b, la < lb) << describe(a) << " " << describe(b);
    ASSERT_EQ(a == b, la == lb) << describe(a) << " " << describe(b);
    ASSERT_EQ(a > b, la > lb) << describe(a) << " " << describe(b);
  }
}

}  // namespace
}  // namespace radioprog

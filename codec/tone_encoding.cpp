#include "codec/tone_encoding.hpp"

#include <limits>

#include "codec/extended_real.hpp"

namespace radioprog {

namespace {

using X = ExtendedReal;

// The constants are the doubles nearest to the decimal values (0.3, 0.6 and 1.0852e-06 are
// not exact), widened exactly.
constexpr double cycles_per_block = 50.0;
constexpr double duration_seconds = 0.3;
constexpr double repeat_seconds = 0.6;
constexpr double long_b_seconds = 4.0;
constexpr double ticks_per_period_count = 6.0;
constexpr double seconds_per_tick = 1.0852e-06;

// Time of 50 cycles, 50 / f, rounded to double: x for every tone, w for the long B count.
double fifty_cycle_time(double f) {
  return (X(cycles_per_block) / X(f)).to_double();
}

// The tone's period in period counts, rounded to double.
double period_in_counts(double f) {
  return (X(1.0) / X(f) / X(ticks_per_period_count) / X(seconds_per_tick)).to_double();
}

std::uint8_t low_byte(std::optional<std::int64_t> count) {
  // Modulo 2^64 first, so a negative count keeps its two's complement low bits.
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(count.value_or(0)) & 0xFF);
}

void encode_tone(double f, int k, const ToneTableBlock& block) {
  const auto entry = block.entry(k);
  if (f > 0.0) {
    block.set_duration_count(k, low_byte(tone_duration_count(f)));
    if (const auto n = tone_period_count(f)) {
      // The entry holds the ones' complement of n's low 16 bits.
      entry.set_period_word(
          static_cast<std::uint16_t>(0xFFFF - (static_cast<std::uint64_t>(*n) & 0xFFFF)));
      const auto fine = tone_fine_adjustment(f, *n).value_or(0);
      entry.set_fine_adjustment(static_cast<unsigned>(static_cast<std::uint64_t>(fine) & 0x0F));
    }
  }
  // Constant bytes of every entry, whether its tone is set or not.
  entry.write_constants();
}

void encode_tone_table(const Personality& personality, int table, RadioImage& image) {
  const ToneTableBlock block = image.tone_table_block(table);
  const bool jx = personality.jx_format(table);
  for (int k = 0; k < tones_per_table; ++k) {
    encode_tone(personality.tone(table, k), k, block);
  }
  const double b = personality.tone(table, 1);
  const double d = personality.tone(table, 3);
  if (b > 0.0 && d > 0.0) {
    block.set_b_and_d_repeat_count(low_byte(b_and_d_repeat_count(b, d, jx)));
    block.set_long_b_count(low_byte(long_b_count(b)));
  }
  if (d > 0.0) block.set_d_repeat_count(low_byte(d_repeat_count(d)));
  block.set_jx_format(jx);
}

}  // namespace

std::optional<std::int64_t> tone_duration_count(double f) {
  const X x(fifty_cycle_time(f));
  return ((X(duration_seconds) - x) * X(2.0) / x + X(1.0)).trunc_to_int64();
}

std::optional<std::int64_t> tone_period_count(double f) {
  return X(period_in_counts(f)).trunc_to_int64();
}

std::optional<std::int64_t> tone_fine_adjustment(double f, std::int64_t n) {
  if (n == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  const double y = period_in_counts(f);
  const double d =
      (X::from_integer(n + 1) * X(ticks_per_period_count) - X(y) * X(ticks_per_period_count))
          .to_double();
  return (X(d) + X(0.5)).trunc_to_int64();
}

std::optional<std::int64_t> b_and_d_repeat_count(double b, double d, bool jx_format) {
  // The fifty-cycle times stay in extended precision here.
  const X b_time = X(cycles_per_block) / X(b);
  const X time = jx_format ? b_time + X(cycles_per_block) / X(d) : b_time;
  return (X(repeat_seconds) / time + X(1.0)).trunc_to_int64();
}

std::optional<std::int64_t> d_repeat_count(double d) {
  return (X(repeat_seconds) / (X(cycles_per_block) / X(d)) + X(1.0)).trunc_to_int64();
}

std::optional<std::int64_t> long_b_count(double b) {
  const X w(fifty_cycle_time(b));
  return ((X(long_b_seconds) - w) * X(2.0) / w + X(1.0)).trunc_to_int64();
}

void apply_tone_d_rule(Personality& personality) {
  for (int table = 1; table <= tone_table_count; ++table) {
    if (!personality.jx_format(table)) personality.set_tone(table, 3, personality.tone(table, 1));
  }
}

void encode_tone_tables(const Personality& personality, RadioImage& image) {
  for (int table = 1; table <= tone_table_count; ++table) {
    encode_tone_table(personality, table, image);
  }
}

}  // namespace radioprog

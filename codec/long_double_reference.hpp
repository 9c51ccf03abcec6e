// Test support: the tone and channel arithmetic written a second time, directly in `long double`.
//
// Where `long double` is the x87 80-bit type (x86-64), this is the arithmetic the radio's counts
// were first computed in, so the encoders (which use ExtendedReal) must agree with it byte for
// byte. Elsewhere the tests that use it are skipped. It shares no code with the encoders; the
// constants are doubles widened to long double (0.3 is the double nearest 0.3, not 0.3L).
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace radioprog::reference {

inline bool available() {
  return std::numeric_limits<long double>::digits == 64;
}

using LD = long double;

inline double to_double(LD v) {
  return static_cast<double>(v);
}
inline long long trunc(LD v) {
  return static_cast<long long>(v);
}
inline std::uint8_t low8(long long v) {
  return static_cast<std::uint8_t>(v & 0xFF);
}

// One 48-byte tone table block from tones A, B, C, D as sent (tone D already replaced by B
// when the table is not in JX format).
inline std::array<std::uint8_t, 48> tone_block(const std::array<double, 4>& tones, bool jx) {
  const LD c50 = 50.0, c03 = 0.3, c06 = 0.6, c4 = 4.0, c2 = 2.0, c1 = 1.0, c6 = 6.0,
           tick = 1.0852e-06, c05 = 0.5;
  std::array<std::uint8_t, 48> out{};
  for (int k = 0; k < 4; ++k) {
    const double f = tones[k];
    const int e = 8 + 10 * k;
    if (f > 0.0) {
      const double x = to_double(c50 / f);
      out[2 + k] = low8(trunc((c03 - x) * c2 / x + c1));
      const double y = to_double(c1 / f / c6 / tick);
      const long long n = trunc(y);
      const auto word = static_cast<std::uint16_t>(65535 - (n & 0xFFFF));
      const double d = to_double(static_cast<LD>(n + 1) * c6 - static_cast<LD>(y) * c6);
      const long long fine = trunc(static_cast<LD>(d) + c05);
      out[e] = static_cast<std::uint8_t>(word & 0xFF);
      out[e + 1] = static_cast<std::uint8_t>(word >> 8);
      out[e + 8] = static_cast<std::uint8_t>((fine & 0x0F) << 4);
    }
    out[e + 2] = 2;
    out[e + 3] = 44;
    out[e + 4] = 0;
    out[e + 5] = 100;
    out[e + 6] = 1;
    out[e + 7] = 150;
    out[e + 9] = 50;
  }
  const double b = tones[1], d = tones[3];
  if (b > 0.0 && d > 0.0) {
    out[0] = low8(jx ? trunc(c06 / (c50 / b + c50 / d) + c1) : trunc(c06 / (c50 / b) + c1));
    const double w = to_double(c50 / b);
    out[6] = low8(trunc((c4 - w) * c2 / w + c1));
  }
  if (d > 0.0) out[1] = low8(trunc(c06 / (c50 / d) + c1));
  out[7] = jx ? 0x00 : 0x80;
  return out;
}

struct ChannelInput {
  double rx_freq = 0.0;
  double tx_freq = 0.0;
  std::uint16_t rx_squelch = 0;
  std::uint16_t tx_squelch = 0;
  std::uint16_t flags = 0;
};

// One 10-byte channel block. Frequencies must give divisors that fit a long long.
inline std::array<std::uint8_t, 10> channel_block(const ChannelInput& in, int band) {
  std::array<std::uint8_t, 10> out{};
  const LD multiplier = (band >= 2 && band <= 4) ? 2.0 : 1.0;
  auto half = [&](double f, bool step_6k25, std::uint8_t* p) {
    LD step = 0.0;
    int code = 0;
    if (f >= 47.0) {
      step = step_6k25 ? 0.00625 : 0.005;
      code = step_6k25 ? 6 : 5;
    }
    long long n = 0;
    if (f > 47.0) n = trunc(static_cast<LD>(f) / (step * multiplier) + static_cast<LD>(5e-07));
    n &= 0x1FFFF;
    p[0] = static_cast<std::uint8_t>(p[0] | ((n >> 16) << 7) | code);
    p[1] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
    p[2] = static_cast<std::uint8_t>(n & 0xFF);
  };
  const double rx = to_double(band <= 1 ? static_cast<LD>(in.rx_freq) + static_cast<LD>(45.0)
                                        : static_cast<LD>(in.rx_freq) - static_cast<LD>(45.0));
  half(rx, (in.rx_squelch >> 13) & 1, &out[0]);
  if (in.tx_freq > 851.0) out[5] = 0x10;
  half(in.tx_freq, (in.tx_squelch >> 13) & 1, &out[5]);
  auto squelch = [](std::uint16_t w, std::uint8_t* value, std::uint8_t* byte) {
    const int kind = w >> 14;
    if (kind != 0) {
      static constexpr std::uint8_t codes[] = {0x00, 0x40, 0x00, 0xC0};
      *value = static_cast<std::uint8_t>(w & 0xFF);
      *byte = static_cast<std::uint8_t>(*byte | codes[kind] | ((w >> 8) & 0x0F));
    }
    if ((w >> 12) & 1) *byte |= 0x20;
  };
  squelch(in.rx_squelch, &out[3], &out[4]);
  squelch(in.tx_squelch, &out[8], &out[9]);
  if (in.flags & 0x08) out[9] |= 0x10;
  if (in.flags & 0x04) out[0] = static_cast<std::uint8_t>(out[0] | ((in.flags & 3) << 5));
  return out;
}

}  // namespace radioprog::reference

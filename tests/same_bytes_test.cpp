// The same bytes on every target: the decoded tone of every tone entry and the frequencies of
// every frequency word; the Radio images that build_radio_image makes, the personalities that
// personality_from_image reads back, and the reports of both, for the three examples, for random
// personalities and for random images. All as digests compared with those that an x86-64 build
// wrote into same_bytes_digests.txt. A build for another CPU (aarch64 under qemu, i686 with its
// x87 unit, big-endian) that computes one bit differently anywhere fails here, with the case named.
//
// The random cases come from a fixed seed and are built from integers alone (frequencies as whole
// hertz divided exactly, tones from raw double bits), so that the inputs themselves are the same
// on every target.
//
// After a deliberate change of the bytes, write the file anew on x86-64:
//   RADIOPROG_WRITE_DIGESTS=1 build/tests/same_bytes_tests
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "codec/extended_real.hpp"
#include "codec/image_builder.hpp"
#include "codec/image_decoder.hpp"
#include "files/personality_file.hpp"
#include "format/personality.hpp"
#include "format/radio_image.hpp"
#include "link/radio_link.hpp"
#include "tests/program_run.hpp"
#include "text/report.hpp"

namespace radioprog {
namespace {

namespace fs = std::filesystem;

const fs::path digests_file = fs::path(RADIOPROG_TESTS_DIR) / "same_bytes_digests.txt";
const fs::path examples_dir = RADIOPROG_EXAMPLES_DIR;

constexpr int random_personalities = 120;
constexpr int raw_personalities = 30;
constexpr int random_images = 120;

// 64-bit FNV-1a: a short, well-spread fingerprint of a byte string (not a secure hash, which
// nothing here needs).
std::string digest(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3u;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

template <typename Bytes>
std::string digest_of(const Bytes& bytes) {
  return digest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// std::mt19937_64 gives the same numbers everywhere; the standard's distributions need not, so
// every number is taken from its raw output.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t bits() { return engine_(); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(bits()); }
  std::uint16_t word() { return static_cast<std::uint16_t>(bits()); }
  // A whole number from lo to hi, both included.
  std::int64_t in(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(bits() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return in(1, 100) <= percent; }

 private:
  std::mt19937_64 engine_;
};

double hz_to_mhz(std::int64_t hz) {
  return double_quotient(static_cast<double>(hz), 1e6);
}

// A frequency for band b: none, on the band's raster, or any whole hertz in or near the band.
double random_frequency(Random& r, std::uint8_t band) {
  static constexpr std::int64_t lowest_mhz[] = {136, 150, 403, 440, 470, 200};
  static constexpr std::int64_t highest_mhz[] = {153, 174, 440, 470, 512, 300};
  const std::int64_t lo = lowest_mhz[band] * 1'000'000, hi = highest_mhz[band] * 1'000'000;
  const int pick = static_cast<int>(r.in(1, 10));
  if (pick == 1) return 0.0;
  if (pick <= 7) {
    const std::int64_t unit = r.chance(50) ? 5000 : 6250;
    return hz_to_mhz(r.in(lo / unit, hi / unit) * unit);
  }
  return hz_to_mhz(r.in(lo - 1'000'000, hi + 1'000'000));
}

// A tone: none, a tenth of a hertz from 60 to 3000 Hz, or any double from 64 to 4096 Hz.
double random_tone(Random& r) {
  const int pick = static_cast<int>(r.in(1, 10));
  if (pick <= 2) return 0.0;
  if (pick <= 6) return double_quotient(static_cast<double>(r.in(600, 30000)), 10.0);
  const std::uint64_t exponent = static_cast<std::uint64_t>(1023 + r.in(6, 11));
  return std::bit_cast<double>((exponent << 52) | (r.bits() >> 12));
}

// A personality such as the editor makes, with every field drawn at random.
Personality random_personality(Random& r) {
  Personality p;
  p.set_model_index(static_cast<std::uint8_t>(r.in(0, 3)));
  p.set_band_index(static_cast<std::uint8_t>(r.chance(90) ? r.in(0, 4) : 5));
  p.set_options(static_cast<std::uint16_t>(r.in(0, 63)));
  p.set_carrier_control_timer(static_cast<std::uint8_t>(r.in(0, 15)));
  p.set_option_select(static_cast<std::uint8_t>(r.in(0, 3)));
  p.set_scan_hang_ms(r.word());
  for (int mode = 1; mode <= 8; ++mode) {
    p.set_mode_channel(mode, r.byte());
    p.set_mode_byte_a(mode, r.byte());
    p.set_mode_byte_b(mode, r.byte());
    p.set_mode_byte_c(mode, r.byte());
  }
  for (int table = 1; table <= 3; ++table) {
    for (int tone = 0; tone < 4; ++tone)
      p.set_tone(table, tone, random_tone(r));
  }
  p.set_last_used("12/22/26");
  p.set_radio_text(1, "random personality");
  const int channels = model_channel_count(p.model_index()).value_or(2);
  for (int j = 1; j <= channels; ++j) {
    ChannelRecord c = p.channel(j);
    c.set_rx_freq(random_frequency(r, p.band_index()));
    c.set_tx_freq(random_frequency(r, p.band_index()));
    c.set_rx_squelch(SquelchWord(r.word()));
    c.set_tx_squelch(SquelchWord(r.word()));
    c.set_channel_flags(ChannelFlags(r.word()));
  }
  return p;
}

// Every byte at random: NaN, infinite and huge doubles, models and bands outside their lists.
Personality raw_personality(Random& r) {
  Personality p;
  for (auto& b : p.bytes())
    b = r.byte();
  if (r.chance(50)) p.set_model_index(static_cast<std::uint8_t>(r.in(0, 3)));
  return p;
}

// An image as a radio might send it: every byte at random, with a model code and band nibble the
// decoder knows.
RadioImage random_image(Random& r) {
  static constexpr std::uint8_t channel_counts[] = {2, 4, 16, 128};
  RadioImage image;
  for (auto& b : image.bytes())
    b = r.byte();
  image.set_byte(4, channel_counts[r.in(0, 3)]);
  image.set_byte(1, static_cast<std::uint8_t>((r.in(2, 7) << 4) | (image.byte(1) & 0x0F)));
  return image;
}

// One line per case: its name and the digests of what the target computed from it.
void personality_line(std::ostringstream& out, const std::string& name, const Personality& p) {
  const RadioImage image = build_radio_image(p);
  const Personality back = personality_from_image(image, RadioId{});
  out << name << " image " << digest_of(image.bytes()) << " read " << digest_of(back.bytes())
      << " report " << digest(render_report(p, "load.pers")) << " read_report "
      << digest(render_report(back, "back.pers")) << "\n";
}

void image_line(std::ostringstream& out, const std::string& name, const RadioImage& image) {
  const Personality p = personality_from_image(image, RadioId{0x12, 0x34, 0x41, 0x42});
  out << name << " read " << digest_of(p.bytes()) << " read_report "
      << digest(render_report(p, "read.pers")) << "\n";
}

std::string numbered(const char* kind, int i) {
  char text[40];
  std::snprintf(text, sizeof text, "%s-%03d", kind, i);
  return text;
}

// The bits of a double, low byte first whatever the CPU's byte order.
void append_bits(std::string& bytes, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i)
    bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

// Every tone entry (period word, fine adjustment) and every frequency word (divisor, step code,
// band's multiplier and receive offset) that the decoder can meet, as the digest of the bits of
// all their results.
void every_value_lines(std::ostringstream& out) {
  std::string tones;
  for (unsigned word = 0; word <= 0xFFFF; ++word) {
    for (unsigned fine = 0; fine < 16; ++fine) {
      append_bits(tones, tone_from_entry(static_cast<std::uint16_t>(word), fine));
    }
  }
  out << "every-tone-entry " << digest(tones) << "\n";
  std::string frequencies;
  for (const std::uint8_t band : std::initializer_list<std::uint8_t>{
           1, 3}) {  // multiplier 1 and offset -45, multiplier 2 and +45
    RadioImage image;
    image.set_byte(4, 4);
    image.set_byte(1, static_cast<std::uint8_t>((band + 2) << 4));
    for (std::uint32_t divisor = 0; divisor < (1u << 17); divisor += 2) {
      // Channel 1: receive and transmit on this divisor at 5 kHz; channel 2 on the next at 6.25.
      for (int j = 1; j <= 2; ++j) {
        const std::uint32_t n = divisor + static_cast<std::uint32_t>(j - 1);
        const auto first = static_cast<std::uint8_t>(((n >> 16) << 7) | (j == 1 ? 5 : 6));
        const std::size_t v = channel_block_offset(j);
        for (const std::size_t u : {v, v + 5}) {
          image.set_byte(u, first);
          image.set_byte(u + 1, static_cast<std::uint8_t>(n >> 8));
          image.set_byte(u + 2, static_cast<std::uint8_t>(n));
        }
      }
      const Personality read = personality_from_image(image, RadioId{});
      for (int j = 1; j <= 2; ++j) {
        append_bits(frequencies, read.channel(j).rx_freq());
        append_bits(frequencies, read.channel(j).tx_freq());
      }
    }
  }
  out << "every-frequency-word " << digest(frequencies) << "\n";
}

std::string all_lines() {
  std::ostringstream out;
  every_value_lines(out);
  for (const char* name : {"uhf16.pers", "vhf128.pers", "vhf4.pers"}) {
    const auto read = read_personality_file((examples_dir / name).string());
    EXPECT_EQ(read.status, PersonalityFileRead::Status::ok) << name;
    personality_line(out, name, read.record);
  }
  Random r(20261222);
  for (int i = 0; i < random_personalities; ++i)
    personality_line(out, numbered("personality", i), random_personality(r));
  for (int i = 0; i < raw_personalities; ++i)
    personality_line(out, numbered("raw", i), raw_personality(r));
  for (int i = 0; i < random_images; ++i)
    image_line(out, numbered("image", i), random_image(r));
  return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(SameBytesOnEveryTarget, ImagesReadBacksAndReportsMatchTheX8664Digests) {
  const std::string computed = all_lines();
  if (std::getenv("RADIOPROG_WRITE_DIGESTS") != nullptr) {
    testing_support::write_file(digests_file, computed);
    GTEST_SKIP() << "wrote " << digests_file;
  }
  ASSERT_TRUE(fs::exists(digests_file)) << digests_file;
  const auto expected = lines_of(testing_support::read_file(digests_file));
  const auto actual = lines_of(computed);
  ASSERT_EQ(actual.size(), expected.size());
  int differing = 0;
  for (std::size_t i = 0; i < actual.size() && differing < 20; ++i) {
    if (actual[i] != expected[i]) {
      ++differing;
      ADD_FAILURE() << "this target: " << actual[i] << "\nx86-64:      " << expected[i];
    }
  }
}

}  // namespace
}  // namespace radioprog

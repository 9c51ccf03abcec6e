// The Radio image: the radio's programming memory exactly as it crosses the serial link.
//
// 512 bytes for the 2-, 4- and 16-channel radios, 2048 for the 128-channel radio, held in a
// 2050-byte buffer. Each field keeps the radio's own byte order: the scan hang time, the
// synthesizer divisors and the checksum high byte first, the tone period counts low byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace radioprog {

inline constexpr std::size_t image_buffer_size = 2050;
inline constexpr std::size_t small_image_size = 512;
inline constexpr std::size_t large_image_size = 2048;
inline constexpr std::size_t link_block_size = 32;

// Size, link blocks and checksum position of one of the two image sizes.
struct ImageGeometry {
  std::size_t size;           // bytes on the link
  int blocks;                 // 32-byte link blocks
  std::size_t checksum_last;  // last byte covered by the checksum (L); the sum sits at L+1, L+2
};

inline constexpr ImageGeometry small_image_geometry{small_image_size, 16, 415};
inline constexpr ImageGeometry large_image_geometry{large_image_size, 64, 1535};

// The writer picks the size from the personality's model code: only code 2 has the long image.
constexpr ImageGeometry image_geometry_for_model(std::uint8_t model_index) {
  return model_index == 2 ? large_image_geometry : small_image_geometry;
}

// Offset of the 10-byte channel block of channel j (1 to 128).
constexpr std::size_t channel_record_offset(int j) {
  return 10 * static_cast<std::size_t>(j) + 246;
}

class RadioImage {
 public:
  using Bytes = std::array<std::uint8_t, image_buffer_size>;

  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }

  std::uint8_t byte(std::size_t i) const { return bytes_.at(i); }
  void set_byte(std::size_t i, std::uint8_t v) { bytes_.at(i) = v; }

  std::uint16_t u16_be(std::size_t i) const {
    return static_cast<std::uint16_t>((bytes_.at(i) << 8) | bytes_.at(i + 1));
  }
  void set_u16_be(std::size_t i, std::uint16_t v) {
    bytes_.at(i) = static_cast<std::uint8_t>(v >> 8);
    bytes_.at(i + 1) = static_cast<std::uint8_t>(v & 0xFF);
  }
  std::uint16_t u16_le(std::size_t i) const {
    return static_cast<std::uint16_t>(bytes_.at(i) | (bytes_.at(i + 1) << 8));
  }
  void set_u16_le(std::size_t i, std::uint16_t v) {
    bytes_.at(i) = static_cast<std::uint8_t>(v & 0xFF);
    bytes_.at(i + 1) = static_cast<std::uint8_t>(v >> 8);
  }

  friend bool operator==(const RadioImage&, const RadioImage&) = default;

 private:
  Bytes bytes_{};
};

// The image checksum: the 16-bit sum of bytes 0 to L, leaving out bytes 6-9 and 15-47.
std::uint16_t image_checksum(const RadioImage& image, const ImageGeometry& geometry);

// Computes the checksum of a finished image and stores it high byte first at L+1, L+2.
void store_image_checksum(RadioImage& image, std::uint8_t model_index);

// The checksum stored in an image, as read from L+1, L+2.
std::uint16_t stored_image_checksum(const RadioImage& image, const ImageGeometry& geometry);

// True when the stored checksum is the sum of the image's covered bytes.
bool image_checksum_matches(const RadioImage& image, const ImageGeometry& geometry);

}  // namespace radioprog

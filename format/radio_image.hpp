// The Radio image: the radio's programming memory exactly as it crosses the serial link.
//
// 512 bytes for the 2-, 4- and 16-channel radios, 2048 for the 128-channel radio, held in a
// 2050-byte buffer. Each field keeps the radio's own byte order: the scan hang time, the
// synthesizer divisors and the checksum high byte first, the tone period counts low byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "format/models.hpp"
#include "format/radio_image_layout.hpp"

namespace radioprog {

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

  // Typed views over the image's fields (radio_image_layout.hpp).
  RadioWide radio_wide() { return RadioWide(bytes_.data()); }
  ConstRadioWide radio_wide() const { return ConstRadioWide(bytes_.data()); }
  // Tone table block t, 1 to 3.
  ToneTableBlock tone_table_block(int t) {
    return ToneTableBlock(bytes_.data() + tone_block_at(t));
  }
  ConstToneTableBlock tone_table_block(int t) const {
    return ConstToneTableBlock(bytes_.data() + tone_block_at(t));
  }
  // Channel block of channel j, 1 to 128.
  ChannelBlock channel_block(int j) { return ChannelBlock(bytes_.data() + channel_block_at(j)); }
  ConstChannelBlock channel_block(int j) const {
    return ConstChannelBlock(bytes_.data() + channel_block_at(j));
  }

  friend bool operator==(const RadioImage&, const RadioImage&) = default;

 private:
  static std::size_t tone_block_at(int t) {
    if (t < 1 || t > 3) throw std::out_of_range("tone table block");
    return tone_table_block_at(t);
  }
  static std::size_t channel_block_at(int j) {
    if (j < 1 || j > 128) throw std::out_of_range("channel block");
    return channel_block_offset(j);
  }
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

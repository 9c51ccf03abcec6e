#include "radio_memory.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace radioprog {

namespace {

constexpr std::uint8_t tone_entry_constants[10] = {0, 0, 2, 44, 0, 100, 1, 150, 0, 50};
constexpr std::size_t first_tone_table = 112;
constexpr std::size_t tone_table_size = 48;
constexpr std::size_t tone_header_size = 8;
constexpr std::size_t tone_entry_size = 10;

}  // namespace

bool is_radio_model(int channels) {
  return channels == 2 || channels == 4 || channels == 16 || channels == 128;
}

std::size_t memory_size_for_channels(int channels) {
  return channels == 128 ? large_image_size : small_image_size;
}

std::uint8_t model_index_for_channels(int channels) {
  switch (channels) {
    case 2:
      return 0;
    case 4:
      return 3;
    case 128:
      return 2;
    default:
      return 1;
  }
}

RadioImage fresh_radio_image(int channels, int band_index) {
  RadioImage image;
  image.set_byte(0, 0x2A);
  // Band code in the high four bits, 0xF (no carrier control timer) in the low four.
  image.set_byte(1, static_cast<std::uint8_t>(((band_index + 2) & 0x0F) << 4 | 0x0F));
  image.set_byte(4, static_cast<std::uint8_t>(channels));
  // Front programmable; the two inverted option bits set for options that are off.
  image.set_byte(5, 0x18);
  image.set_byte(6, 7);
  image.set_byte(7, 1);
  image.set_byte(8, 1);
  image.set_byte(9, 0);
  image.set_u16_be(13, 2000);
  // Only the 2- and 16-channel radios have tone tables.
  if (channels == 2 || channels == 16) {
    for (std::size_t t = 0; t < 3; ++t) {
      const std::size_t table = first_tone_table + t * tone_table_size;
      image.set_byte(table + 7, 0x80);
      for (std::size_t e = 0; e < 4; ++e) {
        const std::size_t entry = table + tone_header_size + e * tone_entry_size;
        for (std::size_t i = 0; i < tone_entry_size; ++i) {
          image.set_byte(entry + i, tone_entry_constants[i]);
        }
      }
    }
  }
  store_image_checksum(image, model_index_for_channels(channels));
  return image;
}

LoadedMemory load_image_file(const std::string& path) {
  LoadedMemory loaded;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    const int reason = errno;
    if (reason == ENOENT) {
      loaded.missing = true;
    } else {
      loaded.error = path + " cannot be read: " + std::strerror(reason);
    }
    return loaded;
  }
  // One byte more than the largest image, so that a longer file is seen to be too long.
  std::vector<char> bytes(large_image_size + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto count = static_cast<std::size_t>(in.gcount());
  if (in.bad()) {
    loaded.error = path + " cannot be read";
    return loaded;
  }
  if (count != small_image_size && count != large_image_size) {
    const std::string length = count > large_image_size ? "more than 2048" : std::to_string(count);
    loaded.error =
        path + " is not a radio image: it has " + length + " bytes, a radio image 512 or 2048";
    return loaded;
  }
  RadioImage image;
  for (std::size_t i = 0; i < count; ++i)
    image.set_byte(i, static_cast<std::uint8_t>(bytes[i]));
  loaded.image = image;
  loaded.size = count;
  return loaded;
}

std::string save_image_file(const std::string& path, const RadioImage& image, std::size_t size) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return temporary + " cannot be written: " + std::strerror(errno);
    out.write(reinterpret_cast<const char*>(image.bytes().data()),
              static_cast<std::streamsize>(size));
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      return temporary + " cannot be written";
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    return path + " cannot be replaced: " + reason;
  }
  return {};
}

}  // namespace radioprog

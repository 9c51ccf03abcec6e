/*
 * Supplies the simulated radio's memory, either built fresh from a blank personality or read from
 * an image file, and writes it back. A channel count is turned into a model index, which selects
 * the geometry and so the size. Failures to read or write come back as text, not as exceptions.
 */
#include "radiosim/radio_memory.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "codec/image_builder.hpp"
#include "files/personality_file.hpp"
#include "format/models.hpp"

namespace radioprog {

bool is_radio_model(int channels) {
  return model_with_channel_count(channels).has_value();
}

std::size_t memory_size_for_channels(int channels) {
  return image_geometry_for_model(model_index_for_channels(channels)).size;
}

// value_or works out its fallback on every call, so model_facts(1) must exist even when the count
// is known.
std::uint8_t model_index_for_channels(int channels) {
  // A count that is no model's is taken for the 16-channel radio.
  return model_with_channel_count(channels).value_or(*model_facts(1)).model_index;
}

// The checksum is stored last because it is computed from the finished bytes.
RadioImage fresh_radio_image(int channels, int band_index) {
  Personality blank;
  blank.set_model_index(model_index_for_channels(channels));
  blank.set_band_index(static_cast<std::uint8_t>(band_index));
  RadioImage image = build_radio_image(blank);
  store_image_checksum(image, blank.model_index());
  return image;
}

LoadedMemory load_image_file(const std::string& path) {
  LoadedMemory loaded;
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    // Copied at once, since later library calls may change errno.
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
  // A short read is normal here and sets the fail bit, so the length is taken from gcount and only
  // bad() counts as a read error.
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto count = static_cast<std::size_t>(in.gcount());
  if (in.bad()) {
    loaded.error = path + " cannot be read";
    return loaded;
  }
  if (count != small_image_size && count != large_image_size) {
    // Reading stops at 2049 bytes, so the true length of a longer file is unknown.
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

// size must not exceed the image's buffer.
std::string save_image_file(const std::string& path, const RadioImage& image, std::size_t size) {
  return save_file_atomically(path, image.bytes().data(), size).message;
}

}  // namespace radioprog

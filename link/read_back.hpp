// The read-back check after a load: what the radio holds, read back as any read is (a download
// that checks out, made again while it does not), compared with the image that was sent
// (image_comparison.hpp). The read itself is the engine's; this is the verdict and its words.
#pragma once

#include <cstdint>
#include <string>

#include "format/radio_image.hpp"
#include "link/image_comparison.hpp"

namespace radioprog {

enum class ReadBackStatus {
  same,         // the radio holds what was sent
  differs,      // it does not: `difference` and `message` say where
  link_failed,  // the read-back exchange failed: the load was not checked
  suspect,      // what the radio sent back did not check out, on every try: not checked either
};

struct ReadBackResult {
  ReadBackStatus status = ReadBackStatus::same;
  ImageDifference difference;  // for differs
  // For differs: "the radio does not hold what was loaded: byte 64 (zero bytes 48-95) is 0xFF
  // where 0x00 was sent; 32 bytes differ".
  std::string message;
};

// Compares `held`, what the radio sent back and what checked out, with the image `sent` for the
// model `model_index`: same or differs.
ReadBackResult compare_read_back(const RadioImage& sent, const RadioImage& held,
                                 std::uint8_t model_index);

}  // namespace radioprog

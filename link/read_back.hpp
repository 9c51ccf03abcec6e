// The read-back check after a load: one more exchange (wake-up, "G7", download, "G9", under
// the same link rules and time limits) and the comparison of what the radio holds with the
// image that was sent (image_comparison.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "format/radio_image.hpp"
#include "line/serial_line.hpp"
#include "link/image_comparison.hpp"
#include "link/radio_link.hpp"

namespace radioprog {

enum class ReadBackStatus {
  same,         // the radio holds what was sent
  differs,      // it does not: `difference` and `message` say where
  link_failed,  // the read-back exchange failed: `link` says why; the load was not checked
};

struct ReadBackResult {
  ReadBackStatus status = ReadBackStatus::same;
  LinkResult link;             // the exchange's own result
  ImageDifference difference;  // for differs
  // For differs: "the radio does not hold what was loaded: byte 64 (zero bytes 48-95) is 0xFF
  // where 0x00 was sent; 32 bytes differ".
  std::string message;
};

ReadBackResult read_back_and_compare(SerialLine& line, LinkState& state, const RadioImage& sent,
                                     std::uint8_t model_index, const LinkProgress& progress = {});

}  // namespace radioprog

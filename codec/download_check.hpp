// Checking a downloaded image before it is decoded: the radio's text must be all upper-case hex
// digits and the image's own checksum must match. A download that does not check out is read
// again; one that never does is saved beside the file as FILE.suspect, never over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/hex_text.hpp"

namespace radioprog {

enum class DownloadFault {
  none,
  wrong_length,   // neither 1024 nor 4096 characters
  bad_character,  // a character that is not "0"-"9" or "A"-"F"
  bad_checksum,   // the stored checksum is not the sum of the covered bytes
};

struct DownloadCheck {
  DownloadFault fault = DownloadFault::none;
  std::size_t position = 0;        // bad_character: 0-based position of the first bad character
  std::uint8_t character = 0;      // bad_character: its code
  std::uint16_t computed_sum = 0;  // bad_checksum: the sum of the covered bytes
  std::uint16_t stored_sum = 0;    // bad_checksum: the checksum the image carries
  std::string message;             // one line for the technician; empty when ok
  bool ok() const { return fault == DownloadFault::none; }
};

// Checks the first `length` characters of `text` as received, length 1024 (the 512-byte image)
// or 4096 (the 2048-byte image). The first bad character is reported before the checksum,
// which means nothing once a character is wrong.
DownloadCheck check_download(const HexText& text, std::size_t length);

}  // namespace radioprog

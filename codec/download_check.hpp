// Checking a downloaded image before it is decoded: the radio's text must be all upper-case hex
// digits, the image's own checksum must match, and the image must start as a radio's image
// does (its marker, and a channel count of a model whose image has this length). A download that
// does not check out is read again; one that never does is saved beside the file as FILE.suspect,
// never over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/hex_text.hpp"

namespace radioprog {

enum class DownloadFault {
  none,
  wrong_length,       // neither 1024 nor 4096 characters
  bad_character,      // a character that is not "0"-"9" or "A"-"F"
  bad_checksum,       // the stored checksum is not the sum of the covered bytes
  bad_marker,         // image byte 0 is not the marker every radio's image starts with
  bad_channel_count,  // image byte 4 is no model's channel count for an image of this length
};

struct DownloadCheck {
  DownloadFault fault = DownloadFault::none;
  std::size_t position = 0;        // bad_character: 0-based position of the first bad character
  std::uint8_t character = 0;      // bad_character: its code
  std::uint16_t computed_sum = 0;  // bad_checksum: the sum of the covered bytes
  std::uint16_t stored_sum = 0;    // bad_checksum: the checksum the image carries
  std::string message;             // one line for the technician; empty when ok
  std::uint8_t byte = 0;           // bad_marker, bad_channel_count: the byte the image holds
  bool ok() const { return fault == DownloadFault::none; }
};

// Checks the first `length` characters of `text` as received, length 1024 (the 512-byte image)
// or 4096 (the 2048-byte image). The first bad character is reported before the checksum,
// which means nothing once a character is wrong; the marker and the channel count after it (a
// line that sends only zeros gives a checksum that matches).
DownloadCheck check_download(const HexText& text, std::size_t length);

}  // namespace radioprog

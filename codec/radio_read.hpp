// Reading a radio as readradio does, and writeradio's backup with it: the download, its check,
// and up to `retries` more full exchanges while what the radio sent does not check out.
#pragma once

#include <functional>
#include <string>

#include "download_check.hpp"
#include "hex_text.hpp"
#include "radio_image.hpp"
#include "radio_link.hpp"
#include "serial_line.hpp"

namespace radioprog {

// Full exchanges made after a download that does not check out, unless the user says.
inline constexpr int default_read_retries = 2;

struct RadioRead {
  LinkResult link;          // the last exchange's result
  bool downloaded = false;  // at least one download came in whole
  RadioImage image;         // the last whole download, decoded
  DownloadCheck check;      // and its check
  int exchanges = 0;        // downloads tried
  bool checks_out() const { return link.ok() && downloaded && check.ok(); }
};

// Told before each retry: its number (from 1), how many there may be, and why.
using RetryNotice = std::function<void(int retry, int retries, const DownloadCheck& why)>;

RadioRead read_radio(SerialLine& line, LinkState& state, int retries,
                     const RetryNotice& on_retry = {}, const LinkProgress& progress = {});

// Where a read that does not check out is saved, beside the file it would have replaced.
std::string suspect_file_path(const std::string& path);

}  // namespace radioprog

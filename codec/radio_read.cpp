#include "radio_read.hpp"

namespace radioprog {

RadioRead read_radio(SerialLine& line, LinkState& state, int retries, const RetryNotice& on_retry,
                     const LinkProgress& progress) {
  RadioRead read;
  for (int retry = 0;; ++retry) {
    if (retry > 0 && on_retry) on_retry(retry, retries, read.check);
    HexText text;
    std::size_t length = 0;
    ++read.exchanges;
    read.link = download_image(line, state, text, length, progress);
    // A failed exchange ends the read; an earlier whole download is kept for the suspect file.
    if (!read.link.ok()) return read;
    read.downloaded = true;
    hex_decode_image(text, read.image);
    read.check = check_download(text, length);
    if (read.check.ok() || retry >= retries) return read;
  }
}

std::string suspect_file_path(const std::string& path) {
  return path + ".suspect";
}

}  // namespace radioprog

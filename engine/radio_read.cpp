#include "engine/radio_read.hpp"

#include "codec/image_decoder.hpp"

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

std::string RadioRead::suspect_reason() const {
  return link.ok() ? check.message : check.message + "; then " + link.message;
}

std::string suspect_file_path(const std::string& path) {
  return path + ".suspect";
}

ReadSave save_radio_read(const RadioRead& read, const std::string& path) {
  ReadSave save;
  if (read.link.status == LinkStatus::interrupted) {
    save.status = ReadSaveStatus::interrupted;
    return save;
  }
  if (!read.link.ok() && !read.downloaded) {
    save.status = ReadSaveStatus::no_download;
    return save;
  }
  const Personality personality = personality_from_image(read.image, RadioId{});
  if (!read.checks_out()) {
    save.status = ReadSaveStatus::suspect;
    save.suspect_path = suspect_file_path(path);
    save.saved = save_personality_file(save.suspect_path, personality);
    return save;
  }
  save.saved = save_personality_file(path, personality);
  if (!save.saved.ok()) save.status = ReadSaveStatus::cannot_save;
  return save;
}

}  // namespace radioprog

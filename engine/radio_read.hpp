// Reading a radio as readradio does, and writeradio's backup with it: the download, its check,
// and up to `retries` more full exchanges while what the radio sent does not check out; then
// the save, in which a read that does not check out never replaces the named file.
#pragma once

#include <functional>
#include <string>

#include "codec/download_check.hpp"
#include "files/personality_file.hpp"
#include "format/hex_text.hpp"
#include "format/radio_image.hpp"
#include "line/serial_line.hpp"
#include "link/radio_link.hpp"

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
  // Why a whole download does not check out: the check's message, and how the last exchange
  // ended when that failed ("...; then <link message>").
  std::string suspect_reason() const;
};

// Told before each retry: its number (from 1), how many there may be, and why.
using RetryNotice = std::function<void(int retry, int retries, const DownloadCheck& why)>;

RadioRead read_radio(SerialLine& line, LinkState& state, int retries,
                     const RetryNotice& on_retry = {}, const LinkProgress& progress = {});

// Where a read that does not check out is saved, beside the file it would have replaced.
std::string suspect_file_path(const std::string& path);

enum class ReadSaveStatus {
  saved,        // it checked out and is saved as the named file
  interrupted,  // the user stopped the read; nothing was saved
  no_download,  // the exchange failed before a whole download came in; nothing was saved
  suspect,      // it did not check out: the named file is left as it was, the read went to
                // the suspect file (or could not: `saved` says why)
  cannot_save,  // it checked out, but the named file cannot be written: `saved` says why
};

struct ReadSave {
  ReadSaveStatus status = ReadSaveStatus::saved;
  std::string suspect_path;  // for suspect
  OutputResult saved;        // the save made: the suspect file's, or the named file's
};

// Saves what `read` brought in as the Personality file `path`, atomically, when it checks out,
// and otherwise beside it as suspect_file_path(path).
ReadSave save_radio_read(const RadioRead& read, const std::string& path);

}  // namespace radioprog

// Reading a radio, for the read job and for the load's backup: the download, its check, and up
// to `retries` more full exchanges while what the radio sent does not check out; then the save,
// in which a read that does not check out never replaces the named file; and the one mapping of
// what became of the read to the job's result, in the words of the job it serves.
#pragma once

#include <functional>
#include <string>

#include "codec/download_check.hpp"
#include "engine/job.hpp"
#include "files/personality_file.hpp"
#include "format/hex_text.hpp"
#include "format/radio_image.hpp"
#include "line/serial_line.hpp"
#include "link/radio_link.hpp"

namespace radioprog {

// Full exchanges made after a download that does not check out, unless the user says.
inline constexpr int default_read_retries = 2;

struct RadioRead {
  LinkResult link;           // the last exchange's result
  bool downloaded = false;   // at least one download came in whole
  RadioImage image;          // the last whole download, decoded
  DownloadCheck check;       // and its check
  int exchanges = 0;         // downloads tried
  std::size_t received = 0;  // the characters the last exchange brought (0: the radio was silent)
  bool repeated = false;     // the last two whole downloads brought the same text
  bool checks_out() const { return link.ok() && downloaded && check.ok(); }
  // A radio that sends the same image twice, right but for its checksum, holds it so: no line
  // noise repeats itself (the read-back after a load compares such an image).
  bool held_so() const {
    return link.ok() && downloaded && repeated && check.fault == DownloadFault::bad_checksum;
  }
  // Why a whole download does not check out: the check's message, and how the last exchange
  // ended when that failed ("...; then <link message>").
  std::string suspect_reason() const;
};

// Told before each retry: its number (from 1), how many there may be, and why.
using RetryNotice = std::function<void(int retry, int retries, const DownloadCheck& why)>;

// `phase` names the downloads in the progress reports: a read, or the read-back after a load.
// With `until_held`, the retries also end once the radio is seen to hold what it sends
// (held_so()).
RadioRead read_radio(SerialLine& line, LinkState& state, int retries,
                     const RetryNotice& on_retry = {}, const LinkProgress& progress = {},
                     LinkPhase phase = LinkPhase::reading, bool until_held = false);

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

// The words in which a job tells what became of a read (read_terms, backup_terms).
struct ReadTerms {
  std::string reading;           // what was interrupted: "reading the radio"
  std::string stopped_state;     // then, the file and the radio: "f.pers was not changed (...)"
  std::string unchanged;         // the file after a failed read: "f.pers was not changed"
  std::string suspect_subject;   // "what the radio on COM1 (/dev/ttyS0) sent"
  bool count_reads = false;      // "did not check out in 3 reads"
  std::string target_kept;       // after `unchanged`, for a suspect read
  std::string suspect_unsaved;   // between the suspect file and why it cannot be written
  std::string target;            // "cannot write <target>: <why>"
  std::string cannot_save_tail;  // after the why
  std::string saving;            // what was interrupted when the stop came during the save
  std::string saved_state;       // and then what became of the file
};

// readradio's read into `path` on the port `where`; `existed`: whether `path` was there before.
ReadTerms read_terms(const std::string& path, const std::string& where, bool existed);
// A load's backup read into `backup` before `path` is loaded; with no `backup`, into the backup
// folder alone.
ReadTerms backup_terms(const std::string& path, const std::string& backup, const std::string& where,
                       bool backup_existed);

// The one mapping of a read and its save to the job's result: interrupted, radio_failed (no
// whole download), download_suspect, file_problem (a read that checks out but cannot be saved),
// interrupted again when `cancelled` came during the save, or ok to go on.
JobResult read_result(const RadioRead& read, const ReadSave& save, const std::string& where,
                      const ReadTerms& terms, bool cancelled);

}  // namespace radioprog

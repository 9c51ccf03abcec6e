/*
 * Downloads a radio's image until it checks out, the retries run out or the link fails, then turns
 * the outcome into a saved file and a job result. read_radio fills a RadioRead, save_radio_read
 * decides from it which file to write and notes that in a ReadSave, and read_result words the two
 * with the ReadTerms of the job it serves. The calls go in that order, since each works from what
 * the one before returned; they share no other state.
 */
#include "engine/radio_read.hpp"

#include <algorithm>

#include "codec/image_decoder.hpp"

namespace radioprog {

// The limit is tested after an exchange, so at least one is made even with `retries` at 0; with 2
// there are at most three (retry 0, 1 and 2).
RadioRead read_radio(SerialLine& line, LinkState& state, int retries, const RetryNotice& on_retry,
                     const LinkProgress& progress, LinkPhase phase, bool until_held) {
  RadioRead read;
  HexText last;
  std::size_t last_length = 0;
  for (int retry = 0;; ++retry) {
    // read.check still holds the result of the download before this one, which is the reason for
    // the retry. An empty on_retry has to be skipped, as calling an empty std::function throws.
    if (retry > 0 && on_retry) on_retry(retry, retries, read.check);
    HexText text;
    std::size_t length = 0;
    ++read.exchanges;
    read.link = download_image(line, state, text, length, progress, phase);
    read.received = length;
    // A failed exchange ends the read; an earlier whole download is kept for the suspect file.
    if (!read.link.ok()) return read;
    // read.downloaded, last and last_length still describe the earlier rounds here, so this must
    // come before they are updated below. A first download therefore never counts as repeated.
    // Only the `length` characters that came in are compared, not the rest of the buffer.
    read.repeated = read.downloaded && length == last_length &&
                    std::equal(text.chars.begin(), text.chars.begin() + static_cast<long>(length),
                               last.chars.begin());
    read.downloaded = true;
    last = text;
    last_length = length;
    hex_decode_image(text, read.image);
    read.check = check_download(text, length);
    // With until_held, a radio that sends the same text with a wrong checksum twice ends the loop
    // after two exchanges; without it, `retries` at 2 would bring a third.
    if (read.check.ok() || retry >= retries || (until_held && read.held_so())) return read;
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
  // Tested before anything else, so a stop during a retry saves nothing even when an earlier
  // download came in whole.
  if (read.link.status == LinkStatus::interrupted) {
    save.status = ReadSaveStatus::interrupted;
    return save;
  }
  // A failed link after a whole download passes this test and ends up as suspect below, because
  // checks_out() also needs link.ok().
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
  // The status starts out as saved, so only a failed write has to change it.
  if (!save.saved.ok()) save.status = ReadSaveStatus::cannot_save;
  return save;
}

namespace {

std::string reads_text(int count) {
  return std::to_string(count) + (count == 1 ? " read" : " reads");
}

}  // namespace

ReadTerms read_terms(const std::string& path, const std::string& where, bool existed) {
  const std::string unchanged = path + (existed ? " was not changed" : " was not written");
  return {
      .reading = "reading the radio",
      .stopped_state = unchanged + " (the radio is as it was)",
      .unchanged = unchanged,
      .suspect_subject = "what the radio on " + where + " sent",
      .count_reads = true,
      .target_kept = "",
      .suspect_unsaved = " cannot be written either: ",
      .target = path.empty() ? std::string("(no file named)") : path,
      .cannot_save_tail = "",
      .saving = "saving " + path,
      .saved_state = "it was saved whole",
  };
}

ReadTerms backup_terms(const std::string& path, const std::string& backup, const std::string& where,
                       bool backup_existed) {
  // The one phrase serves four of the fields below, so the file to be loaded is described alike
  // however the backup ends.
  const std::string nothing_loaded = path + " was not changed and nothing was loaded";
  return {
      .reading = "reading the radio for the backup",
      .stopped_state = nothing_loaded,
      .unchanged = nothing_loaded,
      .suspect_subject = "the backup read from the radio on " + where,
      .count_reads = false,
      .target_kept =
          backup.empty()
              ? std::string()
              : "; " + backup + (backup_existed ? " was left as it was" : " was not written"),
      .suspect_unsaved = " cannot be written: ",
      .target = "the backup " + backup,
      .cannot_save_tail = "; " + nothing_loaded,
      .saving = "saving the backup on " + where,
      .saved_state = backup + " is saved; " + nothing_loaded,
  };
}

JobResult read_result(const RadioRead& read, const ReadSave& save, const std::string& where,
                      const ReadTerms& terms, bool cancelled) {
  switch (save.status) {
    case ReadSaveStatus::interrupted:
      return {JobStatus::interrupted,
              "while " + terms.reading + " on " + where + "; " + terms.stopped_state};
    case ReadSaveStatus::no_download:
      return {JobStatus::radio_failed, link_failure_line(where, read.link, terms.unchanged)};
    case ReadSaveStatus::suspect:
      return {
          JobStatus::download_suspect,
          terms.suspect_subject + " did not check out" +
              (terms.count_reads ? " in " + reads_text(read.exchanges) : std::string()) + " (" +
              read.suspect_reason() + "); " + terms.unchanged + terms.target_kept + "; " +
              (save.saved.ok() ? "what was read is saved in " + save.suspect_path
                               : save.suspect_path + terms.suspect_unsaved + save.saved.message)};
    case ReadSaveStatus::cannot_save:
      return {JobStatus::file_problem,
              "cannot write " + terms.target + ": " + save.saved.message + terms.cannot_save_tail};
    case ReadSaveStatus::saved:
      break;
  }
  // Only a finished save gets here: a failed one has returned above, so a stop that comes with it
  // does not hide the write error.
  if (cancelled)
    return {JobStatus::interrupted, "while " + terms.saving + "; " + terms.saved_state};
  return {};
}

}  // namespace radioprog

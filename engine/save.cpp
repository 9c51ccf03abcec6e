/*
 * Turns the outcome of checking an output path or saving a read into the RunResult that lets the
 * run go on or ends it. The path check comes before the radio is read; afterwards save_read hands
 * the read to save_radio_read and maps each ReadSaveStatus to a status and one line of text.
 */
#include "engine/save.hpp"

#include <filesystem>

#include "system/program_platform.hpp"
#include "system/stop_signals.hpp"

namespace radioprog {

namespace {

RunResult cannot_write(const std::string& path, const std::string& reason) {
  return {RunStatus::file_problem,
          "cannot write " + (path.empty() ? std::string("(no file named)") : path) + ": " + reason};
}

}  // namespace

RunResult check_output_file(const std::string& path) {
  if (const auto check = can_write_output(path); !check.ok()) {
    return cannot_write(path, check.message);
  }
  return {};
}

std::string read_retry_notice(int retry, int retries, const DownloadCheck& why) {
  return "what the radio sent did not check out (" + why.message + "); reading it again (" +
         std::to_string(retry) + " of " + std::to_string(retries) + ")";
}

RunResult save_read(const RadioRead& read, const std::string& path, const std::string& where) {
  // The existence test has to come before save_radio_read, which may create files: made
  // afterwards, it could call a new file "not changed".
  const std::string unchanged =
      path +
      (std::filesystem::exists(path_from_utf8(path)) ? " was not changed" : " was not written");
  const ReadSave save = save_radio_read(read, path);
  switch (save.status) {
    case ReadSaveStatus::interrupted:
      return {RunStatus::interrupted, "while reading the radio on " + where + "; " + unchanged +
                                          " (the radio is as it was)"};
    case ReadSaveStatus::no_download:
      return {RunStatus::radio_failed, link_failure_line(where, read.link, unchanged)};
    // The ending depends on save.saved: it tells either where the doubtful bytes are kept or why
    // they could not be kept.
    case ReadSaveStatus::suspect:
      return {RunStatus::download_suspect,
              "what the radio on " + where + " sent did not check out in " +
                  std::to_string(read.exchanges) + (read.exchanges == 1 ? " read" : " reads") +
                  " (" + read.suspect_reason() + "); " + unchanged + "; " +
                  (save.saved.ok()
                       ? "what was read is saved in " + save.suspect_path
                       : save.suspect_path + " cannot be written either: " + save.saved.message)};
    case ReadSaveStatus::cannot_save:
      return cannot_write(path, save.saved.message);
    case ReadSaveStatus::saved:
      break;
  }
  // Reached only after a whole save. A stop signal still ends the run as interrupted, but the text
  // says that the file is complete.
  if (stop_signal() != 0) {
    return {RunStatus::interrupted, "while saving " + path + "; it was saved whole"};
  }
  return {};
}

}  // namespace radioprog

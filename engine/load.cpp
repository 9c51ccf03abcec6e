/*
 * Carries out the separate steps of loading a personality file into a radio, each returning a
 * default result to go on or a status and message to end the run. The steps share personality_,
 * which open_file fills, stamp_date and stamp alter in memory, and stamp alone writes back to the
 * disk. upload turns that record into image_, which check compares with what the radio then holds,
 * so check has a meaning only after upload. A stop is looked for again after each file write,
 * where no exchange with the radio would report it.
 */
#include "engine/load.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "codec/image_builder.hpp"
#include "codec/loadable_check.hpp"
#include "engine/stamp.hpp"
#include "format/hex_text.hpp"
#include "format/models.hpp"
#include "link/read_back.hpp"
#include "system/program_platform.hpp"
#include "system/stop_signals.hpp"

namespace radioprog {

namespace {

std::string channels_text(int count) {
  return std::to_string(count) + "-channel";
}

// These words hold only until stamp() writes the record back; messages for later endings must use
// others.
std::string nothing_loaded(const std::string& path) {
  return path + " was not changed and nothing was loaded";
}

}  // namespace

std::string backup_retry_notice(int retry, int retries, const DownloadCheck& why) {
  return "the backup read did not check out (" + why.message + "); reading the radio again (" +
         std::to_string(retry) + " of " + std::to_string(retries) + ")";
}

RunResult check_radio_model(const RadioImage& held, std::uint8_t file_model,
                            const std::string& where, const std::string& path,
                            const std::string& backup) {
  const int radio_channels = held.byte(4);
  const auto file_channels = model_channel_count(file_model);
  // A file model without a known channel count never matches, so it is refused as "unknown"
  // instead of being let through. A radio with 16 channels and a file for 2 are refused as
  // "16-channel" and "2-channel".
  if (file_channels && *file_channels == radio_channels) return {};
  return {RunStatus::not_loadable,
          "the radio on " + where + " is a " + channels_text(radio_channels) + " radio and " +
              path + " is for a " +
              (file_channels ? channels_text(*file_channels) : std::string("unknown")) +
              " radio; " + nothing_loaded(path) + " (the radio's programming is saved in " +
              backup + ")"};
}

RunResult Load::interrupted(const RadioConnection& radio, const std::string& during,
                            const std::string& state) const {
  return {RunStatus::interrupted, "while " + during + " on " + radio.where + "; " + state};
}

RunResult Load::open_file() {
  // A name that is not a regular file is never opened.
  if (const auto opened = file_.open(path_); !opened.ok()) {
    // A wrong length is a fault of the contents, so it ends as not_loadable; the other failures to
    // open end as file_problem.
    return {opened.status == PersonalityUpdateStatus::wrong_length ? RunStatus::not_loadable
                                                                   : RunStatus::file_problem,
            opened.message};
  }
  personality_ = file_.record();
  if (const auto problems = check_loadable(personality_); !problems.empty()) {
    // Every problem found goes into the one message, each on its own indented line, so the user
    // can mend them all at once.
    std::string message = path_ + " holds values the radio cannot take; nothing was sent:";
    for (const auto& problem : problems)
      message += "\n  " + problem;
    return {RunStatus::not_loadable, message};
  }
  return {};
}

RunResult Load::check_backup_name(const std::string& backup) const {
  std::error_code error;
  // This compares the files themselves, so another spelling of the path or a link to the same file
  // is caught too. With the error argument, a backup that does not exist yet gives false instead
  // of an exception.
  if (std::filesystem::equivalent(path_from_utf8(backup), path_from_utf8(path_), error)) {
    return {RunStatus::file_problem,
            "the backup " + backup + " is " + path_ +
                " itself; name another file for the backup; nothing was loaded"};
  }
  if (const auto check = can_write_output(backup); !check.ok()) {
    return {RunStatus::file_problem,
            "cannot write the backup " + backup + ": " + check.message + "; nothing was loaded"};
  }
  return {};
}

void Load::stamp_date(const std::tm& local_date) {
  stamp_last_used(personality_, local_date);
}

RunResult Load::back_up(RadioConnection& radio, const std::string& backup,
                        const RetryNotice& on_retry) {
  const RadioRead read =
      read_radio(radio.line, radio.link, default_read_retries, on_retry, radio.progress);
  // The read is saved before the model is compared, so a refusal for the wrong model can name the
  // backup that holds the radio's programming.
  const ReadSave save = save_radio_read(read, backup);
  switch (save.status) {
    case ReadSaveStatus::interrupted:
      return interrupted(radio, "reading the radio for the backup", nothing_loaded(path_));
    case ReadSaveStatus::no_download:
      return {RunStatus::radio_failed,
              link_failure_line(radio.where, read.link, nothing_loaded(path_))};
    case ReadSaveStatus::suspect:
      // The message joins two independent facts: whether a file already stands under the backup's
      // name, and whether the suspect copy could be written beside it.
      return {
          RunStatus::download_suspect,
          "the backup read from the radio on " + radio.where + " did not check out (" +
              read.suspect_reason() + "); " + nothing_loaded(path_) + "; " + backup +
              (std::filesystem::exists(path_from_utf8(backup)) ? " was left as it was; "
                                                               : " was not written; ") +
              (save.saved.ok() ? "what was read is saved in " + save.suspect_path
                               : save.suspect_path + " cannot be written: " + save.saved.message)};
    case ReadSaveStatus::cannot_save:
      return {RunStatus::file_problem, "cannot write the backup " + backup + ": " +
                                           save.saved.message + "; " + nothing_loaded(path_)};
    case ReadSaveStatus::saved:
      break;
  }
  // A stop that comes while the backup is being saved is caught here, before the next exchange;
  // the message then has to say that the backup exists.
  if (stop_signal() != 0) {
    return interrupted(radio, "saving the backup", backup + " is saved; " + nothing_loaded(path_));
  }
  return check_radio_model(read.image, personality_.model_index(), radio.where, path_, backup);
}

RunResult Load::stamp(RadioConnection& radio) {
  RadioId id{};
  const LinkResult result = read_radio_id(radio.line, radio.link, id, radio.progress);
  if (result.status == LinkStatus::interrupted) {
    return interrupted(radio, "reading the radio's identification", nothing_loaded(path_));
  }
  if (!result.ok()) {
    return {RunStatus::radio_failed, link_failure_line(radio.where, result, nothing_loaded(path_))};
  }
  // Reached only with a good identification, so a failed read leaves both the record and the file
  // without a new stamp.
  stamp_software_id(personality_, id);
  if (const auto written = file_.write_back(personality_); !written.ok()) {
    // The write itself failed, so this speaks only for the radio and leaves the state of the file
    // to written.message.
    return {RunStatus::file_problem, written.message + "; nothing was loaded into the radio"};
  }
  // This is the last point where a stop leaves the radio's programming untouched; the file is
  // already stamped.
  if (stop_signal() != 0) {
    return interrupted(radio, "stamping " + path_, path_ + " is stamped and nothing was loaded");
  }
  return {};
}

RunResult Load::upload(RadioConnection& radio) {
  const std::uint8_t model = personality_.model_index();
  image_ = build_radio_image(personality_);
  // The checksum must be in the image before it is encoded, since the text sent is made from the
  // image as it stands. image_ is a member because check() needs the same bytes later.
  store_image_checksum(image_, model);
  HexText text;
  hex_encode_image(image_, model, text);
  const LinkResult result = upload_image(radio.line, radio.link, text, model, radio.progress);
  if (result.status == LinkStatus::interrupted) {
    // Part of the text may already have reached the radio, so the message cannot promise that
    // nothing was loaded.
    return interrupted(radio, "loading the radio",
                       path_ + " is stamped; the radio may hold an incomplete load: load it again");
  }
  if (!result.ok()) {
    return {RunStatus::radio_failed,
            link_failure_line(radio.where, result,
                              "the radio may hold an incomplete load: load it again")};
  }
  return {};
}

RunResult Load::check(RadioConnection& radio) const {
  const ReadBackResult result = read_back_and_compare(radio.line, radio.link, image_,
                                                      personality_.model_index(), radio.progress);
  switch (result.status) {
    case ReadBackStatus::same:
      return {};
    case ReadBackStatus::differs:
      return {RunStatus::load_differs,
              radio.where + ": " + result.message + "; load " + path_ + " again"};
    // Leaves the switch so that a stop by the user and a failed link, which both arrive with this
    // status, are told apart below.
    case ReadBackStatus::link_failed:
      break;
  }
  if (result.link.status == LinkStatus::interrupted) {
    return interrupted(radio, "checking the load",
                       "the load was sent but not checked; " + path_ + " is stamped");
  }
  return {RunStatus::radio_failed, link_failure_line(radio.where, result.link,
                                                     "the load was sent but could not be checked")};
}

}  // namespace radioprog

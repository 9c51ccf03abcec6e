#include "engine/load_job.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "codec/image_builder.hpp"
#include "codec/intent_check.hpp"
#include "codec/loadable_check.hpp"
#include "engine/stamp.hpp"
#include "format/hex_text.hpp"
#include "format/models.hpp"
#include "link/read_back.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

namespace {

std::string channels_text(int count) {
  return std::to_string(count) + "-channel";
}

std::string nothing_loaded(const std::string& path) {
  return path + " was not changed and nothing was loaded";
}

}  // namespace

std::string backup_retry_notice(int retry, int retries, const DownloadCheck& why) {
  return "the backup read did not check out (" + why.message + "); reading the radio again (" +
         std::to_string(retry) + " of " + std::to_string(retries) + ")";
}

JobResult check_radio_model(const RadioImage& held, std::uint8_t file_model,
                            const std::string& where, const std::string& path,
                            const std::string& backup) {
  const int radio_channels = held.radio_wide().channel_count();
  const auto file_channels = model_channel_count(file_model);
  if (file_channels && *file_channels == radio_channels) return {};
  return {JobStatus::not_loadable,
          "the radio on " + where + " is a " + channels_text(radio_channels) + " radio and " +
              path + " is for a " +
              (file_channels ? channels_text(*file_channels) : std::string("unknown")) +
              " radio; " + nothing_loaded(path) + " (the radio's programming is saved in " +
              backup + ")"};
}

JobResult Load::interrupted(const RadioConnection& radio, const std::string& during,
                            const std::string& state) const {
  return {JobStatus::interrupted, "while " + during + " on " + radio.where + "; " + state};
}

JobResult Load::open_file() {
  // A name that is not a regular file is never opened.
  if (const auto opened = file_.open(path_); !opened.ok()) {
    return {opened.status == PersonalityUpdateStatus::wrong_length ? JobStatus::not_loadable
                                                                   : JobStatus::file_problem,
            opened.message};
  }
  personality_ = file_.record();
  if (const auto problems = check_loadable(personality_); !problems.empty()) {
    std::string message = path_ + " holds values the radio cannot take; nothing was sent:";
    for (const auto& problem : problems)
      message += "\n  " + problem;
    return {JobStatus::not_loadable, message};
  }
  return {};
}

JobResult Load::check_backup_name(const std::string& backup) const {
  std::error_code error;
  if (std::filesystem::equivalent(path_from_utf8(backup), path_from_utf8(path_), error)) {
    return {JobStatus::file_problem,
            "the backup " + backup + " is " + path_ +
                " itself; name another file for the backup; nothing was loaded"};
  }
  if (const auto check = can_write_output(backup); !check.ok()) {
    return {JobStatus::file_problem,
            "cannot write the backup " + backup + ": " + check.message + "; nothing was loaded"};
  }
  return {};
}

void Load::stamp_date(const std::tm& local_date) {
  stamp_last_used(personality_, local_date);
}

JobResult Load::back_up(RadioConnection& radio, const std::string& backup,
                        const RetryNotice& on_retry) {
  const RadioRead read =
      read_radio(radio.line, radio.link, default_read_retries, on_retry, radio.progress);
  backup_retries_ = read.exchanges > 0 ? read.exchanges - 1 : 0;
  const ReadTerms terms =
      backup_terms(path_, backup, radio.where, std::filesystem::exists(path_from_utf8(backup)));
  const ReadSave save = save_radio_read(read, backup);
  if (auto saved = read_result(read, save, radio.where, terms, radio.cancel.cancelled());
      !saved.ok()) {
    return saved;
  }
  return check_radio_model(read.image, personality_.model_index(), radio.where, path_, backup);
}

JobResult Load::stamp(RadioConnection& radio) {
  RadioId id{};
  const LinkResult result = read_radio_id(radio.line, radio.link, id, radio.progress);
  if (result.status == LinkStatus::interrupted) {
    return interrupted(radio, "reading the radio's identification", nothing_loaded(path_));
  }
  if (!result.ok()) {
    return {JobStatus::radio_failed, link_failure_line(radio.where, result, nothing_loaded(path_))};
  }
  radio_id_ = id;
  stamp_software_id(personality_, id);
  if (const auto written = file_.write_back(personality_); !written.ok()) {
    return {JobStatus::file_problem, written.message + "; nothing was loaded into the radio"};
  }
  if (radio.cancel.cancelled()) {
    return interrupted(radio, "stamping " + path_, path_ + " is stamped and nothing was loaded");
  }
  return {};
}

JobResult Load::upload(RadioConnection& radio) {
  const std::uint8_t model = personality_.model_index();
  image_ = build_radio_image(personality_);
  store_image_checksum(image_, model);
  HexText text;
  hex_encode_image(image_, model, text);
  const LinkResult result = upload_image(radio.line, radio.link, text, model, radio.progress);
  if (result.status == LinkStatus::interrupted) {
    return interrupted(radio, "loading the radio",
                       path_ + " is stamped; the radio may hold an incomplete load: load it again");
  }
  if (!result.ok()) {
    return {JobStatus::radio_failed,
            link_failure_line(radio.where, result,
                              "the radio may hold an incomplete load: load it again")};
  }
  return {};
}

JobResult Load::check(RadioConnection& radio) {
  const ReadBackResult result = read_back_and_compare(radio.line, radio.link, image_,
                                                      personality_.model_index(), radio.progress);
  read_back_ = result.status;
  difference_ = result.difference;
  switch (result.status) {
    case ReadBackStatus::same:
      return {};
    case ReadBackStatus::differs:
      return {JobStatus::load_differs,
              radio.where + ": " + result.message + "; load " + path_ + " again"};
    case ReadBackStatus::link_failed:
      break;
  }
  if (result.link.status == LinkStatus::interrupted) {
    return interrupted(radio, "checking the load",
                       "the load was sent but not checked; " + path_ + " is stamped");
  }
  return {JobStatus::radio_failed, link_failure_line(radio.where, result.link,
                                                     "the load was sent but could not be checked")};
}

namespace {

// Tells each value the radio would not use as the file says it, before the port is opened; with
// `strict`, the job ends here for them.
JobResult tell_findings(const LoadRequest& request, const Personality& personality,
                        const JobContext& context) {
  const auto findings = check_intent(personality);
  for (const auto& f : findings) {
    if (context.on_warning) context.on_warning(request.path + ": " + f.message);
  }
  if (findings.empty() || !request.strict) return {};
  return {JobStatus::not_loadable,
          request.path + " would not be loaded as it is written (" +
              std::to_string(findings.size()) + (findings.size() == 1 ? " warning" : " warnings") +
              " above); a strict load refuses it: nothing was loaded and the file was not "
              "changed"};
}

JobResult load_steps(const LoadRequest& request, const JobContext& context, Load& load,
                     JobRecord& record) {
  if (auto opened = load.open_file(); !opened.ok()) return opened;
  record.model_index = load.personality().model_index();
  record.band_index = load.personality().band_index();
  if (auto told = tell_findings(request, load.personality(), context); !told.ok()) return told;
  if (!request.backup.empty()) {
    if (auto named = load.check_backup_name(request.backup); !named.ok()) return named;
  }
  load.stamp_date(request.date ? *request.date : local_calendar_time(std::time(nullptr)));

  SitePort port = request.open_port(context.cancel);
  record.port = port.label;
  record.port_number = port.number;
  record.device = port.device;
  for (const auto& warning : port.warnings) {
    if (context.on_warning) context.on_warning(warning);
  }
  if (!port.line) return {JobStatus::radio_failed, port.message};

  LinkState link;
  RadioConnection radio{*port.line, link, port.label, context.cancel, context.progress};
  JobResult result;
  if (!request.backup.empty()) {
    result =
        load.back_up(radio, request.backup, [&](int retry, int retries, const DownloadCheck& why) {
          if (context.on_notice) {
            context.on_notice(backup_retry_notice(retry, retries, why));
          }
        });
  }
  if (result.ok()) result = load.stamp(radio);
  if (result.ok()) {
    record.upload_started = true;
    result = load.upload(radio);
  }
  if (result.ok() && request.verify) result = load.check(radio);
  if (!result.ok()) return result;
  return {JobStatus::ok, "Loaded " + request.path + " into the radio on " + port.label +
                             (request.verify ? " and checked it." : ".")};
}

}  // namespace

JobResult run_load(const LoadRequest& request, const JobContext& context) {
  JobRecord record;
  record.kind = JobKind::load;
  record.file = request.path;
  record.backup = request.backup;
  if (context.observer) context.observer->job_started(record);
  Load load(request.path);
  record.result = load_steps(request, context, load, record);
  record.radio_id = load.radio_id();
  record.retries = load.backup_retries();
  record.read_back = load.read_back();
  record.difference = load.read_back_difference();
  record.exit_code = job_exit_code(record.result.status, context.cancel.signal_number());
  if (context.observer) context.observer->job_ended(record);
  return record.result;
}

}  // namespace radioprog

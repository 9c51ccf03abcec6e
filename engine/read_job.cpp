/*
 * Runs one radio read, from the first file checks to the finished job record. run_read starts the
 * job, hands over to read_steps and passes the filled record to the observer. read_steps makes the
 * checks that need no radio first, then opens the port, reads, copies the file about to be
 * replaced, saves, and may ask for the identification. The steps share one JobRecord, filled as
 * facts become known, so a job that ends early still reports what it had learned.
 */
#include "engine/read_job.hpp"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "codec/image_decoder.hpp"
#include "files/personality_file.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

namespace {

// The error_code overload does not throw: a lookup that fails counts as no file there.
bool name_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path_from_utf8(path), error);
}

}  // namespace

JobResult check_output_file(const std::string& path) {
  if (const auto check = can_write_output(path); !check.ok()) {
    return {JobStatus::file_problem,
            "cannot write " + read_terms(path, "", false).target + ": " + check.message};
  }
  return {};
}

// Reading the file as a Personality file is what classifies it. `force` only drops the refusal;
// `replaced` still says other, so read_steps prepares no backup folder for it.
ReplacedCheck check_replaced_file(const std::string& path, bool force) {
  ReplacedCheck check;
  if (!name_exists(path)) return check;
  const PersonalityFileRead old = read_personality_file(path);
  if (old.ok()) {
    check.replaced = Replaced::personality_file;
    return check;
  }
  check.replaced = Replaced::other;
  if (force) return check;
  const std::string what = old.status == PersonalityFileRead::Status::wrong_length
                               ? "it is " + std::to_string(old.length) +
                                     " bytes long; a Personality file is exactly " +
                                     std::to_string(personality_size)
                               : "it cannot be read: " + old.message;
  check.result = {JobStatus::file_problem,
                  path + " is not a Personality file (" + what +
                      "), so it is not replaced unless the read is forced; the radio was not read"};
  return check;
}

// Reads the file again instead of relying on check_replaced_file, because it may have changed
// while the radio was being read. `kept` is set only once a copy exists, so an empty `kept` after
// an ok result means there was nothing to keep.
JobResult keep_replaced_file(const std::string& path, const std::string& folder, bool force,
                             std::string& kept) {
  if (!name_exists(path)) return {};
  const PersonalityFileRead old = read_personality_file(path);
  if (!old.ok()) {
    if (force) return {};
    return {JobStatus::file_problem, path +
                                         " changed during the read and is no longer a "
                                         "Personality file; it was not replaced"};
  }
  const KeptCopy copy =
      keep_in_backup_folder(folder,
                            backup_stem(std::chrono::system_clock::now(),
                                        software_id_of(old.record), old.record.model_index()) +
                                "-replaced",
                            ".pers", old.record.bytes().data(), old.record.bytes().size());
  if (!copy.result.ok()) {
    return {JobStatus::file_problem, "cannot keep a copy of " + path +
                                         " before replacing it: " + copy.result.message + "; " +
                                         path + " was not changed and what the radio sent is lost"};
  }
  kept = copy.path;
  return {};
}

std::string read_retry_notice(int retry, int retries, const DownloadCheck& why) {
  return "what the radio sent did not check out (" + why.message + "); reading it again (" +
         std::to_string(retry) + " of " + std::to_string(retries) + ")";
}

JobResult save_read(const RadioRead& read, const std::string& path, const std::string& where,
                    const CancelToken& cancel) {
  // The terms must be taken before the save: afterwards a new file would exist and could no longer
  // be told from one that was there before.
  const ReadTerms terms = read_terms(path, where, name_exists(path));
  const ReadSave save = save_radio_read(read, path);
  return read_result(read, save, where, terms, cancel.cancelled());
}

namespace {

JobResult read_steps(const ReadRequest& request, const JobContext& context, JobRecord& record) {
  if (const auto writable = check_output_file(request.path); !writable.ok()) return writable;
  const ReplacedCheck replacing = check_replaced_file(request.path, request.force);
  if (!replacing.result.ok()) return replacing.result;
  // Preparing the folder now means a folder problem ends the job before the port is opened.
  if (replacing.replaced == Replaced::personality_file) {
    if (const auto ready = prepare_backup_folder(request.backup_folder); !ready.ok()) {
      return {JobStatus::file_problem, "cannot keep a copy of " + request.path +
                                           " before it is replaced: " + ready.message +
                                           "; the radio was not read"};
    }
  }

  // The opener gets the .suspect path as well as the output, since the save may write either one,
  // and a trace must not go to them.
  SitePort port = request.open_port(
      context.cancel,
      {{request.path, suspect_file_path(request.path)}, request.backup_folder.path});
  // Filled in before the line is tested, so the record names the port even when it did not open.
  record.port = port.label;
  record.port_number = port.number;
  record.device = port.device;
  for (const auto& warning : port.warnings) {
    if (context.on_warning) context.on_warning(warning);
  }
  if (!port.line) {
    if (port.failure == JobStatus::file_problem) {
      return {port.failure, port.message + "; the radio was not read"};
    }
    return {port.failure, port.message};
  }
  // Declared after `port`, so it is destroyed before the line it refers to.
  const TraceProblemWarning trace_warning(*port.line, context);

  LinkState link;
  const RadioRead read = read_radio(
      *port.line, link, request.retries,
      [&](int retry, int retries, const DownloadCheck& why) {
        if (context.on_notice) context.on_notice(read_retry_notice(retry, retries, why));
      },
      context.progress);
  // The first exchange is not a retry: 3 exchanges give 2 retries, and none at all gives 0 rather
  // than -1.
  record.retries = read.exchanges > 0 ? read.exchanges - 1 : 0;
  // This needs only a complete download, so a suspect read records its model and band too. The
  // identification is not known yet, hence the empty RadioId.
  if (read.downloaded) {
    const Personality held = personality_from_image(read.image, RadioId{});
    record.model_index = held.model_index();
    record.band_index = held.band_index();
  }
  if (read.checks_out()) {
    // Only a read that replaces the file keeps what it held.
    const JobResult kept =
        keep_replaced_file(request.path, request.backup_folder.path, request.force, record.backup);
    // Returning here leaves the old file in place when no copy of it could be made.
    if (!kept.ok()) return kept;
    if (!record.backup.empty() && context.on_notice) {
      context.on_notice("the previous " + request.path + " is kept in " + record.backup);
    }
  }
  // Failed and suspect reads come through here too; save_read turns them into the result that ends
  // the job.
  if (auto saved = save_read(read, request.path, port.label, context.cancel); !saved.ok()) {
    return saved;
  }
  record.image_held = read.image;
  if (request.identify) {
    // One more exchange, so that the log knows which radio holds what was read.
    RadioId id{};
    // The file is already saved, so a failure here is only a warning and the job still ends ok.
    const LinkResult identified = read_radio_id(*port.line, link, id, context.progress);
    if (identified.ok()) {
      record.radio_id = id;
    } else if (context.on_warning) {
      context.on_warning("the radio's identification could not be read (" + identified.message +
                         "); " + request.path +
                         " is saved, and the shop log does not know "
                         "which radio it came from");
    }
  }
  return {JobStatus::ok, "Read the radio on " + port.label + " into " + request.path + "."};
}

}  // namespace

// The steps are skipped when start_job refuses, but the exit code is still worked out and the
// observer still told, so it hears of refused jobs as well.
JobResult run_read(const ReadRequest& request, const JobContext& context) {
  JobRecord record;
  record.kind = JobKind::read;
  record.file = request.path;
  record.result = start_job(context, record);
  if (record.result.ok()) record.result = read_steps(request, context, record);
  record.exit_code = job_exit_code(record.result.status, context.cancel.signal_number());
  if (context.observer) context.observer->job_ended(record);
  return record.result;
}

}  // namespace radioprog

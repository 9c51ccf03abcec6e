/*
 * Runs a load or a read as a chain of steps that ends at the first failure, whose RunResult
 * becomes the job's outcome. The file checks come before the port is opened, so a file that fails
 * them never occupies the radio. Both kinds then talk through a CancellableLine over the opened
 * port, which ties the exchanges to the caller's cancel flag. A successful job carries a closing
 * sentence, and a read to memory also carries the record.
 */
#include "web/radio_job.hpp"

#include "codec/image_decoder.hpp"
#include "engine/load.hpp"
#include "engine/save.hpp"
#include "web/cancellable_line.hpp"

namespace radioprog {

namespace {

// Leaves done_line and read empty, so a failed job hands over neither a success sentence nor a
// record.
JobOutcome failed(RunResult result) {
  JobOutcome outcome;
  outcome.result = std::move(result);
  return outcome;
}

JobOutcome run_load(const JobSpec& spec, const std::function<SerialOpenResult()>& open_port,
                    const std::string& where, const std::atomic<bool>& cancelled,
                    const JobEvents& events, const std::tm& local_date) {
  Load load(spec.file_path);
  if (auto opened = load.open_file(); !opened.ok()) return failed(opened);
  if (!spec.backup_path.empty()) {
    if (auto named = load.check_backup_name(spec.backup_path); !named.ok()) return failed(named);
  }
  load.stamp_date(local_date);

  SerialOpenResult port = open_port();
  // Warnings go out before the line is tested, so they are reported even when the port did not
  // open. The callback may be empty, and calling an empty std::function throws.
  for (const auto& warning : port.warnings)
    if (events.notice) events.notice("warning: " + warning);
  if (!port.line) return failed({RunStatus::radio_failed, port.message});
  // Built on the line that port owns, so port has to stay alive until the last exchange.
  CancellableLine line(*port.line, cancelled);
  LinkState link;
  RadioConnection radio{line, link, where, events.progress};
  RunResult result;
  // The backup has to precede the upload, which replaces what the radio holds.
  if (!spec.backup_path.empty()) {
    result = load.back_up(radio, spec.backup_path,
                          [&](int retry, int retries, const DownloadCheck& why) {
                            if (events.notice)
                              events.notice(backup_retry_notice(retry, retries, why));
                          });
  }
  // Without a backup, result is still the default one, which must count as ok for the load to go
  // on.
  if (result.ok()) result = load.stamp(radio);
  if (result.ok()) result = load.upload(radio);
  if (result.ok() && spec.verify) result = load.check(radio);
  if (!result.ok()) return failed(result);
  JobOutcome outcome;
  outcome.done_line = "Loaded " + spec.file_path + " into the radio on " + where +
                      (spec.verify ? " and checked it." : ".");
  return outcome;
}

JobOutcome run_read(const JobSpec& spec, const std::function<SerialOpenResult()>& open_port,
                    const std::string& where, const std::atomic<bool>& cancelled,
                    const JobEvents& events) {
  if (!spec.read_to_memory()) {
    if (auto writable = check_output_file(spec.file_path); !writable.ok()) return failed(writable);
  }
  SerialOpenResult port = open_port();
  for (const auto& warning : port.warnings)
    if (events.notice) events.notice("warning: " + warning);
  if (!port.line) return failed({RunStatus::radio_failed, port.message});
  CancellableLine line(*port.line, cancelled);
  LinkState link;
  const RadioRead read = read_radio(
      line, link, spec.retries,
      [&](int retry, int retries, const DownloadCheck& why) {
        if (events.notice) events.notice(read_retry_notice(retry, retries, why));
      },
      events.progress);
  JobOutcome outcome;
  if (spec.read_to_memory()) {
    // As a read into a file would end, without the file: nothing is saved.
    if (read.link.status == LinkStatus::interrupted) {
      return failed(
          {RunStatus::interrupted, "while reading the radio on " + where + "; nothing was saved"});
    }
    // An interrupted read has already returned above, so it is not reported as a radio failure.
    if (!read.downloaded) {
      return failed(
          {RunStatus::radio_failed, link_failure_line(where, read.link, "nothing was saved")});
    }
    if (!read.checks_out()) {
      return failed({RunStatus::download_suspect,
                     "what the radio on " + where + " sent did not check out in " +
                         std::to_string(read.exchanges) +
                         (read.exchanges == 1 ? " read" : " reads") + " (" + read.suspect_reason() +
                         "); nothing was saved"});
    }
    // The image is converted with an empty RadioId, as this path has no identification to pass.
    outcome.read = personality_from_image(read.image, RadioId{});
    outcome.done_line = "Read the radio on " + where + ".";
    return outcome;
  }
  // The read is passed on whatever its outcome: no test precedes this call, so save_read's result
  // alone decides whether the job failed.
  if (auto saved = save_read(read, spec.file_path, where); !saved.ok()) return failed(saved);
  outcome.done_line = "Read the radio on " + where + " into " + spec.file_path + ".";
  return outcome;
}

}  // namespace

JobOutcome run_radio_job(const JobSpec& spec, const std::function<SerialOpenResult()>& open_port,
                         const std::string& where, const std::atomic<bool>& cancelled,
                         const JobEvents& events, const std::tm& local_date) {
  if (spec.kind == JobKind::load) {
    return run_load(spec, open_port, where, cancelled, events, local_date);
  }
  return run_read(spec, open_port, where, cancelled, events);
}

}  // namespace radioprog

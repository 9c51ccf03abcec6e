/*
 * Turns a job's record into the shop log's start and end rows, and keeps those rows in step with
 * the job as it runs. open() readies a store, job_started() hands it to the job's log and may
 * refuse or interrupt the job, and job_ended() completes the row. A failure on the way is kept as
 * a problem with a flag telling whether the row or only its end is missing. The program collects
 * it through take_problem() or take_warning(), which empty it.
 */
#include "cli/shop_log_recorder.hpp"

#include "cli/fleet_record.hpp"
#include "cli/version.hpp"
#include "format/bands.hpp"
#include "format/models.hpp"
#include "shoplog/sha256.hpp"
#include "system/program_platform.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

// An empty lookup and a setting that is not there both give "", so callers test only for empty
// text.
std::string setting_text(const SettingLookup& lookup, const char* name) {
  const char* value = lookup ? lookup(name) : nullptr;
  return value != nullptr ? value : "";
}

std::optional<std::string> digest_of(const std::string& file) {
  if (file.empty()) return std::nullopt;
  return file_sha256_hex(path_from_utf8(file));
}

// The read-back's verdict, as the log words it; empty for a job that sent no load.
std::string read_back_text(const JobRecord& record) {
  // The order matters: a check that broke off (link_failed) matches neither verdict and falls
  // through to "not checked", as does a load sent without a check.
  if (record.read_back == ReadBackStatus::same) return "same";
  if (record.read_back == ReadBackStatus::differs) return "differs";
  if (record.upload_started) return "not checked";
  return "";
}

}  // namespace

const char* const shop_log_environment_help =
    "  RADIO_LOG         the shop log, unless --log names one (default\n"
    "                    $XDG_DATA_HOME/radioprog/shop.sqlite, or\n"
    "                    ~/.local/share/radioprog/shop.sqlite; on Windows\n"
    "                    %LOCALAPPDATA%\\radioprog\\shop.sqlite)\n";

// The callback keeps a reference to `options`, so the caller's object must outlive the parsing of
// the command line.
void add_shop_log_options(CLI::App& app, ShopLogOptions& options) {
  app.add_option("--log", options.file,
                 "record the job in the shop log FILE (default:\n"
                 "RADIO_LOG, or the user's own; see radiolog)")
      ->type_name("FILE");
  app.add_flag("--log-required", options.required,
               "refuse the job, before the radio is touched,\n"
               "when the shop log cannot be written");
  auto* no_log = app.add_flag("--no-log", options.no_log, "record nothing in the shop log");
  // Checked once the whole line is read, so that the help does not list the exclusions.
  app.parse_complete_callback([&options, no_log] {
    if (options.no_log && (!options.file.empty() || options.required)) {
      throw CLI::ValidationError(no_log->get_name(),
                                 "cannot be given with --log or --log-required");
    }
  });
}

JobStart job_start(std::string_view program, const JobRecord& record, const SettingLookup& lookup) {
  JobStart start;
  start.started_at = utc_time_text(std::chrono::system_clock::now());
  start.program = std::string(program);
  start.program_version = project_version;
  if (*build_commit != '\0') start.program_version += std::string(" (commit ") + build_commit + ")";
  // A setting that is present but empty does not count: USER="" with LOGNAME="bob" gives "bob".
  for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
    start.user = setting_text(lookup, name);
    if (!start.user.empty()) break;
  }
  if (start.user.empty()) start.user = account_name();
  start.host = host_name();
  if (record.bench_radio) start.bench_radio = *record.bench_radio;
  start.file_path = job_file_path(record.file);
  // Must be taken before the job runs, since job_end() digests the same path again for the state
  // after it.
  start.file_sha256_before = digest_of(record.file);
  return start;
}

JobEnd job_end(const JobRecord& record, std::chrono::milliseconds duration) {
  JobEnd end;
  end.finished_at = utc_time_text(std::chrono::system_clock::now());
  end.status = job_status_name(record.result.status);
  end.exit_code = record.exit_code;
  end.message = record.result.message;
  if (record.port_number) end.com_port = *record.port_number;
  end.device = record.device;
  end.file_sha256_after = digest_of(record.file);
  if (record.model_index) end.model = log_model_text(*record.model_index);
  if (record.band_index) end.band = log_band_text(*record.band_index);
  if (record.radio_id) end.radio_id = radio_id_text(*record.radio_id);
  end.backup_path = job_file_path(record.backup);
  end.retries = record.retries;
  end.read_back = read_back_text(record);
  // The offset and count stay unset unless the read-back really found a difference. With a count
  // of 32 and a first offset of 64, the row gets first_difference 64 and differing_bytes 32.
  if (record.read_back == ReadBackStatus::differs && !record.difference.same()) {
    end.first_difference = static_cast<std::int64_t>(record.difference.first_offset);
    end.differing_bytes = static_cast<std::int64_t>(record.difference.count);
  }
  end.duration_ms = duration.count();
  // The digest is worked out for a given model, so an image without a known model index gets none.
  if (record.image_held && record.model_index) {
    end.image_sha256 = image_sha256(*record.image_held, *record.model_index);
  }
  return end;
}

std::string radio_id_text(const RadioId& id) {
  std::string text;
  // Two digits a byte keep the leading zeros: 01 02 A1 0B becomes "0102A10B", so the text has a
  // fixed length.
  for (const std::uint8_t byte : id)
    append_format(text, "%02X", static_cast<unsigned>(byte));
  return text;
}

ShopLogRecorder::ShopLogRecorder(std::string program, LogLocation where, SettingLookup lookup,
                                 RecordingRules rules)
    : program_(std::move(program)),
      where_(std::move(where)),
      lookup_(std::move(lookup)),
      required_(rules.required),
      cancel_(rules.cancel),
      busy_(rules.busy) {}

bool ShopLogRecorder::open() {
  // A new try replaces the outcome of the last one; only a failure below sets the mark again.
  skip_next_ = false;
  switch (where_.kind) {
    case LogLocation::Kind::none:
      return true;
    case LogLocation::Kind::unknown:
      problem_ = where_.problem;
      end_missing_ = false;
      where_.kind = LogLocation::Kind::none;  // told once: no place will be known later
      return false;
    case LogLocation::Kind::named:
    case LogLocation::Kind::per_user:
    case LogLocation::Kind::server:
      break;
  }
  // Besides keeping the reason, marks the coming job as dealt with, so that job_started() does not
  // try the log a second time for it.
  const auto refuse = [this](std::string problem) {
    problem_ = std::move(problem);
    end_missing_ = false;
    skip_next_ = true;
    return false;
  };
  // Damage found once holds for the recorder's whole life: later jobs get the same message without
  // the file being opened again.
  if (damaged_) return refuse(damaged_log_problem_);
  if (where_.kind == LogLocation::Kind::server) {
    // The shared log, with this PC's spool: reached when the job begins.
    auto opened = open_store_for_jobs(where_);
    if (!opened.result.ok()) return refuse(opened.result.message);
    store_ = std::move(opened.store);
    return true;
  }
  auto opened = ShopLog::open(where_.path, where_.kind == LogLocation::Kind::per_user,
                              {.cancel = cancel_, .busy = busy_});
  if (!opened.result.ok()) return refuse(opened.result.message);
  if (!checked_) {
    // Set before the check runs, so that it is not repeated for each radio of a bench run,
    // whatever its result.
    checked_ = true;
    if (const auto check = opened.log->quick_check(); !check.ok()) {
      damaged_ = check.status == LogStatus::damaged;
      if (damaged_) damaged_log_problem_ = check.message;
      return refuse(check.message);
    }
  }
  store_ = sqlite_job_store(std::move(*opened.log));
  return true;
}

JobResult ShopLogRecorder::job_started(const JobRecord& record) {
  // Taken before the log is opened or waited for, so the recorded duration includes that time. The
  // steady clock keeps it right when the system time is changed.
  started_ = std::chrono::steady_clock::now();
  const auto refused = [&](const std::string& problem) -> JobResult {
    return {JobStatus::file_problem, shop_log_refusal(problem, nothing_done(record))};
  };
  if (!store_) {
    if (skip_next_) {
      // The program has told this job's problem already (or refused the job).
      skip_next_ = false;
      return {};
    }
    if (!open()) {
      // This failure belongs to the job now starting and is answered below. Left set, the mark
      // would make the next job skip its own try.
      skip_next_ = false;
      // Asked before the --log-required rule, so that a stop during the wait ends the job as
      // interrupted and not as a file problem.
      if (cancel_ != nullptr && cancel_->cancelled()) {
        return {JobStatus::interrupted, "while waiting for the shop log; " + nothing_done(record)};
      }
      // Taking the problem empties it, so a refused job leaves no warning behind; otherwise it
      // stays for take_warning().
      if (required_) return refused(take_problem());
      return {};
    }
  }
  if (!store_) return {};  // --no-log
  store_->watch(cancel_);
  // The store goes over to the job's log, and the next job starts by opening the log again.
  job_ = JobLog::begin(std::move(store_), job_start(program_, record, lookup_));
  if (auto notice = job_.take_notice(); !notice.empty()) notice_ = std::move(notice);
  if (auto problem = job_.take_problem(); !problem.empty()) {
    if (job_.interrupted()) {
      return {JobStatus::interrupted, "while waiting for the shop log; " + nothing_done(record)};
    }
    if (required_) return refused(problem);
    problem_ = std::move(problem);
    end_missing_ = false;
  }
  return {};
}

void ShopLogRecorder::job_ended(const JobRecord& record) {
  // A job that went unrecorded has no row to complete, and its problem, if still untaken, stays as
  // it was.
  if (!job_.recording()) return;
  // A job stopped by the token is recorded all the same: only a stop that comes while its end
  // is being written ends that wait.
  job_.watch(cancel_ != nullptr && !cancel_->cancelled() ? cancel_ : nullptr);
  JobEnd end = job_end(record, std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - started_));
  // A radio that holds something else than its last checked load: what the read before the load
  // found, or what a read found.
  const auto& met = record.kind == JobKind::load ? record.image_before : record.image_held;
  // Worked out before finish() writes the row, as the drift text is part of it. It needs the
  // identification, the model and an image; without one of them the field is left alone.
  if (met && record.model_index && !end.radio_id.empty()) {
    end.drift = drift_text(*job_.store(), end.radio_id, *met, *record.model_index);
  }
  job_.finish(end);
  if (auto notice = job_.take_notice(); !notice.empty()) notice_ = std::move(notice);
  if (auto problem = job_.take_problem(); !problem.empty()) {
    problem_ = std::move(problem);
    // The row was begun, so take_warning() words this as a missing end and not as a job without a
    // record.
    end_missing_ = true;
  }
}

std::string ShopLogRecorder::take_notice() {
  std::string notice;
  notice.swap(notice_);
  return notice;
}

std::string ShopLogRecorder::take_problem() {
  std::string problem;
  problem.swap(problem_);
  end_missing_ = false;
  return problem;
}

std::string ShopLogRecorder::take_warning() {
  // Read first, because take_problem() resets the flag.
  const bool end = end_missing_;
  const std::string problem = take_problem();
  if (problem.empty()) return problem;
  return end ? shop_log_end_warning(problem) : shop_log_warning(problem);
}

std::string shop_log_warning(const std::string& problem) {
  return problem + "; the job goes on without a record in the shop log";
}

std::string shop_log_end_warning(const std::string& problem) {
  return problem +
         "; the end of the job could not be recorded in the shop log (its record "
         "stays unfinished)";
}

std::string shop_log_refusal(const std::string& problem, const std::string& nothing_done) {
  return problem + "; " + nothing_done + " (--log-required)";
}

}  // namespace radioprog

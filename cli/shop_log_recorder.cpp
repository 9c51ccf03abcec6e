#include "cli/shop_log_recorder.hpp"

#include "cli/version.hpp"
#include "format/bands.hpp"
#include "format/models.hpp"
#include "shoplog/sha256.hpp"
#include "system/program_platform.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

std::string setting_text(const SettingLookup& lookup, const char* name) {
  const char* value = lookup ? lookup(name) : nullptr;
  return value != nullptr ? value : "";
}

// The model's name without the report's leading spaces: "16 Channel Radio".
std::string trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

std::optional<std::string> digest_of(const std::string& file) {
  if (file.empty()) return std::nullopt;
  return file_sha256_hex(path_from_utf8(file));
}

// The read-back's verdict, as the log words it; empty for a job that sent no load.
std::string read_back_text(const JobRecord& record) {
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
  for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
    start.user = setting_text(lookup, name);
    if (!start.user.empty()) break;
  }
  start.host = host_name();
  if (record.bench_radio) start.bench_radio = *record.bench_radio;
  start.bench_run = record.bench_run;
  start.file_path = job_file_path(record.file);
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
  if (record.model_index) end.model = trimmed(model_name(*record.model_index));
  if (record.band_index) end.band = band_name(*record.band_index);
  if (record.radio_id) end.radio_id = radio_id_text(*record.radio_id);
  end.backup_path = job_file_path(record.backup);
  end.retries = record.retries;
  end.read_back = read_back_text(record);
  if (record.read_back == ReadBackStatus::differs && !record.difference.same()) {
    end.first_difference = static_cast<std::int64_t>(record.difference.first_offset);
    end.differing_bytes = static_cast<std::int64_t>(record.difference.count);
  }
  end.duration_ms = duration.count();
  return end;
}

std::string radio_id_text(const RadioId& id) {
  std::string text;
  for (const std::uint8_t byte : id)
    append_format(text, "%02X", static_cast<unsigned>(byte));
  return text;
}

ShopLogRecorder::ShopLogRecorder(std::string program, LogLocation where, SettingLookup lookup)
    : program_(std::move(program)), where_(std::move(where)), lookup_(std::move(lookup)) {}

bool ShopLogRecorder::open() {
  switch (where_.kind) {
    case LogLocation::Kind::none:
      return true;
    case LogLocation::Kind::unknown:
      problem_ = where_.problem;
      where_.kind = LogLocation::Kind::none;  // told once; the job goes on unrecorded
      return false;
    case LogLocation::Kind::named:
    case LogLocation::Kind::per_user:
      break;
  }
  auto opened = ShopLog::open(where_.path, where_.kind == LogLocation::Kind::per_user);
  if (!opened.result.ok()) {
    problem_ = opened.result.message;
    where_.kind = LogLocation::Kind::none;
    return false;
  }
  log_ = std::move(opened.log);
  return true;
}

void ShopLogRecorder::job_started(const JobRecord& record) {
  started_ = std::chrono::steady_clock::now();
  if (!log_ && !open()) return;
  if (!log_) return;  // --no-log
  job_ = JobLog::begin(std::move(*log_), job_start(program_, record, lookup_));
  log_.reset();
  if (auto problem = job_.take_problem(); !problem.empty()) problem_ = std::move(problem);
}

void ShopLogRecorder::job_ended(const JobRecord& record) {
  if (!job_.recording()) return;
  job_.finish(job_end(record, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - started_)));
  if (auto problem = job_.take_problem(); !problem.empty()) problem_ = std::move(problem);
}

std::string ShopLogRecorder::take_problem() {
  std::string problem;
  problem.swap(problem_);
  return problem;
}

std::string shop_log_warning(const std::string& problem) {
  return problem + "; the job goes on without a record in the shop log";
}

std::string shop_log_refusal(const std::string& problem, const std::string& nothing_done) {
  return problem + "; " + nothing_done + " (--log-required)";
}

}  // namespace radioprog

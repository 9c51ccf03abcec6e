/*
 * Builds the two halves of a shop log record, one when a job starts and one when it has ended, and
 * adds the options that control the log. job_start has to be called before the job changes the
 * file and job_end after it, since each takes the file's digest at the moment of the call. Nothing
 * here writes to the log; the records and the warning texts are returned to the caller. What the
 * job never found out is left at the record's default.
 */
#include "cli/job_record.hpp"

#include "cli/version.hpp"
#include "format/bands.hpp"
#include "format/models.hpp"
#include "shoplog/sha256.hpp"
#include "system/program_platform.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

// An empty lookup, a setting that is not there and one set to nothing all give "", so callers need
// a single test.
std::string setting_text(const SettingLookup& lookup, const char* name) {
  const char* value = lookup ? lookup(name) : nullptr;
  return value != nullptr ? value : "";
}

// The model's name without the report's leading spaces: "16 Channel Radio".
std::string trimmed(std::string text) {
  // For a text of spaces only, the search gives npos and erase then clears it all.
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

}  // namespace

const char* const shop_log_environment_help =
    "  RADIO_LOG         the shop log, unless --log names one (default\n"
    "                    $XDG_DATA_HOME/radioprog/shop.sqlite, or\n"
    "                    ~/.local/share/radioprog/shop.sqlite)\n";

// The options and the callback keep references to `options`, so it must outlive the parse. CLI11
// holds one parse-complete callback for an app, so setting another on the same app would drop the
// check below.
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
      // Thrown during the parse, this is a CLI::ParseError like any other, so parse_command_line
      // reports it with exit_usage. The option's name comes first in the message.
      throw CLI::ValidationError(no_log->get_name(),
                                 "cannot be given with --log or --log-required");
    }
  });
}

JobStart job_start(std::string_view program, const std::string& file, const SettingLookup& lookup) {
  JobStart start;
  start.started_at = utc_time_text(std::chrono::system_clock::now());
  start.program = std::string(program);
  start.program_version = project_version;
  if (*build_commit != '\0') start.program_version += std::string(" (commit ") + build_commit + ")";
  // The first name with a value wins: an empty USER with LOGNAME bob gives bob. If none has one,
  // the user stays empty.
  for (const char* name : {"USER", "LOGNAME", "USERNAME"}) {
    start.user = setting_text(lookup, name);
    if (!start.user.empty()) break;
  }
  start.host = host_name();
  start.file_path = job_file_path(file);
  // Without a file name there is nothing to digest, and the field stays unset.
  if (!file.empty()) start.file_sha256_before = file_sha256_hex(path_from_utf8(file));
  return start;
}

JobEnd job_end(const JobFacts& facts, const RunResult& result, const RunEnd& end,
               const std::string& file, std::chrono::milliseconds duration) {
  JobEnd job;
  job.finished_at = utc_time_text(std::chrono::system_clock::now());
  job.status = run_status_name(result.status);
  // A job that went well is recorded with 0 and no message, whatever `end` holds.
  job.exit_code = result.ok() ? 0 : end.exit_code;
  if (!result.ok()) job.message = end.line;
  if (facts.com_port) job.com_port = *facts.com_port;
  job.device = facts.device;
  if (!file.empty()) job.file_sha256_after = file_sha256_hex(path_from_utf8(file));
  if (facts.model_index) job.model = trimmed(model_name(*facts.model_index));
  if (facts.band_index) job.band = band_name(*facts.band_index);
  if (facts.radio_id) job.radio_id = radio_id_text(*facts.radio_id);
  job.backup_path = job_file_path(facts.backup);
  job.retries = facts.retries;
  // There are three outcomes. A comparison gives "same" or "differs", and a load sent without one
  // gives "not checked". A job that sent no load leaves the field alone. For a difference of 32
  // bytes first seen at offset 64, first_difference is 64 and differing_bytes is 32.
  if (facts.read_back) {
    job.read_back = facts.read_back->same() ? "same" : "differs";
    if (!facts.read_back->same()) {
      job.first_difference = static_cast<std::int64_t>(facts.read_back->first_offset);
      job.differing_bytes = static_cast<std::int64_t>(facts.read_back->count);
    }
  } else if (facts.load_sent) {
    job.read_back = "not checked";
  }
  // The duration is the caller's measurement, not the difference between the two recorded times.
  job.duration_ms = duration.count();
  return job;
}

std::string shop_log_warning(const std::string& problem) {
  return problem + "; the job goes on without a record in the shop log";
}

std::string shop_log_refusal(const std::string& problem, const std::string& nothing_done) {
  return problem + "; " + nothing_done + " (--log-required)";
}

std::string radio_id_text(const RadioId& id) {
  std::string text;
  // Two digits a byte, with a leading zero where needed: 01 02 A1 0B becomes 0102A10B.
  for (const std::uint8_t byte : id)
    append_format(text, "%02X", static_cast<unsigned>(byte));
  return text;
}

}  // namespace radioprog

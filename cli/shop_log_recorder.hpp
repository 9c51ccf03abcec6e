// The shop log's record of the jobs writeradio and readradio run: the options (--log FILE,
// --no-log, --log-required), and the observer that the engine tells of each job's start and
// end, which begins the job's row before the radio is touched and completes it with the result.
// The log never stands in the way of the radio: a log that cannot be opened or written leaves
// the job to go on unrecorded, and take_problem() gives the reason once, for the program's one
// warning (or, with --log-required, its refusal before the job starts). The log itself is
// shoplog/; nothing here prints.
#pragma once

#include <CLI/CLI.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "engine/job.hpp"
#include "shoplog/job_log.hpp"
#include "shoplog/log_location.hpp"
#include "shoplog/shop_log.hpp"
#include "system/setting_lookup.hpp"

namespace radioprog {

struct ShopLogOptions {
  std::string file;       // --log FILE
  bool no_log = false;    // --no-log
  bool required = false;  // --log-required
};

// Adds --log, --log-required and --no-log (which excludes the other two).
void add_shop_log_options(CLI::App& app, ShopLogOptions& options);

// The help's lines for RADIO_LOG, under Environment.
extern const char* const shop_log_environment_help;

// The job's start, as the log records it: now, the program and its version, the user (USER,
// LOGNAME or USERNAME) and this computer, the file with its digest (when it is there).
JobStart job_start(std::string_view program, const JobRecord& record, const SettingLookup& lookup);

// The job's end: now, the result's status name, exit code and line, the file's digest after
// the job, and what the job found out on its way.
JobEnd job_end(const JobRecord& record, std::chrono::milliseconds duration);

class ShopLogRecorder : public JobObserver {
 public:
  // Nothing is opened yet.
  ShopLogRecorder(std::string program, LogLocation where, SettingLookup lookup);

  // Opens the log for the job to come; false (take_problem() says why) when it cannot be
  // opened for writing. Without it, the log is opened when the job starts.
  bool open();

  void job_started(const JobRecord& record) override;
  void job_ended(const JobRecord& record) override;

  // Why the record could not be kept, the first time it is asked after a failure; then empty.
  std::string take_problem();

 private:
  std::string program_;
  LogLocation where_;
  SettingLookup lookup_;
  std::optional<ShopLog> log_;
  JobLog job_;
  std::string problem_;
  std::chrono::steady_clock::time_point started_{};
};

// The warning when the log cannot be kept, and the refusal with --log-required.
std::string shop_log_warning(const std::string& problem);
std::string shop_log_refusal(const std::string& problem, const std::string& nothing_done);

}  // namespace radioprog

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
#include "shoplog/job_store.hpp"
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
// LOGNAME or USERNAME, else the account's own name) and this computer, the file with its digest
// (when it is there).
JobStart job_start(std::string_view program, const JobRecord& record, const SettingLookup& lookup);

// The job's end: now, the result's status name, exit code and line, the file's digest after
// the job, what the job found out on its way, and the digest of the image the radio holds.
JobEnd job_end(const JobRecord& record, std::chrono::milliseconds duration);

// The identification as the log keeps it: 8 upper-case hex digits.
std::string radio_id_text(const RadioId& id);

// How a recorder keeps its jobs' rows.
struct RecordingRules {
  bool required = false;  // a job whose row cannot be begun is refused before anything is done
  // Ends the log's waits for another program (the end of a job that was itself stopped waits
  // out the busy time all the same).
  const CancelToken* cancel = nullptr;
  std::chrono::milliseconds busy{busy_timeout_ms};  // how long a wait for another program lasts
};

class ShopLogRecorder : public JobObserver {
 public:
  // Nothing is opened yet.
  ShopLogRecorder(std::string program, LogLocation where, SettingLookup lookup,
                  RecordingRules rules = {});

  // Opens the log for the job to come, and the first time checks its pages; false
  // (take_problem() says why) when it cannot be written. Without it, the log is opened when the
  // job starts. After a failure the next job goes unrecorded (its program has told or refused
  // it); the one after tries again, so that each radio of a bench run has its own try.
  bool open();

  JobResult job_started(const JobRecord& record) override;
  void job_ended(const JobRecord& record) override;

  // Why the record could not be kept, the first time it is asked after a failure; then empty.
  std::string take_problem();
  // The warning for it: what is missing (the job's row, or the end of a row that was begun),
  // the first time it is asked after a failure; then empty.
  std::string take_warning();
  // Where the record went instead of the shared log (this PC's spool), once; then empty.
  std::string take_notice();

 private:
  std::string program_;
  LogLocation where_;
  SettingLookup lookup_;
  bool required_ = false;
  const CancelToken* cancel_ = nullptr;
  std::chrono::milliseconds busy_{busy_timeout_ms};
  std::unique_ptr<JobStore> store_;
  JobLog job_;
  std::string problem_;
  std::string notice_;
  bool end_missing_ = false;  // problem_ is the end's: the row was begun
  bool skip_next_ = false;    // open() failed: the job it was for goes unrecorded
  bool checked_ = false;      // the log's pages were checked (once per process)
  bool damaged_ = false;      // and found damaged: nothing more is written into it
  std::string damaged_log_problem_;
  std::chrono::steady_clock::time_point started_{};
};

// The warning when the log cannot be kept, the one when a job's end cannot be recorded, and
// the refusal with --log-required.
std::string shop_log_warning(const std::string& problem);
std::string shop_log_end_warning(const std::string& problem);
std::string shop_log_refusal(const std::string& problem, const std::string& nothing_done);

}  // namespace radioprog

// What writeradio and readradio share for the shop log: the options (--log FILE, --no-log,
// --log-required), the job's start as they record it, and its end from what the job found out
// and how it ended. The log itself is shoplog/.
#pragma once

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/run_result.hpp"
#include "format/radio_id.hpp"
#include "link/image_comparison.hpp"
#include "shoplog/shop_log.hpp"
#include "system/setting_lookup.hpp"

namespace radioprog {

struct ShopLogOptions {
  std::string file;       // --log FILE
  bool no_log = false;    // --no-log
  bool required = false;  // --log-required
};

void add_shop_log_options(CLI::App& app, ShopLogOptions& options);

// The help's line for RADIO_LOG, under Environment.
extern const char* const shop_log_environment_help;

// The job's start: now, the program and its version, the user (USER, LOGNAME or USERNAME) and
// this computer, and the file with its digest (when it is there).
JobStart job_start(std::string_view program, const std::string& file, const SettingLookup& lookup);

// What a job found out on its way; each stays empty until it was.
struct JobFacts {
  std::optional<std::uint16_t> com_port;
  std::string device;
  std::optional<std::uint8_t> model_index;
  std::optional<std::uint8_t> band_index;
  std::optional<RadioId> radio_id;
  std::string backup;  // the backup file, as the user named it
  int retries = 0;
  // The read-back's verdict: checked or not, and for a difference where.
  bool load_sent = false;                    // a load's upload was made
  std::optional<ImageDifference> read_back;  // its comparison, when one was made
};

// The job's end, as the log records it: now, the result's status name, exit code and line,
// the file's digest after the job, and what the job found out.
JobEnd job_end(const JobFacts& facts, const RunResult& result, const RunEnd& end,
               const std::string& file, std::chrono::milliseconds duration);

// The warning when the log cannot be kept, and the refusal with --log-required.
std::string shop_log_warning(const std::string& problem);
std::string shop_log_refusal(const std::string& problem, const std::string& nothing_done);

// The identification as the log keeps it: 8 upper-case hex digits.
std::string radio_id_text(const RadioId& id);

}  // namespace radioprog

// radiolog: what the shop log holds, the jobs of writeradio, readradio and the other programs.
//
//   radiolog [--log FILE] list [FILTERS] [--limit N]   the jobs, the latest first
//   radiolog [--log FILE] show ID                      everything about one job
//   radiolog [--log FILE] export --format csv|json [FILTERS]   every field, the oldest first
//   radiolog [--log FILE] stats [FILTERS]              jobs per day and per result
//
// FILTERS: --radio ID, --file FILE, --since TIME, --until TIME, --result NAME, --program NAME.
// Exit codes: 0 done, 1 (show) no such job, 2 the log cannot be read or the output written,
// 64 a wrong command line.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "engine/job.hpp"
#include "radiolog/job_text.hpp"
#include "shoplog/log_location.hpp"
#include "shoplog/shop_log.hpp"
#include "system/program_environment.hpp"
#include "system/program_platform.hpp"

namespace {

using namespace radioprog;

constexpr int exit_ok = 0;
constexpr int exit_no_job = 1;
constexpr int exit_log = 2;

const ProgramHelp help{
    "radiolog [--log FILE] COMMAND ...",
    "Shows what the shop log holds: one record per job of writeradio and readradio (when,\n"
    "who, which port, file and radio, the result, the read-back check).\n"
    "Commands: list, show, export, stats (radiolog COMMAND --help for each).",
    "  0   done (also when no job passes the filters)\n"
    "  1   show: the log has no job with that number\n"
    "  2   the log cannot be read (there is none yet, or it is not a shop log), or the\n"
    "      output cannot be written\n",
    "  RADIO_LOG      the shop log, unless --log names one (default\n"
    "                 $XDG_DATA_HOME/radioprog/shop.sqlite, or\n"
    "                 ~/.local/share/radioprog/shop.sqlite; on Windows\n"
    "                 %LOCALAPPDATA%\\radioprog\\shop.sqlite)\n",
};

void say(const std::string& line) {
  std::fprintf(stderr, "radiolog: %s\n", line.c_str());
}

struct Filters {
  std::string radio;
  std::string file;
  std::string since;
  std::string until;
  std::string result;
  std::string program;
  std::string bench_run;
};

void add_filters(CLI::App& command, Filters& filters) {
  command.add_option("--radio", filters.radio, "only the radio with this identification")
      ->type_name("ID");
  command.add_option("--file", filters.file, "only the jobs on this Personality file")
      ->type_name("FILE");
  const auto time_bound = CLI::Validator(
      [](const std::string& text) -> std::string {
        return log_time_bound(text) ? "" : "\"" + text + "\" is not YYYY-MM-DD[THH:MM[:SS]]";
      },
      "", "");
  command
      .add_option("--since", filters.since,
                  "only jobs started at or after TIME (UTC):\n"
                  "YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS]")
      ->type_name("TIME")
      ->check(time_bound);
  command
      .add_option("--until", filters.until,
                  "only jobs started before the end of TIME (UTC):\n"
                  "a day, a minute or a second")
      ->type_name("TIME")
      ->check(time_bound);
  std::vector<std::string> results = job_status_names();
  results.emplace_back(unfinished_result);
  command
      .add_option("--result", filters.result,
                  "only jobs that ended so: ok, file_problem,\n"
                  "radio_failed, not_loadable, download_suspect,\n"
                  "load_differs, interrupted, or unfinished")
      ->type_name("NAME")
      ->check(CLI::IsMember(results).description(""));
  command.add_option("--program", filters.program, "only the jobs of this program (writeradio)")
      ->type_name("NAME");
  command.add_option("--bench-run", filters.bench_run, "only the radios of this bench run")
      ->type_name("ID");
}

JobFilter job_filter(const Filters& filters) {
  JobFilter filter;
  filter.radio_id = filters.radio;
  if (!filters.file.empty()) filter.file_path = job_file_path(filters.file);
  if (!filters.since.empty()) filter.since = *log_time_bound(filters.since);
  if (!filters.until.empty()) filter.until = *log_time_bound(filters.until);
  filter.result = filters.result;
  filter.program = filters.program;
  filter.bench_run = filters.bench_run;
  return filter;
}

// Writes `text` to standard output; false (after saying why) when it cannot.
bool write_out(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    say(std::string("cannot write to standard output: ") + std::strerror(errno));
    return false;
  }
  return true;
}

int finish_output() {
  errno = 0;
  if (std::fflush(stdout) != 0) {
    say(std::string("cannot write to standard output: ") + std::strerror(errno));
    return exit_log;
  }
  return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramSetup setup;  // first: the standard streams, the console
  CLI::App app("", "radiolog");
  set_up_command_line(app, help);
  app.require_subcommand(0, 1);
  std::string log_option;
  app.add_option("--log", log_option,
                 "the shop log to read (default: RADIO_LOG, or the\n"
                 "user's own, see Environment)")
      ->type_name("FILE");

  Filters filters;
  std::int64_t limit = 0;
  std::int64_t job_id = 0;
  std::string format;

  auto* list_cmd = app.add_subcommand("list", "List the jobs, the latest first, one line each.");
  add_filters(*list_cmd, filters);
  list_cmd->add_option("--limit", limit, "only the latest N")
      ->type_name("N")
      ->check(CLI::PositiveNumber.description(""));

  auto* show_cmd = app.add_subcommand("show", "Show everything the log holds of one job.");
  show_cmd->add_option("ID", job_id, "the job's number, as list shows it")
      ->required()
      ->type_name("")
      ->check(CLI::PositiveNumber.description(""));

  auto* export_cmd = app.add_subcommand(
      "export", "Write every field of the jobs, the oldest first, as CSV or JSON Lines.");
  export_cmd
      ->add_option("--format", format,
                   "csv (RFC 4180, a header line, CR LF) or json\n"
                   "(one object per line)")
      ->required()
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"csv", "json"}).description(""));
  add_filters(*export_cmd, filters);

  auto* stats_cmd = app.add_subcommand("stats", "Count the jobs per day and per result.");
  add_filters(*stats_cmd, filters);

  for (auto* command : {list_cmd, show_cmd, export_cmd, stats_cmd}) {
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->column_width(28);
    command->formatter(formatter);
    // --log may stand after the command too.
    command->fallthrough();
  }

  if (const auto done =
          parse_command_line(app, program_arguments(argc, argv), std::cout, std::cerr)) {
    return *done;
  }
  if (app.get_subcommands().empty()) {
    say("name a command: list, show, export or stats (see radiolog --help)");
    return exit_usage;
  }

  const LogLocation where = shop_log_location(log_option, false, environment_setting);
  if (where.kind == LogLocation::Kind::unknown) {
    say(where.problem);
    return exit_log;
  }
  auto opened = ShopLog::open_existing(where.path);
  if (!opened.result.ok()) {
    say(opened.result.message);
    return exit_log;
  }
  ShopLog& log = *opened.log;
  JobFilter filter = job_filter(filters);

  if (show_cmd->parsed()) {
    std::optional<LoggedJob> job;
    if (const auto found = log.find_job(job_id, job); !found.ok()) {
      say(found.message);
      return exit_log;
    }
    if (!job) {
      say("the shop log " + path_to_utf8(where.path) + " has no job " + std::to_string(job_id));
      return exit_no_job;
    }
    if (!write_out(job_details(*job))) return exit_log;
    return finish_output();
  }
  if (stats_cmd->parsed()) {
    std::vector<DayCount> counts;
    if (const auto counted = log.count_by_day(filter, counts); !counted.ok()) {
      say(counted.message);
      return exit_log;
    }
    if (!write_out(day_summary(counts))) return exit_log;
    return finish_output();
  }

  if (list_cmd->parsed() && limit > 0) filter.limit = limit;
  std::vector<LoggedJob> jobs;
  if (const auto listed = log.list_jobs(filter, jobs); !listed.ok()) {
    say(listed.message);
    return exit_log;
  }
  if (list_cmd->parsed()) {
    if (!write_out(job_table(jobs))) return exit_log;
    return finish_output();
  }
  // The export: the oldest first, with the line ends its format fixes.
  use_binary_standard_output();
  if (format == "csv" && !write_out(csv_header())) return exit_log;
  for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
    if (!write_out(format == "csv" ? csv_record(*job) : json_line(*job))) return exit_log;
  }
  return finish_output();
}

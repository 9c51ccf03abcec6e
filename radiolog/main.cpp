// radiolog: what the shop log holds, the jobs of writeradio, readradio and the other programs.
//
//   radiolog [--log FILE] list [FILTERS] [--limit N]   the jobs, the latest first
//   radiolog [--log FILE] show ID                      everything about one job
//   radiolog [--log FILE] export --format csv|json [FILTERS]   every field, the oldest first
//   radiolog [--log FILE] stats [FILTERS]              jobs per day and per result
//   radiolog [--log FILE] radios [--radio ID] [--holds FILE | --not-holding FILE]
//                                [--format text|csv|json]  every radio seen, what it holds
//   radiolog [--log FILE] radio ID                     one radio's jobs, the oldest first
//
// FILE may also be a PostgreSQL database shared by several PCs (postgresql://...).
// FILTERS: --radio ID, --file FILE, --since TIME, --until TIME, --result NAME, --program NAME.
// Exit codes: 0 done, 1 (show) no such job (radio: no job of that radio), 2 the log cannot be read
// or the output written, 64 a wrong command line.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/fleet_record.hpp"
#include "engine/job.hpp"
#include "radiolog/fleet_text.hpp"
#include "radiolog/job_text.hpp"
#include "shoplog/job_store.hpp"
#include "shoplog/log_location.hpp"
#include "shoplog/shop_log.hpp"
#include "system/program_environment.hpp"
#include "system/program_platform.hpp"

namespace {

using namespace radioprog;

// The help text below spells out these values, so the two change together. A wrong command line
// ends with exit_usage, which is not defined here.
constexpr int exit_ok = 0;
constexpr int exit_no_job = 1;
constexpr int exit_log = 2;

const ProgramHelp help{
    "radiolog [--log FILE] COMMAND ...",
    "Shows what the shop log holds: one record per job of writeradio and readradio (when,\n"
    "who, which port, file and radio, the result, the read-back check).\n"
    "Commands: list, show, export, stats, radios, radio (radiolog COMMAND --help for\n"
    "each). The log may be a PostgreSQL database that several PCs share\n"
    "(--log postgresql://HOST/DATABASE, or any libpq connection string after\n"
    "\"postgresql:\").",
    "  0   done (also when no job passes the filters)\n"
    "  1   show: the log has no job with that number\n"
    "  2   the log cannot be read (there is none yet, or it is not a shop log; a damaged\n"
    "      log: after the jobs that could be read), or the output cannot be written\n",
    "  RADIO_LOG      the shop log, unless --log names one (default\n"
    "                 $XDG_DATA_HOME/radioprog/shop.sqlite, or\n"
    "                 ~/.local/share/radioprog/shop.sqlite; on Windows\n"
    "                 %LOCALAPPDATA%\\radioprog\\shop.sqlite)\n",
};

// Messages go to standard error, so that they never mix with a table or an export on standard
// output.
void say(const std::string& line) {
  std::fprintf(stderr, "radiolog: %s\n", line.c_str());
}

// The filter options as typed; an empty string means that the option was not given. One object
// serves several commands, since a command line names at most one of them. job_filter turns it
// into what the store takes.
struct Filters {
  std::string radio;
  std::string file;
  std::string since;
  std::string until;
  std::string result;
  std::string program;
};

// The options write straight into `filters`, which must therefore outlive the parsing. Called once
// for each command that takes the full set.
void add_filters(CLI::App& command, Filters& filters) {
  command
      .add_option("--radio", filters.radio,
                  "only the radio with this identification (SR01,\n"
                  "or its bytes: 53523031)")
      ->type_name("ID");
  command.add_option("--file", filters.file, "only the jobs on this Personality file")
      ->type_name("FILE");
  // Rejecting a bad time while parsing is what lets job_filter use the result of log_time_bound
  // without testing it.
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
  // "unfinished" is added by hand because it is no status a job ends with: it is the result of a
  // job that has no end.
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
}

// Call this only after the command line has been parsed, since it relies on the checks that
// add_filters attached to the times.
JobFilter job_filter(const Filters& filters) {
  JobFilter filter;
  // Text that is not recognised as an identification is passed on as typed, not refused as the
  // radio command does. An option that was not given takes the same way.
  filter.radio_id = radio_id_from_text(filters.radio).value_or(filters.radio);
  if (!filters.file.empty()) filter.file_path = job_file_path(filters.file);
  // The optional holds a value here: the parser has already refused a time that log_time_bound
  // does not take.
  if (!filters.since.empty()) filter.since = *log_time_bound(filters.since);
  if (!filters.until.empty()) filter.until = *log_time_bound(filters.until);
  filter.result = filters.result;
  filter.program = filters.program;
  return filter;
}

// Writes `text` to standard output; false (after saying why) when it cannot.
bool write_out(const std::string& text) {
  // Cleared first, so that the message cannot name an error left over from an earlier call.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    say(std::string("cannot write to standard output: ") + std::strerror(errno));
    return false;
  }
  return true;
}

// fwrite may leave text in the stream's buffer, so a full disk can show up only at this flush.
// Each command that has written something must come through here before it reports success.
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
  // Zero commands are allowed here so that the check after parsing can name the commands in its
  // own message.
  app.require_subcommand(0, 1);
  std::string log_option;
  app.add_option("--log", log_option,
                 "the shop log to read (default: RADIO_LOG, or the\n"
                 "user's own, see Environment)")
      ->type_name("FILE");

  Filters filters;
  // 0 stands for no limit. It cannot be typed, as --limit takes positive numbers only.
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

  std::string holds_file;
  std::string not_holding_file;
  // Kept apart from `format`, because export demands a choice and radios falls back to text.
  std::string radios_format = "text";
  auto* radios_cmd = app.add_subcommand(
      "radios",
      "List every radio the log has seen, the latest seen first, with what it holds\n"
      "as far as the log knows: the image of its last checked load or read (file,\n"
      "SHA-256), since when, by whom, and whether that was checked.");
  // Shares the variable with the other commands' --radio, so job_filter converts it for radios as
  // well.
  radios_cmd->add_option("--radio", filters.radio, "only the radio with this identification")
      ->type_name("ID");
  // The pointer is kept for the excludes below, which makes sure that at most one of the two files
  // is named.
  auto* holds = radios_cmd
                    ->add_option("--holds", holds_file,
                                 "only the radios that hold FILE's programming (a\n"
                                 "stamp does not count)")
                    ->type_name("FILE");
  radios_cmd
      ->add_option("--not-holding", not_holding_file,
                   "only the radios of FILE's model and band that hold\n"
                   "something else (or nothing known)")
      ->type_name("FILE")
      ->excludes(holds);
  radios_cmd->add_option("--format", radios_format, "text (default), csv or json (JSON Lines)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "csv", "json"}).description(""));

  std::string radio_text;
  auto* radio_cmd =
      app.add_subcommand("radio", "Show one radio's jobs, the oldest first, with each outcome.");
  radio_cmd->add_option("ID", radio_text, "the radio's identification: SR01, or 53523031")
      ->required()
      ->type_name("");

  // Each command gets a formatter of its own with a narrower option column.
  for (auto* command : {list_cmd, show_cmd, export_cmd, stats_cmd, radios_cmd, radio_cmd}) {
    auto formatter = std::make_shared<CLI::Formatter>();
    formatter->column_width(28);
    command->formatter(formatter);
    // --log may stand after the command too.
    command->fallthrough();
  }

  // A value here means that the run is over, as after a wrong command line, and it is the exit
  // code.
  if (const auto done =
          parse_command_line(app, program_arguments(argc, argv), std::cout, std::cerr)) {
    return *done;
  }
  if (app.get_subcommands().empty()) {
    say("name a command: list, show, export, stats, radios or radio (see radiolog --help)");
    return exit_usage;
  }

  const LogLocation where = shop_log_location(log_option, false, environment_setting);
  if (where.kind == LogLocation::Kind::unknown) {
    say(where.problem);
    return exit_log;
  }
  // The radio and the files named, before the log is opened.
  std::optional<std::string> radio_id;
  if (radio_cmd->parsed()) {
    // Unlike --radio, an identification that cannot be read ends the run here, so *radio_id can be
    // used further down without another test.
    radio_id = radio_id_from_text(radio_text);
    if (!radio_id) {
      say("\"" + radio_text + "\" is no radio identification: name it as SR01 or as its bytes, " +
          "53523031");
      return exit_usage;
    }
  }
  std::optional<FilePlan> plan;
  // At most one of the two names is set, so `plan` belongs to that file. Which option it came from
  // is asked again when the radio filter is made.
  for (const std::string* file : {&holds_file, &not_holding_file}) {
    if (file->empty()) continue;
    plan = plan_of_file(*file);
    if (!plan) {
      say("cannot read " + *file + " as a Personality file (3218 bytes)");
      return exit_log;
    }
  }

  auto opened = open_store_to_read(where);
  if (!opened.result.ok()) {
    say(opened.result.message);
    return exit_log;
  }
  // A note does not stop the run; it goes to standard error ahead of the output.
  if (!opened.note.empty()) say("note: " + opened.note);
  JobStore& log = *opened.store;
  JobFilter filter = job_filter(filters);
  // A damaged log: what can be read is shown, then the damage and the way on (exit 2).
  LogResult damage = log.quick_check();
  // A check that failed for a reason other than damage is forgotten here: the query that follows
  // reports its own failure. From here on `damage` is either fine or real damage.
  if (damage.ok() || damage.status != LogStatus::damaged) damage = {};
  // Serves failures of both kinds: the second sentence is added only for a damaged log, and the
  // exit code is the same.
  const auto damaged_end = [&](const LogResult& found) {
    say(found.message);
    if (found.status == LogStatus::damaged) {
      say("the jobs shown are those that could be read");
    }
    return exit_log;
  };

  if (radios_cmd->parsed()) {
    std::vector<RadioSummary> radios;
    if (const auto listed = log.list_radios(radios); !listed.ok()) {
      say(listed.message);
      return exit_log;
    }
    RadioFilter radio_filter;
    radio_filter.radio_id = filter.radio_id;
    if (plan) {
      // Both options compare with the same image; not_holding turns the sense round. Model and
      // band come from the file too, so that --not-holding leaves out radios the file is not meant
      // for.
      radio_filter.holds_sha256 = plan->image_sha256;
      radio_filter.not_holding = !not_holding_file.empty();
      radio_filter.model = plan->model;
      radio_filter.band = plan->band;
    }
    radios = filter_radios(std::move(radios), radio_filter);
    // CSV and JSON need their line ends byte for byte; in text mode Windows would turn each LF
    // into CR LF. The switch has to come before the first write.
    if (radios_format != "text") use_binary_standard_output();
    const std::string text = radios_format == "csv"    ? radios_csv(radios)
                             : radios_format == "json" ? radios_json(radios)
                                                       : radio_table(radios);
    if (!write_out(text)) return exit_log;
    return finish_output();
  }
  if (radio_cmd->parsed()) {
    std::vector<LoggedJob> jobs;
    // Only the identification is set, so neither time nor result narrows the list.
    if (const auto listed = log.list_jobs({.radio_id = *radio_id}, jobs); !listed.ok()) {
      say(listed.message);
      return exit_log;
    }
    if (jobs.empty()) {
      say(log.name() + " has no job of the radio " + radio_label(*radio_id));
      return exit_no_job;
    }
    // The store lists the latest job first; this view is read as a history.
    std::reverse(jobs.begin(), jobs.end());
    std::string text = "radio " + radio_label(*radio_id) + ": " + std::to_string(jobs.size()) +
                       (jobs.size() == 1 ? " job" : " jobs") + ", the oldest first\n";
    text += job_table(jobs);
    for (const auto& job : jobs) {
      // Only a job that has ended can carry a drift text, and an empty one gets no line.
      if (job.end && !job.end->drift.empty()) {
        text += "job " + std::to_string(job.id) + ": " + job.end->drift + "\n";
      }
    }
    if (!write_out(text)) return exit_log;
    return finish_output();
  }

  if (show_cmd->parsed()) {
    std::optional<LoggedJob> job;
    // Two different outcomes: a failed search ends with 2, while a search that worked and found
    // nothing leaves `job` empty and ends with 1.
    if (const auto found = log.find_job(job_id, job); !found.ok()) return damaged_end(found);
    if (!job) {
      say(log.name() + " has no job " + std::to_string(job_id));
      return exit_no_job;
    }
    if (!write_out(job_details(*job))) return exit_log;
    // The output is flushed before any word on damage, so the job comes first when both streams go
    // to one terminal. If the flush fails, its own message is the last one.
    if (const int written = finish_output(); written != exit_ok || damage.ok()) return written;
    return damaged_end(damage);
  }
  if (stats_cmd->parsed()) {
    std::vector<DayCount> counts;
    // A failed count prints no summary, because the sums would be short without showing it.
    if (const auto counted = log.count_by_day(filter, counts); !counted.ok()) {
      return damaged_end(counted);
    }
    if (!write_out(day_summary(counts))) return exit_log;
    if (const int written = finish_output(); written != exit_ok || damage.ok()) return written;
    return damaged_end(damage);
  }

  // The limit is set for list alone.
  if (list_cmd->parsed() && limit > 0) filter.limit = limit;
  std::vector<LoggedJob> jobs;
  // A damaged log does not end the run here: the jobs read up to that point stay in `jobs` and are
  // written below, and the finding replaces that of the quick check. Any other failure ends at
  // once.
  if (const auto listed = log.list_jobs(filter, jobs); !listed.ok()) {
    if (listed.status != LogStatus::damaged) {
      say(listed.message);
      return exit_log;
    }
    damage = listed;
  }
  if (list_cmd->parsed()) {
    if (!write_out(job_table(jobs))) return exit_log;
  } else {
    // The export: the oldest first, with the line ends its format fixes.
    use_binary_standard_output();
    // The header is written before the jobs are looked at, so an export without jobs is still a
    // CSV file with its column names.
    if (format == "csv" && !write_out(csv_header())) return exit_log;
    // Walks the list from its end, as the store puts the latest job first. Each record is written
    // by itself, and the first failed write ends the export.
    for (auto job = jobs.rbegin(); job != jobs.rend(); ++job) {
      if (!write_out(format == "csv" ? csv_record(*job) : json_line(*job))) return exit_log;
    }
  }
  // The flush comes before the damage message here too. With damage the exit code is 2 whether or
  // not the flush worked.
  const int written = finish_output();
  if (!damage.ok()) return damaged_end(damage);
  return written;
}

// readradio: reads a radio into a Personality file.
//
//   readradio [--retries N] [--force] [--identify] [--port COMn|DEVICE] [--quiet] [--log
//   FILE|--no-log]
//             [--log-required] [--] FILE [IGNORED]
//   readradio --list-ports
//
// The job is recorded in the shop log (cli/shop_log_recorder.hpp), its row begun before the
// radio is touched and completed with the result.
//
// Exit codes: 0 read and saved, 1 the file cannot be written (or is not a Personality file and
// --force was not given, or cannot be kept in the backup folder; with --log-required: also the
// shop log), 2 the radio (or its serial port)
// did not answer, 4 what the radio sent did not check out (FILE is left as it was, what was
// read is saved as FILE.suspect), 64 a wrong command line, 128 + n stopped by signal n.
#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/port_option.hpp"
#include "cli/progress_display.hpp"
#include "cli/run_result.hpp"
#include "cli/shop_log_recorder.hpp"
#include "engine/read_job.hpp"
#include "engine/site_port.hpp"
#include "files/backup_folder.hpp"
#include "format/bands.hpp"
#include "format/models.hpp"
#include "line/port_list.hpp"
#include "system/program_environment.hpp"
#include "system/program_platform.hpp"
#include "system/stop_signals.hpp"

namespace {

using namespace radioprog;

const ProgramHelp help{
    "readradio [options] [--] FILE [IGNORED]",
    "Reads the radio on the serial port that --port or the Site file names and saves what it\n"
    "holds as the Personality file FILE, once what it sent checks out. A Personality file\n"
    "that FILE replaces is kept in the backup folder first (named on standard error);\n"
    "anything else is replaced only with --force. A second argument (IGNORED) is accepted\n"
    "and ignored, as always, and so are further ones.",
    "  0   read, checked and saved\n"
    "  1   FILE cannot be written, is there and is not a Personality file (without\n"
    "      --force), or cannot be kept in the backup folder (\" file could not be opened,\n"
    "      input filename to write radio data. \" on standard output); or (with\n"
    "      --log-required) the shop log cannot be written; the radio is not read\n"
    "  2   the serial port cannot be opened, or the radio did not answer or stopped\n"
    "      answering; FILE is unchanged\n"
    "  4   what the radio sent did not check out, also after the retries: FILE is left as\n"
    "      it was, and what was read is saved as FILE.suspect\n"
    "  128+n  stopped by signal n (SIGINT, SIGTERM, SIGHUP, SIGQUIT): FILE is unchanged,\n"
    "      or, when the signal came during the save, saved whole\n",
    backup_folder_environment_help() + port_environment_help() + shop_log_environment_help,
};

struct Options {
  std::string path;
  std::vector<std::string> extra;  // the second argument of old, and any more
  int retries = default_read_retries;
  bool force = false;
  bool identify = false;
  bool quiet = false;
  ShopLogOptions log;
  PortOptions port;
};

// What the job learnt of the radio, for the last line: its model and band.
class RadioFound : public JobObserver {
 public:
  JobResult job_started(const JobRecord&) override { return {}; }
  void job_ended(const JobRecord& record) override { record_ = record; }

  // "a 16-channel radio, UHF 440 - 470"
  std::string text() const {
    const auto channels =
        record_.model_index ? model_channel_count(*record_.model_index) : std::nullopt;
    std::string text = channels ? "a " + std::to_string(*channels) + "-channel radio"
                                : std::string("a radio of no known model");
    if (record_.band_index) {
      const std::uint8_t band = *record_.band_index;
      text += ", " + (band <= highest_named_band_index ? band_name(band)
                                                       : "band code " + std::to_string(band));
    }
    return text;
  }
  const std::string& port() const { return record_.port; }

 private:
  JobRecord record_;
};

// Prints the line of a run that failed (and, for a file that cannot be written, the message a
// front end looks for on standard output, on a line of its own on a terminal) and gives its
// exit code.
int end_run(const JobResult& result, const CancelToken& cancel) {
  if (result.status == JobStatus::file_problem) {
    std::cout << cannot_open_message << (stdout_is_terminal() ? "\n" : "") << std::flush;
  }
  const RunEnd end = run_end("readradio", result, cancel.signal_number());
  std::cerr << end.line << '\n';
  return end.exit_code;
}

std::optional<int> parse(int argc, char** argv, Options& options) {
  CLI::App app("", "readradio");
  set_up_command_line(app, help);
  app.add_option("FILE", options.path, "the Personality file to write")->type_name("");
  app.add_option("ignored", options.extra)->group("");
  app.add_option("--retries", options.retries,
                 "read the radio again up to N more times while what it\n"
                 "sends does not check out (0 to 100, default 2)")
      ->type_name("N")
      ->check(CLI::Range(0, 100).description(""));
  app.add_flag("--force", options.force,
               "replace FILE even when it is not a Personality file\n"
               "(what it held is not kept)");
  app.add_flag("--identify", options.identify,
               "also ask the radio for its identification (one more\n"
               "exchange), so that the shop log knows which radio it is");
  add_port_options(app, options.port);
  app.add_flag("--quiet", options.quiet, "show no progress on the terminal");
  add_shop_log_options(app, options.log);
  return parse_command_line(app, program_arguments(argc, argv), std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramSetup setup;  // first: the standard streams, the console
  Options options;
  if (const auto code = parse(argc, argv, options)) return *code;
  if (options.port.list_ports) {
    return list_ports("readradio", find_serial_ports(), environment_setting, std::cout, std::cerr);
  }
  CancelToken cancel;
  const StopSignals stop_signals(cancel);
  const auto started = std::chrono::steady_clock::now();
  if (!options.extra.empty()) {
    std::cerr << ignored_arguments_notice("readradio", options.extra) << '\n';
  }

  // The job's record in the shop log: opened now, so that a log that cannot be written is
  // told (or, with --log-required, refused) before the job starts.
  ShopLogRecorder shop_log(
      "readradio", shop_log_location(options.log.file, options.log.no_log, environment_setting),
      environment_setting, {.required = options.log.required, .cancel = &cancel});
  // A stop while it waited for the log: the job ends before it begins, and says so.
  if (!shop_log.open() && !cancel.cancelled()) {
    const std::string problem = shop_log.take_problem();
    if (options.log.required) {
      std::cerr << "readradio: " << shop_log_refusal(problem, "the radio was not read") << '\n';
      return static_cast<int>(JobStatus::file_problem);
    }
    std::cerr << "readradio: warning: " << shop_log_warning(problem) << '\n';
  }

  const bool show_progress = !options.quiet && stderr_is_terminal();
  ProgressDisplay progress(std::cerr, show_progress, stderr_terminal_columns);
  RadioFound found;
  JobObservers observers({&shop_log, &found});
  const JobContext context{
      .cancel = cancel,
      .progress = progress.callback(),
      .on_warning =
          [](const std::string& line) { std::cerr << "readradio: warning: " << line << '\n'; },
      .on_notice =
          [&progress](const std::string& line) {
            progress.end_line();
            std::cerr << "readradio: " << line << '\n';
          },
      .observer = &observers,
  };
  const JobResult result =
      run_read({.path = options.path,
                .retries = options.retries,
                .force = options.force,
                .backup_folder = backup_folder_from_settings(environment_setting),
                .open_port = site_port_opener(environment_setting, options.port.port),
                .identify = options.identify},
               context);
  progress.end_line();
  if (const auto warning = shop_log.take_warning(); !warning.empty()) {
    std::cerr << "readradio: warning: " << warning << '\n';
  }
  if (const auto notice = shop_log.take_notice(); !notice.empty()) {
    std::cerr << "readradio: warning: " << notice << '\n';
  }
  if (!result.ok()) {
    const int code = end_run(result, cancel);
    if (options.path.empty()) std::cerr << usage_reminder("readradio", help) << std::flush;
    return code;
  }

  if (show_progress) {
    std::cerr << "Read the radio on " << found.port() << " into " << options.path << ": "
              << found.text() << ".\n";
  }
  progress.finish(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started));
  return 0;
}

// writeradio: loads a Personality file into a radio, then reads the radio back to check it.
//
//   writeradio [--backup BACKUP] [--no-verify] [--quiet] [--] FILE
//
// Exit codes: 0 loaded (and checked), 1 a file cannot be opened or written, 2 the radio (or its
// serial port) did not answer, 3 the file is not a Personality file the radio can take, or not
// for the radio's model, 4 the backup read did not check out, 5 the radio does not hold what was
// loaded, 64 a wrong command line, 128 + n stopped by signal n.
#include <CLI/CLI.hpp>
#include <chrono>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/progress_display.hpp"
#include "cli/run_result.hpp"
#include "engine/load.hpp"
#include "engine/site_port.hpp"
#include "system/program_environment.hpp"
#include "system/program_platform.hpp"
#include "system/stop_signals.hpp"

namespace {

using namespace radioprog;

const ProgramHelp help{
    "writeradio [options] [--] FILE",
    "Loads the Personality file FILE into the radio on the serial port that the Site file\n"
    "names, stamps FILE with the date and the radio's identification, and reads the radio\n"
    "back to check that it holds what was loaded (--no-verify leaves that out). With --backup,\n"
    "what the radio holds is read first (retried up to twice, as readradio does) and saved.\n"
    "Further arguments are ignored, with a warning.",
    "  0   loaded, and the radio read back holds what was loaded\n"
    "  1   a file cannot be opened, read or written (nothing was loaded)\n"
    "  2   the serial port cannot be opened, or the radio did not answer or stopped\n"
    "      answering (in the check: the load was sent but could not be checked)\n"
    "  3   FILE is not 3218 bytes long, holds values the radio cannot take, or (with\n"
    "      --backup) is for another model than the radio's; nothing was loaded\n"
    "  4   (with --backup) what the radio sent for the backup did not check out; nothing\n"
    "      was loaded, and what was read is saved as BACKUP.suspect\n"
    "  5   the radio does not hold what was loaded (the first differing byte is named)\n"
    "  128+n  stopped by signal n (SIGINT, SIGTERM, SIGHUP); the port is released\n",
    "  RADIO_COM<n>      the device of COM port n (default /dev/ttyS<n-1>)\n"
    "  RADIO_DRIVE_ROOT  the folder that stands for the root of the drive of the Site file\n"
    "                    zel/zel.ovr, whose byte 8 names the COM port (default /)\n"
    "  RADIO_TRACE       a file to which every byte on the line is appended\n",
};

struct Options {
  std::string path;
  std::vector<std::string> extra;
  std::string backup;
  bool no_verify = false;
  bool quiet = false;
};

// Prints the line of a run that failed and gives its exit code.
int end_run(const RunResult& result) {
  const RunEnd end = run_end("writeradio", result);
  std::cerr << end.line << '\n';
  return end.exit_code;
}

// Parses the command line; a result when the run ends here (help, version, a wrong line).
std::optional<int> parse(int argc, char** argv, Options& options) {
  CLI::App app("", "writeradio");
  set_up_command_line(app, help);
  app.add_option("FILE", options.path, "the Personality file to load")->type_name("");
  app.add_option("ignored", options.extra)->group("");
  app.add_option("--backup", options.backup,
                 "first read the radio and save what it holds to BACKUP,\n"
                 "as readradio would; load only a file of the radio's model")
      ->type_name("BACKUP");
  app.add_flag("--no-verify", options.no_verify,
               "do not read the radio back after the load: only the\n"
               "identification read and the upload");
  app.add_flag("--quiet", options.quiet, "show no progress on the terminal");
  return parse_command_line(app, program_arguments(argc, argv), std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto code = parse(argc, argv, options)) return *code;
  catch_stop_signals();
  const auto started = std::chrono::steady_clock::now();
  if (options.path.empty()) {
    return end_run(
        {RunStatus::file_problem, "no Personality file named (usage: writeradio [options] FILE)"});
  }
  if (!options.extra.empty()) {
    std::cerr << ignored_arguments_warning("writeradio", options.extra) << '\n';
  }

  Load load(options.path);
  if (const auto opened = load.open_file(); !opened.ok()) return end_run(opened);
  if (!options.backup.empty()) {
    if (const auto named = load.check_backup_name(options.backup); !named.ok()) {
      return end_run(named);
    }
  }
  const std::time_t now = std::time(nullptr);
  load.stamp_date(local_calendar_time(now));

  SitePort port = open_site_port(environment_setting);
  for (const auto& warning : port.warnings)
    std::cerr << "writeradio: warning: " << warning << '\n';
  if (!port.line) return end_run({RunStatus::radio_failed, port.message});

  const bool show_progress = !options.quiet && stderr_is_terminal();
  ProgressDisplay progress(std::cerr, show_progress);
  LinkState link;
  RadioConnection radio{*port.line, link, port.label, progress.callback()};
  RunResult result;
  if (!options.backup.empty()) {
    result =
        load.back_up(radio, options.backup, [&](int retry, int retries, const DownloadCheck& why) {
          progress.end_line();
          std::cerr << "writeradio: " << backup_retry_notice(retry, retries, why) << '\n';
        });
  }
  if (result.ok()) result = load.stamp(radio);
  if (result.ok()) result = load.upload(radio);
  if (result.ok() && !options.no_verify) result = load.check(radio);
  progress.end_line();
  if (!result.ok()) return end_run(result);

  if (show_progress) {
    std::cerr << "Loaded " << options.path << " into the radio on " << port.label
              << (options.no_verify ? "" : " and checked it") << ".\n";
  }
  progress.finish(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started));
  return 0;
}

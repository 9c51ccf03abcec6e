// writeradio: loads a Personality file into a radio, then reads the radio back to check it.
//
//   writeradio [--backup BACKUP | --no-backup] [--no-verify] [--strict] [--port COMn|DEVICE]
//              [--quiet] [--log FILE|--no-log] [--log-required] [--] FILE
//   writeradio --repeat [N] --stamped DIR [--allow-same] [--no-backup] [--no-verify] [--strict]
//              [--port COMn|DEVICE] [--quiet] [--log FILE|--no-log] [--log-required] [--] FILE
//   writeradio --list-ports
//
// The job is recorded in the shop log (cli/shop_log_recorder.hpp), its row begun before the
// radio is touched and completed with the result; in a bench run (--repeat), each radio's load
// is a job of its own.
//
// Exit codes: 0 loaded (and checked), 1 a file cannot be opened or written, or changed during
// the run (with --log-required: also the shop log), 2 the radio (or its serial port) did not
// answer, or the load could not be checked, 3 the file is not a Personality file the radio can
// take (with --strict also one it would not use as written), or not for the radio's model and
// band, 4 the read before the load did not check out, 5 the radio does not hold what was
// loaded, 64 a wrong command line, 128 + n stopped by signal n. A bench run ends with the worst
// of its radios' codes, 0 when every radio was loaded, also when it is stopped between radios.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/port_option.hpp"
#include "cli/progress_display.hpp"
#include "cli/run_result.hpp"
#include "cli/shop_log_recorder.hpp"
#include "engine/bench_job.hpp"
#include "engine/load_job.hpp"
#include "engine/site_port.hpp"
#include "files/backup_folder.hpp"
#include "files/personality_file.hpp"
#include "line/port_list.hpp"
#include "system/program_environment.hpp"
#include "system/program_platform.hpp"
#include "system/stop_signals.hpp"
#include "text/text_form_notice.hpp"

namespace {

using namespace radioprog;

const ProgramHelp help{
    "writeradio [options] [--] FILE",
    "Loads the Personality file FILE into the radio on the serial port that --port or the Site\n"
    "file names, stamps FILE with the date and the radio's identification, and reads the radio\n"
    "back to check that it holds what was loaded (--no-verify leaves that out). Before the\n"
    "load the radio is read (retried up to twice, as readradio does): a radio of another\n"
    "model or band than FILE is refused, and what it holds is kept in the backup folder\n"
    "(--no-backup leaves that read out). Values the radio would not use as written (a\n"
    "frequency off its raster or outside its band, a code or flag that would not reach the\n"
    "radio as written) are listed as warnings before anything is sent, and loaded as they\n"
    "are; --strict refuses the file for them. With --repeat, a bench run: FILE is loaded\n"
    "into one radio after another (N radios, or until Ctrl-C), each waited for, read first,\n"
    "loaded, checked, and waited for until it is taken off; FILE itself is never changed,\n"
    "and each radio's stamped copy goes into the folder --stamped names as\n"
    "NAME-<n>-<id>.pers. A radio loaded in the run already is skipped. A text form is made\n"
    "into a Personality file with perstool import. Further arguments are ignored, with a\n"
    "warning.",
    "  0   loaded, and the radio read back holds what was loaded\n"
    "  1   a file cannot be opened, read or written, the backup folder cannot be used,\n"
    "      FILE changed during the run, or (with --log-required) the shop log cannot be\n"
    "      written (nothing was loaded)\n"
    "  2   the serial port cannot be opened, or the radio did not answer or stopped\n"
    "      answering; or the load was sent but could not be checked (the read-back\n"
    "      failed, or did not check out on any try)\n"
    "  3   FILE is not 3218 bytes long (a text form is made into one by perstool import),\n"
    "      holds values the radio cannot take (with --strict: or would not use as written),\n"
    "      or is for another model or band than the radio's; nothing was loaded\n"
    "  4   what the radio sent before the load did not check out; nothing was loaded,\n"
    "      and what was read is saved as BACKUP.suspect or in the backup folder\n"
    "  5   the radio does not hold what was loaded (the first differing byte is named)\n"
    "  With --repeat: the highest code of the radios' loads, 0 when every radio was\n"
    "  loaded (also after Ctrl-C between radios); a skipped radio does not count\n"
    "  128+n  stopped by signal n (SIGINT, SIGTERM, SIGHUP, SIGQUIT); the port is released\n",
    backup_folder_environment_help() + port_environment_help() + shop_log_environment_help,
};

struct Options {
  std::string path;
  std::vector<std::string> extra;
  std::string backup;
  bool no_backup = false;
  bool no_verify = false;
  bool strict = false;
  bool quiet = false;
  ShopLogOptions log;
  PortOptions port;
  // A bench run: --repeat given (with N, or "" for until stopped), its folder, and skips.
  std::optional<std::string> repeat;
  std::optional<int> radios;
  std::string stamped;
  bool allow_same = false;
};

// The most radios a bench run may be asked for.
constexpr int most_bench_radios = 1'000'000;

// The bench run's options once the whole line is read (so that the help lists no exclusions).
// --repeat takes an optional count: a word after it that is no number is FILE ("--repeat
// crew.pers"), which CLI11 would otherwise take for the count.
void settle_repeat(Options& options) {
  if (!options.repeat) {
    if (!options.stamped.empty() || options.allow_same) {
      throw CLI::ValidationError(options.allow_same ? "--allow-same" : "--stamped",
                                 "is for a bench run: give --repeat too");
    }
    return;
  }
  if (options.stamped.empty()) {
    throw CLI::ValidationError("--repeat", "needs --stamped DIR, the folder of the stamped copies");
  }
  if (!options.backup.empty()) {
    throw CLI::ValidationError("--backup",
                               "cannot be given with --repeat: what each radio "
                               "holds is kept in the backup folder");
  }
  const std::string& word = *options.repeat;
  if (word.empty()) return;
  if (word.find_first_not_of("0123456789") != std::string::npos) {
    if (!options.path.empty()) {
      throw CLI::ValidationError("--repeat", "N must be a number of radios, not \"" + word + "\"");
    }
    options.path = word;
    return;
  }
  const int n = word.size() <= 7 ? std::stoi(word) : 0;
  if (n < 1 || n > most_bench_radios) {
    throw CLI::ValidationError("--repeat",
                               "N must be from 1 to " + std::to_string(most_bench_radios));
  }
  options.radios = n;
}

// Prints the line of a run that failed and gives its exit code.
int end_run(const JobResult& result, const CancelToken& cancel) {
  const RunEnd end = run_end("writeradio", result, cancel.signal_number());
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
                 "also save what the radio holds before the load\n"
                 "as the Personality file BACKUP")
      ->type_name("BACKUP");
  auto* no_backup = app.add_flag("--no-backup", options.no_backup,
                                 "do not read the radio before the load: its model and\n"
                                 "band are not checked, and nothing of it is kept");
  app.add_flag("--no-verify", options.no_verify,
               "do not read the radio back after the load (with\n"
               "--no-backup: the identification read and the upload alone)");
  app.add_flag("--strict", options.strict,
               "load nothing when FILE holds values the radio would not\n"
               "use as written (otherwise they are warnings)");
  add_port_options(app, options.port);
  app.add_flag("--quiet", options.quiet, "show no progress on the terminal");
  app.add_option("--repeat", options.repeat,
                 "a bench run: load FILE into N radios one after\n"
                 "another (without N: until Ctrl-C)")
      ->expected(0, 1)
      ->type_name("[N]");
  app.add_option("--stamped", options.stamped,
                 "with --repeat: the folder for each radio's stamped\n"
                 "copy of FILE")
      ->type_name("DIR");
  app.add_flag("--allow-same", options.allow_same,
               "with --repeat: load a radio that the run has\n"
               "loaded already (otherwise it is skipped)");
  add_shop_log_options(app, options.log);
  // Checked once the whole line is read, so that the help does not list the exclusions (the
  // shop log's options have the parse-complete callback).
  app.final_callback([&options, no_backup] {
    if (options.no_backup && !options.backup.empty()) {
      throw CLI::ValidationError(no_backup->get_name(), "cannot be given with --backup");
    }
    settle_repeat(options);
  });
  return parse_command_line(app, program_arguments(argc, argv), std::cout, std::cerr);
}

// The model code of FILE, for the display's plan of the job (the job opens and checks FILE
// itself); nothing when FILE is no regular file of the right length, and the job ends early.
std::optional<std::uint8_t> file_model(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path_from_utf8(path), error)) return std::nullopt;
  const PersonalityFileRead read = read_personality_file(path);
  if (!read.ok()) return std::nullopt;
  return read.record.model_index();
}

void tell_shop_log_problem(ShopLogRecorder& shop_log) {
  if (const auto warning = shop_log.take_warning(); !warning.empty()) {
    std::cerr << "writeradio: warning: " << warning << '\n';
  }
  if (const auto notice = shop_log.take_notice(); !notice.empty()) {
    std::cerr << "writeradio: warning: " << notice << '\n';
  }
}

// A bench radio's line as soon as it is done, with a bell on a terminal: take it off the line.
void tell_radio(const RadioOnBench& radio, ProgressDisplay& progress, bool bell) {
  progress.end_line();
  if (bell) std::cerr << '\a';
  switch (radio.outcome) {
    case BenchOutcome::loaded:
      std::cerr << radio.line << '\n';
      break;
    case BenchOutcome::skipped:
      std::cerr << "writeradio: warning: " << radio.line << " (--allow-same loads it again)\n";
      break;
    default:
      std::cerr << "writeradio: " << radio.line << '\n';
      break;
  }
  std::cerr << std::flush;
}

// The bench run: each radio's line, then what ended the run (when something did), the summary,
// and the worst code. The display plans each radio's load afresh.
int run_repeat(const Options& options, const CancelToken& cancel, const JobContext& context,
               ProgressDisplay& progress, ShopLogRecorder& shop_log, bool bell) {
  const auto model = file_model(options.path);
  const auto plan_next = [&] {
    if (model) progress.plan(load_plan(*model, !options.no_backup, !options.no_verify));
  };
  plan_next();
  const BenchRequest request{.master = options.path,
                             .stamped_dir = options.stamped,
                             .radios = options.radios,
                             .allow_same = options.allow_same,
                             .read_first = !options.no_backup,
                             .backup_folder = backup_folder_from_settings(environment_setting),
                             .verify = !options.no_verify,
                             .strict = options.strict,
                             .open_port = site_port_opener(environment_setting, options.port.port)};
  const BenchResult bench = run_bench(request, context, [&](const RadioOnBench& radio) {
    tell_radio(radio, progress, bell);
    tell_shop_log_problem(shop_log);
    plan_next();
  });
  progress.end_line();
  tell_shop_log_problem(shop_log);
  if (!bench.stop.ok()) {
    JobResult stop = bench.stop;
    if (stop.status == JobStatus::not_loadable && bench.summary.empty() &&
        is_text_form_file(options.path)) {
      stop.message = text_form_notice(options.path) + "; nothing was loaded";
    }
    std::cerr << run_end("writeradio", stop, cancel.signal_number()).line << '\n';
  }
  if (!bench.summary.empty()) std::cerr << "writeradio: " << bench.summary << '\n';
  return job_exit_code(bench.status, cancel.signal_number());
}

}  // namespace

int main(int argc, char** argv) {
  const ProgramSetup setup;  // first: the standard streams, the console
  Options options;
  if (const auto code = parse(argc, argv, options)) return *code;
  if (options.port.list_ports) {
    return list_ports("writeradio", find_serial_ports(), environment_setting, std::cout, std::cerr);
  }
  CancelToken cancel;
  const StopSignals stop_signals(cancel);
  const auto started = std::chrono::steady_clock::now();
  if (options.path.empty()) {
    const int code = end_run({JobStatus::file_problem, "no Personality file named"}, cancel);
    std::cerr << usage_reminder("writeradio", help) << std::flush;
    return code;
  }
  if (!options.extra.empty()) {
    std::cerr << ignored_arguments_notice("writeradio", options.extra) << '\n';
  }
  if (options.no_backup) {
    std::cerr << "writeradio: warning: --no-backup: the radio is not read first, so its model "
                 "and band are not checked against "
              << options.path << " and what it holds is not kept\n";
  }

  // The job's record in the shop log: opened now, so that a log that cannot be written is
  // told (or, with --log-required, refused) before the job starts.
  ShopLogRecorder shop_log(
      "writeradio", shop_log_location(options.log.file, options.log.no_log, environment_setting),
      environment_setting, {.required = options.log.required, .cancel = &cancel});
  // A stop while it waited for the log: the job ends before it begins, and says so.
  if (!shop_log.open() && !cancel.cancelled()) {
    const std::string problem = shop_log.take_problem();
    if (options.log.required) {
      std::cerr << "writeradio: " << shop_log_refusal(problem, "nothing was loaded") << '\n';
      return static_cast<int>(JobStatus::file_problem);
    }
    std::cerr << "writeradio: warning: " << shop_log_warning(problem) << '\n';
  }

  const bool show_progress = !options.quiet && stderr_is_terminal();
  ProgressDisplay progress(std::cerr, show_progress, stderr_terminal_columns);
  if (const auto model = file_model(options.path); model && !options.repeat) {
    progress.plan(load_plan(*model, !options.no_backup, !options.no_verify));
  }
  const JobContext context{
      .cancel = cancel,
      .progress = progress.callback(),
      .on_warning =
          [](const std::string& line) { std::cerr << "writeradio: warning: " << line << '\n'; },
      .on_notice =
          [&progress](const std::string& line) {
            progress.end_line();
            std::cerr << "writeradio: " << line << '\n';
          },
      .observer = &shop_log,
  };
  if (options.repeat) {
    return run_repeat(options, cancel, context, progress, shop_log, show_progress);
  }
  const JobResult result =
      run_load({.path = options.path,
                .backup = options.backup,
                .read_first = !options.no_backup,
                .backup_folder = backup_folder_from_settings(environment_setting),
                .verify = !options.no_verify,
                .strict = options.strict,
                .open_port = site_port_opener(environment_setting, options.port.port)},
               context);
  progress.end_line();
  tell_shop_log_problem(shop_log);
  // A text form is not what the radio takes: say what makes the Personality file of it.
  if (result.status == JobStatus::not_loadable && is_text_form_file(options.path)) {
    return end_run(
        {JobStatus::not_loadable, text_form_notice(options.path) + "; nothing was loaded"}, cancel);
  }
  if (!result.ok()) return end_run(result, cancel);

  if (show_progress) std::cerr << result.message << '\n';
  progress.finish(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started));
  if (show_progress && !options.backup.empty()) {
    std::cerr << "What the radio held before the load is saved in " << options.backup << ".\n";
  }
  return 0;
}

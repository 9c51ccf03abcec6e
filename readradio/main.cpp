// readradio: reads a radio into a Personality file.
//
//   readradio [--retries N] [--quiet] [--] FILE [SECOND]   (SECOND is accepted and ignored)
//
// Exit codes: 0 read and saved, 1 the file cannot be written, 2 the radio (or its serial port)
// did not answer, 4 what the radio sent did not check out (FILE is left as it was, what was
// read is saved as FILE.suspect), 64 a wrong command line, 128 + n stopped by signal n.
#include <CLI/CLI.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "download_check.hpp"
#include "image_decoder.hpp"
#include "personality_file.hpp"
#include "program_environment.hpp"
#include "program_platform.hpp"
#include "progress_display.hpp"
#include "radio_link.hpp"
#include "radio_read.hpp"
#include "serial_port.hpp"
#include "site_file.hpp"
#include "stop_signals.hpp"

namespace {

using namespace radioprog;

constexpr int exit_saved = 0;
constexpr int exit_file = 1;
constexpr int exit_radio = 2;
constexpr int exit_download_suspect = 4;
constexpr int exit_signal_base = 128;

// The message a front end has always looked for on standard output.
constexpr const char* cannot_open_message =
    " file could not be opened, input filename to write radio data. ";

const ProgramHelp help{
    "readradio [options] [--] FILE [SECOND]",
    "Reads the radio on the serial port that the Site file names and saves what it holds as\n"
    "the Personality file FILE, once what it sent checks out. A second argument is accepted\n"
    "and ignored, as always, and so are further ones.",
    "  0   read, checked and saved\n"
    "  1   FILE cannot be written (\" file could not be opened, input filename to write\n"
    "      radio data. \" on standard output); the radio is not read\n"
    "  2   the radio or its serial port did not answer, or stopped answering; FILE is\n"
    "      unchanged\n"
    "  4   what the radio sent did not check out, also after the retries: FILE is left as\n"
    "      it was, and what was read is saved as FILE.suspect\n"
    "  128+n  stopped by signal n (SIGINT, SIGTERM, SIGHUP); FILE is unchanged\n",
    "  RADIO_COM<n>      the device of COM port n (default /dev/ttyS<n-1>)\n"
    "  RADIO_DRIVE_ROOT  the folder that stands for the root of the drive of the Site file\n"
    "                    zel/zel.ovr, whose byte 8 names the COM port (default /)\n"
    "  RADIO_TRACE       a file to which every byte on the line is appended\n",
};

struct Options {
  std::string path;
  std::vector<std::string> extra;  // the second argument of old, and any more
  int retries = default_read_retries;
  bool quiet = false;
};

int fail(int code, const std::string& message) {
  std::cerr << "readradio: " << message << '\n';
  return code;
}

int cannot_write(const std::string& path, const std::string& reason) {
  std::cout << cannot_open_message << std::flush;
  return fail(exit_file, "cannot write " + (path.empty() ? std::string("(no file named)") : path) +
                             ": " + reason);
}

std::optional<int> parse(int argc, char** argv, Options& options) {
  CLI::App app("", "readradio");
  set_up_command_line(app, help);
  app.add_option("FILE", options.path, "the Personality file to write")->type_name("");
  app.add_option("ignored", options.extra)->group("");
  app.add_option("--retries", options.retries,
                 "read the radio again up to N more times while what it\n"
                 "sends does not check out (default 2)")
      ->type_name("N")
      ->check(CLI::Range(0, 100));
  app.add_flag("--quiet", options.quiet, "show no progress on the terminal");
  return parse_command_line(app, program_arguments(argc, argv), std::cout, std::cerr);
}

int run(const Options& options) {
  const std::string& path = options.path;
  const auto started = std::chrono::steady_clock::now();
  if (!options.extra.empty()) {
    std::cerr << ignored_arguments_warning("readradio", options.extra) << '\n';
  }

  // Refuse at once what cannot be written, before the radio is read for nothing.
  if (const auto check = can_write_output(path); !check.ok()) {
    return cannot_write(path, check.message);
  }

  std::string site_warning;
  const std::uint16_t port =
      read_site_port(drive_root_from_environment(environment_setting), &site_warning);
  if (!site_warning.empty()) std::cerr << "readradio: warning: " << site_warning << '\n';
  const SerialPortSettings settings = serial_port_settings(port, environment_setting);
  auto opened = open_serial_port(settings);
  for (const auto& warning : opened.warnings)
    std::cerr << "readradio: warning: " << warning << '\n';
  if (!opened.line) return fail(exit_radio, opened.message);
  const std::string where = port_label(port, settings.device_path);
  const bool show_progress = !options.quiet && stderr_is_terminal();

  LinkState link;
  ProgressDisplay progress(std::cerr, show_progress);
  const RadioRead read = read_radio(
      *opened.line, link, options.retries,
      [&](int retry, int retries, const DownloadCheck& why) {
        progress.end_line();
        std::cerr << "readradio: what the radio sent did not check out (" << why.message
                  << "); reading it again (" << retry << " of " << retries << ")\n";
      },
      progress.callback());
  progress.end_line();
  const std::string unchanged =
      path +
      (std::filesystem::exists(path_from_utf8(path)) ? " was not changed" : " was not written");
  if (read.link.status == LinkStatus::interrupted) {
    const int signal_number = stop_signal();
    std::cerr << "readradio: interrupted by " << stop_signal_name(signal_number)
              << " while reading the radio on " << where << "; " << unchanged
              << " (the radio is as it was)\n";
    return exit_signal_base + signal_number;
  }
  if (!read.link.ok() && !read.downloaded) {
    return fail(exit_radio, where + ": " + read.link.message + "; " + unchanged + " (" +
                                link_failure_advice(read.link.status) + ")");
  }

  const Personality personality = personality_from_image(read.image, RadioId{});
  if (!read.checks_out()) {
    // A suspect read never replaces the named file; it is kept beside it for a look.
    const std::string suspect = suspect_file_path(path);
    const auto saved = save_personality_file(suspect, personality);
    const std::string why =
        read.link.ok() ? read.check.message : read.check.message + "; then " + read.link.message;
    const std::string reads =
        std::to_string(read.exchanges) + (read.exchanges == 1 ? " read" : " reads");
    return fail(exit_download_suspect,
                "what the radio on " + where + " sent did not check out in " + reads + " (" + why +
                    "); " + unchanged + "; " +
                    (saved.ok() ? "what was read is saved in " + suspect
                                : suspect + " cannot be written either: " + saved.message));
  }
  if (const auto saved = save_personality_file(path, personality); !saved.ok()) {
    return cannot_write(path, saved.message);
  }
  if (const int signal_number = stop_signal(); signal_number != 0) {
    std::cerr << "readradio: interrupted by " << stop_signal_name(signal_number) << " while saving "
              << path << "; it was saved whole\n";
    return exit_signal_base + signal_number;
  }
  if (show_progress) std::cerr << "Read the radio on " << where << " into " << path << ".\n";
  progress.finish(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started));
  return exit_saved;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto code = parse(argc, argv, options)) return *code;
  catch_stop_signals();
  return run(options);
}

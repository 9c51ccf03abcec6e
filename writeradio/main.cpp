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
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "hex_text.hpp"
#include "image_builder.hpp"
#include "image_decoder.hpp"
#include "loadable_check.hpp"
#include "models.hpp"
#include "personality.hpp"
#include "personality_file.hpp"
#include "program_environment.hpp"
#include "program_platform.hpp"
#include "progress_display.hpp"
#include "radio_image.hpp"
#include "radio_link.hpp"
#include "radio_read.hpp"
#include "read_back.hpp"
#include "serial_port.hpp"
#include "site_file.hpp"
#include "stamp.hpp"
#include "stop_signals.hpp"

namespace {

using namespace radioprog;

constexpr int exit_loaded = 0;
constexpr int exit_file = 1;
constexpr int exit_radio = 2;
constexpr int exit_not_loadable = 3;
constexpr int exit_backup_suspect = 4;
constexpr int exit_load_differs = 5;
constexpr int exit_signal_base = 128;

const ProgramHelp help{
    "writeradio [options] [--] FILE",
    "Loads the Personality file FILE into the radio on the serial port that the Site file\n"
    "names, stamps FILE with the date and the radio's identification, and reads the radio\n"
    "back to check that it holds what was loaded. Further arguments are ignored.",
    "  0   loaded, and the radio read back holds what was loaded\n"
    "  1   a file cannot be opened, read or written (nothing was loaded)\n"
    "  2   the radio or its serial port did not answer, or stopped answering\n"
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

int fail(int code, const std::string& message) {
  std::cerr << "writeradio: " << message << '\n';
  return code;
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

std::string channels_text(int count) {
  return std::to_string(count) + "-channel";
}

class Load {
 public:
  explicit Load(Options options)
      : options_(std::move(options)),
        show_progress_(!options_.quiet && stderr_is_terminal()),
        progress_(std::cerr, show_progress_) {}

  int run() {
    if (options_.path.empty()) {
      return fail(exit_file, "no Personality file named (usage: writeradio [options] FILE)");
    }
    if (!options_.extra.empty()) {
      std::cerr << ignored_arguments_warning("writeradio", options_.extra) << '\n';
    }
    if (const auto code = read_file()) return *code;
    if (!options_.backup.empty()) {
      if (const auto code = check_backup_name()) return *code;
    }

    std::string site_warning;
    port_ = read_site_port(drive_root_from_environment(environment_setting), &site_warning);
    if (!site_warning.empty()) warn(site_warning);

    const std::time_t now = std::time(nullptr);
    stamp_last_used(personality_, local_calendar_time(now));

    const SerialPortSettings settings = serial_port_settings(port_, environment_setting);
    auto opened = open_serial_port(settings);
    for (const auto& warning : opened.warnings)
      warn(warning);
    if (!opened.line) return fail(exit_radio, opened.message);
    line_ = std::move(opened.line);
    where_ = port_label(port_, settings.device_path);

    if (!options_.backup.empty()) {
      if (const auto code = backup()) return *code;
    }
    if (const auto code = stamp()) return *code;
    if (const auto code = upload()) return *code;
    if (!options_.no_verify) {
      if (const auto code = check()) return *code;
    }
    if (show_progress_) {
      std::cerr << "Loaded " << path() << " into the radio on " << where_
                << (options_.no_verify ? "" : " and checked it") << ".\n";
    }
    progress_.finish(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_));
    return exit_loaded;
  }

 private:
  const std::string& path() const { return options_.path; }

  static void warn(const std::string& warning) {
    std::cerr << "writeradio: warning: " << warning << '\n';
  }

  int fail(int code, const std::string& message) {
    progress_.end_line();
    return ::fail(code, message);
  }

  int interrupted(const std::string& during, const std::string& state) {
    progress_.end_line();
    const int signal_number = stop_signal();
    std::cerr << "writeradio: interrupted by " << stop_signal_name(signal_number) << " while "
              << during << " on " << where_ << "; " << state << '\n';
    return exit_signal_base + signal_number;
  }

  std::optional<int> read_file() {
    // Opened for reading and writing up front: a file that cannot be written back is refused
    // before the radio is asked anything. A name that is not a regular file is never opened.
    if (const auto opened = file_.open(path()); !opened.ok()) {
      return fail(
          opened.status == PersonalityUpdateStatus::wrong_length ? exit_not_loadable : exit_file,
          opened.message);
    }
    personality_ = file_.record();
    if (const auto problems = check_loadable(personality_); !problems.empty()) {
      std::cerr << "writeradio: " << path()
                << " holds values the radio cannot take; nothing was sent:\n";
      for (const auto& problem : problems)
        std::cerr << "  " << problem << '\n';
      return exit_not_loadable;
    }
    return std::nullopt;
  }

  // Refused at once, before the radio is read for nothing: a backup that cannot be written, and
  // one that is the file to load (saving it would replace that file under the load).
  std::optional<int> check_backup_name() {
    const std::string& to = options_.backup;
    std::error_code error;
    if (std::filesystem::equivalent(path_from_utf8(to), path_from_utf8(path()), error)) {
      return fail(exit_file, "the backup " + to + " is " + path() +
                                 " itself; name another file for the backup; nothing was loaded");
    }
    if (const auto check = can_write_output(to); !check.ok()) {
      return fail(exit_file,
                  "cannot write the backup " + to + ": " + check.message + "; nothing was loaded");
    }
    return std::nullopt;
  }

  // The backup: the radio read and saved as readradio would, then the model check.
  std::optional<int> backup() {
    const std::string& to = options_.backup;
    const RadioRead read = read_radio(
        *line_, link_, default_read_retries,
        [&](int retry, int retries, const DownloadCheck& why) {
          progress_.end_line();
          std::cerr << "writeradio: the backup read did not check out (" << why.message
                    << "); reading the radio again (" << retry << " of " << retries << ")\n";
        },
        progress_.callback());
    progress_.end_line();
    const std::string unchanged = path() + " was not changed and nothing was loaded";
    if (read.link.status == LinkStatus::interrupted) {
      return interrupted("reading the radio for the backup", unchanged);
    }
    if (!read.link.ok() && !read.downloaded) {
      return fail(exit_radio, where_ + ": " + read.link.message + "; " + unchanged + " (" +
                                  link_failure_advice(read.link.status) + ")");
    }
    const Personality held = personality_from_image(read.image, RadioId{});
    if (!read.checks_out()) {
      const std::string suspect = suspect_file_path(to);
      const auto saved = save_personality_file(suspect, held);
      const std::string why =
          read.link.ok() ? read.check.message : read.check.message + "; then " + read.link.message;
      return fail(exit_backup_suspect,
                  "the backup read from the radio on " + where_ + " did not check out (" + why +
                      "); " + unchanged + "; " + to +
                      (std::filesystem::exists(path_from_utf8(to)) ? " was left as it was; "
                                                                   : " was not written; ") +
                      (saved.ok() ? "what was read is saved in " + suspect
                                  : suspect + " cannot be written: " + saved.message));
    }
    if (const auto saved = save_personality_file(to, held); !saved.ok()) {
      return fail(exit_file,
                  "cannot write the backup " + to + ": " + saved.message + "; " + unchanged);
    }
    if (stop_signal() != 0) {
      return interrupted("saving the backup", to + " is saved; " + unchanged);
    }
    // The radio's model is its channel count, byte 4 of its image.
    const int radio_channels = read.image.byte(4);
    const auto file_channels = model_channel_count(personality_.model_index());
    if (!file_channels || *file_channels != radio_channels) {
      return fail(exit_not_loadable,
                  "the radio on " + where_ + " is a " + channels_text(radio_channels) +
                      " radio and " + path() + " is for a " +
                      (file_channels ? channels_text(*file_channels) : std::string("unknown")) +
                      " radio; " + unchanged + " (the radio's programming is saved in " + to + ")");
    }
    return std::nullopt;
  }

  // The identification read, then the stamped record written back in place.
  std::optional<int> stamp() {
    RadioId id{};
    const LinkResult result = read_radio_id(*line_, link_, id, progress_.callback());
    progress_.end_line();
    if (result.status == LinkStatus::interrupted) {
      return interrupted("reading the radio's identification",
                         path() + " was not changed and nothing was loaded");
    }
    if (!result.ok()) {
      return fail(exit_radio, where_ + ": " + result.message + "; " + path() +
                                  " was not changed and nothing was loaded (" +
                                  link_failure_advice(result.status) + ")");
    }
    stamp_software_id(personality_, id);

    // Write the stamped record back in place, and make sure it reached the file.
    if (const auto written = file_.write_back(personality_); !written.ok()) {
      return fail(exit_file, written.message + "; nothing was loaded into the radio");
    }
    if (stop_signal() != 0) {
      return interrupted("stamping " + path(), path() + " is stamped and nothing was loaded");
    }
    return std::nullopt;
  }

  std::optional<int> upload() {
    image_ = build_radio_image(personality_);
    store_image_checksum(image_, personality_.model_index());
    HexText text;
    hex_encode_image(image_, personality_.model_index(), text);
    const LinkResult result =
        upload_image(*line_, link_, text, personality_.model_index(), progress_.callback());
    progress_.end_line();
    if (result.status == LinkStatus::interrupted) {
      return interrupted("loading the radio", path() +
                                                  " is stamped; the radio may hold an incomplete "
                                                  "load: load it again");
    }
    if (!result.ok()) {
      return fail(exit_radio, where_ + ": " + result.message +
                                  "; the radio may hold an incomplete load: load it again (" +
                                  link_failure_advice(result.status) + ")");
    }
    return std::nullopt;
  }

  std::optional<int> check() {
    const ReadBackResult result = read_back_and_compare(
        *line_, link_, image_, personality_.model_index(), progress_.callback());
    progress_.end_line();
    switch (result.status) {
      case ReadBackStatus::same:
        return std::nullopt;
      case ReadBackStatus::differs:
        return fail(exit_load_differs,
                    where_ + ": " + result.message + "; load " + path() + " again");
      case ReadBackStatus::link_failed:
        break;
    }
    if (result.link.status == LinkStatus::interrupted) {
      return interrupted("checking the load",
                         "the load was sent but not checked; " + path() + " is stamped");
    }
    return fail(exit_radio, where_ + ": " + result.link.message +
                                "; the load was sent but could not be checked (" +
                                link_failure_advice(result.link.status) + ")");
  }

  Options options_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool show_progress_;
  ProgressDisplay progress_;
  PersonalityFileUpdate file_;
  Personality personality_;
  RadioImage image_;
  std::uint16_t port_ = 1;
  std::unique_ptr<SerialLine> line_;
  std::string where_;
  LinkState link_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const auto code = parse(argc, argv, options)) return *code;
  catch_stop_signals();
  return Load(std::move(options)).run();
}

// writeradio: loads a Personality file into a radio.
//
//   writeradio <personality file>
//
// Exit codes: 0 loaded, 1 the file cannot be opened or written back, 2 the radio (or its serial
// port) did not answer, 3 the file is not a Personality file the radio can take.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "hex_text.hpp"
#include "image_builder.hpp"
#include "loadable_check.hpp"
#include "personality.hpp"
#include "personality_file.hpp"
#include "program_environment.hpp"
#include "program_platform.hpp"
#include "progress_display.hpp"
#include "radio_image.hpp"
#include "radio_link.hpp"
#include "serial_port.hpp"
#include "site_file.hpp"
#include "stamp.hpp"

namespace {

using namespace radioprog;

constexpr int exit_loaded = 0;
constexpr int exit_file = 1;
constexpr int exit_radio = 2;
constexpr int exit_not_loadable = 3;

int fail(int code, const std::string& message) {
  std::cerr << "writeradio: " << message << '\n';
  return code;
}

// Warnings of the port opening (a trace file that cannot be opened), one line each.
void warn(const std::vector<std::string>& warnings) {
  for (const auto& warning : warnings)
    std::cerr << "warning: " << warning << '\n';
}

int run(const std::vector<std::string>& args) {
  const auto started = std::chrono::steady_clock::now();
  if (args.size() < 2 || args[1].empty()) {
    return fail(exit_file, "no Personality file named (usage: writeradio <personality file>)");
  }
  const std::string path = args[1];

  // The file is opened for reading and writing up front: a file that cannot be written back
  // is refused before the radio is asked anything.
  PersonalityFileUpdate file;
  if (const auto opened = file.open(path); !opened.ok()) {
    return fail(
        opened.status == PersonalityUpdateStatus::wrong_length ? exit_not_loadable : exit_file,
        opened.message);
  }
  Personality personality = file.record();

  if (const auto problems = check_loadable(personality); !problems.empty()) {
    std::cerr << "writeradio: " << path
              << " holds values the radio cannot take; nothing was sent:\n";
    for (const auto& problem : problems)
      std::cerr << "  " << problem << '\n';
    return exit_not_loadable;
  }

  const std::uint16_t port = read_site_port(drive_root_from_environment(environment_setting));

  const std::time_t now = std::time(nullptr);
  stamp_last_used(personality, local_calendar_time(now));

  const SerialPortSettings settings = serial_port_settings(port, environment_setting);
  auto opened = open_serial_port(settings);
  warn(opened.warnings);
  if (!opened.line) return fail(exit_radio, opened.message);
  SerialLine& line = *opened.line;
  const std::string where = port_label(port, settings.device_path);
  const bool show_progress = stderr_is_terminal();

  ProgressDisplay progress(std::cerr, show_progress);

  LinkState link;
  RadioId id{};
  const LinkResult id_result = read_radio_id(line, link, id, progress.callback());
  progress.end_line();
  if (!id_result.ok()) {
    return fail(exit_radio, where + ": " + id_result.message + "; " + path + " was not changed (" +
                                link_failure_advice(id_result.status) + ")");
  }
  stamp_software_id(personality, id);

  // Write the stamped record back in place, and make sure it reached the file.
  if (const auto written = file.write_back(personality); !written.ok()) {
    return fail(exit_file, written.message + "; nothing was loaded into the radio");
  }

  const HexText text = build_image_text(personality);
  const auto blocks = image_geometry_for_model(personality.model_index()).blocks;
  const LinkResult result =
      upload_image(line, link, text, personality.model_index(), progress.callback());
  progress.end_line();
  if (!result.ok()) {
    return fail(exit_radio, where + ": " + result.message +
                                "; the radio may hold an incomplete load: load it again (" +
                                link_failure_advice(result.status) + ")");
  }
  if (show_progress) {
    std::cerr << "Loaded " << path << " into the radio on " << where << ": " << blocks
              << " blocks.\n";
  }
  progress.finish(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started));
  return exit_loaded;
}

}  // namespace

int main(int argc, char** argv) {
  return run(program_arguments(argc, argv));
}

// readradio: reads a radio into a Personality file.
//
//   readradio <personality file>      (a second argument is accepted and ignored)
//
// Exit codes: 0 read and saved, 1 the file cannot be written, 2 the radio (or its serial port)
// did not answer, 4 saved, but what the radio sent did not check out.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "download_check.hpp"
#include "hex_text.hpp"
#include "image_decoder.hpp"
#include "personality_file.hpp"
#include "program_environment.hpp"
#include "program_platform.hpp"
#include "progress_display.hpp"
#include "radio_image.hpp"
#include "radio_link.hpp"
#include "serial_port.hpp"
#include "site_file.hpp"

namespace {

using namespace radioprog;

constexpr int exit_saved = 0;
constexpr int exit_file = 1;
constexpr int exit_radio = 2;
constexpr int exit_download_suspect = 4;

// The message a front end has always looked for on standard output.
constexpr const char* cannot_open_message =
    " file could not be opened, input filename to write radio data. ";

int fail(int code, const std::string& message) {
  std::cerr << "readradio: " << message << '\n';
  return code;
}

int cannot_write(const std::string& path, const std::string& reason) {
  std::cout << cannot_open_message << std::flush;
  return fail(exit_file, "cannot write " + (path.empty() ? std::string("(no file named)") : path) +
                             ": " + reason);
}

int run(const std::vector<std::string>& args) {
  const auto started = std::chrono::steady_clock::now();
  const std::string path = args.size() >= 2 ? args[1] : "";

  // Refuse at once what cannot be written, before the radio is read for nothing.
  if (const auto check = can_write_output(path); !check.ok()) {
    return cannot_write(path, check.message);
  }

  const std::uint16_t port = read_site_port(drive_root_from_environment(environment_setting));
  const SerialPortSettings settings = serial_port_settings(port, environment_setting);
  auto opened = open_serial_port(settings);
  for (const auto& warning : opened.warnings)
    std::cerr << "warning: " << warning << '\n';
  if (!opened.line) return fail(exit_radio, opened.message);
  const std::string where = port_label(port, settings.device_path);

  LinkState link;
  HexText text;
  std::size_t length = 0;
  const bool show_progress = stderr_is_terminal();
  ProgressDisplay progress(std::cerr, show_progress);
  const LinkResult result = download_image(*opened.line, link, text, length, progress.callback());
  progress.end_line();
  if (!result.ok()) {
    return fail(exit_radio, where + ": " + result.message + "; nothing was written (" +
                                link_failure_advice(result.status) + ")");
  }

  RadioImage image;
  hex_decode_image(text, image);
  const auto check = check_download(text, length);
  const Personality personality = personality_from_image(image, RadioId{});

  if (const auto saved = save_personality_file(path, personality); !saved.ok()) {
    return cannot_write(path, saved.message);
  }
  if (!check.ok()) {
    return fail(exit_download_suspect, "the image read from the radio on " + where +
                                           " did not check out (" + check.message +
                                           "); it was saved to " + path +
                                           " all the same: check it before loading it");
  }
  if (show_progress) std::cerr << "Read the radio on " << where << " into " << path << ".\n";
  progress.finish(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started));
  return exit_saved;
}

}  // namespace

int main(int argc, char** argv) {
  return run(program_arguments(argc, argv));
}

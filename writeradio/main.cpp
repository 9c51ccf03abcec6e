// writeradio: loads a Personality file into a radio.
//
//   writeradio <personality file>
//
// Exit codes: 0 loaded, 1 the file cannot be opened or written back, 2 the radio (or its serial
// port) did not answer, 3 the file is not a Personality file the radio can take.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "hex_text.hpp"
#include "image_builder.hpp"
#include "loadable_check.hpp"
#include "personality.hpp"
#include "posix_serial.hpp"
#include "progress_display.hpp"
#include "radio_image.hpp"
#include "radio_link.hpp"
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

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string com_name(std::uint16_t port) {
  return "COM" + std::to_string(port);
}

int run(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  if (argc < 2 || argv[1][0] == '\0') {
    return fail(exit_file, "no Personality file named (usage: writeradio <personality file>)");
  }
  const std::string path = argv[1];

  // The file is opened for reading and writing up front: a file that cannot be written back
  // is refused before the radio is asked anything.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r+b"));
  if (!file) {
    return fail(exit_file,
                "cannot open " + path + " for reading and writing: " + std::strerror(errno));
  }
  Personality personality;
  const std::size_t read =
      std::fread(personality.bytes().data(), 1, personality.bytes().size(), file.get());
  const bool read_failed = std::ferror(file.get()) != 0;
  long length = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) length = std::ftell(file.get());
  if (length < 0) {
    return fail(exit_file, "cannot read " + path + ": " + std::strerror(errno));
  }
  // The length of the open file decides whether it is a Personality file.
  if (static_cast<unsigned long>(length) != personality_size) {
    return fail(exit_not_loadable, path + " is " + std::to_string(length) +
                                       " bytes long; a Personality file is exactly " +
                                       std::to_string(personality_size) + " bytes");
  }
  if (read_failed || read != personality_size) {
    return fail(exit_file, "cannot read " + path + ": " + std::strerror(errno));
  }

  if (const auto problems = check_loadable(personality); !problems.empty()) {
    std::cerr << "writeradio: " << path
              << " holds values the radio cannot take; nothing was sent:\n";
    for (const auto& problem : problems)
      std::cerr << "  " << problem << '\n';
    return exit_not_loadable;
  }

  const std::uint16_t port = read_site_port(drive_root_from_environment());

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  stamp_last_used(personality, local);

  auto opened = open_serial_port(port);
  if (!opened.line) return fail(exit_radio, opened.message);
  SerialLine& line = *opened.line;
  const std::string where = com_name(port) + " (" + serial_device_for_port(port) + ")";
  const bool show_progress = ::isatty(STDERR_FILENO) == 1;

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
  errno = 0;
  std::rewind(file.get());
  const bool written = std::fwrite(personality.bytes().data(), 1, personality.bytes().size(),
                                   file.get()) == personality.bytes().size() &&
                       std::fflush(file.get()) == 0 && ::fsync(::fileno(file.get())) == 0;
  const int write_errno = errno;
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) {
    return fail(exit_file, "cannot write the stamped record back to " + path + ": " +
                               std::strerror(write_errno ? write_errno : errno) +
                               "; nothing was loaded into the radio");
  }

  RadioImage image = build_radio_image(personality);
  store_image_checksum(image, personality.model_index());
  HexText text;
  hex_encode_image(image, personality.model_index(), text);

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
  return run(argc, argv);
}

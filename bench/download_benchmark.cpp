// The download benchmark: reads a 128-channel radio's image (4096 characters) from the
// simulated radio paced at the real line rate, over a pseudo-terminal, with the real POSIX
// serial line and the real link, and prints how long it took against the line's own limit and
// how much CPU the PC side used while waiting. Then it uploads the same image to a radio that
// paces what it receives too, and prints how close the PC's side and the radio come to the
// line's time (about 40 s). Last it asks a radio that answers the wake-up and then stays silent
// for its image, and prints what the PC side spent waiting out the silence limit (about 6 s).
//
//   download_benchmark [--channels 16]     (16: a 1024-character download, about 10 s, and a
//                                           1154-character upload with its "G9", about 10 s)
//
// Targets: the PC side's CPU time under 1 % of the wall time (the waits sleep in the kernel
// until a character can arrive), and far under that for the silent radio; the wall time within
// 2 % of the line's limit (nothing is lost between characters).
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "format/hex_text.hpp"
#include "line/serial_port.hpp"
#include "link/radio_link.hpp"
#include "radiosim/radio_memory.hpp"
#include "radiosim/simulated_radio.hpp"
#include "system/program_environment.hpp"

namespace {

using namespace radioprog;

constexpr double wake_up_seconds = 1.00;   // the wait after the wake-up call
constexpr double closing_seconds = 0.60;   // the wait before the closing command
constexpr double bits_per_character = 10;  // 8N1: start, eight data, stop
constexpr double line_baud = 1200;
constexpr double cpu_target = 0.01;
constexpr double silent_cpu_target = 0.002;
constexpr double wall_tolerance = 0.02;

double seconds_of(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The line to the simulated radio, its device opened as a port; nothing, with the reason said,
// when the radio did not start or its port cannot be opened. `cancel` must outlive the line.
std::unique_ptr<SerialLine> open_radio(const SimulatedRadio& radio, const CancelToken& cancel) {
  if (!radio.running()) {
    std::fprintf(stderr, "download_benchmark: the radio cannot start: %s\n", radio.error().c_str());
    return nullptr;
  }
  SerialOpenResult opened =
      open_serial_port(serial_device_settings(radio.device_path(), environment_setting), cancel);
  if (!opened.line) std::fprintf(stderr, "download_benchmark: %s\n", opened.message.c_str());
  return std::move(opened.line);
}

// A radio that answers the wake-up and then says nothing: the download waits out the silence
// limit. Returns false when the run could not be made.
bool run_silent_radio() {
  SimulatedRadioOptions options;
  options.channels = 16;
  options.pace = true;
  options.faults.stop_after = 1;  // the "H", then silence
  SimulatedRadio radio(options);
  const CancelToken cancel;  // never cancelled: the benchmark runs to its end
  std::unique_ptr<SerialLine> line = open_radio(radio, cancel);
  if (!line) return false;
  std::printf("\nsilent radio: answers the wake-up, then nothing (about %.0f s)...\n",
              wake_up_seconds + static_cast<double>(link_silence_limit_ms) / 1000);
  std::fflush(stdout);

  LinkState state;
  HexText text;
  std::size_t length = 0;
  const double wall_start = seconds_of(CLOCK_MONOTONIC);
  const double thread_start = seconds_of(CLOCK_THREAD_CPUTIME_ID);
  const LinkResult result = download_image(*line, state, text, length);
  const double wall = seconds_of(CLOCK_MONOTONIC) - wall_start;
  const double thread_cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - thread_start;
  if (result.status != LinkStatus::timed_out) {
    std::fprintf(stderr, "download_benchmark: the silent radio's download did not time out: %s\n",
                 result.message.c_str());
    return false;
  }
  const double share = thread_cpu / wall;
  std::printf("outcome                  %s\n", result.message.c_str());
  std::printf("wall time                %.3f s\n", wall);
  std::printf("CPU time, PC side        %.3f s = %.3f %% of wall  (target: under %.1f %%: %s)\n",
              thread_cpu, 100.0 * share, 100.0 * silent_cpu_target,
              share < silent_cpu_target ? "met" : "MISSED");
  return true;
}

// A load's upload against a radio that paces what it receives too: the PC's side is held to
// the line's pace. Prints the PC's time for the upload and the radio's time to have heard it
// all, against the line's time for its characters. Returns false when the run could not be made.
bool run_paced_upload(int channels, const RadioImage& memory) {
  SimulatedRadioOptions options;
  options.channels = channels;
  options.pace = true;
  options.pace_receiving = true;
  SimulatedRadio radio(options);
  const CancelToken cancel;  // never cancelled: the benchmark runs to its end
  std::unique_ptr<SerialLine> line = open_radio(radio, cancel);
  if (!line) return false;
  const std::uint8_t model = model_index_for_channels(channels);
  const double blocks = static_cast<double>(memory_size_for_channels(channels) / 32);
  const double characters = blocks * (4 + 4 + 64) + 2;  // "G120", address, data; "G9"
  const double line_time = characters * bits_per_character / line_baud;
  std::printf("\npaced upload: %.0f characters to a %d-channel radio (about %.0f s)...\n",
              characters, channels, line_time);
  std::fflush(stdout);

  LinkState state;
  RadioId id{};
  if (const LinkResult woken = read_radio_id(*line, state, id); !woken.ok()) {
    std::fprintf(stderr, "download_benchmark: %s\n", woken.message.c_str());
    return false;
  }
  HexText text;
  hex_encode_image(memory, model, text);
  const double wall_start = seconds_of(CLOCK_MONOTONIC);
  const LinkResult result = upload_image(*line, state, text, model);
  const double pc_wall = seconds_of(CLOCK_MONOTONIC) - wall_start;
  const bool heard = radio.wait_until(
      [](const RadioCounters& c) { return c.uploads_completed == 1; }, std::chrono::seconds(120));
  const double radio_wall = seconds_of(CLOCK_MONOTONIC) - wall_start;
  if (!result.ok() || !heard) {
    std::fprintf(stderr, "download_benchmark: the paced upload failed: %s\n",
                 result.ok() ? "the radio did not complete it" : result.message.c_str());
    return false;
  }
  std::printf("line time                %.3f s  (%.0f characters x 10 bits / 1200 baud)\n",
              line_time, characters);
  std::printf("PC side, upload          %.3f s = %.1f %% of the line time\n", pc_wall,
              100.0 * pc_wall / line_time);
  std::printf("radio, all heard after   %.3f s = %.1f %% of the line time\n", radio_wall,
              100.0 * radio_wall / line_time);
  std::printf("memory                   %s\n",
              radio.memory() == memory ? "holds the image" : "DIFFERS from the image");
  return radio.memory() == memory;
}

}  // namespace

int main(int argc, char** argv) {
  int channels = 128;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--channels" && i + 1 < argc) {
      channels = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: download_benchmark [--channels 2|4|16|128]\n");
      return 1;
    }
  }
  if (!is_radio_model(channels)) {
    std::fprintf(stderr, "download_benchmark: a radio has 2, 4, 16 or 128 channels\n");
    return 1;
  }

  // A memory with a different value in most bytes, so that a lost or doubled character shows.
  RadioImage memory = fresh_radio_image(channels);
  const std::size_t size = memory_size_for_channels(channels);
  for (std::size_t k = 16; k + 2 < size; ++k)
    memory.set_byte(k, static_cast<std::uint8_t>(k * 29));
  store_image_checksum(memory, model_index_for_channels(channels));

  SimulatedRadioOptions options;
  options.channels = channels;
  options.memory = memory;
  options.pace = true;
  SimulatedRadio radio(options);
  const CancelToken cancel;  // never cancelled: the benchmark runs to its end
  std::unique_ptr<SerialLine> line = open_radio(radio, cancel);
  if (!line) return 1;

  std::printf("download benchmark: %d-channel radio paced at 1200 baud on %s\n", channels,
              radio.device_path().c_str());
  std::printf("downloading %zu characters (about %.0f s)...\n", 2 * size,
              wake_up_seconds + closing_seconds +
                  static_cast<double>(2 * size) * bits_per_character / line_baud);
  std::fflush(stdout);

  LinkState state;
  HexText text;
  std::size_t length = 0;
  const double wall_start = seconds_of(CLOCK_MONOTONIC);
  const double thread_start = seconds_of(CLOCK_THREAD_CPUTIME_ID);
  const double process_start = process_cpu_seconds();
  const LinkResult result = download_image(*line, state, text, length);
  const double wall = seconds_of(CLOCK_MONOTONIC) - wall_start;
  const double thread_cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - thread_start;
  const double process_cpu = process_cpu_seconds() - process_start;

  if (!result.ok()) {
    std::fprintf(stderr, "download_benchmark: the download failed: %s\n", result.message.c_str());
    return 1;
  }
  RadioImage got;
  hex_decode_image(text, got);
  bool matches = length == 2 * size;
  for (std::size_t k = 0; matches && k < size; ++k)
    matches = got.byte(k) == memory.byte(k);

  // The line's limit: the wake-up second, "G7" out and the image in at 10 bits a character,
  // the closing wait, and the closing "G9" out.
  const double characters = 2.0 + static_cast<double>(length) + 2.0;
  const double transfer = characters * bits_per_character / line_baud;
  const double limit = wake_up_seconds + transfer + closing_seconds;
  const double wall_ratio = wall / limit;
  const double thread_share = thread_cpu / wall;
  const double process_share = process_cpu / wall;
  const bool wall_ok = wall_ratio >= 1.0 - wall_tolerance && wall_ratio <= 1.0 + wall_tolerance;
  const bool cpu_ok = thread_share < cpu_target;

  std::printf("characters received      %zu\n", length);
  std::printf("wall time                %.3f s\n", wall);
  std::printf(
      "line limit               %.3f s  (wake-up %.3f s + %.0f characters (G7, the image, G9) "
      "x 10 bits / 1200 baud %.3f s + closing wait %.3f s)\n",
      limit, wake_up_seconds, characters, transfer, closing_seconds);
  std::printf("wall / limit             %.2f %%  (target: within 2 %%: %s)\n", 100.0 * wall_ratio,
              wall_ok ? "met" : "MISSED");
  std::printf("CPU time, PC side        %.3f s = %.2f %% of wall  (target: under %.0f %%: %s)\n",
              thread_cpu, 100.0 * thread_share, 100.0 * cpu_target, cpu_ok ? "met" : "MISSED");
  std::printf("CPU time, whole process  %.3f s = %.2f %% of wall  (PC side and simulated radio)\n",
              process_cpu, 100.0 * process_share);
  std::printf("image                    %s\n",
              matches ? "matches the radio's memory" : "DIFFERS from the radio's memory");
  line.reset();  // the port is free for the next run
  radio.stop();
  if (!run_paced_upload(channels, memory)) return 1;
  if (!run_silent_radio()) return 1;
  return matches ? 0 : 1;
}

// radiosim: a simulated radio on a pseudo-terminal, for trying writeradio and readradio (or a
// front end) without a radio. Runs until interrupted (Ctrl-C, SIGTERM).
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "radio_memory.hpp"
#include "simulated_radio.hpp"
#include "text_format.hpp"

namespace {

using radioprog::RadioEvent;
using radioprog::RadioEventKind;
using radioprog::SimulatedRadio;
using radioprog::SimulatedRadioOptions;

constexpr int exit_usage = 1;
constexpr int exit_cannot_start = 2;

constexpr const char* usage_text = R"(Usage: radiosim [options]
A simulated radio on a pseudo-terminal: point RADIO_COM<n> at the device it prints and run
writeradio or readradio against it as against a radio on COM<n>.

  --image FILE       keep the radio's memory in FILE: read at start (a fresh radio when FILE
                     does not exist), written after every completed upload. Without it the
                     memory lasts for this run only.
  --channels N       the model: 2, 4, 16 or 128 channels (default: from FILE, else 16)
  --band N           the band index of a fresh radio, 0 to 5 (default 1)
  --id HEX           the four identification bytes as 8 hex digits (default 53523031, "SR01")
  --link PATH        make PATH a symbolic link to the pseudo-terminal (removed at the end)
  --pace             send at the real line rate: "H" at 300 baud, data at 1200 baud, 10 bits
                     a character
  --quiet            print only errors, not every exchange

Faults, for trying the programs against a radio that misbehaves:
  --silent           never answer anything
  --answer-wake N    answer the wake-up only from the Nth "U" on
  --stop-after K     stop sending for good after K characters
  --noise-every N    send every Nth character as noise
  --noisy-downloads N  ... only until the end of the Nth download ("G7")
  --bad-checksum     send the memory with a wrong checksum
  --corrupt-block N  store upload block N (from 1) wrongly: every byte inverted
  --drift-unchecked  after every upload, change bytes 6-9 and 15-47 (which the checksum
                     leaves out) by itself

  --help             show this text

Exchanges are printed on standard output, errors (a wrong line setting, a command the radio
does not know) on standard error. Exit code 0 after an interrupt, 1 for a wrong command line,
2 when the radio cannot start.
)";

// "11:23:45.123", local time.
std::string time_of_day() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  char text[32] = "00:00:00";
  if (localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return radioprog::format_text("%s.%03d", text, static_cast<int>(ms));
}

std::optional<long long> parse_number(std::string_view text, long long low, long long high) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<radioprog::RadioId> parse_id(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  radioprog::RadioId id{};
  for (std::size_t k = 0; k < 4; ++k) {
    unsigned value = 0;
    const char* first = text.data() + 2 * k;
    const auto [end, error] = std::from_chars(first, first + 2, value, 16);
    if (error != std::errc() || end != first + 2) return std::nullopt;
    id[k] = static_cast<std::uint8_t>(value);
  }
  return id;
}

struct CommandLine {
  SimulatedRadioOptions options;
  bool quiet = false;
  bool help = false;
  std::string error;
};

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine line;
  auto& o = line.options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The value of an option that takes one.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    const auto number = [&](long long low, long long high) -> std::optional<long long> {
      const auto v = value();
      return v ? parse_number(*v, low, high) : std::nullopt;
    };
    const auto bad = [&](const std::string& why) { line.error = std::string(arg) + ": " + why; };

    if (arg == "--help" || arg == "-h") {
      line.help = true;
    } else if (arg == "--image") {
      if (const auto v = value()) {
        o.image_file = *v;
      } else {
        bad("needs a file name");
      }
    } else if (arg == "--channels") {
      const auto n = number(2, 128);
      if (n && radioprog::is_radio_model(static_cast<int>(*n))) {
        o.channels = static_cast<int>(*n);
      } else {
        bad("the model is 2, 4, 16 or 128 channels");
      }
    } else if (arg == "--band") {
      if (const auto n = number(0, 5)) {
        o.band_index = static_cast<int>(*n);
      } else {
        bad("the band index is 0 to 5");
      }
    } else if (arg == "--id") {
      const auto v = value();
      if (const auto id = v ? parse_id(*v) : std::nullopt) {
        o.id = *id;
      } else {
        bad("the identification is 8 hex digits, e.g. 53523031");
      }
    } else if (arg == "--link") {
      if (const auto v = value()) {
        o.link_path = *v;
      } else {
        bad("needs a path");
      }
    } else if (arg == "--pace") {
      o.pace = true;
    } else if (arg == "--quiet") {
      line.quiet = true;
    } else if (arg == "--silent") {
      o.faults.silent = true;
    } else if (arg == "--answer-wake") {
      if (const auto n = number(1, 1'000'000)) {
        o.faults.answer_wake_call = static_cast<int>(*n);
      } else {
        bad("needs a call number from 1");
      }
    } else if (arg == "--stop-after") {
      if (const auto n = number(0, 1'000'000'000)) {
        o.faults.stop_after = static_cast<std::size_t>(*n);
      } else {
        bad("needs a count of characters");
      }
    } else if (arg == "--noise-every") {
      if (const auto n = number(1, 1'000'000'000)) {
        o.faults.noise_every = static_cast<std::size_t>(*n);
      } else {
        bad("needs a count from 1");
      }
    } else if (arg == "--noisy-downloads") {
      if (const auto n = number(1, 1'000'000)) {
        o.faults.noisy_downloads = static_cast<int>(*n);
      } else {
        bad("needs a count from 1");
      }
    } else if (arg == "--bad-checksum") {
      o.faults.bad_checksum = true;
    } else if (arg == "--corrupt-block") {
      if (const auto n = number(1, 64)) {
        o.faults.corrupt_block = static_cast<int>(*n);
      } else {
        bad("needs a block number from 1 to 64");
      }
    } else if (arg == "--drift-unchecked") {
      o.faults.drift_unchecked = true;
    } else {
      line.error = "unknown option " + std::string(arg);
    }
    if (!line.error.empty()) break;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine command = parse_command_line(argc, argv);
  if (command.help) {
    std::cout << usage_text;
    return 0;
  }
  if (!command.error.empty()) {
    std::cerr << "radiosim: " << command.error << "\n(radiosim --help lists the options)\n";
    return exit_usage;
  }

  const bool quiet = command.quiet;
  command.options.on_event = [quiet](const RadioEvent& e) {
    const std::string time = time_of_day();
    if (e.kind == RadioEventKind::exchange) {
      if (!quiet) std::cout << time << "  " << e.text << std::endl;
      return;
    }
    const char* what = e.kind == RadioEventKind::line_setting_error ? "line setting"
                       : e.kind == RadioEventKind::protocol_error   ? "protocol"
                                                                    : "trouble";
    std::cerr << time << "  radiosim: " << what << ": " << e.text << std::endl;
  };

  // The signals are taken by sigwait below; blocked first, so that the radio's thread, which
  // inherits the mask, never gets them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string image_file = command.options.image_file;
  SimulatedRadio radio(std::move(command.options));
  if (!radio.running()) {
    std::cerr << "radiosim: the radio cannot start: " << radio.error() << "\n";
    return exit_cannot_start;
  }
  const std::string& device = radio.link_path().empty() ? radio.device_path() : radio.link_path();
  std::cout << "radiosim: a " << radio.channels() << "-channel radio on " << radio.device_path();
  if (!radio.link_path().empty()) std::cout << " (linked from " << radio.link_path() << ")";
  std::cout << "\nradiosim: use RADIO_COM1=" << device << " (or RADIO_COM<n> for COM<n>)\n"
            << "radiosim: memory "
            << (image_file.empty() ? "for this run only" : "in " + image_file) << "\n"
            << "radiosim: stop with Ctrl-C" << std::endl;

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  radio.stop();
  std::cout << "radiosim: stopped" << std::endl;
  return 0;
}

// radiosim: a simulated radio on a pseudo-terminal, for trying writeradio and readradio (or a
// front end) without a radio. Runs until interrupted (Ctrl-C, SIGTERM).
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command_line.hpp"
#include "radiosim/radio_memory.hpp"
#include "radiosim/simulated_radio.hpp"
#include "system/program_platform.hpp"
#include "system/text_format.hpp"

namespace {

using radioprog::RadioEvent;
using radioprog::RadioEventKind;
using radioprog::SimulatedRadio;
using radioprog::SimulatedRadioOptions;

// Used for every failure after the command line has been accepted: a radio that does not start, or
// --image with several cables.
constexpr int exit_cannot_start = 2;

const radioprog::ProgramHelp help{
    "radiosim [options]",
    "A simulated radio on a pseudo-terminal: point RADIO_COM<n> at the device it prints and run\n"
    "writeradio or readradio against it as against a radio on COM<n>. It runs until interrupted\n"
    "(Ctrl-C, SIGTERM or SIGHUP). With --radios it is a series of radios, one after another, for\n"
    "bench runs. Exchanges are printed on standard output, errors (a wrong line setting, a\n"
    "command the radio does not know) on standard error.",
    "  0   stopped by a signal (SIGINT, SIGTERM or SIGHUP), the normal end\n"
    "  2   the radio cannot start (no pseudo-terminal, an image file that cannot be used)\n",
    "",
};

// "11:23:45.123", local time.
std::string time_of_day() {
  using namespace std::chrono;
  // Seconds and milliseconds come from the same reading of the clock; two readings could fall on
  // either side of a full second and print a time that never was.
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  // Stays as it is when localtime_r fails, so an event still gets a stamp of the usual shape.
  char text[32] = "00:00:00";
  if (localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return radioprog::format_text("%s.%03d", text, static_cast<int>(ms));
}

// Takes the text only if all of it is one number within low and high, both included. from_chars
// skips no blanks and takes no plus sign, stops at the first odd character ("12x" ends early and
// is refused) and reports a value too large for the type as an error.
std::optional<long long> parse_number(std::string_view text, long long low, long long high) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Reads two hex digits per byte: "53523031" gives 53, 52, 30 and 31. The length is tested first,
// so the pointers stay inside the text, and the end is tested for each pair, because from_chars
// would take the 5 of "5G" and stop.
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

// "N:VALUE", both numbers: a radio of the series and what it has.
std::optional<std::pair<int, int>> parse_radio_and_value(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto number = parse_number(text.substr(0, colon), 1, radioprog::most_bench_radios);
  // "2:128" gives radio 2 and the value 128. The upper bound only keeps the value within an int;
  // what it may be depends on the option, whose own check narrows it.
  const auto value = parse_number(text.substr(colon + 1), 0, 1'000'000);
  if (!number || !value) return std::nullopt;
  return std::pair{static_cast<int>(*number), static_cast<int>(*value)};
}

// What the parser fills in. The options and their callbacks refer to these members, so the object
// must stay in place from add_options until the parsing is over.
struct CommandLine {
  SimulatedRadioOptions options;
  bool quiet = false;
  // Bench runs, made into options.bench once the whole line is read.
  int radios = 0;
  long long plug_in_after_ms = 5000;
  long long quiet_after_load_ms = 3000;
  // Kept as typed: whether radio N exists depends on --radios, which may stand later on the line.
  std::vector<std::string> radio_models;
  std::vector<std::string> radio_bands;
  int unplug_mid_load = 0;
  std::vector<std::string> links;  // --link, once for each cable
};

// The series that the bench options describe, or a wrong command line.
void make_bench_series(CommandLine& line) {
  // 0 means that --radios was not given. options.bench then stays unset, and main takes that as a
  // single radio.
  if (line.radios == 0) return;
  radioprog::BenchSeries bench;
  bench.radios = line.radios;
  bench.plug_in_after = std::chrono::milliseconds(line.plug_in_after_ms);
  bench.quiet_after_load = std::chrono::milliseconds(line.quiet_after_load_ms);
  // Throws when an option names a radio beyond the series, as --radio-model 5:128 does with
  // --radios 3. The checks on the options cannot find this, since each sees only its own text.
  const auto radio_of_series = [&](const std::string& option, const std::string& text, int number) {
    if (number > line.radios) {
      throw CLI::ValidationError(option, text + ": there is no radio " + std::to_string(number) +
                                             " in a series of " + std::to_string(line.radios));
    }
  };
  for (const std::string& text : line.radio_models) {
    // The check on the option has already parsed this text, so the result holds a value.
    const auto [number, channels] = *parse_radio_and_value(text);
    radio_of_series("--radio-model", text, number);
    // Assigned in the order given, so the last entry for a radio wins.
    bench.channels[number] = channels;
  }
  for (const std::string& text : line.radio_bands) {
    const auto [number, band] = *parse_radio_and_value(text);
    radio_of_series("--radio-band", text, number);
    bench.band[number] = band;
  }
  // 0 means that no radio is unplugged; the option itself starts at 1.
  if (line.unplug_mid_load != 0) {
    radio_of_series("--unplug-mid-load", std::to_string(line.unplug_mid_load),
                    line.unplug_mid_load);
  }
  bench.unplug_mid_load = line.unplug_mid_load;
  line.options.bench = bench;
}

// The options of `line`, each checked as it is given: a wrong value is a wrong command line.
void add_options(CLI::App& app, CommandLine& line) {
  // The callbacks below capture this reference. It names a member of the caller's object, so it
  // still holds when the parser runs them after this function has returned.
  auto& o = line.options;
  // An option given twice takes its last value, as it always has.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Makes a check for one range. It captures by value because the parser keeps the check after
  // this function has returned; an empty result accepts the text, any other is the error message.
  const auto number_in = [](long long low, long long high, std::string why) {
    return [low, high, why](const std::string& text) {
      return parse_number(text, low, high) ? std::string() : why;
    };
  };
  app.add_option("--image", o.image_file,
                 "keep the radio's memory in FILE: read at start (a fresh radio\n"
                 "when FILE does not exist), written after every completed upload.\n"
                 "Without it the memory lasts for this run only.")
      ->type_name("FILE");
  // The callback runs only when the option is given, so without it o.channels keeps its initial
  // state.
  app.add_option_function<int>(
         "--channels", [&o](int n) { o.channels = n; },
         "the model: 2, 4, 16 or 128 channels (default: from FILE, else 16)")
      ->type_name("N")
      ->check([](const std::string& text) {
        // The range comes first so that the cast to int cannot lose anything; is_radio_model then
        // refuses the numbers in between, such as 5.
        const auto n = parse_number(text, 2, 128);
        return n && radioprog::is_radio_model(static_cast<int>(*n))
                   ? std::string()
                   : std::string("the model is 2, 4, 16 or 128 channels");
      });
  app.add_option("--band", o.band_index,
                 "the band of a fresh radio by its code: 0 VHF 136 - 153,\n"
                 "1 VHF 150 - 174 (the default), 2 UHF 403 - 440, 3 UHF 440 - 470,\n"
                 "4 UHF 470 - 512, 5 a band without a name")
      ->type_name("N")
      ->check(number_in(0, 5, "the band index is 0 to 5"));
  // The check runs before the callback, which can therefore use the result of parse_id directly.
  app.add_option_function<std::string>(
         "--id", [&o](const std::string& text) { o.id = *parse_id(text); },
         "the four identification bytes as 8 hex digits\n"
         "(default 53523031, \"SR01\")")
      ->type_name("HEX")
      ->check([](const std::string& text) {
        return parse_id(text) ? std::string()
                              : std::string("the identification is 8 hex digits, e.g. 53523031");
      });
  // Departs from the rule set above that the last value wins: every --link counts. Each takes
  // exactly one path, so a word after it is not swallowed as another link.
  app.add_option("--link", line.links,
                 "make PATH a symbolic link to the pseudo-terminal\n"
                 "(removed at the end); given again, another cable with a\n"
                 "radio (or series) of its own, its ids' second byte counted\n"
                 "up from the first cable's (SR01, SS01, ...)")
      ->type_name("PATH")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // One flag sets both directions; they are separate options of the simulated radio.
  app.add_flag_function(
      "--pace", [&o](std::int64_t) { o.pace = o.pace_receiving = true; },
      "send and receive at the real line rate: the wake-up at\n"
      "300 baud, commands and data at 1200 baud, 10 bits a\n"
      "character; the PC is held back until the radio has taken\n"
      "what it sent, so a load takes the line's real time");
  app.add_flag("--quiet", line.quiet, "print only errors, not every exchange");

  const std::string faults = "Faults, for trying the programs against a radio that misbehaves";
  app.add_flag("--silent", o.faults.silent, "never answer anything")->group(faults);
  app.add_option("--answer-wake", o.faults.answer_wake_call,
                 "answer the wake-up only from the Nth \"U\" on")
      ->type_name("N")
      ->group(faults)
      ->check(number_in(1, 1'000'000, "needs a call number from 1"));
  // Unlike the counts that start at 1, 0 is allowed: the limit is then reached before the first
  // character.
  app.add_option("--stop-after", o.faults.stop_after, "stop sending for good after K characters")
      ->type_name("K")
      ->group(faults)
      ->check(number_in(0, 1'000'000'000, "needs a count of characters"));
  app.add_option("--noise-every", o.faults.noise_every, "send every Nth character as noise")
      ->type_name("N")
      ->group(faults)
      ->check(number_in(1, 1'000'000'000, "needs a count from 1"));
  // Only the range is checked here; nothing demands --noise-every along with it.
  app.add_option("--noisy-downloads", o.faults.noisy_downloads,
                 "with --noise-every, the noise only until the end of the\n"
                 "Nth download (\"G7\")")
      ->type_name("N")
      ->group(faults)
      ->check(number_in(1, 1'000'000, "needs a count from 1"));
  app.add_flag("--bad-checksum", o.faults.bad_checksum, "send the memory with a wrong checksum")
      ->group(faults);
  app.add_option("--corrupt-block", o.faults.corrupt_block,
                 "store upload block N (from 1) wrongly: every byte inverted")
      ->type_name("N")
      ->group(faults)
      ->check(number_in(1, 64, "needs a block number from 1 to 64"));
  app.add_flag("--drift-unchecked", o.faults.drift_unchecked,
               "after every upload, change bytes 6-9 and 15-47 (which the\n"
               "checksum leaves out) by itself")
      ->group(faults);

  const std::string bench = "Bench runs: a series of radios, one after another";
  // The pointer is kept so that the other bench options can require --radios. Naming --image in
  // excludes works only because that option was added further up: CLI11 looks the name up at once
  // and throws when it is not there.
  auto* radios = app.add_option("--radios", line.radios,
                                "simulate N radios (1 to 99), one after another: each\n"
                                "answers after a pause (--plug-in-after) and is silent, as\n"
                                "if unplugged, once its load is done: checked (\"G7\" ... \"G9\"\n"
                                "after the upload's \"G9\"), or followed by a quiet time\n"
                                "(--quiet-after-load); one not loaded, once the PC only\n"
                                "calls it after an exchange for that time. Radio K has the\n"
                                "identification of --id with K in its last two bytes\n"
                                "(SR01, SR02, ...), the model and band of --channels and\n"
                                "--band, and a fresh memory. After the last, the line\n"
                                "stays silent.")
                     ->type_name("N")
                     ->group(bench)
                     ->check(number_in(1, radioprog::most_bench_radios, "needs 1 to 99 radios"))
                     ->excludes("--image");
  // Without --radios the option is refused, not ignored. 0 is allowed and means no pause.
  app.add_option("--plug-in-after", line.plug_in_after_ms,
                 "a radio answers MS milliseconds after the one before\n"
                 "went silent, the first MS after the start (default 5000)")
      ->type_name("MS")
      ->group(bench)
      ->needs(radios)
      ->check(number_in(0, 3'600'000, "needs 0 to 3600000 milliseconds"));
  // Starts at 1 where the pause starts at 0, so there is always some quiet time to wait for.
  app.add_option("--quiet-after-load", line.quiet_after_load_ms,
                 "a load that is not checked is done once the line has been\n"
                 "quiet for MS milliseconds (default 3000), and a radio not\n"
                 "loaded once the PC has only called it for MS after an exchange")
      ->type_name("MS")
      ->group(bench)
      ->needs(radios)
      ->check(number_in(1, 3'600'000, "needs 1 to 3600000 milliseconds"));
  // The counterpart of number_in for "N:VALUE". It tests the value alone against low and high; N
  // is compared with the length of the series in make_bench_series.
  const auto radio_and = [](long long low, long long high, std::string why) {
    return [low, high, why](const std::string& text) {
      const auto pair = parse_radio_and_value(text);
      return pair && pair->second >= low && pair->second <= high ? std::string() : why;
    };
  };
  // All the entries are kept, so that several radios can differ; with the general rule only the
  // last would remain.
  app.add_option("--radio-model", line.radio_models,
                 "radio N of the series is another model: 2, 4, 16 or 128\n"
                 "channels (may be given for several radios)")
      ->type_name("N:CHANNELS")
      ->group(bench)
      ->needs(radios)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check([](const std::string& text) {
        // 2:128 passes and 2:5 does not, as there is no model with 5 channels.
        const auto pair = parse_radio_and_value(text);
        return pair && radioprog::is_radio_model(pair->second)
                   ? std::string()
                   : std::string("needs a radio and its model, e.g. 2:128");
      });
  app.add_option("--radio-band", line.radio_bands,
                 "radio N of the series has another band index, 0 to 5\n"
                 "(may be given for several radios)")
      ->type_name("N:BAND")
      ->group(bench)
      ->needs(radios)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(radio_and(0, 5, "needs a radio and its band index, e.g. 2:3"));
  app.add_option("--unplug-mid-load", line.unplug_mid_load,
                 "radio N is unplugged in the middle of its load: silent once\n"
                 "it has stored half the blocks of the upload")
      ->type_name("N")
      ->group(bench)
      ->needs(radios)
      ->check(number_in(1, radioprog::most_bench_radios, "needs a radio number from 1"));
  // Runs once the whole line has been read, when --radios has its final value whatever the order
  // of the options. It is still part of the parsing, so an error thrown there is a wrong command
  // line like any other.
  app.final_callback([&line] { make_bench_series(line); });
}

}  // namespace

int main(int argc, char** argv) {
  const radioprog::ProgramSetup setup;  // first: the standard streams
  CLI::App app("", "radiosim");
  radioprog::set_up_command_line(app, help);
  CommandLine command;
  add_options(app, command);
  // A value means that the run ends here with that exit code, before a signal is blocked or a
  // radio started.
  if (const auto done = radioprog::parse_command_line(app, argc, argv, std::cout, std::cerr)) {
    return *done;
  }

  const bool quiet = command.quiet;
  // The handler is set before the options are copied for each cable, so every radio gets it. It
  // captures the flag by value and thus depends on nothing else in main.
  command.options.on_event = [quiet](const RadioEvent& e) {
    const std::string time = time_of_day();
    if (e.kind == RadioEventKind::exchange) {
      // endl flushes each line, so a program reading through a pipe sees the exchange at once.
      if (!quiet) std::cout << time << "  " << e.text << std::endl;
      return;
    }
    // From here on --quiet has no say: whatever is not an exchange is printed. A kind not named
    // here counts as "trouble".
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
  // A blocked signal stays pending, so a Ctrl-C while the radios are starting is not lost: sigwait
  // takes it as soon as it is reached.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const std::string image_file = command.options.image_file;
  const std::optional<radioprog::BenchSeries> series = command.options.bench;
  // All cables would get the same file name from the copied options, and each radio would write
  // its own memory over the others'.
  if (command.links.size() > 1 && !image_file.empty()) {
    std::cerr << "radiosim: --image keeps one radio's memory: give one --link with it\n";
    return exit_cannot_start;
  }
  // One radio (or series) on each cable; without --link, one on its pseudo-terminal alone.
  const std::size_t cables = std::max<std::size_t>(1, command.links.size());
  std::vector<std::unique_ptr<SimulatedRadio>> radios;
  for (std::size_t k = 0; k < cables; ++k) {
    // A fresh copy for each cable, because link, identification and handler are changed below;
    // command.options itself stays as the pattern for the next one.
    SimulatedRadioOptions options = command.options;
    if (!command.links.empty()) options.link_path = command.links[k];
    // The first cable adds 0 and keeps its identification. With the default, the second has 52 + 1
    // = 53 in hex, an S for the R. The cast lets the byte wrap from FF to 00.
    options.id[1] = static_cast<std::uint8_t>(options.id[1] + k);
    if (cables > 1) {
      // Wraps the common handler and puts the cable's number, counted from 1, before the text.
      // Both k and the handler are captured by value, as the radio goes on using them after this
      // round of the loop.
      options.on_event = [k, tell = command.options.on_event](const RadioEvent& e) {
        tell({e.kind, radioprog::format_text("cable %zu: ", k + 1) + e.text});
      };
    }
    radios.push_back(std::make_unique<SimulatedRadio>(std::move(options)));
    // The constructor reports failure through running() and error(). One cable that fails ends the
    // program, even if others have started.
    if (!radios.back()->running()) {
      std::cerr << "radiosim: the radio cannot start: " << radios.back()->error() << "\n";
      return exit_cannot_start;
    }
  }
  // A second loop, so that no device is announced until every cable has a running radio.
  for (std::size_t k = 0; k < cables; ++k) {
    const SimulatedRadio& radio = *radios[k];
    const std::string cable =
        cables > 1 ? radioprog::format_text("radiosim: cable %zu: ", k + 1) : "radiosim: ";
    // The link is the name to use when there is one, as the user chose it; otherwise it is the
    // pseudo-terminal's own path.
    const std::string& device = radio.link_path().empty() ? radio.device_path() : radio.link_path();
    if (series) {
      std::cout << cable << "a series of " << series->radios << " radios on "
                << radio.device_path();
    } else {
      std::cout << cable << "a " << radio.channels() << "-channel radio on " << radio.device_path();
    }
    if (!radio.link_path().empty()) std::cout << " (linked from " << radio.link_path() << ")";
    // The sum binds tighter than <<, so the first cable prints as RADIO_COM1.
    std::cout << "\n"
              << cable << "use RADIO_COM" << k + 1 << "=" << device
              << (cables > 1 ? "\n" : " (or RADIO_COM<n> for COM<n>)\n");
    if (series) {
      for (const radioprog::BenchRadio& r : radio.radios()) {
        std::cout << cable
                  << radioprog::format_text(
                         "radio %d: %d channels, band %d, identification %02X %02X %02X %02X\n",
                         r.number, r.channels, r.band_index, r.id[0], r.id[1], r.id[2], r.id[3]);
      }
    }
  }
  if (series) {
    // The counts are milliseconds: the default pause of 5000 prints as 5.0 s. The cast comes
    // before the division, which would otherwise drop the fraction.
    std::cout << radioprog::format_text(
        "radiosim: radio 1 answers in %.1f s; each is silent once its load is checked, or %.1f s "
        "after a load that is not\n"
        "radiosim: memories for this run only\n",
        static_cast<double>(series->plug_in_after.count()) / 1000,
        static_cast<double>(series->quiet_after_load.count()) / 1000);
  } else {
    std::cout << "radiosim: memory "
              << (image_file.empty() ? "for this run only" : "in " + image_file) << "\n";
  }
  // The lines above end in a plain "\n" and may still be in the buffer when the output is a pipe.
  // This endl sends them out before the wait, so a front end can read which device to use.
  std::cout << "radiosim: stop with Ctrl-C" << std::endl;

  int signal_number = 0;
  // The main thread sleeps here while the radios work. Which of the three signals came makes no
  // difference to the end.
  sigwait(&stop_signals, &signal_number);
  // Every radio is stopped before the last line is printed, so "stopped" comes after the work on
  // all the cables has been told to end.
  for (auto& radio : radios)
    radio->stop();
  std::cout << "radiosim: stopped" << std::endl;
  return 0;
}

// A simulated radio on a pseudo-terminal, running in a background thread: the radio of every
// end-to-end test, and the engine of the radiosim program.
//
//   SimulatedRadioOptions options;          // a fresh 16-channel radio, memory for this run
//   options.channels = 128;
//   SimulatedRadio radio(options);          // opens the pty and starts answering
//   ASSERT_TRUE(radio.running()) << radio.error();
//   setenv("RADIO_COM1", radio.device_path().c_str(), 1);
//   ... run readradio / writeradio, or open_serial_port(1) in-process ...
//   ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.uploads_completed == 1; }));
//   radio.memory();                         // what the radio holds now
//   radio.line_setting_errors();            // empty when the PC used the right settings
//   radio.protocol_errors();                // empty when the PC said only what the radio knows
//   radio.log();                            // every event, in order
//   radio.stop();                           // or let the destructor do it
//
// The radio answers as radio_engine.hpp describes; with options.bench, a series of radios
// answers one after another as radio_series.hpp describes (radios() and wait_for_radios() show
// each). With options.pace_receiving, what the PC sends is heard at the line's rate and the
// PC's sending held meanwhile (paced_inbox.hpp, pc_sending_gate.hpp). The radio holds the PC's
// end itself and puts right what a killed program leaves on it (pty.hpp). Everything is safe to
// call from any thread while it runs. After stop() the accessors still give the final state;
// the PC's end sees a hang-up (as when a USB adapter is unplugged).
//
// The line setting of each character is judged from the pty's settings sampled when the
// character is seen (every 2 ms while the line is quiet, and when it is read): a PC that
// changes the setting within a millisecond or two of sending may be judged by either.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "format/radio_image.hpp"
#include "radiosim/pty.hpp"
#include "radiosim/radio_engine.hpp"
#include "radiosim/radio_series.hpp"

namespace radioprog {

struct SimulatedRadioOptions {
  // The model: 2, 4, 16 or 128 channels. Unset: from the image file or `memory` (byte 4 of 128
  // means the 128-channel radio), else 16. A model that does not fit the file's size is an error.
  std::optional<int> channels;
  int band_index = 1;  // of a fresh radio, 0-5
  // The memory to start with, instead of the image file's or a fresh radio's.
  std::optional<RadioImage> memory;
  // Where the memory lives across runs: read at start (a fresh radio when the file does not
  // exist, written at once), written again after every completed upload. Empty: this run only.
  std::string image_file;
  RadioId id = default_radio_id;
  // Send at the real line rate: 10 bits per character (8N1) at 300 or 1200 baud, paced by
  // absolute deadlines. Off: every answer is written at once.
  bool pace = false;
  // Hear what the PC sends at the real line rate too, the PC's sending held meanwhile, so that
  // a load takes the line's real time (paced_inbox.hpp; radiosim --pace sets both). Off:
  // every character is heard as it comes.
  bool pace_receiving = false;
  // A symbolic link to the pty to make (and remove at the end), e.g. a fixed name for RADIO_COM1.
  std::string link_path;
  RadioFaults faults;
  // A bench run: a series of radios one after another (radio_series.hpp), each a fresh radio of
  // `channels` (or 16) and `band_index` unless the series names others, with its own
  // identification (series_radio_id of `id`), and the faults for each. Not with `memory` or
  // `image_file`. Unset: one radio, on the line from the start.
  std::optional<BenchSeries> bench;
  // Called from the radio's thread for every event, as it happens. Keep it short.
  std::function<void(const RadioEvent&)> on_event;
};

// One radio of a bench series as it stands (for one radio: that radio).
struct BenchRadio {
  int number = 1;  // from 1
  RadioId id{};
  int channels = 16;
  int band_index = 1;
  RadioPlace place = RadioPlace::waiting;
  RadioCounters counters;
  RadioImage memory;
  std::size_t memory_size = 0;
};

class SimulatedRadio {
 public:
  explicit SimulatedRadio(SimulatedRadioOptions options = {});
  ~SimulatedRadio();
  SimulatedRadio(const SimulatedRadio&) = delete;
  SimulatedRadio& operator=(const SimulatedRadio&) = delete;

  // True from a successful start until stop().
  bool running() const;
  // Why the radio did not start (empty when it did).
  const std::string& error() const { return error_; }
  // The pty device for RADIO_COM<n> (/dev/pts/N).
  const std::string& device_path() const { return device_path_; }
  // The symbolic link made for it, if one was asked for.
  const std::string& link_path() const { return link_path_; }
  int channels() const { return channels_; }

  // The radio on the line, else the one there last (in a series, the first before any was).
  RadioImage memory() const;
  std::size_t memory_size() const;
  RadioCounters counters() const;
  // Every radio of the series (for one radio: that one), and the same waited for.
  std::vector<BenchRadio> radios() const;
  bool wait_for_radios(const std::function<bool(const std::vector<BenchRadio>&)>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // The errors of every radio.
  std::vector<std::string> log() const;
  std::vector<std::string> line_setting_errors() const;
  std::vector<std::string> protocol_errors() const;

  // Waits until `done` holds for the counters, or the limit passes; returns whether it held.
  bool wait_until(const std::function<bool(const RadioCounters&)>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // Sends characters nobody asked for, as soon as the PC's end is open.
  void send_unasked(const std::string& characters);

  // Stops the thread, closes the pty (the PC's end hangs up) and removes the link.
  void stop();

 private:
  bool start(SimulatedRadioOptions& options);
  void run();
  void save_memory_locked(std::vector<RadioEvent>& events);
  std::vector<BenchRadio> radios_locked() const;

  std::function<void(const RadioEvent&)> on_event_;
  bool pace_ = false;
  bool pace_receiving_ = false;
  std::string image_file_;
  int channels_ = 16;
  std::string error_;
  std::string device_path_;
  std::string link_path_;
  PseudoTerminal pty_;
  int stop_pipe_[2] = {-1, -1};

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::unique_ptr<RadioSeries> series_;  // guarded by mutex_
  std::vector<std::string> log_;         // guarded by mutex_
  bool running_ = false;                 // guarded by mutex_
  std::thread thread_;
};

}  // namespace radioprog

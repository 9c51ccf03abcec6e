#include "radiosim/simulated_radio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "radiosim/paced_inbox.hpp"
#include "radiosim/pc_sending_gate.hpp"
#include "radiosim/radio_memory.hpp"
#include "radiosim/radio_series.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

using Clock = RadioClock;
using std::chrono::nanoseconds;

// How often the line setting is sampled while the line is quiet.
constexpr nanoseconds quiet_sample = std::chrono::milliseconds(2);
// How often a closed PC end is looked at again.
constexpr nanoseconds hung_up_retry = std::chrono::milliseconds(5);
timespec to_timespec(nanoseconds d) {
  if (d < nanoseconds::zero()) d = nanoseconds::zero();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((d - seconds).count())};
}

std::string prefix_for(RadioEventKind kind) {
  switch (kind) {
    case RadioEventKind::line_setting_error:
      return "line setting: ";
    case RadioEventKind::protocol_error:
      return "protocol: ";
    case RadioEventKind::trouble:
      return "trouble: ";
    case RadioEventKind::exchange:
      break;
  }
  return "";
}

// The model of a memory when none is stated: byte 4 is the channel count; a count that is no
// model's goes by the size (or 16 channels when the size is not known either).
int channels_of_memory(const RadioImage& memory, std::optional<std::size_t> size = {}) {
  const int count = memory.radio_wide().channel_count();
  if (is_radio_model(count) && (!size || memory_size_for_channels(count) == *size)) return count;
  return size == large_image_size ? 128 : 16;
}

// Why a bench series cannot be made, or nothing.
std::string bench_error(const BenchSeries& bench, const SimulatedRadioOptions& options) {
  if (bench.radios < 1 || bench.radios > most_bench_radios) {
    return format_text("a series has 1 to %d radios, not %d", most_bench_radios, bench.radios);
  }
  if (!options.image_file.empty() || options.memory) {
    return "the radios of a series start fresh: an image file or a memory is for one radio";
  }
  const auto outside = [&](int number) { return number < 1 || number > bench.radios; };
  const std::string of_series = " of a series of " + std::to_string(bench.radios);
  for (const auto& [number, channels] : bench.channels) {
    if (outside(number)) return "there is no radio " + std::to_string(number) + of_series;
    if (!is_radio_model(channels)) {
      return "a radio has 2, 4, 16 or 128 channels, not " + std::to_string(channels);
    }
  }
  for (const auto& [number, band] : bench.band) {
    if (outside(number)) return "there is no radio " + std::to_string(number) + of_series;
    if (band < 0 || band > 5) return "the band index is 0 to 5, not " + std::to_string(band);
  }
  if (bench.unplug_mid_load != 0 && outside(bench.unplug_mid_load)) {
    return "there is no radio " + std::to_string(bench.unplug_mid_load) + of_series;
  }
  return "";
}

// The fresh radios of a series: each with its own identification, the model and band of the
// options unless the series names others for it.
std::vector<SeriesRadio> bench_radios(const BenchSeries& bench,
                                      const SimulatedRadioOptions& options) {
  std::vector<SeriesRadio> radios;
  for (int number = 1; number <= bench.radios; ++number) {
    const auto channels_at = bench.channels.find(number);
    const auto band_at = bench.band.find(number);
    const int channels =
        channels_at != bench.channels.end() ? channels_at->second : options.channels.value_or(16);
    const int band = band_at != bench.band.end() ? band_at->second : options.band_index;
    radios.push_back(
        {RadioEngine(fresh_radio_image(channels, band), memory_size_for_channels(channels),
                     series_radio_id(options.id, number), options.faults),
         channels, band, RadioPlace::waiting});
  }
  return radios;
}

}  // namespace

SimulatedRadio::SimulatedRadio(SimulatedRadioOptions options)
    : on_event_(std::move(options.on_event)),
      pace_(options.pace),
      pace_receiving_(options.pace_receiving) {
  if (!start(options)) {
    pty_.close();
    for (int& fd : stop_pipe_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
}

SimulatedRadio::~SimulatedRadio() {
  stop();
}

bool SimulatedRadio::start(SimulatedRadioOptions& options) {
  if (options.channels && !is_radio_model(*options.channels)) {
    error_ = "a radio has 2, 4, 16 or 128 channels, not " + std::to_string(*options.channels);
    return false;
  }
  if (options.band_index < 0 || options.band_index > 5) {
    error_ = "the band index is 0 to 5, not " + std::to_string(options.band_index);
    return false;
  }

  if (options.bench) {
    if (std::string why = bench_error(*options.bench, options); !why.empty()) {
      error_ = why;
      return false;
    }
  }

  // The memory: given, from the image file, or a fresh radio's.
  std::optional<RadioImage> memory = options.memory;
  std::size_t size = 0;
  bool write_file_now = false;
  if (memory) {
    channels_ = options.channels.value_or(channels_of_memory(*memory));
    size = memory_size_for_channels(channels_);
    write_file_now = !options.image_file.empty();
  } else if (!options.image_file.empty()) {
    LoadedMemory loaded = load_image_file(options.image_file);
    if (!loaded.missing && !loaded.image) {
      error_ = loaded.error;
      return false;
    }
    if (loaded.image) {
      memory = loaded.image;
      size = loaded.size;
      channels_ = options.channels.value_or(channels_of_memory(*memory, size));
      if (memory_size_for_channels(channels_) != size) {
        error_ = options.image_file + " holds a " + std::to_string(size) + "-byte memory; a " +
                 std::to_string(channels_) + "-channel radio has " +
                 std::to_string(memory_size_for_channels(channels_)) + " bytes";
        return false;
      }
    } else {
      write_file_now = true;
    }
  }
  if (!memory) {
    channels_ = options.channels.value_or(16);
    memory = fresh_radio_image(channels_, options.band_index);
    size = memory_size_for_channels(channels_);
  }
  image_file_ = options.image_file;
  if (write_file_now) {
    if (std::string why = save_image_file(image_file_, *memory, size); !why.empty()) {
      error_ = why;
      return false;
    }
  }

  if (!pty_.open(error_)) return false;
  device_path_ = pty_.slave_path();

  if (!options.link_path.empty()) {
    struct stat st {};
    if (lstat(options.link_path.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        error_ = options.link_path + " exists and is not a symbolic link; it is left alone";
        return false;
      }
      unlink(options.link_path.c_str());
    }
    if (symlink(device_path_.c_str(), options.link_path.c_str()) != 0) {
      error_ = "cannot make the link " + options.link_path + ": " + std::strerror(errno);
      return false;
    }
    link_path_ = options.link_path;
  }

  if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error_ = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (options.bench) {
    series_ = std::make_unique<RadioSeries>(bench_radios(*options.bench, options), *options.bench,
                                            Clock::now());
  } else {
    series_ = std::make_unique<RadioSeries>(
        SeriesRadio{RadioEngine(*memory, size, options.id, options.faults), channels_,
                    options.band_index, RadioPlace::on_line});
  }
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

void SimulatedRadio::stop() {
  if (thread_.joinable()) {
    const char byte = 1;
    while (write(stop_pipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  changed_.notify_all();
  pty_.close();
  for (int& fd : stop_pipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (!link_path_.empty()) {
    // Only our own link: something else may have been put there since.
    char target[PATH_MAX];
    const ssize_t n = readlink(link_path_.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == device_path_) {
      unlink(link_path_.c_str());
    }
  }
}

void SimulatedRadio::run() {
  const int master = pty_.master();
  const bool watching = pty_.watching_pc();
  // What the PC sends is paced only where its sending can be held: else the radio would fall
  // behind a PC that does not wait.
  const bool pace_in = pace_receiving_ && watching;
  ObservedLine previous = pty_.observe();
  bool hung_up = false;                      // without the watch: the master saw the PC close
  bool blocked = false;                      // the PC's input buffer is full
  std::optional<OutgoingCharacter> holding;  // taken from the engine, not yet written
  // Paced: when `holding` is to be written, and whether characters are going out one after
  // another (each is then due one character time after the one before).
  Clock::time_point due{};
  bool in_run = false;
  bool first_round = true;
  PacedInbox inbox;  // paced: what the PC sent that the radio has not heard yet
  PcSendingGate gate(pty_);
  PcEndNews carried;  // what the watch reported while the gate was open

  for (;;) {
    const bool pc_there = watching ? pty_.pc_end_open() : !hung_up;
    nanoseconds wait = pc_there || watching ? quiet_sample : hung_up_retry;
    short events = POLLIN;
    if (pc_there && holding) {
      if (blocked || !pace_) {
        events |= POLLOUT;
      } else if (due - Clock::now() < wait) {
        wait = due - Clock::now();
      }
    }
    if (const auto heard_at = inbox.next_due(); heard_at && *heard_at - Clock::now() < wait) {
      wait = *heard_at - Clock::now();
    }
    if (const auto window = gate.next_window(inbox, Clock::now());
        pace_in && window && *window - Clock::now() < wait) {
      wait = *window - Clock::now();
    }
    pollfd fds[3] = {{stop_pipe_[0], POLLIN, 0},
                     {hung_up ? -1 : master, events, 0},
                     {watching ? pty_.watch_fd() : -1, POLLIN, 0}};
    const timespec timeout = to_timespec(wait);
    if (ppoll(fds, 3, &timeout, nullptr) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if ((fds[1].revents & POLLOUT) != 0) blocked = false;

    // The watch first: a write it reports has reached the master by now or is on its way, and,
    // paced, the PC is held at once, before it can hand over much more.
    PcEndNews news = std::exchange(carried, {});
    if (watching && fds[2].revents != 0) {
      const PcEndNews now_seen = pty_.read_pc_events();
      news.pc_wrote = now_seen.pc_wrote;
      news.closed_by_all = news.closed_by_all || now_seen.closed_by_all;
      news.lost_track = news.lost_track || now_seen.lost_track;
    }
    if (pace_in && news.pc_wrote) gate.pc_wrote(Clock::now(), inbox);

    const ObservedLine current = pty_.observe();
    std::vector<RadioEvent> events_now;
    {
      std::lock_guard lock(mutex_);
      if (first_round && !watching) {
        events_now.push_back(
            {RadioEventKind::trouble, pty_.watch_error() +
                                          "; a program killed while it holds the port may leave it "
                                          "exclusive until the radio is started again"});
      }
      first_round = false;
      // Hands a character the PC sent to the radio. When "G9" ends the exchange, or a radio is
      // plugged in or unplugged, the character taken to be written goes too.
      const auto hear = [&](std::uint8_t c, const ObservedLine(&seen)[2]) {
        const int ended_before = series_->current().counters().exchanges_ended;
        const std::uint64_t changes_before = series_->line_changes();
        series_->receive(c, seen, Clock::now());
        if (series_->current().counters().exchanges_ended != ended_before ||
            series_->line_changes() != changes_before) {
          holding.reset();
          in_run = false;
        }
      };
      if (hung_up) {
        // Has the PC opened its end again?
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 0) >= 0 && ((p.revents & POLLHUP) == 0 || (p.revents & POLLIN) != 0)) {
          hung_up = false;
        }
      } else {
        bool closed =
            !watching && (fds[1].revents & POLLHUP) != 0 && (fds[1].revents & POLLIN) == 0;
        if ((fds[1].revents & POLLIN) != 0) {
          // What has come from the PC: heard at once, or, paced, when the line has carried it.
          std::uint8_t buffer[4096];
          const ssize_t n = read(master, buffer, sizeof buffer);
          const ObservedLine seen[2] = {previous, current};
          const Clock::time_point now = Clock::now();
          for (ssize_t i = 0; i < n; ++i) {
            if (pace_in) {
              inbox.push(buffer[i], seen, now);
            } else {
              hear(buffer[i], seen);
            }
          }
          if (n < 0 && errno == EIO && !watching) closed = true;
        }
        if (news.lost_track) {
          events_now.push_back({RadioEventKind::trouble,
                                "the watch of the PC's end lost events; the PC's end is taken "
                                "to be open"});
        }
        if (news.closed_by_all) {
          // What the PC sent before it closed was read above, as far as it had arrived when the
          // poll returned; a later character may be the next program's, at a line setting not
          // sampled yet.
          closed = true;
          if (!pty_.pc_end_open() && pty_.free_pc_end()) {
            events_now.push_back({RadioEventKind::exchange,
                                  "the PC's program left the port in exclusive mode (it was "
                                  "killed?); exclusive mode cleared"});
          }
        }
        if (closed) {
          // What the PC sent before it closed is heard first, at once.
          while (const auto c = inbox.take_next())
            hear(c->value, c->seen);
          if (!watching) hung_up = true;
          gate.forget();
          series_->hang_up();
          holding.reset();
          in_run = false;
          blocked = false;
        }
      }
      previous = current;
      while (const auto c = inbox.take_due(Clock::now()))
        hear(c->value, c->seen);
      const std::uint64_t changes_before = series_->line_changes();
      series_->advance(Clock::now());
      if (series_->line_changes() != changes_before) {
        holding.reset();
        in_run = false;
      }

      while ((watching ? pty_.pc_end_open() : !hung_up) && !blocked) {
        if (!holding) {
          holding = series_->next_output();
          if (!holding) {
            in_run = false;  // the next answer starts from the time it is asked for
            break;
          }
          if (pace_) {
            // Absolute deadlines: each character one character time after the one before.
            due = (in_run ? due : Clock::now()) + character_time(holding->baud);
            in_run = true;
          }
        }
        if (pace_ && Clock::now() < due) break;
        const ssize_t w = write(master, &holding->value, 1);
        if (w == 1) {
          holding.reset();
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          blocked = true;
        } else {
          break;  // the PC's end has gone; the next poll sees the hang-up
        }
      }

      std::vector<RadioEvent> radio_events = series_->take_events();
      radio_events.insert(radio_events.end(), events_now.begin(), events_now.end());
      events_now = std::move(radio_events);
      if (series_->take_completed_upload()) save_memory_locked(events_now);
      for (const auto& e : events_now)
        log_.push_back(prefix_for(e.kind) + e.text);
    }
    // The PC's sending goes on only while the radio takes more.
    if (pace_in && pty_.pc_end_open()) carried = gate.update(inbox, Clock::now());
    if (on_event_) {
      for (const auto& e : events_now)
        on_event_(e);
    }
    changed_.notify_all();
  }
}

void SimulatedRadio::save_memory_locked(std::vector<RadioEvent>& events) {
  if (image_file_.empty()) return;
  const RadioEngine& radio = series_->current();
  const std::string why = save_image_file(image_file_, radio.memory(), radio.memory_size());
  if (why.empty()) return;
  events.push_back({RadioEventKind::trouble, why});
}

void SimulatedRadio::send_unasked(const std::string& characters) {
  std::lock_guard lock(mutex_);
  if (!series_) return;
  for (const char c : characters)
    series_->send_unasked(static_cast<std::uint8_t>(c));
}

bool SimulatedRadio::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

RadioImage SimulatedRadio::memory() const {
  std::lock_guard lock(mutex_);
  return series_ ? series_->current().memory() : RadioImage{};
}

std::size_t SimulatedRadio::memory_size() const {
  std::lock_guard lock(mutex_);
  return series_ ? series_->current().memory_size() : 0;
}

RadioCounters SimulatedRadio::counters() const {
  std::lock_guard lock(mutex_);
  return series_ ? series_->current().counters() : RadioCounters{};
}

std::vector<std::string> SimulatedRadio::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<std::string> SimulatedRadio::line_setting_errors() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> errors;
  if (!series_) return errors;
  for (const SeriesRadio& radio : series_->radios()) {
    const auto& these = radio.engine.line_setting_errors();
    errors.insert(errors.end(), these.begin(), these.end());
  }
  return errors;
}

std::vector<std::string> SimulatedRadio::protocol_errors() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> errors;
  if (!series_) return errors;
  for (const SeriesRadio& radio : series_->radios()) {
    const auto& these = radio.engine.protocol_errors();
    errors.insert(errors.end(), these.begin(), these.end());
  }
  return errors;
}

bool SimulatedRadio::wait_until(const std::function<bool(const RadioCounters&)>& done,
                                std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  if (!series_) return false;
  return changed_.wait_for(lock, limit, [&] { return done(series_->current().counters()); });
}

std::vector<BenchRadio> SimulatedRadio::radios_locked() const {
  std::vector<BenchRadio> all;
  if (!series_) return all;
  const auto& radios = series_->radios();
  for (std::size_t k = 0; k < radios.size(); ++k) {
    const SeriesRadio& r = radios[k];
    all.push_back({static_cast<int>(k + 1), r.engine.id(), r.channels, r.band_index, r.place,
                   r.engine.counters(), r.engine.memory(), r.engine.memory_size()});
  }
  return all;
}

std::vector<BenchRadio> SimulatedRadio::radios() const {
  std::lock_guard lock(mutex_);
  return radios_locked();
}

bool SimulatedRadio::wait_for_radios(
    const std::function<bool(const std::vector<BenchRadio>&)>& done,
    std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  if (!series_) return false;
  return changed_.wait_for(lock, limit, [&] { return done(radios_locked()); });
}

}  // namespace radioprog

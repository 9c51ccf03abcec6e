// The radios on the line: one radio there from the start (the ordinary radiosim), or, for bench
// runs (radiosim --radios N), a series of radios one after another, as a technician loads a
// batch: each "plugged in" (answering) after a pause, and "unplugged" (silent, as a line with no
// radio on it) once its job is done. Like RadioEngine it has no input or output of its own: the
// time is handed in.
//
// A radio's job is a load: it is done when, after an upload it completed ("G9" after stored
// blocks), it has been read once more and told that exchange is over (the check of the load,
// "G7" ... "G9"), or when after that upload the line has been quiet (nothing heard, nothing to
// send) for `quiet_after_load` (a load without a check). A radio that is not loaded (the PC
// refused it: another model or band) is done when, after an exchange with the PC, the PC has
// only called it (two wake-up calls or more, each alone or followed by an identification read)
// for `quiet_after_load`: the PC is asking whether it is still there, and who it is, as a bench
// run does until a radio is taken off. A radio
// that the PC leaves alone after a read waits for its load. It is unplugged at once; the next radio
// is plugged in `plug_in_after` later, the first `plug_in_after` after the start. After the last
// radio the line stays silent.
//
// One radio may be unplugged in the middle of its load (unplug_mid_load): once it has stored
// half the blocks of an upload it goes silent; it keeps what it stored, the rest of the upload is
// heard by nobody, and the next radio follows as after a job done.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/radio_id.hpp"
#include "radiosim/paced_inbox.hpp"
#include "radiosim/radio_engine.hpp"

namespace radioprog {

inline constexpr int most_bench_radios = 99;

// What differs between radiosim and a bench run of a series of radios.
struct BenchSeries {
  int radios = 2;  // 1 to most_bench_radios
  std::chrono::milliseconds plug_in_after{5000};
  std::chrono::milliseconds quiet_after_load{3000};
  std::map<int, int> channels = {};  // radio number (from 1) -> its model, where not the others'
  std::map<int, int> band = {};  // radio number (from 1) -> its band index, where not the others'
  int unplug_mid_load = 0;       // the radio (from 1) unplugged in the middle of its load; 0: none
};

// The identification of radio `number` (1 to 99) of a series: the first two bytes of `first`,
// then the number in two decimal digits ("SR01", "SR02", ... from "SR01").
RadioId series_radio_id(const RadioId& first, int number);

enum class RadioPlace {
  waiting,            // not plugged in yet
  on_line,            // answering
  done,               // its job done, unplugged
  unplugged_mid_load  // unplugged in the middle of its load
};

// One radio of the series, as the series holds it.
struct SeriesRadio {
  RadioEngine engine;
  int channels = 16;
  int band_index = 1;
  RadioPlace place = RadioPlace::waiting;
};

class RadioSeries {
 public:
  // One radio, on the line from the start and never unplugged.
  RadioSeries(SeriesRadio radio);
  // A bench series of `radios` (one for each of bench.radios), the first plugged in
  // bench.plug_in_after after `start`.
  RadioSeries(std::vector<SeriesRadio> radios, const BenchSeries& bench,
              RadioClock::time_point start);

  // As RadioEngine's, for the radio on the line; nobody hears what comes while none is.
  void receive(std::uint8_t c, std::span<const ObservedLine> observed, RadioClock::time_point now);
  void hang_up();
  void send_unasked(std::uint8_t c);
  std::optional<OutgoingCharacter> next_output();
  // Plugs in and unplugs by the clock.
  void advance(RadioClock::time_point now);

  // The radio on the line (counted from 1), or 0 while none is.
  int on_line_number() const;
  // Counted up whenever a radio is plugged in or unplugged: what was on its way is gone.
  std::uint64_t line_changes() const { return line_changes_; }
  // The radio on the line, else the one there last (the first before any was).
  const RadioEngine& current() const { return radios_[current_].engine; }
  const std::vector<SeriesRadio>& radios() const { return radios_; }
  bool bench() const { return bench_.has_value(); }

  // The events since the last call, in order: the radios' own and the series'.
  std::vector<RadioEvent> take_events();
  // As RadioEngine's, for the radio on the line.
  bool take_completed_upload();

 private:
  // Where the job of the radio on the line stands.
  struct Job {
    bool loaded = false;  // an upload completed
    int exchanges_ended_at_load = 0;
    int downloads_at_load = 0;
    RadioClock::time_point last_activity{};
    // The last time the PC said more than a wake-up call, and the calls since: a radio that the
    // PC only calls after an exchange with it is one the PC is done with.
    RadioClock::time_point last_exchange{};
    int calls_since_exchange = 0;
    std::string since_call;  // what the PC said since its last call (its first characters)
    bool exchanged = false;  // the PC said more to it than calls and identification reads
  };

  void collect();
  void check_job(RadioClock::time_point now);
  void unplug(RadioPlace place, const std::string& why, RadioClock::time_point now);
  void event(std::string text);

  std::vector<SeriesRadio> radios_;
  std::optional<BenchSeries> bench_;
  std::size_t current_ = 0;
  bool on_line_ = false;
  std::optional<RadioClock::time_point> plug_in_at_;  // when the next radio is plugged in
  Job job_;
  std::uint64_t line_changes_ = 0;
  std::vector<RadioEvent> events_;
};

}  // namespace radioprog

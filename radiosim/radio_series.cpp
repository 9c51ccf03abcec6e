/*
 * Hands the PC's characters to the radio on the line and, in a bench run, judges from that traffic
 * when its job is over. Both receive and advance lead to check_job, which compares the engine's
 * counters with the notes in job_ and calls unplug; unplug sets plug_in_at_, and a later advance
 * plugs the next radio in. Time is only what the caller hands in, so advance must be called
 * regularly for pauses and quiet times to end.
 */
#include "radiosim/radio_series.hpp"

#include <string_view>
#include <utility>

#include "format/radio_image_layout.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

// What the PC sends in an identification read, after the wake-up call.
constexpr std::string_view identification_exchange = "G2G9";

std::string seconds_text(std::chrono::milliseconds d) {
  return format_text("%.1f s", static_cast<double>(d.count()) / 1000.0);
}

std::string id_text(const RadioId& id) {
  std::string text;
  for (const std::uint8_t b : id)
    append_format(text, "%s%02X", text.empty() ? "" : " ", b);
  return text;
}

}  // namespace

// The remainders keep both characters decimal digits: 7 gives '0' and '7', 42 gives '4' and '2',
// and 100 would start again at "00".
RadioId series_radio_id(const RadioId& first, int number) {
  RadioId id = first;
  id[2] = static_cast<std::uint8_t>('0' + (number / 10) % 10);
  id[3] = static_cast<std::uint8_t>('0' + number % 10);
  return id;
}

// bench_ stays empty here, which makes advance and check_job return at once: this radio is never
// unplugged.
RadioSeries::RadioSeries(SeriesRadio radio) : on_line_(true) {
  radio.place = RadioPlace::on_line;
  radios_.push_back(std::move(radio));
}

RadioSeries::RadioSeries(std::vector<SeriesRadio> radios, const BenchSeries& bench,
                         RadioClock::time_point start)
    : radios_(std::move(radios)), bench_(bench), plug_in_at_(start + bench.plug_in_after) {}

void RadioSeries::receive(std::uint8_t c, std::span<const ObservedLine> observed,
                          RadioClock::time_point now) {
  if (!on_line_) return;  // no radio there: nobody hears it
  // The engine comes first: check_job below reads its counters, and a "G9" must be counted there
  // to end the job with that same character.
  radios_[current_].engine.receive(c, observed);
  job_.last_activity = now;
  if (c == 'U') {  // no command or hex digit is a "U"
    ++job_.calls_since_exchange;
    job_.since_call.clear();
  } else if (job_.since_call.size() <= identification_exchange.size()) {
    // At most five characters are kept, one more than "G2G9" has, which is enough for a longer
    // text to stop matching. "G" alone is still a beginning of "G2G9"; "G7" is not and counts as
    // an exchange.
    job_.since_call.push_back(static_cast<char>(c));
  }
  // A call followed by nothing but the identification request and its closing is the PC asking
  // who is there, as a bench run does while it waits for a radio to go: no exchange with it.
  if (c != 'U' && !identification_exchange.starts_with(job_.since_call)) {
    job_.exchanged = true;
    job_.last_exchange = now;
    job_.calls_since_exchange = 0;
  }
  collect();
  check_job(now);
}

void RadioSeries::hang_up() {
  if (on_line_) radios_[current_].engine.hang_up();
  collect();
}

void RadioSeries::send_unasked(std::uint8_t c) {
  if (on_line_) radios_[current_].engine.send_unasked(c);
  collect();
}

std::optional<OutgoingCharacter> RadioSeries::next_output() {
  if (!on_line_) return std::nullopt;
  auto out = radios_[current_].engine.next_output();
  collect();
  return out;
}

void RadioSeries::advance(RadioClock::time_point now) {
  if (!bench_) return;
  if (on_line_) {
    // An answer still being sent counts as activity, so the quiet time starts only once it is out.
    if (radios_[current_].engine.output_pending()) job_.last_activity = now;
    check_job(now);
    return;
  }
  if (!plug_in_at_ || now < *plug_in_at_) return;
  // Only before the first plug-in is the current radio still waiting; after an unplug its place
  // has changed, and the one after it follows.
  const std::size_t next = radios_[current_].place == RadioPlace::waiting ? current_ : current_ + 1;
  if (next >= radios_.size()) return;
  current_ = next;
  on_line_ = true;
  plug_in_at_.reset();
  job_ = Job{};
  job_.last_activity = now;
  job_.last_exchange = now;
  ++line_changes_;
  SeriesRadio& radio = radios_[current_];
  radio.place = RadioPlace::on_line;
  event(format_text("radio %zu of %zu plugged in: %d channels, band %d, identification ",
                    current_ + 1, radios_.size(), radio.channels, radio.band_index) +
        id_text(radio.engine.id()));
}

void RadioSeries::check_job(RadioClock::time_point now) {
  if (!bench_ || !on_line_) return;
  const RadioEngine& engine = radios_[current_].engine;
  const RadioCounters& c = engine.counters();
  const int number = static_cast<int>(current_ + 1);
  const int blocks = static_cast<int>(engine.memory_size() / link_block_size);
  // Doubling avoids rounding: 64 blocks are cut off at 32 stored, 16 at 8. An unplug_mid_load of 0
  // matches no radio, as they count from 1.
  if (number == bench_->unplug_mid_load && !job_.loaded && 2 * c.blocks_stored >= blocks) {
    unplug(RadioPlace::unplugged_mid_load,
           format_text("unplugged in the middle of its load (%d of %d blocks stored)",
                       c.blocks_stored, blocks),
           now);
    return;
  }
  if (!job_.loaded) {
    if (c.uploads_completed == 0) {
      // Refused (another model or band): once the PC has ended an exchange with it and since
      // then only calls it, it is taken off, as a technician takes off a radio the program is
      // done with.
      if (job_.exchanged && c.exchanges_ended > 0 && job_.calls_since_exchange >= 2 &&
          !engine.output_pending() && now - job_.last_exchange >= bench_->quiet_after_load) {
        // While an answer is pending this is put off to a later check, so the call that completes
        // the conditions still gets its answer.
        unplug(RadioPlace::done,
               "not loaded, and only called for " + seconds_text(bench_->quiet_after_load) +
                   " since its last exchange: taken off",
               now);
      }
      return;
    }
    // The counts are noted as they stand after the upload's own "G9", so a read made before the
    // upload, such as a backup, is not taken for the check.
    job_.loaded = true;
    job_.exchanges_ended_at_load = c.exchanges_ended;
    job_.downloads_at_load = c.downloads;
    return;
  }
  if (c.downloads > job_.downloads_at_load && c.exchanges_ended > job_.exchanges_ended_at_load) {
    unplug(RadioPlace::done, "loaded and checked: unplugged", now);
  } else if (now - job_.last_activity >= bench_->quiet_after_load) {
    unplug(
        RadioPlace::done,
        "loaded, and the line quiet for " + seconds_text(bench_->quiet_after_load) + ": unplugged",
        now);
  }
}

// Collecting first puts the radio's own events before the one about its unplugging. current_ stays
// on this radio, so current() still shows it until the next is plugged in.
void RadioSeries::unplug(RadioPlace place, const std::string& why, RadioClock::time_point now) {
  collect();
  radios_[current_].place = place;
  on_line_ = false;
  ++line_changes_;
  std::string text = format_text("radio %zu of %zu ", current_ + 1, radios_.size()) + why;
  if (current_ + 1 < radios_.size()) {
    plug_in_at_ = now + bench_->plug_in_after;
    text += format_text("; radio %zu in ", current_ + 2) + seconds_text(bench_->plug_in_after);
  } else {
    text += format_text("; all %zu radios done, the line stays silent", radios_.size());
  }
  event(std::move(text));
}

int RadioSeries::on_line_number() const {
  return on_line_ ? static_cast<int>(current_ + 1) : 0;
}

std::vector<RadioEvent> RadioSeries::take_events() {
  collect();
  return std::exchange(events_, {});
}

bool RadioSeries::take_completed_upload() {
  return on_line_ && radios_[current_].engine.take_completed_upload();
}

// Takes events from the current radio only, so it has to run before current_ moves on.
void RadioSeries::collect() {
  for (auto& e : radios_[current_].engine.take_events())
    events_.push_back(std::move(e));
}

void RadioSeries::event(std::string text) {
  events_.push_back({RadioEventKind::exchange, std::move(text)});
}

}  // namespace radioprog

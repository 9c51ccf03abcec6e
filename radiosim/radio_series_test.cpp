/*
 * Plays a PC against a bench series of simulated radios on a clock the tests set, without real
 * waiting. make_series builds the radios, Pc sends text and gathers the answers, and the tests
 * then look at the radios' places, events and counters. Sending takes no time: only Pc::wait moves
 * the clock, and it calls advance once, so one wait plugs in or unplugs at most one radio.
 */
#include "radiosim/radio_series.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "format/hex_text.hpp"
#include "radiosim/radio_memory.hpp"

namespace radioprog {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const ObservedLine at_300{300, 'N', 1, 8, ""};
const ObservedLine at_1200{1200, 'N', 1, 8, ""};
const RadioClock::time_point t0 = RadioClock::time_point() + std::chrono::hours(1);

// A series of fresh radios as radiosim makes them: radio k "SR0k", of `channels[k - 1]`.
RadioSeries make_series(const BenchSeries& bench, const std::vector<int>& channels) {
  std::vector<SeriesRadio> radios;
  for (int k = 1; k <= bench.radios; ++k) {
    // at() throws when a test names fewer models than bench.radios.
    const int model = channels.at(static_cast<std::size_t>(k - 1));
    radios.push_back({RadioEngine(fresh_radio_image(model), memory_size_for_channels(model),
                                  series_radio_id(default_radio_id, k), {}),
                      model, 1, RadioPlace::waiting});
  }
  return RadioSeries(std::move(radios), bench, t0);
}

// The PC's side of the line, at the clock the test sets.
struct Pc {
  RadioSeries& series;
  RadioClock::time_point now = t0;

  std::string say(std::string_view text, const ObservedLine& line = at_1200) {
    for (const char c : text) {
      const ObservedLine seen[1] = {line};
      series.receive(static_cast<std::uint8_t>(c), seen, now);
    }
    // Takes everything the radio has to send, so "G7" returns the full 1024 or 4096 characters and
    // nothing is left pending when the clock next moves.
    std::string heard;
    while (const auto c = series.next_output())
      heard.push_back(static_cast<char>(c->value));
    return heard;
  }
  std::string wake() { return say("U", at_300); }
  void wait(milliseconds d) {
    now += d;
    series.advance(now);
  }
  // An upload of the whole memory of a `channels` radio, closed by "G9".
  void upload(int channels, std::size_t blocks_sent = 0) {
    const std::size_t size = memory_size_for_channels(channels);
    RadioImage image = fresh_radio_image(channels);
    // The first 16 bytes stay as in a fresh image; the others get the low byte of 7k, such as 112
    // for byte 16 and 24 for byte 40 (280 - 256).
    for (std::size_t k = 16; k < size; ++k)
      image.set_byte(k, static_cast<std::uint8_t>(k * 7));
    HexText text;
    hex_encode_image(image, model_index_for_channels(channels), text);
    // A block is 32 bytes, or 64 hex characters: 16 blocks for 512 bytes, 64 for 2048.
    const std::size_t blocks = blocks_sent != 0 ? blocks_sent : size / 32;
    for (std::size_t b = 0; b < blocks; ++b) {
      const auto address = format_block_address(static_cast<std::uint16_t>(32 * b));
      say("G120" + std::string(address.begin(), address.end()) +
          std::string(text.chars.begin() + 64 * b, text.chars.begin() + 64 * (b + 1)));
    }
    // A block count given by the caller leaves the upload open, without the "G9" that would
    // complete it.
    if (blocks_sent == 0) say("G9");
  }
};

std::vector<RadioPlace> places(const RadioSeries& series) {
  std::vector<RadioPlace> all;
  for (const auto& radio : series.radios())
    all.push_back(radio.place);
  return all;
}

// Callers pass take_events() directly, which empties the series' list: events seen by one check
// are gone for the next.
bool has_event(const std::vector<RadioEvent>& events, const std::string& part) {
  for (const auto& e : events) {
    if (e.text.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(RadioSeries, EachRadioHasItsOwnIdentification) {
  // Number 10 needs the tens digit, and the last case shows that the first two bytes are kept even
  // when they do not print.
  const struct {
    RadioId first;
    int number;
    RadioId id;
  } cases[] = {
      {default_radio_id, 1, {'S', 'R', '0', '1'}},
      {default_radio_id, 2, {'S', 'R', '0', '2'}},
      {default_radio_id, 10, {'S', 'R', '1', '0'}},
      {default_radio_id, 99, {'S', 'R', '9', '9'}},
      {{0x00, 0xFF, 0x12, 0x34}, 7, {0x00, 0xFF, '0', '7'}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(series_radio_id(c.first, c.number), c.id) << c.number;
}

TEST(RadioSeries, ARadioAnswersAfterThePauseAndGoesAfterItsLoadIsChecked) {
  BenchSeries bench;
  bench.radios = 2;
  RadioSeries series = make_series(bench, {16, 16});
  Pc pc{series};
  // The default pause is 5000 ms: at 4900 nobody hears the call, and at exactly 5000 the radio is
  // there.
  pc.wait(milliseconds(4900));
  EXPECT_EQ(pc.wake(), "") << "no radio on the line yet";
  EXPECT_EQ(series.on_line_number(), 0);
  pc.wait(milliseconds(100));
  EXPECT_EQ(series.on_line_number(), 1);
  EXPECT_TRUE(has_event(series.take_events(),
                        "radio 1 of 2 plugged in: 16 channels, band 1, "
                        "identification 53 52 30 31"));

  // The job as a load goes: read (the backup), identification, upload, read-back check.
  EXPECT_EQ(pc.wake(), "H");
  EXPECT_EQ(pc.say("G7").size(), 1024u);
  // This "G7" and "G9" come before the upload and so must not count as its check.
  pc.say("G9");
  EXPECT_EQ(pc.say("G2"), "SR01");
  pc.say("G9");
  pc.upload(16);
  EXPECT_EQ(series.on_line_number(), 1) << "loaded, not checked yet";
  // Two seconds stay below the quiet time of three, so what unplugs the radio next is the check
  // and not the quiet line.
  pc.wait(seconds(2));
  EXPECT_EQ(pc.say("G7").size(), 1024u);
  pc.say("G9");
  EXPECT_EQ(series.on_line_number(), 0) << "checked: unplugged at once";
  EXPECT_EQ(places(series), (std::vector{RadioPlace::done, RadioPlace::waiting}));
  EXPECT_TRUE(has_event(series.take_events(),
                        "radio 1 of 2 loaded and checked: unplugged; "
                        "radio 2 in 5.0 s"));
  EXPECT_EQ(pc.wake(), "") << "gone: silent";

  pc.wait(milliseconds(4999));
  EXPECT_EQ(pc.wake(), "");
  pc.wait(milliseconds(1));
  EXPECT_EQ(pc.wake(), "H") << "the next radio, asleep until woken";
  EXPECT_EQ(pc.say("G2"), "SR02");
  // The calls made during the pause reached no engine, so only the one just answered is counted.
  EXPECT_EQ(series.current().counters().wake_calls, 1) << "its own counters";
}

TEST(RadioSeries, ALoadWithoutACheckIsDoneAfterAQuietTime) {
  BenchSeries bench;
  bench.radios = 1;
  bench.plug_in_after = milliseconds(0);
  RadioSeries series = make_series(bench, {16});
  Pc pc{series};
  // Even with no pause a radio is plugged in only by advance, so a wait of zero is needed.
  pc.wait(milliseconds(0));
  EXPECT_EQ(pc.wake(), "H");
  pc.say("G7");  // a read before the load does not count
  pc.say("G9");
  pc.wait(seconds(10));
  EXPECT_EQ(series.on_line_number(), 1) << "no load yet: it waits as long as it takes";
  pc.upload(16);
  // The quiet time runs from the upload's last character: 2999 ms are too few, 3000 are enough.
  pc.wait(milliseconds(2999));
  EXPECT_EQ(series.on_line_number(), 1);
  pc.wait(milliseconds(1));
  EXPECT_EQ(series.on_line_number(), 0);
  EXPECT_TRUE(has_event(series.take_events(),
                        "radio 1 of 1 loaded, and the line quiet for 3.0 s: unplugged; all 1 "
                        "radios done, the line stays silent"));
  pc.wait(seconds(60));
  EXPECT_EQ(pc.wake(), "") << "after the last radio the line stays silent";
}

// A bench run that refused a radio (read first: another model) asks every two seconds whether
// it is still there, and reads the identification of who answers: the radio is taken off once
// the PC has only called it (and asked who it is) for the quiet time.
TEST(RadioSeries, ARadioThePcOnlyCallsAfterAnExchangeIsTakenOff) {
  // Both ways of asking must end alike, since "G2G9" right after a call is not taken for an
  // exchange.
  for (const bool identify : {false, true}) {
    SCOPED_TRACE(identify ? "each call followed by an identification read" : "calls alone");
    BenchSeries bench;
    bench.radios = 2;
    bench.plug_in_after = milliseconds(0);
    RadioSeries series = make_series(bench, {128, 16});
    Pc pc{series};
    const auto call = [&] {
      const std::string answer = pc.wake();
      if (identify && answer == "H") {
        EXPECT_EQ(pc.say("G2"), "SR01");
        pc.say("G9");
      }
      return answer;
    };
    pc.wait(milliseconds(0));
    EXPECT_EQ(call(), "H") << "a call before any exchange does not count";
    pc.wait(seconds(5));
    EXPECT_EQ(call(), "H");
    EXPECT_EQ(series.on_line_number(), 1) << "no exchange yet: the PC only looks for a radio";
    EXPECT_EQ(pc.say("G2"), "SR01");
    pc.say("G9");
    pc.wake();
    EXPECT_EQ(pc.say("G7").size(), 4096u);
    pc.say("G9");  // refused: the PC sends nothing more than calls
    pc.wait(seconds(2));
    EXPECT_EQ(call(), "H");
    pc.wait(seconds(2));
    EXPECT_EQ(series.on_line_number(), 1) << "4 s since the exchange, but one call is no sign";
    // A plain wake, not call(): the "H" is still pending when the second call is checked, which
    // puts off the unplugging. The next character or wait carries it out, so in a "G2" sent here
    // the "2" would go unheard.
    EXPECT_EQ(pc.wake(), "H") << "the second call is answered";
    pc.wait(milliseconds(1));
    EXPECT_EQ(series.on_line_number(), 0) << "only called for the quiet time: taken off";
    // Radio 2 is still waiting although the pause is zero: the one advance of that wait went into
    // the unplugging.
    EXPECT_EQ(places(series), (std::vector{RadioPlace::done, RadioPlace::waiting}));
    EXPECT_TRUE(has_event(series.take_events(),
                          "radio 1 of 2 not loaded, and only called for 3.0 s since its last "
                          "exchange: taken off; radio 2 in 0.0 s"));
  }
}

TEST(RadioSeries, ARadioSendingIsNotQuiet) {
  // A check read at the line's pace takes longer than the quiet time: the radio stays.
  BenchSeries bench;
  bench.radios = 1;
  bench.plug_in_after = milliseconds(0);
  RadioSeries series = make_series(bench, {128});
  Pc pc{series};
  pc.wait(milliseconds(0));
  pc.wake();
  pc.upload(128);
  const ObservedLine seen[1] = {at_1200};
  // Handed over directly because say() would take the whole answer at once and leave nothing
  // pending.
  series.receive('G', seen, pc.now);
  series.receive('7', seen, pc.now);
  // Ten seconds exceed the quiet time of three, but only 10 of 4096 characters are taken, so each
  // advance finds output pending.
  for (int k = 0; k < 10; ++k) {
    pc.wait(seconds(1));
    ASSERT_TRUE(series.next_output()) << "still sending";
  }
  EXPECT_EQ(series.on_line_number(), 1);
}

TEST(RadioSeries, ARadioUnpluggedInTheMiddleOfItsLoadKeepsHalfOfIt) {
  BenchSeries bench;
  bench.radios = 3;
  bench.plug_in_after = milliseconds(1000);
  bench.unplug_mid_load = 2;
  RadioSeries series = make_series(bench, {16, 128, 4});
  Pc pc{series};
  for (int radio = 1; radio <= 3; ++radio) {
    SCOPED_TRACE(radio);
    pc.wait(milliseconds(1000));
    ASSERT_EQ(series.on_line_number(), radio);
    ASSERT_EQ(pc.wake(), "H");
    const int channels = series.radios()[static_cast<std::size_t>(radio - 1)].channels;
    // Radio 2 goes silent inside this call, after block 32; its other blocks, "G7" and "G9" reach
    // nobody. The clock stands still meanwhile, so radio 3 is not plugged in early to hear them.
    pc.upload(channels);
    pc.say("G7");
    pc.say("G9");
    EXPECT_EQ(series.on_line_number(), 0);
  }
  EXPECT_EQ(places(series),
            (std::vector{RadioPlace::done, RadioPlace::unplugged_mid_load, RadioPlace::done}));
  const RadioEngine& second = series.radios()[1].engine;
  EXPECT_EQ(second.counters().blocks_stored, 32) << "half of 64 blocks, the rest unheard";
  EXPECT_EQ(second.counters().uploads_completed, 0);
  EXPECT_EQ(second.counters().downloads, 0) << "nothing heard after it went";
  EXPECT_EQ(second.memory().byte(32 * 32), 0) << "block 33 never reached it";
  // Byte 993 lies in block 32, and the uploaded image has 39 there (993 * 7 = 6951, less 27 *
  // 256), where a fresh radio has zero.
  EXPECT_NE(second.memory().byte(32 * 31 + 1), 0) << "block 32 did";
  EXPECT_EQ(series.radios()[2].engine.counters().uploads_completed, 1) << "the next one is loaded";
}

}  // namespace
}  // namespace radioprog

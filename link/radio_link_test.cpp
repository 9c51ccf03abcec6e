#include "link/radio_link.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "line/testing/scripted_line.hpp"

namespace radioprog {
namespace {

// Hex-looking text of `length` characters whose ninth character (position 8) is `ninth`.
std::string radio_text(std::size_t length, char ninth) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < length; ++i)
    text.push_back(digits[(i * 7 + i / 16) % 16]);
  if (length > 8) text[8] = ninth;
  return text;
}

std::string text_of(const HexText& text, std::size_t from, std::size_t count) {
  return std::string(text.chars.begin() + from, text.chars.begin() + from + count);
}

// ---- The scripted line itself, where the link tests lean on it. ----

TEST(ScriptedLine, HoldsOneReceivedCharacterAndCountsTheLostOnes) {
  ScriptedLine line;
  line.put_waiting('A');
  EXPECT_EQ(line.serial_status() & status_data_ready, status_data_ready);
  EXPECT_EQ(line.serial_status() & status_data_ready, status_data_ready) << "stays until taken";
  line.put_waiting('B');  // arrives before 'A' was taken: 'A' is lost
  EXPECT_EQ(line.serial_receive(), 'B');
  EXPECT_EQ(line.lost(), 1u);
  EXPECT_EQ(line.serial_status() & status_data_ready, 0);
  EXPECT_EQ(line.serial_receive(), 0);
  EXPECT_EQ(line.receives_without_data(), 1u);
}

TEST(ScriptedLine, RadioHearsCommandsOnlyAtTheirSpeed) {
  ScriptedLine line;
  line.serial_init(line_1200_8n1);
  line.serial_send('U');  // a wake-up call at the wrong speed is noise
  line.advance_ms(2000);
  EXPECT_EQ(line.serial_status() & status_data_ready, 0);
  line.serial_init(line_300_8n1);
  for (char c : std::string("G9"))
    line.serial_send(static_cast<std::uint8_t>(c));
  EXPECT_EQ(line.closings(), 0);
  line.serial_init(line_1200_8n1);
  for (char c : std::string("XG9"))
    line.serial_send(static_cast<std::uint8_t>(c));
  EXPECT_EQ(line.closings(), 1);
}

TEST(ScriptedLine, StatusWaitEndsWhenTheStatusChangesOrTheTimeIsUp) {
  ScriptedLine line;
  line.serial_init(line_1200_8n1);
  line.serial_send('X');  // the transmitter is busy for one character time, 8 ms
  EXPECT_EQ(line.wait_status(status_transmitter_empty, 1000) & status_transmitter_empty,
            status_transmitter_empty);
  EXPECT_EQ(line.now_ms(), 8);
  EXPECT_EQ(line.wait_status(status_data_ready, 300) & status_data_ready, 0);
  EXPECT_EQ(line.now_ms(), 308) << "nothing came: the whole wait";
  line.serial_init(line_300_8n1);
  line.serial_send('U');  // heard after 33 ms, answered 33 ms later
  EXPECT_EQ(line.wait_status(status_data_ready, 1000) & status_data_ready, status_data_ready);
  EXPECT_EQ(line.now_ms(), 308 + 66);
  EXPECT_EQ(line.serial_receive(), 'H');
}

// ---- Wake-up ----

struct WakeCase {
  const char* name;
  int answer_on;      // the "U" from which the radio answers
  int waiting;        // a character already at the port, or -1
  std::size_t calls;  // "U" sent
  std::uint16_t wake_attempts;
  std::uint8_t last_reply;
};

TEST(WakeRadio, CallsUntilTheRadioAnswersAtMostThreeTimes) {
  const WakeCase cases[] = {
      {"answers the first call", 1, -1, 1, 2, 'H'},
      {"answers the second call", 2, -1, 2, 3, 'H'},
      {"answers only the third call", 3, -1, 3, 4, 'H'},
      {"never answers: three calls", ScriptedLine::never, -1, 3, 4, 0},
      {"an H already waiting is the answer", ScriptedLine::never, 'H', 0, 1, 'H'},
      {"another character waiting is not the answer", 1, 'X', 1, 2, 'H'},
      {"a waiting character stays the last reply", ScriptedLine::never, 'X', 3, 4, 'X'},
  };
  for (const auto& c : cases) {
    ScriptedLine line;
    line.answer_wake_on(c.answer_on);
    line.serial_init(line_300_8n1);
    if (c.waiting >= 0) line.put_waiting(static_cast<std::uint8_t>(c.waiting));
    LinkState state;
    wake_radio(line, state);
    EXPECT_EQ(line.count_sent('U'), c.calls) << c.name;
    EXPECT_EQ(line.sent().size(), c.calls) << c.name << ": nothing but calls";
    EXPECT_EQ(state.wake_attempts, c.wake_attempts) << c.name;
    EXPECT_EQ(state.last_reply, c.last_reply) << c.name;
  }
}

TEST(WakeRadio, AnswerOtherThanHKeepsCalling) {
  ScriptedLine line;
  line.answer_wake_on(1, 'Q');
  line.serial_init(line_300_8n1);
  LinkState state;
  wake_radio(line, state);
  EXPECT_EQ(line.count_sent('U'), 3u);
  EXPECT_EQ(state.last_reply, 'Q');
}

// The probe a bench run asks "is a radio there?" with: one call, the answer looked for a second
// later, and nothing left at the port taken for the answer.
TEST(ProbeRadio, OneCallAtThreeHundredBaudAnsweredOnlyByH) {
  const struct {
    const char* name;
    int answer_on;        // the "U" from which the radio answers
    std::uint8_t answer;  // what it answers
    int waiting;          // a character already at the port, or -1
    bool faulty;          // the line fails on the call
    LinkStatus status;
    const char* message;
  } cases[] = {
      {"a radio there", 1, 'H', -1, false, LinkStatus::ok, ""},
      {"no radio", ScriptedLine::never, 'H', -1, false, LinkStatus::no_answer,
       "the radio did not answer a wake-up call"},
      {"something else answers", 1, 'Q', -1, false, LinkStatus::no_answer,
       "the radio did not answer a wake-up call (it sent 0x51)"},
      {"an H left at the port is not an answer", ScriptedLine::never, 'H', 'H', false,
       LinkStatus::no_answer, "the radio did not answer a wake-up call"},
      {"a character left at the port does not hide the answer", 1, 'H', 'X', false, LinkStatus::ok,
       ""},
      {"the line fails", 1, 'H', -1, true, LinkStatus::line_fault, "unplugged"},
  };
  for (const auto& c : cases) {
    ScriptedLine line;
    line.answer_wake_on(c.answer_on, c.answer);
    if (c.waiting >= 0) line.put_waiting(static_cast<std::uint8_t>(c.waiting));
    if (c.faulty) line.fault_after_sent(1, "unplugged");
    const LinkResult result = probe_radio(line);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
    EXPECT_EQ(line.sent_text(), "U") << c.name << ": one call, nothing else";
    ASSERT_FALSE(line.sent().empty()) << c.name;
    EXPECT_EQ(line.sent()[0].line_parameters, line_300_8n1) << c.name;
    if (!c.faulty) {
      ASSERT_EQ(line.delays().size(), 1u) << c.name;
      EXPECT_EQ(line.delays()[0].count, 100) << c.name << ": the answer looked for a second on";
    }
  }
}

TEST(ProbeRadio, SpendsNoneOfARunsAttemptsAndEndsAtOnceWhenStopped) {
  // However often a bench asks, the radio is asked once a probe and always again.
  ScriptedLine line;
  for (int k = 0; k < 5; ++k)
    EXPECT_TRUE(probe_radio(line).ok()) << "probe " << k + 1;
  EXPECT_EQ(line.count_sent('U'), 5u);

  ScriptedLine stopped;
  stopped.interrupt_after_sent(0);
  EXPECT_EQ(probe_radio(stopped).status, LinkStatus::interrupted);
  EXPECT_TRUE(stopped.sent().empty()) << "a stopped run sends nothing";
}

// A modern port keeps every character it received. Where the wake-up looks for the answer it
// takes the latest one, as a one-character port holds it, so that a character left over from
// an earlier exchange never passes for the answer to a call sent now.
struct LatestCase {
  const char* name;
  std::string waiting;  // at the port before the wake-up starts
  int stray = -1;       // a character arriving during the first wait, or -1
  int stray_after = 0;  // ms after the start
  std::size_t calls;    // "U" sent
  std::uint8_t last_reply;
};

TEST(WakeRadio, TakesTheLatestCharacterAndDiscardsTheOlderOnes) {
  const LatestCase cases[] = {
      {"an H after old text is the answer: no call", "0A3F9H", -1, 0, 0, 'H'},
      {"old text after an H is not the answer", "H0A3F", -1, 0, 1, 'H'},
      {"old text alone is not the answer", "2A3F0000", -1, 0, 1, 'H'},
      {"a stray character before the radio's H leaves H the latest", "", '7', 20, 1, 'H'},
      {"a stray character after the radio's H starts a new call", "", '7', 500, 2, 'H'},
  };
  for (const auto& c : cases) {
    ScriptedLine line;
    line.keep_every_character();
    line.serial_init(line_300_8n1);
    line.put_waiting(c.waiting);
    if (c.stray >= 0) line.put_arriving(static_cast<std::uint8_t>(c.stray), c.stray_after);
    LinkState state;
    wake_radio(line, state);
    EXPECT_EQ(line.count_sent('U'), c.calls) << c.name;
    EXPECT_EQ(state.last_reply, c.last_reply) << c.name;
    EXPECT_EQ(state.wake_attempts, 1 + c.calls) << c.name;
    EXPECT_EQ(line.received(), c.waiting.size() + (c.stray >= 0 ? 1 : 0) + c.calls)
        << c.name << ": every waiting character is taken";
  }
}

TEST(WakeRadio, LeftoverTextOfALongerImageDoesNotAnswerTheNextExchange) {
  // A radio with a 4096-character memory whose ninth character says the short image: the
  // download reads 1024 and the rest of what the radio sent before "G9" stays at the port. The next
  // exchange of the run (a retry, a read-back) must call the radio again and get its real answer.
  ScriptedLine line;
  line.keep_every_character().reply_to_g7(radio_text(4096, '1'));
  LinkState state;
  HexText text;
  std::size_t length = 0;
  ASSERT_TRUE(download_image(line, state, text, length).ok());
  ASSERT_EQ(length, 1024u);
  line.put_waiting(radio_text(4096, '1').substr(1024 + 80));  // what a fast radio had sent

  const LinkResult again = download_image(line, state, text, length);
  ASSERT_TRUE(again.ok()) << again.message;
  EXPECT_EQ(line.count_sent('U'), 2u);
  EXPECT_EQ(state.wake_attempts, 3);
  EXPECT_EQ(length, 1024u);
  EXPECT_EQ(text_of(text, 0, 1024), radio_text(4096, '1').substr(0, 1024))
      << "the second download is the radio's new answer, not the old text";
}

// The three exchanges, run the same way for the cases they share.
using Exchange = std::function<LinkResult(ScriptedLine&, LinkState&)>;
const std::pair<const char*, Exchange> exchanges[] = {
    {"read_radio_id",
     [](ScriptedLine& line, LinkState& state) {
       RadioId id{};
       return read_radio_id(line, state, id);
     }},
    {"download_image",
     [](ScriptedLine& line, LinkState& state) {
       HexText text;
       std::size_t length = 0;
       return download_image(line, state, text, length);
     }},
    {"upload_image",
     [](ScriptedLine& line, LinkState& state) {
       HexText text;
       return upload_image(line, state, text, 1);
     }},
};

TEST(LinkExchange, RadioThatNeverAnswersGetsThreeCallsOneSecondApart) {
  for (const auto& [name, exchange] : exchanges) {
    ScriptedLine line;
    line.answer_wake_on(ScriptedLine::never).reply_to_g7(radio_text(1024, '0'));
    LinkState state;
    const LinkResult result = exchange(line, state);
    EXPECT_EQ(result.status, LinkStatus::no_answer) << name;
    EXPECT_EQ(result.message, "the radio did not answer the wake-up after 3 attempts") << name;
    EXPECT_EQ(line.sent_text(), "UUU") << name << ": nothing more, not even G9";
    const auto times = line.times_sent('U');
    ASSERT_EQ(times.size(), 3u) << name;
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_GE(times[i] - times[i - 1], 1000) << name;
      EXPECT_LE(times[i] - times[i - 1], 1005) << name;
    }
    EXPECT_GE(line.now_ms() - times[2], 1000) << name << ": gives up a second after the third";
    EXPECT_LE(line.now_ms() - times[2], 1005) << name;
    for (const auto& d : line.delays())
      EXPECT_EQ(d.count, 100) << name;
    ASSERT_EQ(line.inits().size(), 1u) << name;
    EXPECT_EQ(line.inits()[0].parameters, line_300_8n1) << name;
  }
}

TEST(LinkExchange, LaterExchangeFindsAnotherCharacterWaiting) {
  // The radio woke only at the third call, so the run has no calls left: a stray character
  // at the next exchange ends it without a "U".
  ScriptedLine line;
  line.answer_wake_on(3);
  LinkState state;
  RadioId id{};
  ASSERT_TRUE(read_radio_id(line, state, id).ok());
  EXPECT_EQ(state.wake_attempts, 4);
  const std::size_t sent_before = line.sent().size();

  line.put_waiting('X');
  HexText text;
  const LinkResult result = upload_image(line, state, text, 1);
  EXPECT_EQ(result.status, LinkStatus::no_answer);
  EXPECT_EQ(result.message, "the radio did not answer the wake-up after 3 attempts (it sent 0x58)");
  EXPECT_EQ(line.sent().size(), sent_before) << "no call and no command";
}

TEST(LinkExchange, LaterExchangeCallsAgainWhileAttemptsRemain) {
  ScriptedLine line;  // answers every call
  LinkState state;
  RadioId id{};
  ASSERT_TRUE(read_radio_id(line, state, id).ok());
  EXPECT_EQ(state.wake_attempts, 2);

  line.put_waiting('X');
  HexText text;
  ASSERT_TRUE(upload_image(line, state, text, 1).ok());
  EXPECT_EQ(line.count_sent('U'), 2u);
  EXPECT_EQ(state.wake_attempts, 3);
}

TEST(LinkExchange, SecondExchangeOfARunSendsNoCallAndSetsTheLineAgain) {
  // writeradio's run: the identification read, then the upload. The radio stays awake, so
  // the upload sends no "U"; each exchange still sets 300 baud, then 1200 baud.
  ScriptedLine line;
  LinkState state;
  RadioId id{};
  ASSERT_TRUE(read_radio_id(line, state, id).ok());
  HexText text;
  hex_encode_image(RadioImage{}, 1, text);
  ASSERT_TRUE(upload_image(line, state, text, 1).ok());

  EXPECT_EQ(line.count_sent('U'), 1u);
  std::vector<std::uint8_t> inits;
  for (const auto& i : line.inits())
    inits.push_back(i.parameters);
  EXPECT_EQ(inits,
            (std::vector<std::uint8_t>{line_300_8n1, line_1200_8n1, line_300_8n1, line_1200_8n1}));
  for (const auto& s : line.sent()) {
    const std::uint8_t expected = s.byte == 'U' ? line_300_8n1 : line_1200_8n1;
    ASSERT_EQ(s.line_parameters, expected) << "byte " << s.byte << " at " << s.at_ms;
  }
  EXPECT_EQ(line.closings(), 2);
}

// ---- Identification ----

TEST(ReadRadioId, StoresTheFourBytesAsReceivedThenPausesAndCloses) {
  ScriptedLine line;
  line.reply_to_g2(std::string("\x00\xFE\x31\x7F", 4));
  LinkState state;
  RadioId id{};
  const LinkResult result = read_radio_id(line, state, id);
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(id, (RadioId{0x00, 0xFE, 0x31, 0x7F}));
  EXPECT_EQ(line.sent_text(), "UG2G9");
  EXPECT_EQ(line.lost(), 0u);
  EXPECT_EQ(line.receives_without_data(), 0u);

  // The closing "G9" follows a 60-hundredth pause that starts once the last byte is in.
  ASSERT_EQ(line.delays().size(), 2u);
  const auto& pause = line.delays()[1];
  EXPECT_EQ(pause.count, 60);
  const std::int64_t g9_at = line.sent()[3].at_ms;
  EXPECT_GE(g9_at - pause.at_ms, 600);
  EXPECT_LE(g9_at - pause.at_ms, 602);
}

TEST(ReadRadioId, SlowRadioWithinTheLimitStillFinishes) {
  ScriptedLine line;
  line.reply_gap_ms(4900);
  LinkState state;
  RadioId id{};
  const LinkResult result = read_radio_id(line, state, id);
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_EQ(id, (RadioId{'1', '2', 'A', 'B'}));
}

// ---- Download ----

// A line that passes a character now and then, each within the silence limit, is ended once it
// runs at under a quarter of the line's 120 characters a second (after its first 10 seconds);
// one at a third of the rate or better finishes.
TEST(DownloadImage, ALineFarSlowerThanItsRateEnds) {
  const struct {
    int gap_ms;
    bool finishes;
    const char* message;  // when it ends
  } cases[] = {
      {9, true, ""},
      {30, true, ""},
      {40, false,
       "the radio sent 250 of 1024 characters in 10 seconds, under a quarter of the line's 120 "
       "characters a second"},
      {4500, false,
       "the radio sent 3 of 1024 characters in 13 seconds, under a quarter of the line's 120 "
       "characters a second"},
  };
  for (const auto& c : cases) {
    ScriptedLine line;
    line.reply_to_g7(std::string(1024, '0')).reply_gap_ms(c.gap_ms);
    LinkState state;
    HexText text;
    std::size_t length = 0;
    const LinkResult result = download_image(line, state, text, length);
    EXPECT_EQ(result.ok(), c.finishes) << c.gap_ms << ": " << result.message;
    if (c.finishes) continue;
    EXPECT_EQ(result.status, LinkStatus::timed_out) << c.gap_ms;
    EXPECT_EQ(result.message, c.message);
    EXPECT_LT(line.monotonic_ms(), 16'000) << c.gap_ms << ": ended soon after the first seconds";
  }
}

struct DownloadCase {
  const char* name;
  char ninth;
  std::size_t sent_by_radio;
  std::size_t expected_length;
};

TEST(DownloadImage, TheNinthCharacterDecidesTheLength) {
  const DownloadCase cases[] = {
      {"8: long image", '8', 4096, 4096},
      {"0: short image", '0', 1024, 1024},
      {"7", '7', 1024, 1024},
      {"9", '9', 1024, 1024},
      {"A", 'A', 1024, 1024},
      {"F", 'F', 1024, 1024},
      {"lower case", 'a', 1024, 1024},
      {"not a digit", 'x', 1024, 1024},
      {"characters past the limit are left unread", '0', 4096, 1024},
  };
  for (const auto& c : cases) {
    ScriptedLine line;
    const std::string reply = radio_text(c.sent_by_radio, c.ninth);
    line.reply_to_g7(reply);
    LinkState state;
    HexText text;
    text.chars.fill('Z');  // the download clears what it does not fill
    std::size_t length = 0;
    const LinkResult result = download_image(line, state, text, length);
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.message;
    EXPECT_EQ(length, c.expected_length) << c.name;
    EXPECT_EQ(text_of(text, 0, length), reply.substr(0, length)) << c.name;
    for (std::size_t k = length; k < large_hex_text_length; ++k) {
      ASSERT_EQ(text.chars[k], 0) << c.name << " at " << k;
    }
    EXPECT_EQ(line.sent_text(), "UG7G9") << c.name;
    EXPECT_EQ(line.received(), 1 + length) << c.name << ": the answer H and the text";
    EXPECT_EQ(line.lost(), 0u) << c.name << ": the loop must take each character at once";
    EXPECT_EQ(line.receives_without_data(), 0u) << c.name;
  }
}

TEST(DownloadImage, PausesSixtyHundredthsAfterTheLastCharacterThenCloses) {
  ScriptedLine line;
  line.reply_to_g7(radio_text(1024, '1'));
  LinkState state;
  HexText text;
  std::size_t length = 0;
  ASSERT_TRUE(download_image(line, state, text, length).ok());

  // The radio sends exactly 1024 characters; waiting for a 1025th would time out instead.
  const std::int64_t g7_at = line.times_sent('7').at(0);
  const std::int64_t last_arrival = g7_at + 8 + 8 * 1024;
  ASSERT_EQ(line.delays().size(), 2u);
  EXPECT_EQ(line.delays()[1].count, 60);
  EXPECT_GE(line.delays()[1].at_ms, last_arrival);
  EXPECT_LE(line.delays()[1].at_ms, last_arrival + 2) << "no wait after the last character";
  const std::int64_t g9_at = line.sent().at(line.sent().size() - 2).at_ms;
  EXPECT_GE(g9_at - line.delays()[1].at_ms, 600);
  EXPECT_LE(g9_at - line.delays()[1].at_ms, 602);
}

TEST(DownloadImage, ReportsProgressEverySixtyFourCharacters) {
  for (const auto& [ninth, total] : {std::pair{'0', std::size_t{1024}}, {'8', 4096}}) {
    ScriptedLine line;
    line.reply_to_g7(radio_text(total, ninth));
    LinkState state;
    HexText text;
    std::size_t length = 0;
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    ASSERT_TRUE(download_image(line, state, text, length,
                               [&](std::size_t done, std::size_t all, LinkPhase phase) {
                                 if (phase == LinkPhase::reading) calls.emplace_back(done, all);
                               })
                    .ok());
    // First the start, before the radio's first character; the total grows once the ninth
    // character shows the long image.
    ASSERT_EQ(calls.size(), 1 + total / 64) << total;
    EXPECT_EQ(calls[0], std::pair(std::size_t{0}, std::size_t{1024})) << total;
    for (std::size_t i = 1; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i], std::pair(64 * i, total)) << total;
    }
  }
}

// What each exchange reports, phase by phase: the wake-up in attempts (an answer completes
// it), the rest in characters on the line.
TEST(LinkProgress, EachPhaseReportsItsStartItsStepsAndItsEnd) {
  struct Report {
    LinkPhase phase;
    std::size_t done;
    std::size_t total;
    bool operator==(const Report&) const = default;
  };
  using P = LinkPhase;
  struct Case {
    const char* name;
    int answer_on;  // the "U" from which the radio answers
    int waiting;    // a character already at the port, or -1
    std::function<LinkResult(ScriptedLine&, LinkState&, const LinkProgress&)> exchange;
    std::vector<Report> wake;   // the waking reports
    std::size_t other_reports;  // how many of the other phase
    Report first_other, last_other;
  };
  const auto identification = [](ScriptedLine& l, LinkState& s, const LinkProgress& p) {
    RadioId id{};
    return read_radio_id(l, s, id, p);
  };
  const auto upload_128 = [](ScriptedLine& l, LinkState& s, const LinkProgress& p) {
    HexText text;
    return upload_image(l, s, text, 2, p);
  };
  const auto check_load = [](ScriptedLine& l, LinkState& s, const LinkProgress& p) {
    l.reply_to_g7(radio_text(1024, '0'));
    HexText text;
    std::size_t length = 0;
    return download_image(l, s, text, length, p, LinkPhase::checking_load);
  };
  const Case cases[] = {
      {"answer to the first call",
       1,
       -1,
       identification,
       {{P::waking, 0, 3}, {P::waking, 3, 3}},
       5,
       {P::identification, 0, 4},
       {P::identification, 4, 4}},
      {"answer to the second call",
       2,
       -1,
       identification,
       {{P::waking, 0, 3}, {P::waking, 1, 3}, {P::waking, 3, 3}},
       5,
       {P::identification, 0, 4},
       {P::identification, 4, 4}},
      {"an H waiting: no wake-up phase",
       ScriptedLine::never,
       'H',
       identification,
       {},
       5,
       {P::identification, 0, 4},
       {P::identification, 4, 4}},
      {"upload of 64 blocks of 72 characters",
       1,
       -1,
       upload_128,
       {{P::waking, 0, 3}, {P::waking, 3, 3}},
       65,
       {P::loading, 0, 64 * 72},
       {P::loading, 64 * 72, 64 * 72}},
      {"a read-back names its own phase",
       1,
       -1,
       check_load,
       {{P::waking, 0, 3}, {P::waking, 3, 3}},
       17,
       {P::checking_load, 0, 1024},
       {P::checking_load, 1024, 1024}},
  };
  for (const auto& c : cases) {
    ScriptedLine line;
    line.answer_wake_on(c.answer_on);
    if (c.waiting >= 0) line.put_waiting(static_cast<std::uint8_t>(c.waiting));
    LinkState state;
    std::vector<Report> wake, other;
    const LinkResult result =
        c.exchange(line, state, [&](std::size_t done, std::size_t total, LinkPhase phase) {
          (phase == LinkPhase::waking ? wake : other).push_back({phase, done, total});
        });
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.message;
    EXPECT_TRUE(wake == c.wake) << c.name;
    ASSERT_EQ(other.size(), c.other_reports) << c.name;
    EXPECT_TRUE(other.front() == c.first_other) << c.name;
    EXPECT_TRUE(other.back() == c.last_other) << c.name;
  }
}

TEST(LinkProgress, WakeUpThatFailsEndsAtItsLastAttemptAndALaterCallHasOnlyWhatIsLeft) {
  ScriptedLine line;
  line.answer_wake_on(ScriptedLine::never);
  LinkState state;
  std::vector<std::pair<std::size_t, std::size_t>> wake;
  const LinkProgress progress = [&](std::size_t done, std::size_t total, LinkPhase phase) {
    if (phase == LinkPhase::waking) wake.emplace_back(done, total);
  };
  line.serial_init(line_300_8n1);
  wake_radio(line, state, progress);
  const std::vector<std::pair<std::size_t, std::size_t>> three = {{0, 3}, {1, 3}, {2, 3}, {3, 3}};
  EXPECT_EQ(wake, three);
  wake.clear();
  wake_radio(line, state, progress);
  EXPECT_TRUE(wake.empty()) << "no attempts are left in this run, so no phase";

  // Two attempts used by an answer on the second call leave one for a later wake-up.
  ScriptedLine second;
  second.answer_wake_on(2);
  LinkState run;
  second.serial_init(line_300_8n1);
  wake_radio(second, run);
  second.put_waiting('X');
  wake.clear();
  wake_radio(second, run, progress);
  const std::vector<std::pair<std::size_t, std::size_t>> one = {{0, 1}, {1, 1}};
  EXPECT_EQ(wake, one);
}

// ---- Upload ----

struct UploadCase {
  std::uint8_t model_index;
  std::size_t blocks;
  const char* last_address;
};

TEST(UploadImage, SendsEveryBlockWithItsAddressAndSixtyFourCharacters) {
  RadioImage image;
  for (std::size_t k = 0; k < large_image_size; ++k) {
    image.set_byte(k, static_cast<std::uint8_t>(k * 13 + k / 256));
  }
  const UploadCase cases[] = {{0, 16, "01E0"}, {1, 16, "01E0"}, {2, 64, "07E0"}, {3, 16, "01E0"}};
  for (const auto& c : cases) {
    HexText text;
    hex_encode_image(image, c.model_index, text);
    ScriptedLine line;
    LinkState state;
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const LinkResult result = upload_image(line, state, text, c.model_index,
                                           [&](std::size_t done, std::size_t all, LinkPhase phase) {
                                             if (phase == LinkPhase::loading)
                                               progress.emplace_back(done, all);
                                           });
    ASSERT_TRUE(result.ok()) << result.message;

    std::string expected = "U";
    for (std::size_t b = 0; b < c.blocks; ++b) {
      const auto address = format_block_address(static_cast<std::uint16_t>(32 * b));
      expected += "G120" + std::string(address.begin(), address.end()) + text_of(text, 64 * b, 64);
    }
    expected += "G9";
    EXPECT_EQ(line.sent_text(), expected) << int(c.model_index);

    // The radio's view of the same: the last block carries the text's last 64 characters.
    ASSERT_EQ(line.blocks().size(), c.blocks);
    EXPECT_EQ(line.blocks().front().address, "0000");
    EXPECT_EQ(line.blocks()[1].address, "0020");
    EXPECT_EQ(line.blocks().back().address, c.last_address);
    EXPECT_EQ(line.blocks().back().data, text_of(text, 64 * (c.blocks - 1), 64));
    EXPECT_EQ(line.closings(), 1);

    // Only the command characters go out back to back ("G120" and the first address
    // character, the "9" of "G9"); after every address and data character the link waits for
    // the transmitter. Nothing is read after the wake-up.
    EXPECT_EQ(line.sends_without_empty_poll(), 4 * c.blocks + 1) << int(c.model_index);
    EXPECT_EQ(line.received(), 1u);
    EXPECT_TRUE(line.delays().size() == 1) << "no closing pause";

    // The start, then one report per block, counted in characters on the line.
    ASSERT_EQ(progress.size(), c.blocks + 1);
    EXPECT_EQ(progress.front(), std::pair(std::size_t{0}, 72 * c.blocks));
    EXPECT_EQ(progress[1], std::pair(std::size_t{72}, 72 * c.blocks));
    EXPECT_EQ(progress.back(), std::pair(72 * c.blocks, 72 * c.blocks));
    // What a job's plan counts for the upload and for a download of the same model.
    EXPECT_EQ(upload_characters(c.model_index), 72 * c.blocks);
    EXPECT_EQ(download_characters(c.model_index), c.blocks == 64 ? 4096u : 1024u);
  }
}

// ---- Time limits and line faults ----

struct FailureCase {
  const char* name;
  std::function<void(ScriptedLine&)> script;
  std::function<LinkResult(ScriptedLine&, LinkState&)> exchange;
  LinkStatus status;
  std::string message;
  std::string sent;  // everything sent; never a "G9" after a failure
};

LinkResult read_id(ScriptedLine& line, LinkState& state) {
  RadioId id{};
  return read_radio_id(line, state, id);
}

// A download that also checks that `length` tells how far it got.
std::function<LinkResult(ScriptedLine&, LinkState&)> download_expecting(std::size_t got) {
  return [got](ScriptedLine& line, LinkState& state) {
    HexText text;
    std::size_t length = 99;
    const LinkResult result = download_image(line, state, text, length);
    EXPECT_EQ(length, got);
    return result;
  };
}

LinkResult upload_16(ScriptedLine& line, LinkState& state) {
  HexText text;
  hex_encode_image(RadioImage{}, 1, text);
  return upload_image(line, state, text, 1);
}

// What the upload sends up to and including `count` characters of block b (from 1).
std::string upload_prefix(std::size_t b, std::size_t count) {
  std::string s = "U";
  for (std::size_t i = 1; i <= b; ++i) {
    const auto address = format_block_address(static_cast<std::uint16_t>(32 * (i - 1)));
    std::string block = "G120" + std::string(address.begin(), address.end()) + std::string(64, '0');
    s += i < b ? block : block.substr(0, count);
  }
  return s;
}

TEST(LinkFailures, EndTheExchangeWithTheReasonAndWithoutClosing) {
  const FailureCase cases[] = {
      {"silent after G2", [](ScriptedLine& l) { l.reply_to_g2(""); }, read_id,
       LinkStatus::timed_out,
       "the radio did not answer the identification request within 5 seconds", "UG2"},
      {"stalls between identification bytes", [](ScriptedLine& l) { l.reply_to_g2("12"); }, read_id,
       LinkStatus::timed_out, "the radio stopped sending after 2 of 4 identification bytes", "UG2"},
      {"silent after G7", [](ScriptedLine& l) { l.reply_to_g7(""); }, download_expecting(0),
       LinkStatus::timed_out, "the radio did not answer the image request within 5 seconds", "UG7"},
      {"stalls in a short image", [](ScriptedLine& l) { l.reply_to_g7(radio_text(517, '0')); },
       download_expecting(517), LinkStatus::timed_out,
       "the radio stopped sending after 517 of 1024 characters", "UG7"},
      {"stalls in a long image", [](ScriptedLine& l) { l.reply_to_g7(radio_text(4095, '8')); },
       download_expecting(4095), LinkStatus::timed_out,
       "the radio stopped sending after 4095 of 4096 characters", "UG7"},
      {"stalls before the ninth character decides",
       [](ScriptedLine& l) { l.reply_to_g7(radio_text(8, '8')); }, download_expecting(8),
       LinkStatus::timed_out, "the radio stopped sending after 8 of 1024 characters", "UG7"},
      {"transmitter never empties", [](ScriptedLine& l) { l.transmitter_stuck_after(1); },
       upload_16, LinkStatus::timed_out,
       "the serial transmitter stayed busy for 5 seconds in block 1 of 16", upload_prefix(1, 5)},
      {"transmitter stops emptying in block 3",
       [](ScriptedLine& l) { l.transmitter_stuck_after(upload_prefix(3, 20).size()); }, upload_16,
       LinkStatus::timed_out, "the serial transmitter stayed busy for 5 seconds in block 3 of 16",
       upload_prefix(3, 20)},
      {"line fails during the wake-up",
       [](ScriptedLine& l) { l.answer_wake_on(ScriptedLine::never).fault_after_sent(1, "gone"); },
       read_id, LinkStatus::line_fault, "gone", "U"},
      {"line fails during the identification",
       [](ScriptedLine& l) { l.fault_after_received(3, "COM1: read error"); }, read_id,
       LinkStatus::line_fault, "COM1: read error", "UG2"},
      {"line fails sending the closing G9",
       [](ScriptedLine& l) { l.fault_after_sent(5, "COM1: write error"); }, read_id,
       LinkStatus::line_fault, "COM1: write error", "UG2G9"},
      {"line fails during the download",
       [](ScriptedLine& l) {
         l.reply_to_g7(radio_text(1024, '0')).fault_after_received(1 + 100, "unplugged");
       },
       download_expecting(100), LinkStatus::line_fault, "unplugged", "UG7"},
      {"line fails during the upload",
       [](ScriptedLine& l) { l.fault_after_sent(upload_prefix(2, 30).size(), "unplugged"); },
       upload_16, LinkStatus::line_fault, "unplugged", upload_prefix(2, 30)},
      // A stop asked for by the user ends the exchange where it is: nothing more is sent.
      {"stop asked for during the wake-up wait",
       [](ScriptedLine& l) { l.answer_wake_on(ScriptedLine::never).interrupt_after_sent(1); },
       read_id, LinkStatus::interrupted, "interrupted", "U"},
      {"stop asked for while the identification comes",
       [](ScriptedLine& l) { l.interrupt_after_sent(3); }, read_id, LinkStatus::interrupted,
       "interrupted", "UG2"},
      {"stop asked for during the download",
       [](ScriptedLine& l) { l.reply_to_g7(radio_text(1024, '0')).interrupt_after_sent(3); },
       download_expecting(0), LinkStatus::interrupted, "interrupted", "UG7"},
      {"stop asked for in block 2 of the upload",
       [](ScriptedLine& l) { l.interrupt_after_sent(upload_prefix(2, 30).size()); }, upload_16,
       LinkStatus::interrupted, "interrupted", upload_prefix(2, 30)},
  };
  for (const auto& c : cases) {
    ScriptedLine line;
    c.script(line);
    LinkState state;
    const LinkResult result = c.exchange(line, state);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
    EXPECT_EQ(line.sent_text(), c.sent) << c.name;
    EXPECT_EQ(line.closings(), 0) << c.name;
  }
}

TEST(LinkFailures, SilenceIsMeasuredFromTheLastSign) {
  // Silent after "G2": the exchange gives up five seconds after the command went out.
  ScriptedLine line;
  line.reply_to_g2("");
  LinkState state;
  RadioId id{};
  ASSERT_EQ(read_radio_id(line, state, id).status, LinkStatus::timed_out);
  const std::int64_t command_at = line.sent().back().at_ms;
  EXPECT_GE(line.now_ms() - command_at, link_silence_limit_ms);
  EXPECT_LE(line.now_ms() - command_at, link_silence_limit_ms + 5);
}

TEST(LinkWaits, SleepUntilTheStatusCanChangeInsteadOfPolling) {
  // Silent after "G7": the five seconds are one wait, not thousands of polls.
  {
    ScriptedLine line;
    line.reply_to_g7("");
    LinkState state;
    HexText text;
    std::size_t length = 0;
    ASSERT_EQ(download_image(line, state, text, length).status, LinkStatus::timed_out);
    EXPECT_LE(line.status_waits(), 1u);
    EXPECT_LE(line.status_polls(), 4u);
  }
  // A whole long download: one poll after each character and at most one wait before it.
  {
    ScriptedLine line;
    line.reply_to_g7(radio_text(4096, '8'));
    LinkState state;
    HexText text;
    std::size_t length = 0;
    ASSERT_TRUE(download_image(line, state, text, length).ok());
    EXPECT_EQ(length, 4096u);
    EXPECT_LE(line.status_waits(), 4096u + 1);
    EXPECT_LE(line.status_polls(), 4096u + 4);
  }
  // An upload: the transmitter-empty waits go by the character time, one wait per character.
  {
    ScriptedLine line;
    LinkState state;
    HexText text;
    ASSERT_TRUE(upload_image(line, state, text, 1).ok());
    const std::size_t paced = 16 * (4 + 64);
    EXPECT_LE(line.status_waits(), paced);
    EXPECT_LE(line.status_polls(), paced + 4);
  }
}

}  // namespace
}  // namespace radioprog

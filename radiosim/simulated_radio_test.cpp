// The simulated radio on a real pseudo-terminal, driven by the real POSIX serial line and the
// real link protocol, in-process.
#include "radiosim/simulated_radio.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "format/hex_text.hpp"
#include "line/serial_port.hpp"
#include "link/radio_link.hpp"
#include "radiosim/pty.hpp"
#include "radiosim/radio_memory.hpp"
#include "system/program_environment.hpp"
#include "tests/program_run.hpp"

namespace radioprog {
namespace {

// An image with a different value in every byte of the memory, and its checksum.
RadioImage patterned_image(int channels) {
  // The loop below leaves the first 16 bytes and the last two alone, so those start out as the
  // fresh image has them.
  RadioImage image = fresh_radio_image(channels);
  const std::size_t size = memory_size_for_channels(channels);
  // The factor 13 is odd, so 256 neighbouring bytes all differ and the pattern then repeats. Byte
  // 16 gets 209, byte 17 gets 222, and byte 20 gets 5, as 261 is cut to eight bits. A byte lost or
  // doubled on the line therefore shifts the rest visibly.
  for (std::size_t k = 16; k < size - 2; ++k)
    image.set_byte(k, static_cast<std::uint8_t>(k * 13 + 1));
  // This comes after the loop, since a checksum stored earlier would belong to the fresh bytes and
  // not to the pattern.
  store_image_checksum(image, model_index_for_channels(channels));
  return image;
}

// The watch of the PC's end: the kernel merges an unread event with the next when they are the
// same, so two closes one just after the other arrive as one (a test that looked at the port
// while a program held it, then the program stopped, left the radio waiting for a close that
// never came). Each step opens or closes a file of the PC's end, or reads what the watch saw.
TEST(PseudoTerminalWatch, ClosesAndOpensOneJustAfterTheOtherAreAllCounted) {
  struct Case {
    const char* name;
    const char* steps;   // a, b: open that file; A, B: close it; r: read the watch's news
    bool closed_by_all;  // at the last read
    bool open;           // after it
  };
  const Case cases[] = {
      {"two closes one after the other", "abrABr", true, false},
      {"two opens and two closes unread", "abABr", true, false},
      {"a look at the port while a program holds it, then the program closes", "arbBAr", true,
       false},
      {"two opens merged, then one close: the other still holds it", "abrAr", false, true},
      {"a close and a new open in one read", "arAbr", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty;
    std::string error;
    ASSERT_TRUE(pty.open(error)) << error;
    if (!pty.watching_pc()) GTEST_SKIP() << pty.watch_error();
    int files[2] = {-1, -1};
    PcEndNews news;
    for (const char* step = c.steps; *step != '\0'; ++step) {
      if (*step == 'r') {
        news = pty.read_pc_events();
      } else if (*step == 'a' || *step == 'b') {
        files[*step - 'a'] = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(files[*step - 'a'], 0);
      } else {
        close(files[*step - 'A']);
        files[*step - 'A'] = -1;
      }
    }
    EXPECT_EQ(news.closed_by_all, c.closed_by_all);
    EXPECT_EQ(pty.pc_end_open(), c.open);
    for (const int fd : files) {
      if (fd >= 0) close(fd);
    }
  }
}

// Whether the terminal at `path` is in exclusive mode: refused to this user (EBUSY), or, for a
// user whom it does not refuse (root), as the terminal says; nothing where it cannot tell.
std::optional<bool> exclusive_mode(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the terminal from
  // becoming the controlling terminal of the test process.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY) return true;
    return std::nullopt;
  }
  int exclusive = 0;
  // A system whose terminal does not know this request fails the call, which must stay apart from
  // "not exclusive": the result is then empty, and the tests skip on it.
  const bool known = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
  close(fd);
  if (!known) return std::nullopt;
  return exclusive != 0;
}

// Matches a part of a line, so that a test can leave out what varies, such as the device path. An
// empty log gives false.
bool log_has(const std::vector<std::string>& log, const std::string& part) {
  return std::any_of(log.begin(), log.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Holds one radio at a time and leads the serial line to it through the environment. A test calls
// start() first, because open_com1() looks up RADIO_COM1 when it opens the port and
// expect_clean_exchange() reads the radio without checking that there is one.
class RadioOnPty : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test early, so no radio and no RADIO_COM1 carry over
  // into the next test.
  void TearDown() override {
    if (radio_) radio_->stop();
    unsetenv("RADIO_COM1");
  }

  // Starts the radio and points COM1 at it.
  SimulatedRadio& start(SimulatedRadioOptions options = {}) {
    // The new radio is built before the assignment destroys the former one, so for a moment both
    // exist. A reference returned by an earlier start() is dead after this line, which is why the
    // looping tests take a new one each round.
    radio_ = std::make_unique<SimulatedRadio>(std::move(options));
    // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
    // returns a reference.
    EXPECT_TRUE(radio_->running()) << radio_->error();
    // The last argument overwrites an earlier value: each radio has its own terminal, and a second
    // start() must not leave COM1 at the first one's.
    setenv("RADIO_COM1", radio_->device_path().c_str(), 1);
    return *radio_;
  }

  std::unique_ptr<SerialLine> open_com1() {
    auto opened = open_serial_port(serial_port_settings(1, environment_setting), cancel_);
    // On failure the caller gets a null pointer and has to stop there, hence the ASSERT_TRUE(line)
    // after each call.
    EXPECT_TRUE(opened.line) << opened.message;
    return std::move(opened.line);
  }

  // Looks at the errors the current radio has gathered so far. The radio works on a thread of its
  // own, so where the end of an exchange matters, a test waits for the counter first; otherwise it
  // could look too early and miss an error.
  void expect_clean_exchange() {
    EXPECT_TRUE(radio_->line_setting_errors().empty())
        << ::testing::PrintToString(radio_->line_setting_errors());
    EXPECT_TRUE(radio_->protocol_errors().empty())
        << ::testing::PrintToString(radio_->protocol_errors());
  }

  CancelToken cancel_;  // the lines of open_com1() watch it; never cancelled here
  std::unique_ptr<SimulatedRadio> radio_;
};

TEST_F(RadioOnPty, IdentificationBytesOfEveryKindArriveUnchanged) {
  // Bytes a line left cooked would change or swallow: NUL, CR, LF, XON, XOFF, ^C, ^D, ^Z, DEL,
  // and the high half.
  const RadioId ids[] = {
      {0x00, 0x0D, 0x0A, 0x11}, {0x13, 0x03, 0x04, 0x1A}, {0x7F, 0x80, 0xFF, 0x55}};
  SimulatedRadioOptions options;
  for (const auto& id : ids) {
    options.id = id;
    SimulatedRadio& radio = start(options);
    auto line = open_com1();
    ASSERT_TRUE(line);
    // A new state each round, as the radio is new too and has to be woken again.
    LinkState state;
    RadioId got{};
    const LinkResult result = read_radio_id(*line, state, got);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(got, id);
    // The count stands one above the number of calls made: 2 after one call, and 4 where the radio
    // answers only the third.
    EXPECT_EQ(state.wake_attempts, 2) << "answered at the first call";
    line.reset();
    // The link can return before the radio's thread has finished its own bookkeeping, so the count
    // is waited for and not just read.
    ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.exchanges_ended == 1; }));
    expect_clean_exchange();
    radio.stop();
  }
}

TEST_F(RadioOnPty, DownloadGivesTheRadiosMemoryForBothSizes) {
  for (const int channels : {16, 128}) {
    SCOPED_TRACE(channels);
    SimulatedRadioOptions options;
    options.memory = patterned_image(channels);
    SimulatedRadio& radio = start(options);
    // No channel count was set in the options, so the radio must have taken its model from the
    // memory it was given.
    EXPECT_EQ(radio.channels(), channels);
    auto line = open_com1();
    ASSERT_TRUE(line);
    LinkState state;
    HexText text;
    std::size_t length = 0;
    const LinkResult result = download_image(*line, state, text, length);
    ASSERT_TRUE(result.ok()) << result.message;
    // The length counts hex characters, two for each byte: 1024 for the 512 bytes of 16 channels,
    // 4096 for the 2048 bytes of 128.
    ASSERT_EQ(length, 2 * memory_size_for_channels(channels));
    RadioImage got;
    hex_decode_image(text, got);
    // Compared byte by byte, so that a failure names the first offset that differs and stops
    // there.
    for (std::size_t k = 0; k < memory_size_for_channels(channels); ++k) {
      ASSERT_EQ(got.byte(k), options.memory->byte(k)) << "byte " << k;
    }
    line.reset();
    ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.exchanges_ended == 1; }));
    expect_clean_exchange();
    radio.stop();
  }
}

TEST_F(RadioOnPty, IdentificationThenUploadInOneRunAsTheWriterDoes) {
  // A writable array and not a pointer to a literal, because mkdtemp puts the real name in place
  // of the X's.
  char dir[] = "/tmp/simulated_radio_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/radio.img";
  for (const int channels : {16, 128}) {
    SCOPED_TRACE(channels);
    // The first round leaves a 512-byte memory in this file, and a 128-channel radio refuses to
    // start on one. Removing it also makes each round begin without a saved memory.
    std::remove(file.c_str());
    SimulatedRadioOptions options;
    options.channels = channels;
    options.image_file = file;
    SimulatedRadio& radio = start(options);
    const RadioImage wanted = patterned_image(channels);
    {
      auto line = open_com1();
      ASSERT_TRUE(line);
      // One state serves both calls. It carries the knowledge that the radio is awake from the
      // identification to the upload, and so the radio counts a single wake-up call below.
      LinkState state;
      RadioId id{};
      ASSERT_TRUE(read_radio_id(*line, state, id).ok());
      HexText text;
      const std::uint8_t model = model_index_for_channels(channels);
      hex_encode_image(wanted, model, text);
      const LinkResult result = upload_image(*line, state, text, model);
      ASSERT_TRUE(result.ok()) << result.message;
    }
    // The block above has closed the line by now, but the radio may still be working through the
    // last characters.
    ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.uploads_completed == 1; }));
    const RadioCounters counters = radio.counters();
    EXPECT_EQ(counters.wake_calls, 1) << "the second exchange needs no wake-up call";
    EXPECT_EQ(counters.exchanges_ended, 2);
    // A block holds 32 bytes, so 2048 bytes make 64 blocks and 512 bytes make 16.
    EXPECT_EQ(counters.blocks_stored, channels == 128 ? 64 : 16);
    EXPECT_EQ(radio.memory(), wanted);
    expect_clean_exchange();
    // Stopped before its file is read and given to a second radio, so that two radios do not share
    // one file.
    radio.stop();

    // The memory was saved, and a radio started on the same file holds it.
    const LoadedMemory saved = load_image_file(file);
    ASSERT_TRUE(saved.image) << saved.error;
    EXPECT_EQ(*saved.image, wanted);
    SimulatedRadioOptions again;
    again.image_file = file;
    // This radio stands outside the fixture and ends with the round. The options name only the
    // file, so its channel count has to come from the size of the saved memory.
    SimulatedRadio next(again);
    ASSERT_TRUE(next.running()) << next.error();
    EXPECT_EQ(next.channels(), channels);
    EXPECT_EQ(next.memory(), wanted);
  }
  // rmdir removes only an empty folder, so the file has to go first.
  std::remove(file.c_str());
  rmdir(dir);
}

TEST_F(RadioOnPty, RadioAnsweringOnlyTheThirdCallIsStillReached) {
  SimulatedRadioOptions options;
  // The radio lets two calls pass unanswered and the link has to keep calling. Its count then ends
  // at 4, one above the three calls the radio heard.
  options.faults.answer_wake_call = 3;
  SimulatedRadio& radio = start(options);
  auto line = open_com1();
  ASSERT_TRUE(line);
  LinkState state;
  RadioId id{};
  ASSERT_TRUE(read_radio_id(*line, state, id).ok());
  EXPECT_EQ(state.wake_attempts, 4);
  EXPECT_EQ(radio.counters().wake_calls, 3);
  expect_clean_exchange();
}

TEST_F(RadioOnPty, SilentRadioIsReportedAsNotAnswering) {
  SimulatedRadioOptions options;
  options.faults.silent = true;
  SimulatedRadio& radio = start(options);
  auto line = open_com1();
  ASSERT_TRUE(line);
  LinkState state;
  HexText text;
  std::size_t length = 0;
  const LinkResult result = download_image(*line, state, text, length);
  // Distinct from timed_out, which the link gives when a radio has answered the call and then
  // stalls.
  EXPECT_EQ(result.status, LinkStatus::no_answer);
  // The last call may still be on its way when the link gives up, so the test waits for it before
  // it checks that nothing else was sent.
  ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.wake_calls == 3; }));
  EXPECT_EQ(radio.counters().characters_received, 3u) << "three calls and nothing more";
}

TEST_F(RadioOnPty, TimeLimitEndsADownloadThatStalls) {
  SimulatedRadioOptions options;
  options.faults.stop_after = 101;  // "H" and 100 characters of the memory
  start(options);
  auto line = open_com1();
  ASSERT_TRUE(line);
  LinkState state;
  HexText text;
  std::size_t length = 0;
  const LinkResult result = download_image(*line, state, text, length);
  EXPECT_EQ(result.status, LinkStatus::timed_out);
  // What arrived before the stall is still reported: the first of the 101 characters answered the
  // wake-up call, and the other 100 are hex text, or 50 bytes of memory.
  EXPECT_EQ(length, 100u);
  EXPECT_NE(result.message.find("stopped sending after 100"), std::string::npos) << result.message;
}

TEST_F(RadioOnPty, WakeUpCallAtTheWrongSpeedIsReportedAndNotAnswered) {
  SimulatedRadio& radio = start();
  auto line = open_com1();
  ASSERT_TRUE(line);
  line->serial_init(line_1200_8n1);  // a PC that forgot to go to 300 baud
  line->serial_send('U');
  // The silence is only worth measuring once the radio has the character, so its arrival comes
  // first and the pause after it.
  ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.characters_received == 1; }));
  // Twenty centiseconds are 200 ms, time enough for a wrong answer to show up.
  line->delay_centiseconds(20);
  EXPECT_EQ(line->serial_status() & status_data_ready, 0) << "no answer";
  const auto errors = radio.line_setting_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "\"U\" (0x55) came at 1200 baud 8N1; the radio listens for the wake-up call at 300 "
            "baud 8N1");
  // A character at the wrong speed counts as received but not as a wake-up call.
  EXPECT_EQ(radio.counters().wake_calls, 0);
}

TEST_F(RadioOnPty, LineLeftCookedIsReported) {
  SimulatedRadio& radio = start();
  // A program that opens the port without setting it up: the pty's default is a cooked line.
  const int fd = open(radio.device_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // Written straight to the descriptor, past the serial line class, which would have set the
  // terminal up.
  ASSERT_EQ(write(fd, "U", 1), 1);
  ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.characters_received == 1; }));
  close(fd);
  const auto errors = radio.line_setting_errors();
  ASSERT_FALSE(errors.empty());
  // The text is matched only up to the speed, since the settings of an untouched terminal are the
  // system's own.
  EXPECT_NE(errors[0].find("\"U\" (0x55) came at"), std::string::npos) << errors[0];
}

TEST_F(RadioOnPty, StoppingTheRadioFaultsTheLineAtOnce) {
  SimulatedRadio& radio = start();
  auto line = open_com1();
  ASSERT_TRUE(line);
  line->serial_init(line_1200_8n1);
  radio.stop();
  EXPECT_FALSE(radio.running());
  // The result is of no interest. The call makes the line touch the terminal, and a single touch
  // must be enough for it to notice that the other end has gone.
  line->serial_status();
  EXPECT_TRUE(line->faulted());
  EXPECT_NE(line->fault_message().find("has gone away"), std::string::npos)
      << line->fault_message();
}

TEST_F(RadioOnPty, RadioServesOneProgramAfterAnother) {
  SimulatedRadio& radio = start();
  // The line closes at the end of each round and the next one begins with a new state, as two
  // separate programs would. The same radio must therefore go back to listening for a call after
  // the first has gone.
  for (int run = 1; run <= 2; ++run) {
    auto line = open_com1();
    ASSERT_TRUE(line);
    LinkState state;
    RadioId id{};
    const LinkResult result = read_radio_id(*line, state, id);
    ASSERT_TRUE(result.ok()) << "run " << run << ": " << result.message;
  }
  EXPECT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.exchanges_ended == 2; }));
  expect_clean_exchange();
}

TEST_F(RadioOnPty, PacedRadioSendsNoFasterThanTheLine) {
  // Only lower bounds: each character takes 10 bits at its speed, so "H" at 300 baud arrives
  // no sooner than 33 ms after the call, and four identification bytes at 1200 baud take at
  // least 33 ms.
  SimulatedRadioOptions options;
  options.pace = true;
  start(options);
  auto line = open_com1();
  ASSERT_TRUE(line);
  // Waits for one character and returns it. The wait is repeated for as long as nothing comes, and
  // a faulted line ends it, so that a radio that has died does not hang the test.
  const auto wait_for_byte = [&] {
    while (!line->faulted() &&
           (line->wait_status(status_data_ready, 1000) & status_data_ready) == 0) {
    }
    return line->serial_receive();
  };
  line->serial_init(line_300_8n1);
  // Taken before the call is sent, so that the span covers all of the radio's sending. A busy
  // machine can only lengthen it, which a lower bound allows.
  std::int64_t start_ms = line->monotonic_ms();
  line->serial_send('U');
  EXPECT_EQ(wait_for_byte(), 'H');
  EXPECT_GE(line->monotonic_ms() - start_ms, 33);
  // The wake-up call and its answer go at 300 baud and everything after them at 1200, so the speed
  // changes once "H" is in and before the command goes out.
  line->serial_init(line_1200_8n1);
  start_ms = line->monotonic_ms();
  line->serial_send('G');
  line->serial_send('2');
  RadioId id{};
  for (auto& b : id)
    b = wait_for_byte();
  EXPECT_GE(line->monotonic_ms() - start_ms, 33);
  EXPECT_EQ(id, default_radio_id);
  EXPECT_FALSE(line->faulted());
}

TEST_F(RadioOnPty, PacedRadioHearsWhatItReceivesAtTheLinesRate) {
  // Four blocks as the upload sends them: 288 characters, which a line at 1200 baud carries in
  // 2.4 s. The radio stores the last block no sooner, and stores every block as sent.
  SimulatedRadioOptions options;
  options.pace = true;
  options.pace_receiving = true;
  SimulatedRadio& radio = start(options);
  auto line = open_com1();
  ASSERT_TRUE(line);
  LinkState state;
  RadioId id{};
  ASSERT_TRUE(read_radio_id(*line, state, id).ok());
  // The blocks below are sent by hand, without the link to keep the order, so the radio must have
  // finished with the identification before the first one arrives.
  ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.exchanges_ended == 1; }));

  constexpr std::size_t blocks = 4;
  const RadioImage wanted = patterned_image(16);
  HexText text;
  hex_encode_image(wanted, model_index_for_channels(16), text);
  std::string sent;
  for (std::size_t b = 0; b < blocks; ++b) {
    // The addresses are 0, 32, 64 and 96, the byte offsets of the blocks in the memory. Byte 32 *
    // b begins at character 64 * b of the hex text, hence the two factors here and in the slice
    // below.
    const auto address = format_block_address(static_cast<std::uint16_t>(32 * b));
    sent += "G120" + std::string(address.begin(), address.end()) +
            std::string(text.chars.begin() + 64 * b, text.chars.begin() + 64 * (b + 1));
  }
  // A block is 4 characters of command, 4 of address and 64 of data, 72 in all. The time limit
  // checked below rests on this sum: 288 characters of 10 bits at 1200 baud take 2.4 s.
  ASSERT_EQ(sent.size(), 72 * blocks);
  line->serial_init(line_1200_8n1);
  const std::int64_t start_ms = line->monotonic_ms();
  for (const char c : sent) {
    line->serial_send(static_cast<std::uint8_t>(c));
    // Each character has to leave before the next is written, so the test keeps pace with the line
    // and does not run into the radio's hold.
    line->wait_status(status_transmitter_empty, 1000);
  }
  ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.blocks_stored == blocks; }));
  EXPECT_GE(line->monotonic_ms() - start_ms, 2400);
  EXPECT_FALSE(line->faulted()) << line->fault_message();
  // Only the 128 bytes that were sent are compared. The upload stops there, so the rest of the
  // memory is not the pattern.
  for (std::size_t k = 0; k < 32 * blocks; ++k)
    ASSERT_EQ(radio.memory().byte(k), wanted.byte(k)) << "byte " << k;
  expect_clean_exchange();
}

TEST_F(RadioOnPty, PacedRadioHoldsAPcThatSendsFasterThanTheLineAndLetsItGoOn) {
  // A PC that writes without waiting: a pseudo-terminal would take some 20000 characters
  // before it refused one. The paced radio holds the PC far sooner (as soon as its thread
  // sees the writes), and lets it go on once it has heard what came.
  SimulatedRadioOptions options;
  options.pace = true;
  options.pace_receiving = true;
  SimulatedRadio& radio = start(options);
  // With O_NONBLOCK a held write fails at once and can be counted. A blocking one would stop the
  // test until the radio let go.
  const int fd = open(radio.device_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  // Raw mode and the right speed, so that the hold is tested by itself and not mixed with the
  // effects of a cooked line.
  cfmakeraw(&t);
  cfsetspeed(&t, B1200);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the radio has seen the open

  // Writes single characters until one is refused or `most` have gone, and returns how many were
  // taken.
  const auto write_until_refused = [&](int most) {
    int taken = 0;
    while (taken < most && write(fd, "0", 1) == 1)
      ++taken;
    return taken;
  };
  // The limit lies well below what the terminal itself would take, so a refusal before it has to
  // come from the radio.
  const int taken = write_until_refused(10000);
  EXPECT_LT(taken, 10000) << "never held";
  EXPECT_GT(taken, 0);
  bool taken_again = false;
  // Tries for about five seconds, 500 times 10 ms. One accepted character is enough to show that
  // the hold was lifted.
  for (int i = 0; i < 500 && !taken_again; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    taken_again = write(fd, "0", 1) == 1;
  }
  EXPECT_TRUE(taken_again) << "held for good";
  close(fd);
  EXPECT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.hang_ups == 1; }));
}

// A bench run: three radios one after another, the second a 128-channel radio among 16-channel
// ones, the third unplugged in the middle of its load, each loaded and checked by the real link
// as a program loading a batch would.
TEST_F(RadioOnPty, BenchSeriesAnswersOneRadioAfterAnother) {
  SimulatedRadioOptions options;
  BenchSeries bench;
  bench.radios = 3;
  bench.plug_in_after = std::chrono::milliseconds(200);
  // Pairs of a radio's number, counted from 1, and its channels. Radios without an entry have 16.
  bench.channels = {{2, 128}};
  bench.unplug_mid_load = 3;
  options.bench = bench;
  SimulatedRadio& radio = start(options);
  // Waits until radio `number` has reached `place`. Numbers start at 1 and the vector at 0, hence
  // the subtraction.
  const auto radio_is = [&](int number, RadioPlace place) {
    return radio.wait_for_radios([=](const std::vector<BenchRadio>& radios) {
      return radios.at(static_cast<std::size_t>(number - 1)).place == place;
    });
  };
  const int channels_of[3] = {16, 128, 16};
  for (int number = 1; number <= 3; ++number) {
    SCOPED_TRACE(number);
    const int channels = channels_of[number - 1];
    // Opening waits for the radio to be plugged in, so that the wake-up calls are not spent on the
    // pause between two radios.
    ASSERT_TRUE(radio_is(number, RadioPlace::on_line));
    auto line = open_com1();
    ASSERT_TRUE(line);
    LinkState state;
    RadioId id{};
    ASSERT_TRUE(read_radio_id(*line, state, id).ok());
    // Each radio of a series has its number in its identification, "SR01" to "SR03" here, which
    // proves that the next radio answers and not the former one again.
    EXPECT_EQ(id, (RadioId{'S', 'R', '0', static_cast<std::uint8_t>('0' + number)}));
    const RadioImage wanted = patterned_image(channels);
    HexText text;
    const std::uint8_t model = model_index_for_channels(channels);
    hex_encode_image(wanted, model, text);
    // This succeeds for radio 3 too, although it is unplugged halfway: the sending side does not
    // learn that the later blocks were lost. Reading the memory back is what brings it to light.
    ASSERT_TRUE(upload_image(*line, state, text, model).ok());
    HexText check;
    std::size_t length = 0;
    const LinkResult checked = download_image(*line, state, check, length);
    if (number == 3) {
      EXPECT_EQ(checked.status, LinkStatus::timed_out) << "unplugged: nothing answers the check";
      line.reset();
      ASSERT_TRUE(radio_is(3, RadioPlace::unplugged_mid_load));
    } else {
      ASSERT_TRUE(checked.ok()) << checked.message;
      EXPECT_EQ(length, 2 * memory_size_for_channels(channels));
      line.reset();
      // A radio counts as done only when its load has been read back as well, and the series then
      // moves on to the next one.
      ASSERT_TRUE(radio_is(number, RadioPlace::done));
    }
  }

  const std::vector<BenchRadio> radios = radio.radios();
  EXPECT_EQ(radios[0].memory, patterned_image(16));
  EXPECT_EQ(radios[1].memory, patterned_image(128));
  EXPECT_EQ(radios[1].memory_size, 2048u);
  const RadioImage half = patterned_image(16);
  const RadioImage fresh = fresh_radio_image(16);
  // Radio 3 left after 8 of its 16 blocks. Those are 8 * 32 = 256 bytes of the pattern, and from
  // byte 256 on it still holds the fresh image.
  for (std::size_t k = 0; k < 512; ++k) {
    ASSERT_EQ(radios[2].memory.byte(k), k < 256 ? half.byte(k) : fresh.byte(k)) << "byte " << k;
  }
  EXPECT_TRUE(log_has(radio.log(), "all 3 radios done, the line stays silent"));

  // After the last radio nothing answers.
  auto line = open_com1();
  ASSERT_TRUE(line);
  line->serial_init(line_300_8n1);
  line->serial_send('U');
  EXPECT_EQ(line->wait_status(status_data_ready, 300) & status_data_ready, 0);
  expect_clean_exchange();
}

TEST(SimulatedRadioStart, LinkIsMadeAndRemoved) {
  char dir[] = "/tmp/simulated_radio_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/com1";
  {
    SimulatedRadioOptions options;
    options.link_path = link;
    SimulatedRadio radio(options);
    ASSERT_TRUE(radio.running()) << radio.error();
    char target[256] = {};
    // readlink writes no terminating zero. The zeroed array and the length of one less than its
    // size make sure there is one.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), radio.device_path());
  }
  struct stat st {};
  // lstat looks at the link itself. stat would follow it, and would also fail on a link left
  // behind whose terminal has gone.
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed at the end";
  rmdir(dir);
}

TEST(SimulatedRadioStart, RefusesWhatItCannotBe) {
  char dir[] = "/tmp/simulated_radio_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string small_file = std::string(dir) + "/small.img";
  // The function returns its error as text, and an empty string means the file was written.
  ASSERT_EQ(save_image_file(small_file, fresh_radio_image(16), 512), "");
  const std::string odd_file = std::string(dir) + "/odd.img";
  // The unnamed stream closes at the end of the statement, so the 12 characters are in the file
  // before a radio reads it. The expected error below names that count.
  std::ofstream(odd_file) << "not an image";
  const std::string plain = std::string(dir) + "/plain";
  std::ofstream(plain) << "x";

  // Starts from the default options and lets `set` change them, so that each row of the table
  // shows only what is wrong with it.
  const auto with = [](auto set) {
    SimulatedRadioOptions options;
    set(options);
    return options;
  };
  const struct {
    const char* name;
    SimulatedRadioOptions options;
    std::string error;
  } cases[] = {
      {"no such model", with([](auto& o) { o.channels = 8; }),
       "a radio has 2, 4, 16 or 128 channels, not 8"},
      {"no such band", with([](auto& o) { o.band_index = 6; }), "the band index is 0 to 5, not 6"},
      {"model against the file", with([&](auto& o) {
         o.channels = 128;
         o.image_file = small_file;
       }),
       small_file + " holds a 512-byte memory; a 128-channel radio has 2048 bytes"},
      {"not an image", with([&](auto& o) { o.image_file = odd_file; }),
       odd_file + " is not a radio image: it has 12 bytes, a radio image 512 or 2048"},
      {"link over a file", with([&](auto& o) { o.link_path = plain; }),
       plain + " exists and is not a symbolic link; it is left alone"},
      {"no radios in the series", with([](auto& o) { o.bench = BenchSeries{.radios = 0}; }),
       "a series has 1 to 99 radios, not 0"},
      {"a series on one radio's file", with([&](auto& o) {
         o.bench = BenchSeries{};
         o.image_file = small_file;
       }),
       "the radios of a series start fresh: an image file or a memory is for one radio"},
      {"a model for a radio the series has not", with([](auto& o) {
         o.bench = BenchSeries{.radios = 2, .channels = {{3, 16}}};
       }),
       "there is no radio 3 of a series of 2"},
      {"no such model in the series", with([](auto& o) {
         o.bench = BenchSeries{.radios = 2, .channels = {{2, 8}}};
       }),
       "a radio has 2, 4, 16 or 128 channels, not 8"},
  };
  for (const auto& c : cases) {
    SimulatedRadio radio(c.options);
    EXPECT_FALSE(radio.running()) << c.name;
    EXPECT_EQ(radio.error(), c.error) << c.name;
  }
  // The radio refused to put its link over this file, and a refusal must also leave the contents
  // as they were.
  std::ifstream in(plain);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "x");
  for (const auto& f : {small_file, odd_file, plain})
    std::remove(f.c_str());
  rmdir(dir);
}

// The radiosim program itself: help, a wrong option, and a clean end on SIGTERM.
using testing_support::BackgroundProgram;
using testing_support::program_path;
using testing_support::ProgramRun;
using testing_support::run_program;
using testing_support::TempDir;

// A program killed while it holds the port (SIGKILL: no clean-up of its own) leaves the
// terminal in exclusive mode, which refuses every later open by a user without special rights;
// the radio clears it once the program has gone. (The programs end as cleanly on SIGQUIT as on
// SIGTERM; either way the port is free afterwards.)
TEST_F(RadioOnPty, ExclusiveModeLeftByAKilledProgramIsCleared) {
  for (const int signal : {SIGKILL, SIGQUIT}) {
    SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGQUIT");
    SimulatedRadioOptions options;
    options.faults.silent = true;  // the reader holds the port through its three calls
    SimulatedRadio& radio = start(options);
    // A new folder for each round, so that the second reader finds nothing from the first.
    const TempDir work;
    BackgroundProgram reader(program_path("readradio"), {"radio.pers"}, work.path(),
                             {{"RADIO_COM1", radio.device_path()},
                              {"RADIO_DRIVE_ROOT", work.path().string()},
                              {"RADIO_TRACE", ""}});
    // A call can only come from a reader that has opened the port, so from here on the exclusive
    // mode can be looked for.
    ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.wake_calls >= 1; }));
    const std::optional<bool> held = exclusive_mode(radio.device_path());
    if (!held) GTEST_SKIP() << "this system does not tell a terminal's exclusive mode";
    ASSERT_TRUE(*held) << "the reader holds the port exclusively";
    reader.stop(signal);
    // The radio has to notice that the reader is gone before it can clear anything, so the check
    // waits for the hang-up.
    ASSERT_TRUE(radio.wait_until([](const RadioCounters& c) { return c.hang_ups >= 1; }));
    // Compared with a filled optional, so that an empty answer fails as well and does not pass for
    // "not exclusive".
    EXPECT_EQ(exclusive_mode(radio.device_path()), std::optional<bool>(false));
    // Only the killed reader leaves the mode behind. After SIGQUIT the reader has ended cleanly,
    // and the log need not tell of any clearing.
    if (signal == SIGKILL) {
      EXPECT_TRUE(log_has(radio.log(), "left the port in exclusive mode"))
          << ::testing::PrintToString(radio.log());
    }
    radio.stop();
  }
}

// Runs radiosim with the arguments (no shell) in a fresh folder, with a time limit; its
// standard output and standard error, one after the other.
struct RadiosimRun {
  int exit_code = -1;
  std::string output;
};

RadiosimRun run_radiosim(const std::vector<std::string>& args) {
  const TempDir work;
  const ProgramRun run = run_program(program_path("radiosim"), args, work.path());
  // A run that hit the time limit becomes -1, which none of the tests expects, so it fails the
  // comparison of exit codes.
  return {run.timed_out ? -1 : run.status, run.out + run.err};
}

TEST(RadiosimProgram, HelpAndWrongOptions) {
  const RadiosimRun help = run_radiosim({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.output.find("Usage: radiosim [options]"), std::string::npos) << help.output;
  // Each row holds arguments that are refused and a part of the message for them. Band 6 and 100
  // radios lie just past the ends of their ranges.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } wrong[] = {
      {{"--channels", "8"}, "--channels: the model is 2, 4, 16 or 128 channels"},
      {{"--band", "x"}, "--band: the band index is 0 to 5"},
      {{"--id", "1234"}, "--id: the identification is 8 hex digits"},
      {{"--image"}, "--image: 1 required FILE missing"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--band", "6"}, "--band: the band index is 0 to 5"},
      {{"--stop-after", "-1"}, "--stop-after: needs a count of characters"},
      {{"--radios", "100"}, "--radios: needs 1 to 99 radios"},
      {{"--radio-model", "2:128"}, "--radio-model requires --radios"},
      {{"--radios", "2", "--radio-model", "3:16"},
       "--radio-model: 3:16: there is no radio 3 in a series of 2"},
      {{"--radios", "2", "--radio-model", "2:8"},
       "--radio-model: needs a radio and its model, e.g. 2:128"},
      {{"--radios", "2", "--radio-band", "1:6"},
       "--radio-band: needs a radio and its band index, e.g. 2:3"},
      {{"--radios", "2", "--unplug-mid-load", "3"},
       "--unplug-mid-load: 3: there is no radio 3 in a series of 2"},
      {{"--radios", "2", "--image", "radio.img"}, "--image excludes --radios"},
  };
  for (const auto& w : wrong) {
    const RadiosimRun run = run_radiosim(w.args);
    // 64 is the usual exit code for a wrong command line (EX_USAGE). A radio that cannot start
    // gives 2.
    EXPECT_EQ(run.exit_code, 64) << w.message;
    EXPECT_NE(run.output.find(w.message), std::string::npos) << run.output;
  }
  // The options are in order here, and it is the start that fails, because the folder of the image
  // does not exist.
  const RadiosimRun cannot = run_radiosim({"--image", "/nonexistent-dir/x/radio.img"});
  EXPECT_EQ(cannot.exit_code, 2) << cannot.output;
  EXPECT_NE(cannot.output.find("the radio cannot start"), std::string::npos) << cannot.output;
}

TEST(RadiosimProgram, AnswersOnItsLinkAndEndsCleanlyOnSigterm) {
  const TempDir work;
  const std::string link = (work.path() / "com1").string();
  BackgroundProgram radiosim(program_path("radiosim"), {"--link", link, "--quiet"}, work.path());
  struct stat st {};
  // Waits up to about five seconds for the program to come up. The link shows that its terminal is
  // ready to be opened.
  for (int i = 0; i < 500 && lstat(link.c_str(), &st) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Asked once more because the loop ends in the same way whether the link appeared or the time
  // ran out.
  ASSERT_EQ(lstat(link.c_str(), &st), 0) << "the program makes its link";

  // Set in the test's own process, which opens the port itself. The path is the link, so this also
  // shows that the radio can be reached through it.
  setenv("RADIO_COM1", link.c_str(), 1);
  {
    const CancelToken cancel;
    auto opened = open_serial_port(serial_port_settings(1, environment_setting), cancel);
    ASSERT_TRUE(opened.line) << opened.message;
    LinkState state;
    RadioId id{};
    const LinkResult result = read_radio_id(*opened.line, state, id);
    EXPECT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(id, default_radio_id);
  }
  unsetenv("RADIO_COM1");

  // The line was closed at the end of the block above, so the program is asked to end while nobody
  // holds its terminal.
  const ProgramRun ended = radiosim.stop(SIGTERM);
  EXPECT_FALSE(ended.timed_out);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed";
}

// Waits up to five seconds for the exclusive mode of the terminal at `path` to be `wanted`.
bool exclusive_mode_becomes(const std::string& path, bool wanted) {
  for (int i = 0; i < 500; ++i) {
    // An empty result equals neither true nor false, so a terminal that cannot tell counts as "not
    // yet" and the waiting goes on.
    if (exclusive_mode(path) == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(RadiosimProgram, ClearsTheExclusiveModeThatAKilledProgramLeft) {
  const TempDir work;
  const std::string link = (work.path() / "com1").string();
  BackgroundProgram radiosim(program_path("radiosim"), {"--link", link, "--silent"}, work.path());
  struct stat st {};
  for (int i = 0; i < 500 && lstat(link.c_str(), &st) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(lstat(link.c_str(), &st), 0) << "the program makes its link";
  // Tests whether there is an answer at all, not what it is: a free port gives an optional that
  // holds false, and the test goes on.
  if (!exclusive_mode(link))
    GTEST_SKIP() << "this system does not tell a terminal's exclusive mode";

  BackgroundProgram reader(
      program_path("readradio"), {"radio.pers"}, work.path(),
      {{"RADIO_COM1", link}, {"RADIO_DRIVE_ROOT", work.path().string()}, {"RADIO_TRACE", ""}});
  // The radio's counters live in another process here, so the terminal itself has to show that the
  // reader holds the port.
  ASSERT_TRUE(exclusive_mode_becomes(link, true)) << "the reader holds the port exclusively";
  reader.stop(SIGKILL);
  EXPECT_TRUE(exclusive_mode_becomes(link, false)) << "the radio clears it";

  // The program's output is read after it has ended, when the message about the cleared mode has
  // to be in it.
  const ProgramRun ended = radiosim.stop(SIGTERM);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_NE(ended.out.find("left the port in exclusive mode"), std::string::npos) << ended.out;
}

// A bench run through the programs: three radios, the second a 128-channel radio, the third
// unplugged in the middle of its load, each loaded by writeradio.
TEST(RadiosimProgram, BenchSeriesThroughThePrograms) {
  const TempDir work;
  const std::string link = (work.path() / "com1").string();
  BackgroundProgram radiosim(program_path("radiosim"),
                             {"--link", link, "--radios", "3", "--plug-in-after", "300",
                              "--radio-model", "2:128", "--unplug-mid-load", "3"},
                             work.path());
  struct stat st {};
  for (int i = 0; i < 500 && lstat(link.c_str(), &st) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(lstat(link.c_str(), &st), 0) << "the program makes its link";
  // Runs one program to its end in the shared folder, so that the files one program writes are
  // there for the next.
  const auto run = [&](const std::string& program, const std::vector<std::string>& args) {
    return run_program(
        program_path(program), args, work.path(),
        {{"RADIO_COM1", link}, {"RADIO_DRIVE_ROOT", work.path().string()}, {"RADIO_TRACE", ""}});
  };
  // Each program's wake-up (three calls a second apart) outlasts the pause between radios.
  const ProgramRun read = run("readradio", {"radio1.pers"});
  ASSERT_EQ(read.status, 0) << read.err;  // a read is not a load: radio 1 stays
  // Loads back what was just read from the same radio, which fits its model. With this load radio
  // 1 is finished and radio 2 takes its place.
  const ProgramRun first = run("writeradio", {"--backup", "backup1.pers", "radio1.pers"});
  EXPECT_EQ(first.status, 0) << first.err;
  // The image of a 16-channel radio is refused, but the backup of radio 2 has been written by
  // then, and the next run uses it. Nothing was loaded, so radio 2 stays on the line.
  const ProgramRun wrong_model = run("writeradio", {"--backup", "backup2.pers", "radio1.pers"});
  EXPECT_EQ(wrong_model.status, 3) << "radio 2 is a 128-channel radio: " << wrong_model.err;
  const ProgramRun second = run("writeradio", {"backup2.pers"});
  EXPECT_EQ(second.status, 0) << second.err;
  // Radio 3 has 16 channels again, so the image from radio 1 fits and the failure comes from the
  // unplugging alone.
  const ProgramRun third = run("writeradio", {"radio1.pers"});
  EXPECT_NE(third.status, 0) << "radio 3 went in the middle of the load";

  const ProgramRun ended = radiosim.stop(SIGTERM);
  EXPECT_EQ(ended.status, 0) << ended.err;
  // Traces of the whole series in the program's output. The identification 53 52 30 32 is "SR02"
  // in ASCII, and the 0.3 s are the 300 ms given to --plug-in-after.
  for (const char* line : {
           "radiosim: a series of 3 radios on ",
           "radiosim: radio 2: 128 channels, band 1, identification 53 52 30 32",
           "radio 1 of 3 loaded and checked: unplugged; radio 2 in 0.3 s",
           "radio 2 of 3 plugged in: 128 channels",
           "radio 2 of 3 loaded and checked: unplugged",
           "radio 3 of 3 unplugged in the middle of its load (8 of 16 blocks stored); all 3 "
           "radios done, the line stays silent",
       }) {
    EXPECT_NE(ended.out.find(line), std::string::npos) << line << "\n" << ended.out;
  }
}

}  // namespace
}  // namespace radioprog

/*
 * Drives a RadioEngine from the PC's side, character by character, and compares what it sends
 * back, its memory, its counters and its error lists. Most tests make an engine with chosen
 * faults, wake it with "U" at 300 baud, feed commands at 1200 baud and drain the answer. The
 * engine keeps its state between calls, so the order of feeding and draining is part of each test:
 * output left undrained would show up in the next comparison. Expected downloads are worked out
 * from the engine's own memory, expected uploads from an image built in the test.
 */
#include "radiosim/radio_engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "format/hex_text.hpp"
#include "radiosim/radio_memory.hpp"

namespace radioprog {
namespace {

// The fields are baud, parity, stop bits and data bits, so this reads 300 baud 8N1. The last text
// names processing left on in the line; empty means a raw line.
const ObservedLine at_300{300, 'N', 1, 8, ""};
const ObservedLine at_1200{1200, 'N', 1, 8, ""};

// The memory size follows from the same channel count as the image, so the two can't disagree.
RadioEngine make_engine(RadioFaults faults = {}, int channels = 16) {
  return RadioEngine(fresh_radio_image(channels), memory_size_for_channels(channels),
                     default_radio_id, faults);
}

// Every character is handed over with a single observed setting, so that setting alone decides
// whether the engine understands it.
void feed(RadioEngine& engine, std::string_view text, const ObservedLine& line) {
  for (const char c : text) {
    const ObservedLine seen[1] = {line};
    engine.receive(static_cast<std::uint8_t>(c), seen);
  }
}

// Empties the engine's output until it has nothing more to send. The baud of the characters is
// dropped here; tests that check it call next_output themselves.
std::string drain(RadioEngine& engine) {
  std::string out;
  while (const auto c = engine.next_output())
    out.push_back(static_cast<char>(c->value));
  return out;
}

// Two upper-case digits a byte, high half first: 0x2A becomes "2A". The result has 2 * size
// characters, and reading starts at byte 0.
std::string hex_of(const RadioImage& image, std::size_t size) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t k = 0; k < size; ++k) {
    text += digits[image.byte(k) >> 4];
    text += digits[image.byte(k) & 0x0F];
  }
  return text;
}

// "G120", the address and the 64 hex characters of block b of the image.
std::string block_command(const RadioImage& image, std::size_t b) {
  // The address is in bytes and written in hex: block 1 starts at byte 32 and is sent as "0020".
  // With four characters of command and 64 of data, a whole block command is 72 characters long.
  const auto address = format_block_address(static_cast<std::uint16_t>(32 * b));
  std::string text = "G120" + std::string(address.begin(), address.end());
  // hex_of starts at byte 0, so the block's 32 bytes are first copied to the front of a scratch
  // image.
  RadioImage part;
  for (std::size_t k = 0; k < 32; ++k)
    part.set_byte(k, image.byte(32 * b + k));
  return text + hex_of(part, 32);
}

// Takes the "H" out as well, so that a later drain holds just the answer to the next command. A
// failed ASSERT here leaves this helper but not the test that called it.
void wake(RadioEngine& engine) {
  feed(engine, "U", at_300);
  ASSERT_EQ(drain(engine), "H");
}

TEST(RadioEngine, AnswersTheWakeUpCallWithHAt300Baud) {
  RadioEngine engine = make_engine();
  feed(engine, "U", at_300);
  const auto answer = engine.next_output();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value, 'H');
  EXPECT_EQ(answer->baud, 300);
  // One call gives one "H" and nothing after it.
  EXPECT_FALSE(engine.next_output());
  EXPECT_EQ(engine.counters().wake_calls, 1);
  EXPECT_EQ(engine.counters().wake_answers, 1);
}

TEST(RadioEngine, AnswersOnlyFromTheNthCall) {
  // A dot stands for a call left unanswered. With answer_from 2 the first call gives "." and the
  // next two "H", hence ".HH"; 4 is not reached in three calls.
  const struct {
    int answer_from;
    const char* answers_to_three_calls;
  } cases[] = {{1, "HHH"}, {2, ".HH"}, {3, "..H"}, {4, "..."}};
  for (const auto& c : cases) {
    RadioFaults faults;
    faults.answer_wake_call = c.answer_from;
    RadioEngine engine = make_engine(faults);
    std::string answers;
    for (int call = 0; call < 3; ++call) {
      // The output is drained after each call, so an answer can be matched to the call that caused
      // it.
      feed(engine, "U", at_300);
      const std::string out = drain(engine);
      answers += out.empty() ? "." : out;
    }
    EXPECT_EQ(answers, c.answers_to_three_calls) << "answering from call " << c.answer_from;
    EXPECT_EQ(engine.counters().wake_calls, 3);
  }
}

TEST(RadioEngine, SilentRadioAnswersNothing) {
  RadioFaults faults;
  faults.silent = true;
  RadioEngine engine = make_engine(faults);
  feed(engine, "UUU", at_300);
  // Even commands at the right speed are dropped: the calls above are still counted, but the
  // identification read is not.
  feed(engine, "G2G7", at_1200);
  EXPECT_EQ(drain(engine), "");
  EXPECT_EQ(engine.counters().wake_calls, 3);
  EXPECT_EQ(engine.counters().id_reads, 0);
}

TEST(RadioEngine, CommandsBeforeTheWakeUpAreIgnored) {
  RadioEngine engine = make_engine();
  feed(engine, "G2", at_1200);
  EXPECT_EQ(drain(engine), "");
  // Two characters were ignored, yet the list holds one message: a run of ignored characters is
  // reported once.
  ASSERT_EQ(engine.protocol_errors().size(), 1u);
  EXPECT_EQ(engine.protocol_errors()[0], "characters before the radio was woken up are ignored");
}

TEST(RadioEngine, IdentificationAndEndOfExchange) {
  // The identification holds 0x00, 0xFF and a carriage return to show that its four bytes go out
  // raw, not as hex text and not cut at a zero byte.
  RadioEngine engine(fresh_radio_image(16), 512, {0x00, 0xFF, 'A', 0x0D}, {});
  wake(engine);
  feed(engine, "G2", at_1200);
  const auto first = engine.next_output();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->baud, 1200);
  // The length 4 is needed because the text begins with a zero byte. The literal is split after
  // \xFF because the "A" that follows is itself a hex digit and would be read into the escape.
  EXPECT_EQ(std::string(1, static_cast<char>(first->value)) + drain(engine), std::string("\x00\xFF"
                                                                                         "A\x0D",
                                                                                         4));
  feed(engine, "G9", at_1200);
  EXPECT_EQ(engine.counters().id_reads, 1);
  EXPECT_EQ(engine.counters().exchanges_ended, 1);
  EXPECT_FALSE(engine.take_completed_upload()) << "an identification read is no upload";
  EXPECT_TRUE(engine.protocol_errors().empty());
  EXPECT_TRUE(engine.line_setting_errors().empty());
}

TEST(RadioEngine, DownloadSendsTheWholeMemoryAsHexText) {
  for (const int channels : {2, 4, 16, 128}) {
    SCOPED_TRACE(channels);
    RadioEngine engine = make_engine({}, channels);
    wake(engine);
    feed(engine, "G7", at_1200);
    const std::string text = drain(engine);
    const std::size_t size = memory_size_for_channels(channels);
    EXPECT_EQ(text, hex_of(engine.memory(), size));
    EXPECT_EQ(text.size(), 2 * size);
    // Characters 8 and 9 spell byte 4, the channel count. 128 is 0x80 and gives "8"; 16 is 0x10
    // and gives "1"; 2 and 4 give "0".
    EXPECT_EQ(text[8] == '8', channels == 128) << "the ninth character tells the long image";
  }
}

TEST(RadioEngine, BadChecksumFaultChangesOnlyTheChecksum) {
  RadioFaults faults;
  faults.bad_checksum = true;
  RadioEngine engine = make_engine(faults);
  wake(engine);
  feed(engine, "G7", at_1200);
  const std::string text = drain(engine);
  const std::string good = hex_of(engine.memory(), 512);
  ASSERT_EQ(text.size(), good.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The checksum of the 512-byte image is in bytes 416 and 417, which are characters 832 to 835
    // of the hex text.
    const bool checksum_character = i >= 2 * 416 && i < 2 * 418;
    if (!checksum_character) {
      ASSERT_EQ(text[i], good[i]) << "character " << i;
    }
  }
  // Compares the four characters together, since a wrong checksum may still share some digits with
  // the right one.
  EXPECT_NE(text.substr(2 * 416, 4), good.substr(2 * 416, 4));
}

TEST(RadioEngine, UploadStoresEveryBlockAndCompletesAtG9) {
  for (const int channels : {16, 128}) {
    SCOPED_TRACE(channels);
    RadioEngine engine = make_engine({}, channels);
    const std::size_t size = memory_size_for_channels(channels);
    // The pattern k * 7, cut to eight bits, makes neighbouring blocks differ, so a block stored at
    // its neighbour's address would show. It repeats after 256 bytes, that is after eight blocks.
    RadioImage wanted;
    for (std::size_t k = 0; k < size; ++k)
      wanted.set_byte(k, static_cast<std::uint8_t>(k * 7));
    wake(engine);
    for (std::size_t b = 0; b < size / 32; ++b)
      feed(engine, block_command(wanted, b), at_1200);
    // All blocks are in memory by now, but the upload counts as complete when G9 ends the
    // exchange.
    EXPECT_FALSE(engine.take_completed_upload()) << "not complete before G9";
    feed(engine, "G9", at_1200);
    EXPECT_TRUE(engine.take_completed_upload());
    // Taking the completed upload clears it, so a caller that asks again does not handle the same
    // upload twice.
    EXPECT_FALSE(engine.take_completed_upload()) << "reported once";
    EXPECT_EQ(engine.memory(), wanted);
    EXPECT_EQ(engine.counters().blocks_stored, static_cast<int>(size / 32));
    EXPECT_EQ(engine.counters().uploads_completed, 1);
    EXPECT_EQ(drain(engine), "") << "no block is acknowledged";
    EXPECT_TRUE(engine.protocol_errors().empty());
  }
}

TEST(RadioEngine, BlocksTheRadioCannotStoreAreReportedAndIgnored) {
  const std::string zeros(64, '0');
  // 0x0200 is 512, the first address past a 16-channel memory, and 0x0010 is 16, half a block. The
  // last case shows that lower-case hex digits are refused too; its "a" follows 63 zeros and is
  // therefore data character 64.
  const struct {
    std::string block;
    std::string error;
  } cases[] = {
      {"G1200200" + zeros,
       "G120: block address 0200 lies outside the 512-byte memory: block ignored"},
      {"G1200010" + zeros, "G120: block address 0010 is not on a 32-byte boundary: block ignored"},
      {"G120002g" + zeros,
       "G120: the block address holds \"g\" (0x67), not a hex digit: block ignored"},
      {"G1200020" + std::string(63, '0') + "a",
       "G120: block 0020 holds \"a\" (0x61) at data character 64, not a hex digit: block ignored"},
  };
  for (const auto& c : cases) {
    RadioEngine engine = make_engine();
    const RadioImage before = engine.memory();
    wake(engine);
    feed(engine, c.block, at_1200);
    feed(engine, "G9", at_1200);
    // Exactly one message means that the 64 data characters of a refused block and the G9 after it
    // raise no further errors.
    ASSERT_EQ(engine.protocol_errors().size(), 1u) << c.block;
    EXPECT_EQ(engine.protocol_errors()[0], c.error);
    EXPECT_EQ(engine.memory(), before);
    // The exchange ended without a stored block, so it is no upload.
    EXPECT_FALSE(engine.take_completed_upload());
  }
}

TEST(RadioEngine, CharactersAtTheWrongLineSettingAreNotUnderstood) {
  // The stop bits come before the data bits in the struct, while the messages write data bits,
  // parity and stop bits: {300, 'N', 2, 8} is shown as 8N2.
  const ObservedLine two_stop_bits{300, 'N', 2, 8, ""};
  const ObservedLine seven_even{300, 'E', 1, 7, ""};
  const struct {
    const char* name;
    ObservedLine line;
    const char* error;
  } calls[] = {
      {"call at 1200", at_1200,
       "\"U\" (0x55) came at 1200 baud 8N1; the radio listens for the wake-up call at 300 baud "
       "8N1"},
      {"call with two stop bits", two_stop_bits,
       "\"U\" (0x55) came at 300 baud 8N2; the radio listens for the wake-up call at 300 baud "
       "8N1"},
      {"call at 7E1", seven_even,
       "\"U\" (0x55) came at 300 baud 7E1; the radio listens for the wake-up call at 300 baud "
       "8N1"},
  };
  for (const auto& c : calls) {
    RadioEngine engine = make_engine();
    feed(engine, "U", c.line);
    EXPECT_EQ(drain(engine), "") << c.name;
    ASSERT_EQ(engine.line_setting_errors().size(), 1u) << c.name;
    EXPECT_EQ(engine.line_setting_errors()[0], c.error);
  }

  RadioEngine engine = make_engine();
  wake(engine);
  // 300 baud was right for the call, but once awake the radio expects 1200.
  feed(engine, "G2", at_300);
  EXPECT_EQ(drain(engine), "");
  // Here "G" and "2" are reported one by one, unlike the characters before a wake-up, which share
  // one message.
  ASSERT_EQ(engine.line_setting_errors().size(), 2u);
  EXPECT_EQ(engine.line_setting_errors()[0],
            "\"G\" (0x47) came at 300 baud 8N1; the radio takes commands and data at 1200 baud "
            "8N1");
}

TEST(RadioEngine, ALineLeftWithProcessingOnIsReportedButUnderstood) {
  RadioEngine engine = make_engine();
  // Speed and format fit; the non-empty last field alone causes the message, and the "U" is still
  // answered.
  const ObservedLine cooked{300, 'N', 1, 8, "echo, canonical mode"};
  feed(engine, "U", cooked);
  EXPECT_EQ(drain(engine), "H");
  ASSERT_EQ(engine.line_setting_errors().size(), 1u);
  EXPECT_EQ(engine.line_setting_errors()[0], "the PC's line is not raw (echo, canonical mode)");
}

TEST(RadioEngine, ACharacterIsUnderstoodWhenAnySettingSeenOnItsWayFits) {
  // The PC set 300 baud, sent "U" and went to another setting before the radio read it.
  RadioEngine engine = make_engine();
  // One fitting setting is enough, and the 1200 baud entry that does not fit raises no error.
  const ObservedLine seen[2] = {at_300, at_1200};
  engine.receive('U', seen);
  EXPECT_EQ(drain(engine), "H");
  EXPECT_TRUE(engine.line_setting_errors().empty());
}

TEST(RadioEngine, StopsSendingForGoodAfterKCharacters) {
  RadioFaults faults;
  // The "H" counts towards the five, which leaves four characters of the download: "2A3F", the
  // first two bytes of a fresh band 1 image.
  faults.stop_after = 5;
  RadioEngine engine = make_engine(faults);
  feed(engine, "U", at_300);
  feed(engine, "G7", at_1200);
  EXPECT_EQ(drain(engine), "H2A3F");
  // The count is not restarted by a new call, so the radio stays mute, and output_pending must
  // agree or a caller would wait for characters that do not come.
  feed(engine, "U", at_300);
  EXPECT_EQ(drain(engine), "");
  EXPECT_FALSE(engine.output_pending());
  EXPECT_EQ(engine.counters().characters_sent, 5u);
}

TEST(RadioEngine, NoiseReplacesEveryNthCharacterSent) {
  RadioFaults faults;
  faults.noise_every = 3;
  RadioEngine engine = make_engine(faults);
  feed(engine, "U", at_300);
  feed(engine, "G7", at_1200);
  const std::string text = drain(engine);
  const std::string good = "H" + hex_of(engine.memory(), 512);
  ASSERT_EQ(text.size(), good.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    // Counting starts with the "H" at index 0, so with 3 the characters at 2, 5, 8 and so on are
    // replaced. Noise has the top bit set, which no hex digit and no "H" has, so it can't pass for
    // a good character.
    if ((i + 1) % 3 == 0) {
      EXPECT_GE(c, 0x80) << "character " << i << " should be noise";
    } else {
      EXPECT_EQ(text[i], good[i]) << "character " << i;
    }
  }
}

TEST(RadioEngine, HangUpInTheMiddleOfABlockAbandonsIt) {
  RadioEngine engine = make_engine();
  RadioImage wanted = fresh_radio_image(16);
  // Byte 40 lies in block 1, which covers bytes 32 to 63, and is the one byte that differs from
  // the memory the engine starts with.
  wanted.set_byte(40, 0x99);
  wake(engine);
  // The first 20 characters are the command, the address and six data bytes, so the cut comes
  // before byte 40.
  feed(engine, block_command(wanted, 1).substr(0, 20), at_1200);
  engine.hang_up();
  ASSERT_EQ(engine.protocol_errors().size(), 1u);
  EXPECT_EQ(engine.protocol_errors()[0],
            "the PC closed the port in the middle of a command: command abandoned");
  // No new wake-up call is made: the radio stays awake over the hang-up, and the abandoned
  // characters must not be joined to this block.
  feed(engine, block_command(wanted, 1) + "G9", at_1200);
  EXPECT_EQ(engine.memory().byte(40), 0x99) << "the next full block is stored";
  EXPECT_EQ(engine.counters().hang_ups, 1);
}

TEST(RadioEngine, StopsSendingAtG9AndAtAHangUp) {
  // The PC ends the exchange before the radio has sent all it had to (a 16-block image read
  // from a 128-channel memory, noise): nothing more of that answer may follow.
  const struct {
    const char* name;
    void (*end)(RadioEngine&);
  } cases[] = {
      {"G9", [](RadioEngine& e) { feed(e, "G9", at_1200); }},
      {"hang-up", [](RadioEngine& e) { e.hang_up(); }},
  };
  for (const auto& c : cases) {
    RadioEngine engine = make_engine({}, 128);
    wake(engine);
    feed(engine, "G7", at_1200);
    // Takes 1024 characters, the text of 512 bytes, out of the 4096 that a 128-channel memory
    // gives, so 3072 are still waiting when the exchange ends.
    for (int i = 0; i < 1024; ++i)
      ASSERT_TRUE(engine.next_output()) << c.name;
    c.end(engine);
    EXPECT_FALSE(engine.output_pending()) << c.name;
    EXPECT_EQ(drain(engine), "") << c.name;
    feed(engine, "U", at_300);
    EXPECT_EQ(drain(engine), "H") << c.name << ": the next call is answered at once";
  }
}

TEST(RadioEngine, CorruptBlockFaultStoresOnlyThatBlockWrongly) {
  RadioFaults faults;
  // Blocks are counted from 1 here, so 3 means bytes 64 to 95.
  faults.corrupt_block = 3;
  RadioEngine engine = make_engine(faults);
  RadioImage wanted;
  for (std::size_t k = 0; k < 512; ++k)
    wanted.set_byte(k, static_cast<std::uint8_t>(k * 7));
  wake(engine);
  for (std::size_t b = 0; b < 16; ++b)
    feed(engine, block_command(wanted, b), at_1200);
  feed(engine, "G9", at_1200);
  for (std::size_t k = 0; k < 512; ++k) {
    const bool in_block_3 = k >= 64 && k < 96;
    // The fault inverts all bits of the block. The operator ~ works on an int, so the result is
    // cut back to a byte: byte 64 is sent as 0xC0 and stored as 0x3F.
    const auto expected = in_block_3 ? static_cast<std::uint8_t>(~wanted.byte(k)) : wanted.byte(k);
    ASSERT_EQ(engine.memory().byte(k), expected) << "byte " << k;
  }
}

TEST(RadioEngine, DriftFaultChangesOnlyTheBytesTheChecksumLeavesOut) {
  RadioFaults faults;
  faults.drift_unchecked = true;
  RadioEngine engine = make_engine(faults);
  // Band 2 makes the upload differ from the band 1 memory the engine starts with, so the
  // comparison before G9 proves that the blocks were stored.
  const RadioImage wanted = fresh_radio_image(16, 2);
  wake(engine);
  for (std::size_t b = 0; b < 16; ++b)
    feed(engine, block_command(wanted, b), at_1200);
  EXPECT_EQ(engine.memory(), wanted) << "stored as sent until the upload completes";
  feed(engine, "G9", at_1200);
  for (std::size_t k = 0; k < 512; ++k) {
    // These are the bytes the checksum does not cover. Changing them leaves it valid, as the last
    // check shows, so this fault can be found by comparing bytes but not by the checksum.
    const bool left_out = (k >= 6 && k <= 9) || (k >= 15 && k <= 47);
    if (left_out) {
      EXPECT_NE(engine.memory().byte(k), wanted.byte(k)) << "byte " << k;
    } else {
      ASSERT_EQ(engine.memory().byte(k), wanted.byte(k)) << "byte " << k;
    }
  }
  EXPECT_TRUE(image_checksum_matches(engine.memory(), small_image_geometry));
}

TEST(RadioEngine, NoiseCanBeLimitedToTheFirstDownloads) {
  RadioFaults faults;
  faults.noise_every = 10;
  faults.noisy_downloads = 1;
  RadioEngine engine = make_engine(faults);
  wake(engine);
  feed(engine, "G7", at_1200);
  EXPECT_NE(drain(engine), hex_of(engine.memory(), 512)) << "the first download is noisy";
  // G9 ends the noisy download, and the G7 right after it starts the second without another
  // wake-up call.
  feed(engine, "G9G7", at_1200);
  EXPECT_EQ(drain(engine), hex_of(engine.memory(), 512)) << "the second is clean";
}

}  // namespace
}  // namespace radioprog

/*
 * Plays the radio's part of the protocol on characters handed in one by one. Each is first checked
 * against the line settings seen with it, then taken as a wake-up call or fed to a small parser
 * that keeps its place between calls. Answers go into a queue and leave one at a time, and the
 * faults that stop or garble sending act only at that point. Blocks change the memory as soon as
 * they are complete, and the closing G9 marks the upload as finished for the caller to pick up
 * once. Events are handed over and emptied, while the error lists keep growing.
 */
#include "radiosim/radio_engine.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "format/hex_text.hpp"
#include "format/models.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

constexpr std::uint8_t wake_call_character = 'U';
constexpr std::uint8_t wake_answer = 'H';
constexpr int wake_baud = 300;
constexpr int command_baud = 1200;
constexpr std::size_t block_address_length = 4;
// Two Hex characters for each byte: 64 for a 32-byte block, so 68 characters follow "G120" with
// the address.
constexpr std::size_t block_data_length = 2 * link_block_size;

// Takes only characters that passed is_upper_hex_digit: "B" gives 11, but a small "b" would give
// 43.
unsigned hex_digit_value(std::uint8_t c) {
  return c <= '9' ? c - '0' : c - 'A' + 10;
}

// 8 data bits, no parity, one stop bit at the given speed.
bool is_8n1_at(const ObservedLine& line, int baud) {
  return line.baud == baud && line.parity == 'N' && line.stop_bits == 1 && line.data_bits == 8;
}

// False for an empty span, so a character that came with no observed setting is refused.
bool any_8n1_at(std::span<const ObservedLine> observed, int baud) {
  return std::any_of(observed.begin(), observed.end(),
                     [baud](const ObservedLine& line) { return is_8n1_at(line, baud); });
}

std::string four_hex(unsigned v) {
  return format_text("%04X", v & 0xFFFF);
}

}  // namespace

std::string describe_character(std::uint8_t c) {
  if (c >= 0x20 && c < 0x7F) return format_text("\"%c\" (0x%02X)", c, c);
  return format_text("0x%02X", c);
}

RadioEngine::RadioEngine(const RadioImage& memory, std::size_t memory_size, RadioId id,
                         RadioFaults faults)
    : memory_(memory), memory_size_(memory_size), id_(id), faults_(faults) {}

// One matching setting among those observed is enough, because the PC may change its line between
// sending a character and the radio reading it. The latest one serves only for the reports and the
// check for a raw line.
void RadioEngine::receive(std::uint8_t c, std::span<const ObservedLine> observed) {
  ++counters_.characters_received;
  const ObservedLine latest = observed.empty() ? ObservedLine{0, 'N', 1, 8, ""} : observed.back();
  // Outside a command a "U" is a wake-up call, heard only at 300 baud; in the middle of one it
  // is a call when it came at 300 baud (the PC started over), else a character of the command.
  const bool at_wake_setting = any_8n1_at(observed, wake_baud);
  const bool at_command_setting = any_8n1_at(observed, command_baud);
  // A "U" inside a block at 1200 baud only is therefore no call: it is kept as a character of the
  // block, which store_block then refuses as not Hex.
  const bool call = c == wake_call_character && (parse_ == Parse::idle || at_wake_setting);
  if (call ? !at_wake_setting : !at_command_setting) {
    // The radio cannot make sense of a character at another speed or frame: it is lost.
    line_setting_error(describe_character(c) + " came at " + describe_observed(latest) +
                       (call ? "; the radio listens for the wake-up call at 300 baud 8N1"
                             : "; the radio takes commands and data at 1200 baud 8N1"));
    return;
  }
  if (!latest.not_raw.empty()) {
    line_setting_error("the PC's line is not raw (" + latest.not_raw + ")");
  }
  if (call) {
    // The parser must be idle again before the answer goes out, or the PC's next "G" would be
    // taken into the old command.
    if (parse_ != Parse::idle) abandon_command("a wake-up call came in the middle of a command");
    wake_call();
  } else {
    command_character(c);
  }
}

void RadioEngine::wake_call() {
  ++counters_.wake_calls;
  const int call = counters_.wake_calls;
  if (faults_.silent) {
    event("wake-up call " + std::to_string(call) + " heard; the radio stays silent");
    return;
  }
  // Calls are counted from 1, so with answer_wake_call at 3 the first two go unanswered and the
  // third is answered. Until then awake_ stays false and commands are ignored.
  if (call < faults_.answer_wake_call) {
    event("wake-up call " + std::to_string(call) + " not answered (answers from call " +
          std::to_string(faults_.answer_wake_call) + ")");
    return;
  }
  awake_ = true;
  ++counters_.wake_answers;
  send(wake_answer, wake_baud);
  event("wake-up call " + std::to_string(call) + " answered with \"H\"");
}

// Handles one character and leaves in parse_ what the next one may be. A character that breaks a
// command is used up with it: in "G1G2" the second "G" ends the bad command, and the "2" is then
// reported as outside a command.
void RadioEngine::command_character(std::uint8_t c) {
  if (!awake_) {
    protocol_error("characters before the radio was woken up are ignored");
    return;
  }
  switch (parse_) {
    case Parse::idle:
      if (c == 'G') {
        parse_ = Parse::g;
      } else {
        protocol_error(describe_character(c) + " outside a command: ignored");
      }
      return;
    case Parse::g:
      // Set first because every branch but "G1" ends the command here.
      parse_ = Parse::idle;
      if (c == '2') {
        ++counters_.id_reads;
        std::string sent;
        for (const std::uint8_t b : id_) {
          send(b, command_baud);
          append_format(sent, " %02X", b);
        }
        if (faults_.after_identification) {
          send(*faults_.after_identification, command_baud);
          sent += " and a stray " + describe_character(*faults_.after_identification);
        }
        event("G2: identification" + sent + " sent");
      } else if (c == '7') {
        ++counters_.downloads;
        // A copy, so that the wrong checksum is only sent and never gets into the radio's own
        // memory.
        RadioImage sent = memory_;
        const ImageGeometry geometry = image_geometry_for_image_size(memory_size_);
        if (faults_.bad_checksum) {
          // One more than the right sum, cut to 16 bits, so it can never equal the right one.
          sent.set_u16_be(geometry.checksum_last + 1,
                          static_cast<std::uint16_t>(image_checksum(sent, geometry) + 1));
        }
        HexText text;
        hex_encode_image(sent, model_index_with_image_size(memory_size_), text);
        // The whole answer is queued at once, 1024 characters for 512 bytes; a G9 or a hang-up can
        // still drop what has not left.
        for (std::size_t k = 0; k < 2 * memory_size_; ++k)
          send(text.chars[k], command_baud);
        event("G7: sending the memory as " + std::to_string(2 * memory_size_) + " characters" +
              (faults_.bad_checksum ? " with a wrong checksum" : ""));
      } else if (c == '9') {
        end_exchange();
      } else if (c == '1') {
        parse_ = Parse::g1;
      } else {
        protocol_error("unknown command \"G\" " + describe_character(c) + ": ignored");
      }
      return;
    case Parse::g1:
      if (c == '2') {
        parse_ = Parse::g12;
      } else {
        parse_ = Parse::idle;
        protocol_error("unknown command \"G1\" " + describe_character(c) + ": ignored");
      }
      return;
    case Parse::g12:
      if (c == '0') {
        parse_ = Parse::block;
        block_.clear();
      } else {
        parse_ = Parse::idle;
        protocol_error("unknown command \"G12\" " + describe_character(c) + ": ignored");
      }
      return;
    case Parse::block:
      block_.push_back(static_cast<char>(c));
      // Nothing is checked before all 68 characters are in, so a bad one does not throw the parser
      // out of step with the rest of its block.
      if (block_.size() == block_address_length + block_data_length) {
        parse_ = Parse::idle;
        store_block();
      }
      return;
  }
}

// Makes every check before the first byte is written, so a refused block leaves the memory as it
// was. The PC gets no answer either way; a refusal shows only in the protocol errors.
void RadioEngine::store_block() {
  const auto at = [this](std::size_t i) { return static_cast<std::uint8_t>(block_[i]); };
  unsigned address = 0;
  for (std::size_t i = 0; i < block_address_length; ++i) {
    if (!is_upper_hex_digit(at(i))) {
      protocol_error("G120: the block address holds " + describe_character(at(i)) +
                     ", not a hex digit: block ignored");
      return;
    }
    // "01E0" goes through 0, 1 and 30 to 480.
    address = address * 16 + hex_digit_value(at(i));
  }
  if (address % link_block_size != 0) {
    protocol_error("G120: block address " + four_hex(address) +
                   " is not on a 32-byte boundary: block ignored");
    return;
  }
  // In a 512-byte memory a block at 480 ends exactly at 512 and fits, while one at 512 would end
  // at 544 and is refused.
  if (address + link_block_size > memory_size_) {
    protocol_error("G120: block address " + four_hex(address) + " lies outside the " +
                   std::to_string(memory_size_) + "-byte memory: block ignored");
    return;
  }
  for (std::size_t i = block_address_length; i < block_.size(); ++i) {
    if (!is_upper_hex_digit(at(i))) {
      protocol_error("G120: block " + four_hex(address) + " holds " + describe_character(at(i)) +
                     " at data character " + std::to_string(i - block_address_length + 1) +
                     ", not a hex digit: block ignored");
      return;
    }
  }
  // Blocks are numbered from 1, so corrupt_block 3 means address 64. The test for more than 0
  // keeps 0 as "no block".
  const bool corrupt =
      faults_.corrupt_block > 0 &&
      address == static_cast<unsigned>(faults_.corrupt_block - 1) * link_block_size;
  for (std::size_t k = 0; k < link_block_size; ++k) {
    const std::size_t i = block_address_length + 2 * k;
    const std::uint8_t value = hex_pair_value(at(i), at(i + 1));
    // The complement is worked out as an int, so it is cut back to a byte: 0x5A is stored as 0xA5.
    memory_.set_byte(address + k, corrupt ? static_cast<std::uint8_t>(~value) : value);
  }
  ++counters_.blocks_stored;
  ++blocks_this_exchange_;
  event("G120: block " + four_hex(address) + (corrupt ? " stored wrongly" : " stored"));
}

// The count is of blocks stored, not of different addresses, so a block sent twice counts twice.
// The radio stays awake afterwards.
void RadioEngine::end_exchange() {
  ++counters_.exchanges_ended;
  // Told the exchange is over, the radio sends nothing more of it.
  const std::size_t dropped = outbox_.size();
  outbox_.clear();
  const std::string unsent =
      dropped == 0 ? "" : " (" + std::to_string(dropped) + " characters left unsent)";
  if (blocks_this_exchange_ > 0) {
    ++counters_.uploads_completed;
    completed_upload_ = true;
    // Done before the caller can ask for the completed upload, so the memory it then reads already
    // holds the changed bytes.
    if (faults_.drift_unchecked) drift_unchecked_bytes();
    event("G9: upload complete, " + std::to_string(blocks_this_exchange_) + " blocks stored" +
          unsent);
  } else {
    event("G9: end of exchange" + unsent);
  }
  blocks_this_exchange_ = 0;
}

void RadioEngine::drift_unchecked_bytes() {
  // Bytes 6-9 and 15-47, which the image checksum leaves out.
  for (std::size_t k = 6; k <= 47; ++k) {
    // Bytes 10-14 are left alone. XOR with a value other than 0 changes every byte it touches,
    // whatever was there.
    if (k <= 9 || k >= 15) memory_.set_byte(k, static_cast<std::uint8_t>(memory_.byte(k) ^ 0x5A));
  }
  event("the radio changed bytes 6-9 and 15-47 by itself");
}

// Ends the command and the output, but awake_ stays set, so the next program's commands are heard
// without a new call.
void RadioEngine::hang_up() {
  ++counters_.hang_ups;
  if (parse_ != Parse::idle) abandon_command("the PC closed the port in the middle of a command");
  outbox_.clear();
  event("the PC closed the port");
}

// Blocks already stored in this exchange stay in the memory and in its count.
void RadioEngine::abandon_command(const char* why) {
  protocol_error(std::string(why) + ": command abandoned");
  parse_ = Parse::idle;
  block_.clear();
}

// Goes out at 300 baud even if the radio is not awake or is set to be silent; the faults in
// next_output still apply to it.
void RadioEngine::send_unasked(std::uint8_t c) {
  send(c, wake_baud);
  event("sent " + describe_character(c) + " unasked");
}

void RadioEngine::send(std::uint8_t c, int baud) {
  outbox_.push_back({c, baud});
}

// Counts a character as sent when it is taken from the queue, not when it is put in.
std::optional<OutgoingCharacter> RadioEngine::next_output() {
  if (outbox_.empty()) return std::nullopt;
  // With stop_after at 10 the tenth character still leaves, and the call for the eleventh mutes
  // the radio. Testing muted_ first reports this only once.
  if (!muted_ && faults_.stop_after && counters_.characters_sent >= *faults_.stop_after) {
    muted_ = true;
    event("stopped sending after " + std::to_string(counters_.characters_sent) + " characters");
  }
  if (muted_) {
    outbox_.clear();
    return std::nullopt;
  }
  OutgoingCharacter out = outbox_.front();
  outbox_.pop_front();
  ++counters_.characters_sent;
  // The G7 in progress is already counted, so with noisy_downloads at 1 the noise lasts until a
  // second G7 arrives.
  const bool noisy_now =
      faults_.noisy_downloads == 0 || counters_.downloads <= faults_.noisy_downloads;
  // The count runs over everything sent, not per answer: with noise_every at 5, characters 5, 10
  // and 15 are noise. The test against 0 also guards the division.
  if (faults_.noise_every != 0 && noisy_now &&
      counters_.characters_sent % faults_.noise_every == 0) {
    // A pseudo-random byte with the top bit set: never a hex digit, never "H".
    noise_state_ ^= noise_state_ << 13;
    noise_state_ ^= noise_state_ >> 17;
    noise_state_ ^= noise_state_ << 5;
    out.value = static_cast<std::uint8_t>(0x80 | (noise_state_ & 0x7F));
  }
  return out;
}

// May be true although next_output then gives nothing, when that call is the one that reaches
// stop_after.
bool RadioEngine::output_pending() const {
  return !outbox_.empty() && !muted_;
}

std::vector<RadioEvent> RadioEngine::take_events() {
  return std::exchange(events_, {});
}

bool RadioEngine::take_completed_upload() {
  return std::exchange(completed_upload_, false);
}

void RadioEngine::event(std::string text) {
  events_.push_back({RadioEventKind::exchange, std::move(text)});
}

void RadioEngine::line_setting_error(std::string text) {
  // A PC at the wrong setting sends many characters; the same report once is enough.
  if (!line_setting_errors_.empty() && line_setting_errors_.back() == text) return;
  line_setting_errors_.push_back(text);
  events_.push_back({RadioEventKind::line_setting_error, std::move(text)});
}

// Only a repeat of the last report is dropped, even after take_events has emptied the events; two
// errors taking turns are listed each time.
void RadioEngine::protocol_error(std::string text) {
  if (!protocol_errors_.empty() && protocol_errors_.back() == text) return;
  protocol_errors_.push_back(text);
  events_.push_back({RadioEventKind::protocol_error, std::move(text)});
}

}  // namespace radioprog

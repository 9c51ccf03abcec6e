// The radio's side of the link protocol, as a state machine without any input or output of
// its own: it is handed each character the PC sent, with the line setting the PC used, and
// hands back the characters it answers with. SimulatedRadio (simulated_radio.hpp) runs it on a
// pseudo-terminal.
//
// The radio as the PC sees it:
// - "U" at 300 baud 8N1 is the wake-up call; it answers "H" (at 300 baud). Once answered it
//   stays awake and answers every later call.
// - At 1200 baud 8N1, once awake: "G2" is answered with the four identification bytes, "G7"
//   with its memory as Hex text (1024 or 4096 characters), "G120" followed by 4 address and
//   64 data characters stores a 32-byte block, and "G9" ends an exchange: whatever the radio
//   had still to send is dropped, as by a radio told the exchange is over. An exchange in which
//   blocks were stored is a completed upload. A hang-up of the PC drops it too.
// - A character sent at any other line setting is one the radio cannot make sense of: it is
//   dropped and reported in line_setting_errors(). A line the PC left with processing on (echo,
//   translation, flow control) is reported there too, the character being kept.
// - Anything else (a command before the wake-up, an unknown command, a block that is not hex
//   or lies outside the memory) is reported in protocol_errors() and ignored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "format/radio_id.hpp"
#include "format/radio_image.hpp"
#include "radiosim/pty.hpp"

namespace radioprog {

inline constexpr RadioId default_radio_id = {'S', 'R', '0', '1'};

// Ways to make the radio misbehave, for testing the PC's handling of a bad radio.
struct RadioFaults {
  bool silent = false;       // never answers anything
  int answer_wake_call = 1;  // answers the wake-up only from this "U" on (1 = first)
  // Goes silent for good after sending this many characters.
  std::optional<std::size_t> stop_after = std::nullopt;
  std::size_t noise_every = 0;  // every Nth character it sends is noise (0 = never)
  int noisy_downloads = 0;      // the noise only in the first N downloads (0 = all)
  bool bad_checksum = false;    // sends its memory with a wrong checksum
  // One more character after the four identification bytes.
  std::optional<std::uint8_t> after_identification = std::nullopt;
  int corrupt_block = 0;  // stores block N (from 1) wrongly: every byte inverted
  // After every completed upload, changes the bytes the checksum leaves out (6-9 and 15-47) by
  // itself, as a radio may.
  bool drift_unchecked = false;
};

struct RadioCounters {
  int wake_calls = 0;         // "U" heard at the right setting
  int wake_answers = 0;       // "H" answered
  int id_reads = 0;           // "G2"
  int downloads = 0;          // "G7"
  int blocks_stored = 0;      // "G120" blocks stored
  int exchanges_ended = 0;    // "G9"
  int uploads_completed = 0;  // "G9" after at least one stored block
  int hang_ups = 0;           // the PC closed the port
  std::size_t characters_received = 0;
  std::size_t characters_sent = 0;
};

struct OutgoingCharacter {
  std::uint8_t value;
  int baud;  // the speed the radio sends it at
};

enum class RadioEventKind { exchange, line_setting_error, protocol_error, trouble };

struct RadioEvent {
  RadioEventKind kind;
  std::string text;
};

class RadioEngine {
 public:
  // `memory` holds `memory_size` (512 or 2048) bytes that the radio stores and sends.
  RadioEngine(const RadioImage& memory, std::size_t memory_size, RadioId id, RadioFaults faults);

  // A character from the PC. `observed` holds the line settings seen while it was on its way
  // (the last one before it arrived and the one when it was read); the radio understands it
  // when one of them is the setting it listens at.
  void receive(std::uint8_t c, std::span<const ObservedLine> observed);
  // The PC closed its end of the line: a command in progress is abandoned and nothing more
  // is sent to it.
  void hang_up();

  // Sends a character nobody asked for (a test's stray character waiting at the PC's port).
  void send_unasked(std::uint8_t c);

  // The next character to send, if there is one.
  std::optional<OutgoingCharacter> next_output();
  bool output_pending() const;

  const RadioId& id() const { return id_; }
  const RadioImage& memory() const { return memory_; }
  std::size_t memory_size() const { return memory_size_; }
  const RadioCounters& counters() const { return counters_; }
  const std::vector<std::string>& line_setting_errors() const { return line_setting_errors_; }
  const std::vector<std::string>& protocol_errors() const { return protocol_errors_; }

  // The events since the last call, in order.
  std::vector<RadioEvent> take_events();
  // True once after each completed upload: the memory is then to be saved.
  bool take_completed_upload();

 private:
  enum class Parse { idle, g, g1, g12, block };

  void wake_call();
  void command_character(std::uint8_t c);
  void store_block();
  void end_exchange();
  void send(std::uint8_t c, int baud);
  void event(std::string text);
  void line_setting_error(std::string text);
  void protocol_error(std::string text);
  void abandon_command(const char* why);
  void drift_unchecked_bytes();

  RadioImage memory_;
  std::size_t memory_size_;
  RadioId id_;
  RadioFaults faults_;
  RadioCounters counters_;
  bool awake_ = false;
  bool muted_ = false;  // stopped sending for good (stop_after)
  Parse parse_ = Parse::idle;
  std::string block_;  // address and data characters of the block being received
  int blocks_this_exchange_ = 0;
  bool completed_upload_ = false;
  std::uint32_t noise_state_ = 0x2545F491u;
  std::deque<OutgoingCharacter> outbox_;
  std::vector<RadioEvent> events_;
  std::vector<std::string> line_setting_errors_;
  std::vector<std::string> protocol_errors_;
};

// The radio's text of a character: "\"G\" (0x47)", or "0x0D" for one that does not print.
std::string describe_character(std::uint8_t c);

}  // namespace radioprog

#include "link/radio_link.hpp"

#include "format/models.hpp"
#include "system/text_format.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace radioprog {

namespace {

constexpr std::uint8_t wake_call = 'U';
constexpr std::uint8_t wake_answer = 'H';
constexpr std::uint16_t last_wake_attempt = 3;  // wake_attempts runs from 1 to 4
constexpr std::int32_t wake_attempt_centiseconds = 100;
constexpr std::int32_t closing_delay_centiseconds = 60;
constexpr std::size_t radio_id_length = 4;
constexpr std::size_t block_text_length = 2 * link_block_size;
// The ninth character of the radio's text is the high digit of the channel count: "8" for the
// 128-channel radio, whose image is the long one.
constexpr std::size_t long_image_marker_position = 8;
constexpr std::uint8_t long_image_marker = '8';
constexpr std::size_t progress_run = 64;
// The commands and the image travel at 1200 baud, 10 bits a character. A download or upload
// that runs at under a quarter of that, once its first seconds are past, is taken as a line
// that does not work: a character now and then within the silence limit would otherwise keep
// a 16-channel read going for over an hour.
constexpr std::int64_t line_characters_per_second = 1200 / 10;
constexpr std::int64_t slowest_rate_divisor = 4;
constexpr std::int64_t slow_line_grace_ms = 10'000;
// "G120", the four address characters and the block's 64 characters.
constexpr std::size_t block_characters_on_line = 4 + 4 + block_text_length;

// How long the wake-up goes on discarding characters that keep arriving, so that a line that
// never falls quiet cannot hold it: the length of one attempt.
constexpr std::int64_t longest_discard_ms = 10 * wake_attempt_centiseconds;

bool has(std::uint16_t status, std::uint16_t mask) {
  return (status & mask) == mask;
}

// The exchange cannot go on: the line failed, or the user asked the program to stop.
bool must_end(const SerialLine& line) {
  return line.faulted() || line.interrupted();
}

LinkResult fault(const SerialLine& line) {
  if (line.interrupted()) return {LinkStatus::interrupted, "interrupted"};
  return {LinkStatus::line_fault, line.fault_message()};
}

LinkResult timed_out(std::string message) {
  return {LinkStatus::timed_out, std::move(message)};
}

enum class Poll { ready, silent, fault };

// Waits from an already read status until `mask` is set. The radio has been awake, so it is
// given link_silence_limit_ms; the line sleeps until the status can change (a character
// arrives, the transmitter empties) and nothing else happens meanwhile, because the port holds
// only one received character.
Poll poll_until(SerialLine& line, std::uint16_t mask, std::uint16_t status) {
  const std::int64_t since = line.monotonic_ms();
  for (;;) {
    if (must_end(line)) return Poll::fault;
    if (has(status, mask)) return Poll::ready;
    const std::int64_t left_ms = link_silence_limit_ms - (line.monotonic_ms() - since);
    if (left_ms <= 0) return Poll::silent;
    status = line.wait_status(mask, left_ms);
  }
}

void send(SerialLine& line, std::string_view characters) {
  for (const char c : characters) {
    line.serial_send(static_cast<std::uint8_t>(c));
  }
}

std::string within_limit() {
  return " within " + std::to_string(link_silence_limit_ms / 1000) + " seconds";
}

// The end of an exchange whose characters cross the line far slower than its rate: `done` of
// `total` characters `verb` ("sent", "took") since `started_ms`. Nothing while it keeps up.
std::optional<LinkResult> too_slow(SerialLine& line, std::int64_t started_ms, std::size_t done,
                                   std::size_t total, std::string_view who, std::string_view verb) {
  const std::int64_t elapsed_ms = line.monotonic_ms() - started_ms;
  if (elapsed_ms < slow_line_grace_ms) return std::nullopt;
  const auto chars = static_cast<std::int64_t>(done);
  if (chars * slowest_rate_divisor * 1000 >= elapsed_ms * line_characters_per_second) {
    return std::nullopt;
  }
  return timed_out(std::string(who) + " " + std::string(verb) + " " + std::to_string(done) +
                   " of " + std::to_string(total) + " characters in " +
                   std::to_string(elapsed_ms / 1000) + " seconds, under a quarter of the line's " +
                   std::to_string(line_characters_per_second) + " characters a second");
}

// How far the radio's answer to a request has come, for the message when it stops.
struct AnswerProgress {
  std::string_view request;  // "identification" or "image"
  std::size_t received;
  std::size_t expected;
  std::string_view unit;
};

// Waits for the next character of the radio's answer. Nothing when one is ready; otherwise the
// result that ends the exchange.
std::optional<LinkResult> await_answer(SerialLine& line, std::uint16_t status,
                                       const AnswerProgress& answer) {
  switch (poll_until(line, status_data_ready, status)) {
    case Poll::ready:
      return std::nullopt;
    case Poll::fault:
      return fault(line);
    case Poll::silent:
      break;
  }
  if (answer.received == 0) {
    return timed_out("the radio did not answer the " + std::string(answer.request) + " request" +
                     within_limit());
  }
  return timed_out("the radio stopped sending after " + std::to_string(answer.received) + " of " +
                   std::to_string(answer.expected) + " " + std::string(answer.unit));
}

// The start of every exchange: wake the radio at 300 baud, then set 1200 baud for commands.
LinkResult begin_exchange(SerialLine& line, LinkState& state, const LinkProgress& progress) {
  line.serial_init(line_300_8n1);
  wake_radio(line, state, progress);
  if (must_end(line)) return fault(line);
  if (state.last_reply != wake_answer) {
    const int calls = state.wake_attempts - 1;  // "U" sent in this run
    std::string message = "the radio did not answer the wake-up after " + std::to_string(calls) +
                          (calls == 1 ? " attempt" : " attempts");
    if (state.last_reply != 0) message += " (it sent " + hex_byte_text(state.last_reply) + ")";
    return {LinkStatus::no_answer, message};
  }
  line.serial_init(line_1200_8n1);
  return {};
}

// The closing of an identification read or a download: a pause, then "G9".
LinkResult close_exchange(SerialLine& line, bool pause_first) {
  if (must_end(line)) return fault(line);
  if (pause_first) line.delay_centiseconds(closing_delay_centiseconds);
  if (must_end(line)) return fault(line);
  send(line, "G9");
  if (must_end(line)) return fault(line);
  return {};
}

// Takes every character waiting at the port into last_reply, so that the latest one counts.
void take_latest_character(SerialLine& line, LinkState& state) {
  const std::int64_t since = line.monotonic_ms();
  while (!must_end(line) && has(line.serial_status(), status_data_ready)) {
    state.last_reply = line.serial_receive();
    if (line.monotonic_ms() - since >= longest_discard_ms) break;
  }
}

}  // namespace

std::string link_failure_advice(LinkStatus status) {
  switch (status) {
    case LinkStatus::ok:
      return "";
    case LinkStatus::no_answer:
      return "check that the radio is switched on and its programming cable is plugged in, "
             "and that this is the port the cable is on";
    case LinkStatus::timed_out:
      return "check the programming cable and try again";
    case LinkStatus::line_fault:
      return "check the serial adapter and its cable";
    case LinkStatus::interrupted:
      return "";
  }
  return "";
}

std::string link_failure_line(const std::string& where, const LinkResult& result,
                              const std::string& consequence) {
  return where + ": " + result.message + "; " + consequence + " (" +
         link_failure_advice(result.status) + ")";
}

std::size_t download_characters(std::uint8_t model_index) {
  return 2 * image_geometry_for_model(model_index).size;
}

std::size_t upload_characters(std::uint8_t model_index) {
  return static_cast<std::size_t>(image_geometry_for_model(model_index).blocks) *
         block_characters_on_line;
}

void wake_radio(SerialLine& line, LinkState& state, const LinkProgress& progress) {
  // A character already waiting counts as the answer before any call is sent.
  take_latest_character(line, state);
  // Progress counts the attempts this call may still make; an answer ends the phase at once.
  const std::size_t budget = state.wake_attempts <= last_wake_attempt
                                 ? std::size_t{last_wake_attempt + 1u - state.wake_attempts}
                                 : 0;
  std::size_t made = 0;
  // At most three calls in a whole run: the attempts are never reset between exchanges.
  while (state.wake_attempts <= last_wake_attempt && !must_end(line)) {
    if (state.last_reply == wake_answer) break;
    if (progress) progress(made, budget, LinkPhase::waking);
    line.serial_send(wake_call);
    line.delay_centiseconds(wake_attempt_centiseconds);
    if (must_end(line)) break;
    take_latest_character(line, state);
    ++state.wake_attempts;
    ++made;
  }
  if (progress && made > 0) {
    progress(state.last_reply == wake_answer ? budget : made, budget, LinkPhase::waking);
  }
}

LinkResult probe_radio(SerialLine& line) {
  LinkState unused;
  return probe_radio(line, unused);
}

LinkResult probe_radio(SerialLine& line, LinkState& woken) {
  line.serial_init(line_300_8n1);
  LinkState probe;  // its own, so that a probe spends none of a run's wake-up attempts
  take_latest_character(line, probe);
  probe.last_reply = 0;
  if (must_end(line)) return fault(line);
  line.serial_send(wake_call);
  line.delay_centiseconds(wake_attempt_centiseconds);
  if (must_end(line)) return fault(line);
  take_latest_character(line, probe);
  if (probe.last_reply == wake_answer) {
    woken = LinkState{.wake_attempts = 2, .last_reply = wake_answer};
    return {};
  }
  std::string message = "the radio did not answer a wake-up call";
  if (probe.last_reply != 0) message += " (it sent " + hex_byte_text(probe.last_reply) + ")";
  return {LinkStatus::no_answer, message};
}

LinkResult read_radio_id(SerialLine& line, LinkState& state, RadioId& id,
                         const LinkProgress& progress) {
  if (auto begun = begin_exchange(line, state, progress); !begun.ok()) return begun;

  send(line, "G2");
  if (progress) progress(0, radio_id_length, LinkPhase::identification);
  std::uint16_t status = line.serial_status();
  for (std::size_t k = 0; k < radio_id_length; ++k) {
    if (auto ended = await_answer(line, status,
                                  {"identification", k, radio_id_length, "identification bytes"})) {
      return *ended;
    }
    id[k] = line.serial_receive();
    status = line.serial_status();
    if (progress) progress(k + 1, radio_id_length, LinkPhase::identification);
  }
  return close_exchange(line, true);
}

LinkResult download_image(SerialLine& line, LinkState& state, HexText& text, std::size_t& length,
                          const LinkProgress& progress, LinkPhase phase) {
  length = 0;
  if (auto begun = begin_exchange(line, state, progress); !begun.ok()) return begun;

  for (std::size_t k = 0; k < large_hex_text_length; ++k)
    text.chars[k] = 0;
  send(line, "G7");
  const std::int64_t started_ms = line.monotonic_ms();
  if (progress) progress(0, small_hex_text_length, phase);

  // Between characters the loop only polls; the progress callback runs once per 64
  // characters, right after a character was taken, and must be quick.
  std::size_t limit = small_hex_text_length;
  std::uint16_t status = line.serial_status();
  for (std::size_t k = 0; k < limit; ++k) {
    if (auto ended = await_answer(line, status, {"image", k, limit, "characters"})) return *ended;
    text.chars[k] = line.serial_receive();
    length = k + 1;
    if (auto slow = too_slow(line, started_ms, length, limit, "the radio", "sent")) return *slow;
    if (progress && length % progress_run == 0) progress(length, limit, phase);
    status = line.serial_status();
    if (k == long_image_marker_position && text.chars[k] == long_image_marker) {
      limit = large_hex_text_length;
    }
  }
  // Both lengths are whole runs of 64, so the last call above was the one for the end.
  return close_exchange(line, true);
}

LinkResult upload_image(SerialLine& line, LinkState& state, const HexText& text,
                        std::uint8_t model_index, const LinkProgress& progress) {
  if (auto begun = begin_exchange(line, state, progress); !begun.ok()) return begun;

  const auto blocks = static_cast<std::size_t>(image_geometry_for_model(model_index).blocks);
  const std::size_t characters = upload_characters(model_index);
  const std::int64_t started_ms = line.monotonic_ms();
  if (progress) progress(0, characters, LinkPhase::loading);
  for (std::size_t b = 0; b < blocks; ++b) {
    // Sends one character and waits until the transmitter is empty again.
    const auto send_paced = [&](std::uint8_t c) {
      line.serial_send(c);
      return poll_until(line, status_transmitter_empty, line.serial_status());
    };
    // The command goes out back to back; the address and data are paced by the transmitter.
    send(line, "G120");
    const auto address = format_block_address(static_cast<std::uint16_t>(b * link_block_size));
    for (std::size_t i = 0; i < address.size() + block_text_length; ++i) {
      const std::uint8_t c =
          i < address.size() ? address[i] : text.chars[b * block_text_length + i - address.size()];
      switch (send_paced(c)) {
        case Poll::ready:
          break;
        case Poll::fault:
          return fault(line);
        case Poll::silent:
          return timed_out("the serial transmitter stayed busy for " +
                           std::to_string(link_silence_limit_ms / 1000) + " seconds in block " +
                           std::to_string(b + 1) + " of " + std::to_string(blocks));
      }
    }
    const std::size_t sent = (b + 1) * block_characters_on_line;
    if (auto slow = too_slow(line, started_ms, sent, characters, "the line", "took")) return *slow;
    if (progress) progress(sent, characters, LinkPhase::loading);
  }
  // No closing wait, and nothing is read back: the radio acknowledges no block.
  return close_exchange(line, false);
}

}  // namespace radioprog

// A scripted radio on an in-process serial line, for tests of the link and of the programs'
// flows. Header-only test support; not part of the library.
//
// Time is virtual, in milliseconds, and nothing sleeps: a delay moves the clock by its length,
// a status wait moves it to the moment the status changes or the wait ends, a status poll
// that finds no received character moves it by 1 ms (so that a loop of polls cannot stand
// still), and a send waits (in virtual time) until the transmitter has finished the previous
// character, one character taking 10 bit times at the speed in force (33 ms at 300 baud, 8 ms
// at 1200 baud).
//
// The radio end hears what is sent at the right speed only: "U" at 300 baud, and at 1200
// baud the commands "G2", "G7", "G9" and "G120" with its 4 address and 64 data characters.
// The wake-up answer arrives one character time after the call is heard; command replies
// arrive one character at a time, the first one reply gap after the command, then one every
// reply gap (one character time unless the script says otherwise); "G9" stops a reply still
// coming. The line holds one received character, as a port with a one-character receive
// buffer does: a character that arrives before the previous one was taken replaces
// it, and the lost one is counted. keep_every_character() makes it a modern port instead, which
// keeps every character received until it is taken.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "line/serial_line.hpp"
#include "system/cancel_token.hpp"

namespace radioprog {

class ScriptedLine : public SerialLine {
 public:
  struct SentByte {
    std::uint8_t byte;
    std::int64_t at_ms;            // virtual time at which the transmitter took it
    std::uint8_t line_parameters;  // the serial_init setting in force (0 before any)
  };
  struct LineInit {
    std::uint8_t parameters;
    std::int64_t at_ms;
  };
  struct Delay {
    std::int32_t count;  // as asked for, before the 12-hundredth minimum
    std::int64_t at_ms;  // when it started
  };
  struct Block {  // one "G120" block write as the radio heard it
    std::string address;
    std::string data;
  };

  static constexpr int never = 0;

  // ---- The script. Each setter returns the line, so a test can chain them. ----

  // The radio answers `answer` to every "U" from the n-th of the line's life on (1-based), or
  // never. By default it answers "H" from the first.
  ScriptedLine& answer_wake_on(int n, std::uint8_t answer = 'H') {
    wake_answer_on_ = n;
    wake_answer_ = answer;
    return *this;
  }
  // The bytes the radio sends after each "G2" (four for a sound radio; fewer stall it).
  ScriptedLine& reply_to_g2(std::string bytes) {
    g2_reply_ = std::move(bytes);
    return *this;
  }
  // The characters the radio sends after each "G7" (fewer than the image stall it).
  ScriptedLine& reply_to_g7(std::string text) {
    g7_reply_ = std::move(text);
    return *this;
  }
  // Milliseconds between reply characters; 0 (the default) means one character time.
  ScriptedLine& reply_gap_ms(int ms) {
    reply_gap_ms_ = ms;
    return *this;
  }
  // Once this many bytes have been sent in the line's life, the transmitter never empties.
  ScriptedLine& transmitter_stuck_after(std::size_t sent) {
    stuck_after_sent_ = sent;
    return *this;
  }
  // The line faults once this many bytes have been sent, or received, in its life.
  ScriptedLine& fault_after_sent(std::size_t sent, std::string message = "scripted line fault") {
    fault_after_sent_ = sent;
    fault_message_ = std::move(message);
    return *this;
  }
  ScriptedLine& fault_after_received(std::size_t received,
                                     std::string message = "scripted line fault") {
    fault_after_received_ = received;
    fault_message_ = std::move(message);
    return *this;
  }

  // The port keeps every received character, in order, as a modern port's buffer does.
  ScriptedLine& keep_every_character() {
    keep_every_character_ = true;
    return *this;
  }

  // A character arrives now (for example one left waiting before an exchange starts).
  void put_waiting(std::uint8_t c) { arrive(c, now_); }
  void put_waiting(std::string_view text) {
    for (const char c : text)
      put_waiting(static_cast<std::uint8_t>(c));
  }
  // A character arrives `after_ms` from now (for example a stray one during a wake-up wait).
  void put_arriving(std::uint8_t c, std::int64_t after_ms) { arrive(c, now_ + after_ms); }
  // The user asks the program to stop once this many bytes have been sent in the line's life.
  ScriptedLine& interrupt_after_sent(std::size_t sent) {
    interrupt_after_sent_ = sent;
    return *this;
  }
  // The line is interrupted once `token` is cancelled, as a port opened with it is. The token
  // must outlive the line.
  ScriptedLine& watch(const CancelToken& token) {
    watched_ = &token;
    return *this;
  }
  // Lets virtual time pass.
  void advance_ms(std::int64_t ms) { now_ += ms; }

  // ---- What happened. ----

  const std::vector<SentByte>& sent() const { return sent_; }
  std::string sent_text() const {
    std::string text;
    for (const auto& s : sent_)
      text.push_back(static_cast<char>(s.byte));
    return text;
  }
  std::size_t count_sent(std::uint8_t c) const {
    return static_cast<std::size_t>(
        std::count_if(sent_.begin(), sent_.end(), [c](const SentByte& s) { return s.byte == c; }));
  }
  // The virtual times at which `c` was sent, in order.
  std::vector<std::int64_t> times_sent(std::uint8_t c) const {
    std::vector<std::int64_t> times;
    for (const auto& s : sent_) {
      if (s.byte == c) times.push_back(s.at_ms);
    }
    return times;
  }
  const std::vector<LineInit>& inits() const { return inits_; }
  const std::vector<Delay>& delays() const { return delays_; }
  const std::vector<Block>& blocks() const { return blocks_; }
  int closings() const { return closings_; }  // "G9" heard
  std::size_t received() const { return received_; }
  std::size_t lost() const { return lost_; }  // replaced before they were taken
  std::size_t receives_without_data() const { return receives_without_data_; }
  // Sends made before a status poll had reported the transmitter empty since the last send.
  std::size_t sends_without_empty_poll() const { return sends_without_empty_poll_; }
  std::int64_t now_ms() const { return now_; }
  std::size_t status_polls() const { return status_polls_; }  // calls of serial_status
  std::size_t status_waits() const { return status_waits_; }  // calls of wait_status

  // ---- SerialLine ----

  void serial_init(std::uint8_t parameters) override {
    parameters_ = parameters;
    inits_.push_back({parameters, now_});
  }

  void serial_send(std::uint8_t c) override {
    if (!transmitter_stuck()) now_ = std::max(now_, transmitter_busy_until_);
    if (!empty_seen_) ++sends_without_empty_poll_;
    empty_seen_ = false;
    sent_.push_back({c, now_, parameters_});
    transmitter_busy_until_ = now_ + character_ms();
    if (fault_after_sent_ && sent_.size() >= *fault_after_sent_) faulted_ = true;
    if (!faulted_) radio_hears(c, now_ + character_ms());
  }

  std::uint8_t serial_receive() override {
    deliver_due();
    if (faulted_) return 0;
    if (held_.empty()) {
      ++receives_without_data_;
      return 0;
    }
    const std::uint8_t c = held_.front();
    held_.pop_front();
    ++received_;
    if (fault_after_received_ && received_ >= *fault_after_received_) faulted_ = true;
    return c;
  }

  std::uint16_t serial_status() override {
    ++status_polls_;
    const std::uint16_t status = current_status();
    if ((status & status_data_ready) == 0) now_ += 1;
    return status;
  }

  // Moves virtual time straight to the next moment the status can change (a character due, the
  // transmitter done) or to the end of the wait, whichever comes first.
  std::uint16_t wait_status(std::uint16_t mask, std::int64_t timeout_ms) override {
    ++status_waits_;
    const std::int64_t end = now_ + std::max<std::int64_t>(timeout_ms, 0);
    for (;;) {
      const std::uint16_t status = current_status();
      if ((status & mask) == mask || faulted_ || interrupted() || now_ >= end) return status;
      std::int64_t next = end;
      if (!incoming_.empty()) next = std::min(next, incoming_.front().due_ms);
      if (!transmitter_stuck() && transmitter_busy_until_ > now_) {
        next = std::min(next, transmitter_busy_until_);
      }
      now_ = next;
    }
  }

  void delay_centiseconds(std::int32_t count) override {
    delays_.push_back({count, now_});
    now_ += std::int64_t{std::max<std::int32_t>(count, 12)} * 10;
  }

  std::int64_t monotonic_ms() override { return now_; }
  bool faulted() const override { return faulted_; }
  std::string fault_message() const override { return faulted_ ? fault_message_ : ""; }
  bool interrupted() const override {
    return (interrupt_after_sent_ && sent_.size() >= *interrupt_after_sent_) ||
           (watched_ != nullptr && watched_->cancelled());
  }

 private:
  struct Arrival {
    std::uint8_t c;
    std::int64_t due_ms;
  };

  std::uint16_t current_status() {
    deliver_due();
    std::uint16_t status = 0;
    if (!faulted_) {
      if (!held_.empty()) status |= status_data_ready;
      if (!transmitter_stuck() && now_ >= transmitter_busy_until_) {
        status |= status_transmitter_empty;
        empty_seen_ = true;
      }
    }
    return status;
  }

  std::int64_t character_ms() const { return 10'000 / decode_line_parameters(parameters_).baud; }

  bool transmitter_stuck() const { return stuck_after_sent_ && sent_.size() >= *stuck_after_sent_; }

  void arrive(std::uint8_t c, std::int64_t due_ms) {
    const auto at = std::upper_bound(incoming_.begin(), incoming_.end(), due_ms,
                                     [](std::int64_t t, const Arrival& a) { return t < a.due_ms; });
    incoming_.insert(at, {c, due_ms});
  }

  void reply(const std::string& text, std::int64_t heard_at) {
    const std::int64_t gap = reply_gap_ms_ > 0 ? reply_gap_ms_ : character_ms();
    for (std::size_t i = 0; i < text.size(); ++i) {
      arrive(static_cast<std::uint8_t>(text[i]), heard_at + gap * std::int64_t(i + 1));
    }
  }

  // A one-character port holds one received character, a newer one replacing it; a modern
  // port keeps them all.
  void deliver_due() {
    while (!incoming_.empty() && incoming_.front().due_ms <= now_) {
      if (!keep_every_character_ && !held_.empty()) {
        ++lost_;
        held_.clear();
      }
      held_.push_back(incoming_.front().c);
      incoming_.pop_front();
    }
  }

  static bool is_command_prefix(std::string_view s) {
    constexpr std::string_view block = "G120";
    if (s.size() <= block.size()) return block.starts_with(s);
    return s.starts_with(block);
  }

  // The radio's side: a wake-up call at 300 baud, commands at 1200 baud, noise otherwise.
  void radio_hears(std::uint8_t c, std::int64_t heard_at) {
    if (parameters_ == line_300_8n1) {
      if (c == 'U' && ++wake_calls_ >= wake_answer_on_ && wake_answer_on_ != never) {
        arrive(wake_answer_, heard_at + character_ms());
      }
      return;
    }
    if (parameters_ != line_1200_8n1) return;
    command_.push_back(static_cast<char>(c));
    if (command_ == "G2") {
      reply(g2_reply_, heard_at);
    } else if (command_ == "G7") {
      reply(g7_reply_, heard_at);
    } else if (command_ == "G9") {
      // Told the exchange is over, the radio stops sending; what already arrived stays.
      ++closings_;
      std::erase_if(incoming_, [heard_at](const Arrival& a) { return a.due_ms > heard_at; });
    } else if (command_.size() == 72 && command_.starts_with("G120")) {
      blocks_.push_back({command_.substr(4, 4), command_.substr(8)});
    } else if (is_command_prefix(command_)) {
      return;  // more to come
    } else {
      command_ = c == 'G' ? "G" : "";  // not a command: start over
      return;
    }
    command_.clear();
  }

  // Script.
  int wake_answer_on_ = 1;
  std::uint8_t wake_answer_ = 'H';
  std::string g2_reply_ = "12AB";
  std::string g7_reply_;
  int reply_gap_ms_ = 0;
  std::optional<std::size_t> stuck_after_sent_;
  std::optional<std::size_t> fault_after_sent_;
  std::optional<std::size_t> fault_after_received_;
  std::optional<std::size_t> interrupt_after_sent_;
  const CancelToken* watched_ = nullptr;
  std::string fault_message_ = "scripted line fault";

  // Line and radio state.
  std::int64_t now_ = 0;
  std::uint8_t parameters_ = 0;
  std::int64_t transmitter_busy_until_ = 0;
  std::deque<Arrival> incoming_;
  bool keep_every_character_ = false;
  std::deque<std::uint8_t> held_;  // received, not yet taken
  bool faulted_ = false;
  bool empty_seen_ = true;
  int wake_calls_ = 0;
  std::string command_;

  // Record.
  std::vector<SentByte> sent_;
  std::vector<LineInit> inits_;
  std::vector<Delay> delays_;
  std::vector<Block> blocks_;
  int closings_ = 0;
  std::size_t received_ = 0;
  std::size_t lost_ = 0;
  std::size_t receives_without_data_ = 0;
  std::size_t sends_without_empty_poll_ = 0;
  std::size_t status_polls_ = 0;
  std::size_t status_waits_ = 0;
};

}  // namespace radioprog

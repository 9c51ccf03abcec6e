// What the PC sent, handed to the radio at the line's pace (radiosim --pace).
//
// A pseudo-terminal takes whatever the PC writes at once; a real line carries a character in
// 10 bits (8N1) at its speed: 33 ms at 300 baud for the wake-up call, 8.3 ms at 1200 baud for
// commands and data. So each character is heard one character time after the later of its
// arrival and the moment the one before it was heard. The PC's sending goes on only while
// fewer than two characters wait and nothing the PC wrote is still on its way to the radio
// (takes_more), else it is held, as a real line lets the PC's transmitter go on only as fast
// as it carries the characters: a load against a paced radio then takes the line's real time
// on both sides. (A pty passes what the PC writes on in the kernel's own time, so the radio
// learns of a write from the watch of the PC's end at once, and of its characters later.)
//
// The hold takes effect only when the radio's thread gets to it, and on a busy machine the PC
// may meanwhile hand over many characters at once. So no character is heard later than
// longest_lag after it arrived: a radio that far behind catches up, faster than the line,
// and the PC is never held long enough to give the port up (a program gives up a port that
// takes nothing for 5 seconds, and a radio that does not answer for 5 seconds).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "radiosim/pty.hpp"

namespace radioprog {

using RadioClock = std::chrono::steady_clock;

// The time one character of 8N1 (start bit, eight data bits, stop bit) takes at `baud`.
std::chrono::nanoseconds character_time(int baud);

// The speed a character is taken to have come at: the latest of the settings seen on its way
// that is a speed the radio knows, else 1200 baud.
int baud_of_character(const ObservedLine (&seen)[2]);

struct ReceivedCharacter {
  std::uint8_t value = 0;
  ObservedLine seen[2];  // the line settings seen on its way, as RadioEngine::receive takes them
  RadioClock::time_point due;  // when the radio hears it
};

class PacedInbox {
 public:
  // A character read from the line at `arrived`: due one character time after the later of
  // `arrived` and the one before it, but no later than longest_lag after `arrived`.
  void push(std::uint8_t value, const ObservedLine (&seen)[2], RadioClock::time_point arrived);
  // The oldest character if it is due by `now`, taken out.
  std::optional<ReceivedCharacter> take_due(RadioClock::time_point now);
  // The oldest character, due or not, taken out (the PC closed its end: what it sent is heard
  // at once).
  std::optional<ReceivedCharacter> take_next();
  // When the oldest character is due, if there is one.
  std::optional<RadioClock::time_point> next_due() const;
  std::size_t size() const { return waiting_.size(); }
  // The PC wrote at `now`; what it wrote has not arrived unless pushed after this.
  void note_pc_wrote(RadioClock::time_point now);
  // True while the PC may send more: fewer than two characters wait (one in the radio's
  // receiver, one on its way), and nothing it wrote is on its way still (for at most
  // arrival_allowance: a write noted but never arrived does not hold the PC for good).
  bool takes_more(RadioClock::time_point now) const;

  static constexpr std::chrono::milliseconds arrival_allowance{20};
  static constexpr std::chrono::seconds longest_lag{3};

 private:
  std::deque<ReceivedCharacter> waiting_;
  RadioClock::time_point last_due_{};
  bool in_flight_ = false;
  RadioClock::time_point wrote_at_{};
};

}  // namespace radioprog

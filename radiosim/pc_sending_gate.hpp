// Paced receiving (radiosim --pace): the PC's sending held and let go so that it hands over
// its characters about as fast as the line would carry them.
//
// A pseudo-terminal takes whatever the PC writes at once, and the radio learns of a write only
// when its thread next runs, a tenth of a millisecond or more later: a PC writing one character
// after another has handed over a hundred more by then. So while the PC is busy sending, its
// sending is held, and let go only for short windows, whenever the radio takes more (see
// PacedInbox::takes_more): the radio then watches for the PC's next write without sleeping and
// holds it again at once, so that a character or three go through each time. A PC that has
// written nothing for `busy_time` is not held at all, and its next write is held as soon as the
// radio sees it.
#pragma once

#include <chrono>
#include <optional>

#include "radiosim/paced_inbox.hpp"
#include "radiosim/pty.hpp"

namespace radioprog {

class PcSendingGate {
 public:
  explicit PcSendingGate(PseudoTerminal& pty) : pty_(pty) {}

  // The watch of the PC's end reported a write: held at once.
  void pc_wrote(RadioClock::time_point now, PacedInbox& inbox);
  // Sets the gate for what the radio can take now, opening a window where one is due. What the
  // watch reported during a window is returned, for the caller to act on as on its own reading
  // (a write it reported is already taken care of).
  PcEndNews update(PacedInbox& inbox, RadioClock::time_point now);
  // When update should be called again for the next window, if one is waiting.
  std::optional<RadioClock::time_point> next_window(const PacedInbox& inbox,
                                                    RadioClock::time_point now) const;
  // The PC's end was closed by every program: nothing is held any more (free_pc_end let it go).
  void forget();

  static constexpr std::chrono::seconds busy_time{2};
  static constexpr std::chrono::microseconds window_length{400};
  static constexpr std::chrono::milliseconds window_every{5};

 private:
  bool busy(RadioClock::time_point now) const;

  PseudoTerminal& pty_;
  std::optional<RadioClock::time_point> last_write_;
  RadioClock::time_point last_window_{};
  bool took_more_ = true;  // whether the radio took more at the last update
};

}  // namespace radioprog

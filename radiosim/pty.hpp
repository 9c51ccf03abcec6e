// The radio's end of a pseudo-terminal: the PC's program opens the slave end as its serial
// port (RADIO_COM<n> names it); the simulated radio holds the master end.
//
// On Linux the master reads back the slave's terminal settings, so the radio can see the line
// setting the PC used for each character, as a real radio would "see" it by whether it can
// make sense of the character at all.
//
// The radio also keeps a hold of its own on the PC's end (a descriptor of the slave, opened
// before anyone else can), because a program that is killed (SIGKILL) or crashes while it holds
// the port cannot put it right: it leaves the terminal's exclusive mode on, and every later
// open by a user without special rights is refused. The master cannot clear that mode; the
// radio's own hold on the slave can. While the radio holds the slave the master sees no
// hang-up, so the PC's opens and closes are watched on the device instead (inotify): when the
// last program has closed it (each close the watch reports checked against the open files the
// processes hold, since the kernel merges two closes that come one just after the other), the
// radio frees the PC's end (free_pc_end). Where that watch cannot be made, the radio holds
// nothing and sees the PC's closes as hang-ups of the master.
// (The programs refuse a port that another program has open, but not for a process that holds
// the pseudo-terminal's master as well: that is the device at the line's other end.)
#pragma once

#include <termios.h>

#include <string>

namespace radioprog {

// The line setting of the PC's end, as the radio sees it.
struct ObservedLine {
  int baud = 0;  // 0 when the speed is none the radio knows
  char parity = 'N';
  int stop_bits = 1;
  int data_bits = 8;
  std::string not_raw;  // processing the PC left on ("echo", "CR/NL translation", ...)
  friend bool operator==(const ObservedLine&, const ObservedLine&) = default;
};

// The radio's own reading of a termios record (its own speed table, so that a mistake in the
// PC's table shows up here instead of cancelling out).
ObservedLine observe_line(const termios& t);

// "1200 baud 8N1"
std::string describe_observed(const ObservedLine& line);

// What the watch saw of the PC's end since the last look.
struct PcEndNews {
  bool pc_wrote = false;       // a program wrote to the PC's end
  bool closed_by_all = false;  // at some moment no program had the PC's end open
  bool lost_track = false;     // events were lost: the PC's end is taken to be open
};

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Opens a new pseudo-terminal and, where it can, the radio's own hold on the PC's end with
  // its watch; false with the reason in `error` when there is no pseudo-terminal.
  bool open(std::string& error);
  // Closes the master and the radio's hold: the PC's end sees a hang-up.
  void close();

  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  // The slave's current settings; baud 0 when they cannot be read.
  ObservedLine observe() const;

  // True when the radio holds the PC's end and watches its opens and closes; otherwise
  // `watch_error` says why not.
  bool watching_pc() const { return watch_ >= 0; }
  const std::string& watch_error() const { return watch_error_; }
  // The watch's descriptor, readable when a program opened or closed the PC's end.
  int watch_fd() const { return watch_; }
  // Takes the opens, writes and closes since the last call.
  PcEndNews read_pc_events();
  // True while at least one program has the PC's end open (as far as the watch has seen).
  bool pc_end_open() const { return pc_opens_ > 0; }
  // Puts right what a program killed while it held the PC's end left behind: exclusive mode
  // off, its sending no longer held, and what the radio sent that nobody read dropped. Called
  // once no program has the PC's end open. True when exclusive mode had been left on.
  bool free_pc_end();
  // Holds the PC's sending, as flow control would, or lets it go on; only while watching.
  // A program that was held when it went is let go by free_pc_end.
  void hold_pc_sending(bool hold);
  bool pc_sending_held() const { return pc_sending_held_; }

 private:
  int master_ = -1;
  int slave_ = -1;  // the radio's own hold on the PC's end
  int watch_ = -1;
  int pc_opens_ = 0;  // the PC's open files of the slave, the radio's own hold not counted
  bool pc_sending_held_ = false;
  std::string slave_path_;
  std::string watch_error_;
};

}  // namespace radioprog

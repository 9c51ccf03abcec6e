// The radio's end of a pseudo-terminal: the PC's program opens the slave end as its serial
// port (RADIO_COM<n> names it); the simulated radio holds the master end.
//
// On Linux the master reads back the slave's terminal settings, so the radio can see the line
// setting the PC used for each character, as a real radio would "see" it by whether it can
// make sense of the character at all.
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

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Opens a new pseudo-terminal; false with the reason in `error` when it cannot.
  bool open(std::string& error);
  // Closes the master: the PC's end sees a hang-up.
  void close();

  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  // The slave's current settings; baud 0 when they cannot be read.
  ObservedLine observe() const;

 private:
  int master_ = -1;
  std::string slave_path_;
};

}  // namespace radioprog

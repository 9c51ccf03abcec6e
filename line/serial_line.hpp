// The serial line as the radio link sees it: set the line, send a character, take a received
// character, read the status, and wait in hundredths of a second.
//
// The link protocol is the only user. The POSIX implementation drives a terminal device; tests
// use a scripted radio in-process or the simulated radio on a pseudo-terminal.
#pragma once

#include <cstdint>
#include <string>

namespace radioprog {

// The line setting the link asks for, packed in one byte: bits 7-5 the speed (0 = 110 baud up
// to 7 = 9600), bits 4-3 the parity (1 odd, 3 even, 0 or 2 none), bit 2 two stop bits, bits 1-0 the
// data bits less 5. The link uses two settings: 300 baud for the wake-up and 1200 baud for the
// rest, both with 8 data bits, no parity and one stop bit.
inline constexpr std::uint8_t line_300_8n1 = 0x43;   // the wake-up exchange
inline constexpr std::uint8_t line_1200_8n1 = 0x83;  // commands and data

// The line's status as one word: what the receiver and transmitter say in the high byte, the
// modem lines in the low byte. The link looks at two bits: a received character waits to be
// taken, and the transmitter has sent everything it was given.
inline constexpr std::uint16_t status_data_ready = 0x0100;
inline constexpr std::uint16_t status_transmitter_empty = 0x2000;

// How long a send waits for a device that does not take the character before the line is taken
// as broken (as long as the link lets a radio stay silent).
inline constexpr std::int64_t line_send_limit_ms = 5000;

// A line setting decoded from a parameter byte.
struct LineSetting {
  int baud;       // 110, 150, 300, 600, 1200, 2400, 4800 or 9600
  char parity;    // 'N', 'O' or 'E'
  int stop_bits;  // 1 or 2
  int data_bits;  // 5, 6, 7 or 8
  friend bool operator==(const LineSetting&, const LineSetting&) = default;
};
LineSetting decode_line_parameters(std::uint8_t parameters);

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  virtual void serial_init(std::uint8_t parameters) = 0;
  // Hands one character to the transmitter, waiting until it can take it.
  virtual void serial_send(std::uint8_t character) = 0;
  // Takes the waiting character; only called after the status showed data ready.
  virtual std::uint8_t serial_receive() = 0;
  // The current status, at once.
  virtual std::uint16_t serial_status() = 0;
  // Waits, sleeping, until (status & mask) == mask or timeout_ms has passed; returns the status
  // then.
  virtual std::uint16_t wait_status(std::uint16_t mask, std::int64_t timeout_ms) = 0;
  // Waits at least max(count, 12) hundredths of a second.
  virtual void delay_centiseconds(std::int32_t count) = 0;
  // A monotonic clock in milliseconds, for the link's time limits.
  virtual std::int64_t monotonic_ms() = 0;

  // A fault of the line itself (device gone, read error). Once set, it stays set; the link
  // ends the exchange at once instead of polling on.
  virtual bool faulted() const = 0;
  virtual std::string fault_message() const = 0;

  // The user asked the program to stop (Ctrl-C, a kill, the terminal hung up). Once set, it
  // stays set; the link ends the exchange at once and sends nothing more, and the line's own
  // waits (a delay, a send the device does not take) end early.
  virtual bool interrupted() const { return false; }

  // What went wrong with the line's trace file, for a warning at the end of the job; empty when
  // there is no trace or every line of it was written.
  virtual std::string trace_problem() const { return {}; }
};

}  // namespace radioprog

namespace radioprog {

// The clock behind the delay, read as seconds and milliseconds (the POSIX line reads the
// monotonic clock, so setting the wall clock cannot stretch or cut a wait), and a pause that
// sleeps, so that a wait does not spin a CPU.
struct ClockReading {
  std::int64_t seconds;
  int milliseconds;
};

class DelayClock {
 public:
  virtual ~DelayClock() = default;
  virtual ClockReading now() = 0;
  virtual void pause_ms(int ms) = 0;
  // True when the wait is to end before its time (the user asked the program to stop).
  virtual bool stop_waiting() { return false; }
};

// Waits until at least max(count, 12) hundredths have passed, counting hundredths as
// seconds * 100 + milliseconds / 10 in wrapping 32-bit arithmetic (only differences count).
// It sleeps until the moment the count is due, then reads the clock again to make sure. A
// clock that says to stop waiting (a pause cut short by a stop signal) ends it early.
void wait_centiseconds(DelayClock& clock, std::int32_t count);

}  // namespace radioprog

/*
 * Turns a line setting into raw termios settings and names what a device did not take of them.
 * Building starts with the speed lookup, which ends the work with nothing for an unlisted baud;
 * otherwise a copy of the current settings is edited. The comparison uses the same flag masks as
 * the building, so a flag added to a mask is both cleared and checked. No device is touched here:
 * the caller applies the settings and reads them back, which matters because tcsetattr reports
 * success when it could make just some of the changes.
 */
#include "line/termios_posix.hpp"

namespace radioprog {

namespace {

// The pairing is needed because a speed_t is a code and need not equal the baud number.
struct SpeedCode {
  int baud;
  speed_t code;
};

constexpr SpeedCode speed_codes[] = {
    {110, B110},   {150, B150},   {300, B300},   {600, B600},
    {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600},
};

// The input, output and local flags a raw line must have off.
constexpr tcflag_t input_processing = IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR |
                                      IGNCR | ICRNL | IXON | IXOFF | IXANY | IMAXBEL | IUCLC;
// OPOST alone is enough: with it off, the other output flags have no effect.
constexpr tcflag_t output_processing = OPOST;
constexpr tcflag_t local_processing = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN;

tcflag_t data_bits_flag(int data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    // Any count other than 5, 6 or 7 ends up as eight bits, without an error.
    default:
      return CS8;
  }
}

void add(std::string& list, const char* what) {
  if (!list.empty()) list += ", ";
  list += what;
}

}  // namespace

std::optional<speed_t> termios_speed(int baud) {
  for (const auto& s : speed_codes) {
    if (s.baud == baud) return s.code;
  }
  return std::nullopt;
}

std::optional<termios> raw_line_termios(const termios& current, const LineSetting& setting) {
  const auto speed = termios_speed(setting.baud);
  if (!speed) return std::nullopt;
  // Starting from the current settings keeps the flags and control characters not named below.
  termios t = current;
  t.c_iflag &= ~input_processing;
  t.c_oflag &= ~output_processing;
  t.c_lflag &= ~local_processing;
  // HUPCL off: closing the port leaves the modem lines as they are, as the port was never
  // closed or restored on the PC the radios were first programmed from.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
  // CSIZE is a field of several bits and had to be cleared first: on Linux, CS6 ORed onto an old
  // CS7 would read as CS8.
  t.c_cflag |= CLOCAL | CREAD | data_bits_flag(setting.data_bits);
  // PARENB turns parity on and PARODD picks odd. A letter other than 'O' or 'E' leaves parity off.
  if (setting.parity == 'O') t.c_cflag |= PARENB | PARODD;
  if (setting.parity == 'E') t.c_cflag |= PARENB;
  if (setting.stop_bits == 2) t.c_cflag |= CSTOPB;
  // Non-blocking reads: return at once with what is there.
  t.c_cc[VMIN] = 0;
  // A VTIME above zero would make an empty read wait that many tenths of a second.
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, *speed);
  cfsetospeed(&t, *speed);
  return t;
}

std::string termios_not_taken(const termios& wanted, const termios& got) {
  std::string missing;
  if (cfgetospeed(&got) != cfgetospeed(&wanted) || cfgetispeed(&got) != cfgetispeed(&wanted)) {
    add(missing, "speed");
  }
  if ((got.c_cflag & CSIZE) != (wanted.c_cflag & CSIZE)) add(missing, "data bits");
  if ((got.c_cflag & (PARENB | PARODD)) != (wanted.c_cflag & (PARENB | PARODD))) {
    // Without parity the odd/even flag means nothing.
    if ((got.c_cflag & PARENB) != 0 || (wanted.c_cflag & PARENB) != 0) add(missing, "parity");
  }
  if ((got.c_cflag & CSTOPB) != (wanted.c_cflag & CSTOPB)) add(missing, "stop bits");
  // Checked against off, not against `wanted`, since raw_line_termios clears it for every setting.
  if ((got.c_cflag & CRTSCTS) != 0) add(missing, "hardware flow control off");
  if ((got.c_cflag & (CLOCAL | CREAD)) != (CLOCAL | CREAD))
    add(missing, "receiver on, modem lines ignored");
  // Flags outside the mask may differ without being reported.
  if ((got.c_iflag & input_processing) != (wanted.c_iflag & input_processing)) {
    add(missing, "raw input");
  }
  if ((got.c_oflag & output_processing) != (wanted.c_oflag & output_processing)) {
    add(missing, "raw output");
  }
  if ((got.c_lflag & local_processing) != (wanted.c_lflag & local_processing)) {
    add(missing, "no echo, no canonical mode, no signals");
  }
  if (got.c_cc[VMIN] != wanted.c_cc[VMIN] || got.c_cc[VTIME] != wanted.c_cc[VTIME]) {
    add(missing, "non-blocking reads");
  }
  return missing;
}

}  // namespace radioprog

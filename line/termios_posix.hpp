// Terminal settings for the radio line: a line setting as termios, raw both ways, and a check
// that a device took what was asked of it.
#pragma once

#include <termios.h>

#include <optional>
#include <string>

#include "line/serial_line.hpp"

namespace radioprog {

// The termios speed code of a line speed, or nothing for a speed termios does not name.
std::optional<speed_t> termios_speed(int baud);

// `current` set to the line setting, raw: no translation of input or output, no echo, no
// signals, no canonical mode, no software or hardware flow control, the modem lines ignored
// (CLOCAL), the receiver on, reads that return at once. Every byte 0-255 passes unchanged.
// Nothing when the speed has no termios code.
std::optional<termios> raw_line_termios(const termios& current, const LineSetting& setting);

// What of `wanted` the device did not take, read back in `got` ("speed", "parity", ...), or
// an empty text when it took everything that matters for the line.
std::string termios_not_taken(const termios& wanted, const termios& got);

}  // namespace radioprog

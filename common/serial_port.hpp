// Opening the serial port the radio is on. One implementation per platform, chosen by the
// build: posix_serial.cpp (a terminal device) and win32_serial.cpp (a COM port).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "serial_line.hpp"

namespace radioprog {

// The device of COM port n: $RADIO_COM<n> when it is set, else the platform's own name for
// COM n (/dev/ttyS<n-1> on POSIX, \\.\COM<n> on Windows).
std::string serial_device_for_port(std::uint16_t port_number);

struct SerialOpenResult {
  std::unique_ptr<SerialLine> line;  // null when the port could not be opened
  std::string message;               // one line naming the COM port and the device, on failure
};

// Opens the port for this run, exclusively. With $RADIO_TRACE set, every byte is also logged.
SerialOpenResult open_serial_port(std::uint16_t port_number);

}  // namespace radioprog

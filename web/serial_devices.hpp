// The serial devices this machine has, for the page's list of ports: on POSIX the terminal
// devices of serial ports and USB adapters (serial_devices_posix.cpp), on Windows the COM
// ports the system knows (serial_devices_win32.cpp).
#pragma once

#include <string>
#include <vector>

namespace radioprog {

// Device names ("/dev/ttyUSB0", "\\.\COM3"), sorted.
std::vector<std::string> serial_devices();

}  // namespace radioprog

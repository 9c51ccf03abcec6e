// Looking for serial devices on a POSIX system, below folders that a test can stand in for.
#pragma once

#include <filesystem>
#include <vector>

#include "line/port_list.hpp"

namespace radioprog {

struct PortSearchPlaces {
  std::filesystem::path dev = "/dev";                // the devices, and serial/by-id below them
  std::filesystem::path sys_tty = "/sys/class/tty";  // what the kernel says of each terminal
};

// What find_serial_ports finds, below `places`. A ttyS port is listed only when the kernel knows
// a UART behind it (its "type" is not 0): Linux makes ttyS0 to ttyS31 whether or not there are
// ports. Without the kernel's folder every ttyS device counts.
std::vector<FoundPort> find_serial_ports_in(const PortSearchPlaces& places);

}  // namespace radioprog

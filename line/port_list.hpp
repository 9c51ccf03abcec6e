// The serial devices this machine has, for a person choosing the port (--list-ports). The
// platform's file (port_list_posix.cpp or port_list_win32.cpp, chosen by the build) looks for
// them; nothing here opens a device or prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/setting_lookup.hpp"

namespace radioprog {

struct FoundPort {
  std::string name;        // what --port takes: "/dev/ttyUSB0", a /dev/serial/by-id name, "COM3"
  std::string stands_for;  // the device behind the name: a by-id name's tty, or on Windows the
                           // system's device ("\Device\Serial0"); empty when there is none
  std::vector<std::string> aliases;  // every name that opens this device, `name` first
};

// The serial devices found: on Linux the stable /dev/serial/by-id names of USB adapters with
// their devices, then the USB adapters (ttyUSB*, ttyACM*) and the serial ports that exist
// (ttyS*); on Windows the COM ports the system lists. In each group by number.
std::vector<FoundPort> find_serial_ports();

// The COM port numbers whose device (RADIO_COM<n>, or the platform's default) is `port`.
std::vector<std::uint16_t> com_ports_of(const FoundPort& port, const SettingLookup& lookup);

// One line for `port`: "/dev/serial/by-id/usb-...  -> /dev/ttyUSB0", "/dev/ttyS0  (COM1)",
// "COM3  -> \Device\Serial0": the name first, so that a script can take the first word.
std::string found_port_line(const FoundPort& port, const SettingLookup& lookup);

}  // namespace radioprog

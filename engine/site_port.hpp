// The serial port the Site file names, opened for a run: what readradio and writeradio do
// before they talk to the radio. The settings come through a lookup (the programs pass their
// environment); nothing here prints.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "line/serial_line.hpp"
#include "system/setting_lookup.hpp"

namespace radioprog {

struct SitePort {
  std::unique_ptr<SerialLine> line;   // null when the port could not be opened
  std::string label;                  // "COM1 (/dev/ttyS0)", the port's name in every message
  std::string message;                // one line naming the port, when it could not be opened
  std::vector<std::string> warnings;  // the Site file's, then the port's, for the user
};

// Reads the COM port from the Site file below RADIO_DRIVE_ROOT and opens it with its device
// (RADIO_COM<n>) and trace file (RADIO_TRACE), exclusively.
SitePort open_site_port(const SettingLookup& lookup);

}  // namespace radioprog

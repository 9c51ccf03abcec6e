// The serial port a job talks to the radio on. A job opens its port when it needs it, through
// the PortOpener of its request: readradio and writeradio open the port the Site file names, a
// test hands in a scripted line. Nothing here prints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "line/serial_line.hpp"
#include "system/cancel_token.hpp"
#include "system/setting_lookup.hpp"

namespace radioprog {

struct SitePort {
  std::unique_ptr<SerialLine> line;     // null when the port could not be opened
  std::string label;                    // "COM1 (/dev/ttyS0)", the port's name in every message
  std::optional<std::uint16_t> number;  // the COM port's number, once the Site file is read
  std::string device;                   // and the device that stands for it
  std::string message;                  // one line naming the port, when it could not be opened
  std::vector<std::string> warnings;    // the Site file's, then the port's, for the user
};

// Opens a job's port, whose line is interrupted once `cancel` (the job's token, which outlives
// the line) is cancelled.
using PortOpener = std::function<SitePort(const CancelToken& cancel)>;

// Reads the COM port from the Site file below RADIO_DRIVE_ROOT and opens it with its device
// (RADIO_COM<n>) and trace file (RADIO_TRACE), exclusively; the settings come through `lookup`
// (the programs pass their environment).
SitePort open_site_port(const SettingLookup& lookup, const CancelToken& cancel);

// The opener of open_site_port with `lookup`.
PortOpener site_port_opener(SettingLookup lookup);

// The lines of readradio's and writeradio's help for the settings above, with this platform's
// defaults: the device of COM n (/dev/ttyS<n-1>, or \\.\COM<n> on Windows) and the folder
// that stands for the root of the drive (/, or the root of the current drive).
std::string port_environment_help();

}  // namespace radioprog

// The serial port a job talks to the radio on. A job opens its port when it needs it, through
// the PortOpener of its request: readradio and writeradio open the port --port names, or else
// the one the Site file names; a test hands in a scripted line. Nothing here prints.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/job.hpp"
#include "line/serial_line.hpp"
#include "line/serial_port.hpp"
#include "system/cancel_token.hpp"
#include "system/setting_lookup.hpp"

namespace radioprog {

struct SitePort {
  std::unique_ptr<SerialLine> line;     // null when the port could not be opened
  std::string label;                    // "COM1 (/dev/ttyS0)", the port's name in every message
  std::optional<std::uint16_t> number;  // the COM port's number, once it is known
  std::string device;                   // and the device that stands for it
  std::string message;                  // one line naming the port and what to do, on failure
  std::vector<std::string> warnings;    // the Site file's, then the port's, for the user
  // Why the port was not opened: radio_failed for the port itself, file_problem for a trace
  // file that is one of the job's own files (`message` says which).
  JobStatus failure = JobStatus::radio_failed;
};

// The files a job reads or writes and the folder it keeps its copies in: a trace appended to
// one of them would spoil it, so the port is not opened with such a trace.
struct JobFiles {
  std::vector<std::string> files;  // each named as the job names it
  std::string backup_folder;       // empty: the job keeps no copies
};

// Opens a job's port, whose line is interrupted once `cancel` (the job's token, which outlives
// the line) is cancelled. `files` are the job's own.
using PortOpener = std::function<SitePort(const CancelToken& cancel, const JobFiles& files)>;

// Why the trace file `trace` may not be used for a job with `files`: it is one of them (the
// same file, or the same place for a name not made yet) or lies in the backup folder. Nothing
// when it may.
std::optional<std::string> trace_clash(const std::string& trace, const JobFiles& files);

// Which port a run would use, found as open_site_port finds it but not opened: --port's, else
// the Site file's COM port, with its device (RADIO_COM<n>, else the platform's default).
struct RunPort {
  SerialPortSettings settings;
  std::string label;   // "COM1 (/dev/ttyS0)"
  std::string source;  // where it comes from: "COM2 of the Site file /zel/zel.ovr; its device
                       // from RADIO_COM2", "--port", "COM1, as there is no Site file /zel/zel.ovr"
  std::vector<std::string> warnings;  // the Site file's
};
RunPort run_port(const SettingLookup& lookup, const std::string& port_option = {});

// Opens the port `port_option` names ("COM2" or "2": COM port 2 with its device RADIO_COM2; any
// other text: that device), or when it is empty the COM port of the Site file below
// RADIO_DRIVE_ROOT with its device (RADIO_COM<n>), exclusively, and with the trace file
// RADIO_TRACE; the settings come through `lookup` (the programs pass their environment). A port
// that does not exist gets the ways to name another in its message. A trace that clashes with
// `files` is refused, and the port is not opened (file_problem).
SitePort open_site_port(const SettingLookup& lookup, const CancelToken& cancel,
                        const std::string& port_option = {}, const JobFiles& files = {});

// The opener of open_site_port with `lookup` and `port_option`.
PortOpener site_port_opener(SettingLookup lookup, std::string port_option = {});

// The lines of readradio's and writeradio's help for the settings above, with this platform's
// defaults: the device of COM n (/dev/ttyS<n-1>, or \\.\COM<n> on Windows) and the folder
// that stands for the root of the drive (/, or the root of the current drive).
std::string port_environment_help();

}  // namespace radioprog

// Opening the serial port the radio is on: what to open is decided by the program (its COM port
// number and the device that stands for it, or a device named alone, and a trace file) and
// handed in; the platform's file (serial_port_posix.cpp or serial_port_win32.cpp, chosen by the
// build) opens it. Nothing here reads the environment or prints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "line/serial_line.hpp"
#include "system/cancel_token.hpp"
#include "system/setting_lookup.hpp"

namespace radioprog {

struct SerialPortSettings {
  std::uint16_t port_number = 0;  // COM port n, from 1; 0 for a device named alone
  std::string device_path;        // the device that stands for COM n, or the device named
  std::string trace_path;         // a file to log every byte to; empty for none
};

// "COM<n> (<device>)", the name every message gives the port; the device alone for a device
// named without a COM port number (port 0).
std::string port_label(std::uint16_t port_number, const std::string& device);

// The platform's device of COM port n when nothing else is said (/dev/ttyS<n-1> on POSIX,
// \\.\COM<n> on Windows); empty for port 0.
std::string default_serial_device(std::uint16_t port_number);

// The same in the words of a program's help: "/dev/ttyS<n-1>", or "\\.\COM<n>".
std::string default_serial_device_text();

// The device of COM port n: the setting RADIO_COM<n>, or the platform's default device.
std::string serial_device_for_port(std::uint16_t port_number, const SettingLookup& lookup);

// The settings for COM port n: its device as above, the trace file from RADIO_TRACE.
SerialPortSettings serial_port_settings(std::uint16_t port_number, const SettingLookup& lookup);

// The settings for a device named directly (port 0), the trace file from RADIO_TRACE.
SerialPortSettings serial_device_settings(const std::string& device, const SettingLookup& lookup);

// Why a port could not be opened, for the advice a program adds to the message.
enum class SerialOpenFailure {
  none,
  no_such_device,     // nothing by that name (or COM0)
  permission_denied,  // the user may not open it
  in_use,             // another program holds it
  not_serial,         // it is there but no serial device
  other,
};

struct SerialOpenResult {
  std::unique_ptr<SerialLine> line;  // null when the port could not be opened
  std::string message;               // one line naming the COM port and the device, on failure
  SerialOpenFailure failure = SerialOpenFailure::none;
  std::string advice;                 // what the user can do about it on this platform, or empty
  std::vector<std::string> warnings;  // what went wrong without stopping the run, for the user
};

// Opens the port for this run, exclusively. With a trace file, every byte is also logged; a trace
// file that cannot be opened is a warning and the run goes on without a trace. Once `cancel` is
// cancelled, the line is interrupted(): its waits end at once for a stop signal, and within a
// tenth of a second when the token is cancelled from another thread, and it sends nothing more.
// The token must outlive the line.
SerialOpenResult open_serial_port(const SerialPortSettings& settings, const CancelToken& cancel);

}  // namespace radioprog

/*
 * Turns a COM number or a device name into the settings for opening a port, and makes the label
 * shown for it. Both settings functions read the trace path the same way; only the number path
 * consults RADIO_COM<n>.
 */
#include "line/serial_port.hpp"

namespace radioprog {

std::string port_label(std::uint16_t port_number, const std::string& device) {
  // Number 0 with a device gives the device alone; 3 with "/dev/ttyUSB0" gives "COM3
  // (/dev/ttyUSB0)".
  if (port_number == 0 && !device.empty()) return device;
  return "COM" + std::to_string(port_number) + " (" + device + ")";
}

std::string serial_device_for_port(std::uint16_t port_number, const SettingLookup& lookup) {
  if (port_number == 0) return {};
  const std::string variable = "RADIO_COM" + std::to_string(port_number);
  // A variable set to empty text counts as unset, so the platform's default applies.
  if (const char* device = lookup(variable.c_str()); device != nullptr && *device != '\0') {
    return device;
  }
  return default_serial_device(port_number);
}

namespace {

std::string trace_setting(const SettingLookup& lookup) {
  const char* trace = lookup("RADIO_TRACE");
  // A std::string must not be built from a null pointer, so an unset variable becomes empty text.
  return trace != nullptr ? trace : "";
}

}  // namespace

SerialPortSettings serial_port_settings(std::uint16_t port_number, const SettingLookup& lookup) {
  SerialPortSettings settings;
  settings.port_number = port_number;
  settings.device_path = serial_device_for_port(port_number, lookup);
  settings.trace_path = trace_setting(lookup);
  return settings;
}

SerialPortSettings serial_device_settings(const std::string& device, const SettingLookup& lookup) {
  SerialPortSettings settings;
  settings.device_path = device;
  settings.trace_path = trace_setting(lookup);
  return settings;
}

}  // namespace radioprog

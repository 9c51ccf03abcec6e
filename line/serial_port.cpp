#include "line/serial_port.hpp"

namespace radioprog {

std::string port_label(std::uint16_t port_number, const std::string& device) {
  return "COM" + std::to_string(port_number) + " (" + device + ")";
}

std::string serial_device_for_port(std::uint16_t port_number, const SettingLookup& lookup) {
  if (port_number == 0) return {};
  const std::string variable = "RADIO_COM" + std::to_string(port_number);
  if (const char* device = lookup(variable.c_str()); device != nullptr && *device != '\0') {
    return device;
  }
  return default_serial_device(port_number);
}

SerialPortSettings serial_port_settings(std::uint16_t port_number, const SettingLookup& lookup) {
  SerialPortSettings settings;
  settings.port_number = port_number;
  settings.device_path = serial_device_for_port(port_number, lookup);
  if (const char* trace = lookup("RADIO_TRACE"); trace != nullptr) settings.trace_path = trace;
  return settings;
}

}  // namespace radioprog

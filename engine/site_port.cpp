#include "engine/site_port.hpp"

#include <utility>

#include "files/site_file.hpp"
#include "line/serial_port.hpp"

namespace radioprog {

SitePort open_site_port(const SettingLookup& lookup, const CancelToken& cancel) {
  SitePort port;
  std::string site_warning;
  const std::uint16_t number = read_site_port(drive_root_from_environment(lookup), &site_warning);
  if (!site_warning.empty()) port.warnings.push_back(site_warning);
  const SerialPortSettings settings = serial_port_settings(number, lookup);
  SerialOpenResult opened = open_serial_port(settings, cancel);
  port.warnings.insert(port.warnings.end(), opened.warnings.begin(), opened.warnings.end());
  port.line = std::move(opened.line);
  port.message = opened.message;
  port.label = port_label(number, settings.device_path);
  return port;
}

PortOpener site_port_opener(SettingLookup lookup) {
  return [lookup = std::move(lookup)](const CancelToken& cancel) {
    return open_site_port(lookup, cancel);
  };
}

}  // namespace radioprog

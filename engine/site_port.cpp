#include "engine/site_port.hpp"

#include <filesystem>
#include <utility>

#include "files/site_file.hpp"
#include "line/serial_port.hpp"
#include "system/program_platform.hpp"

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
  port.number = number;
  port.device = settings.device_path;
  return port;
}

PortOpener site_port_opener(SettingLookup lookup) {
  return [lookup = std::move(lookup)](const CancelToken& cancel) {
    return open_site_port(lookup, cancel);
  };
}

std::string port_environment_help() {
  const std::string indent(20, ' ');
  const std::string site_file =
      std::filesystem::path(site_file_relative_path).make_preferred().string();
  std::string root_line = indent + site_file + ", whose byte 8 names the COM port";
  const std::string root_default = "(default " + default_drive_root_text() + ")";
  // Within 80 columns: the default goes on a line of its own when it does not fit.
  root_line += root_line.size() + 1 + root_default.size() <= 80 ? " " + root_default
                                                                : "\n" + indent + root_default;
  return "  RADIO_COM<n>      the device of COM port n (default " + default_serial_device_text() +
         ")\n"
         "  RADIO_DRIVE_ROOT  the folder that stands for the root of the drive of the Site file\n" +
         root_line +
         "\n"
         "  RADIO_TRACE       a file to which every byte on the line is appended\n";
}

}  // namespace radioprog

/*
 * Finds which COM numbers lead to a found device by resolving each number through
 * serial_device_for_port and looking for the result among the device's aliases; the listing line
 * is then built from those numbers.
 */
#include "line/port_list.hpp"

#include <algorithm>

#include "line/serial_port.hpp"
#include "system/com_port_name.hpp"

namespace radioprog {

std::vector<std::uint16_t> com_ports_of(const FoundPort& port, const SettingLookup& lookup) {
  std::vector<std::uint16_t> numbers;
  for (std::uint16_t n = 1; n <= highest_com_port; ++n) {
    const std::string device = serial_device_for_port(n, lookup);
    // The match is on exact text, so a setting that spells the device in a way not among its
    // aliases gives no number.
    if (std::find(port.aliases.begin(), port.aliases.end(), device) != port.aliases.end()) {
      numbers.push_back(n);
    }
  }
  return numbers;
}

std::string found_port_line(const FoundPort& port, const SettingLookup& lookup) {
  std::string line = port.name;
  if (!port.stands_for.empty()) line += "  -> " + port.stands_for;
  std::string coms;
  for (const std::uint16_t n : com_ports_of(port, lookup)) {
    const std::string com = "COM" + std::to_string(n);
    if (com == port.name) continue;  // a Windows port is listed by its COM name already
    coms += (coms.empty() ? "" : ", ") + com;
  }
  if (!coms.empty()) line += "  (" + coms + ")";
  return line;
}

}  // namespace radioprog

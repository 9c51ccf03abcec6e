// The serial devices of a Linux system (and of other POSIX systems, as far as they use the same
// names): the stable names udev gives USB adapters, the USB adapters, and the serial ports.
#include "line/port_list_posix.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace radioprog {

namespace {

namespace fs = std::filesystem;

// 12 for "ttyUSB12" with the prefix "ttyUSB"; nothing for a name that is not the prefix and a
// number.
std::optional<unsigned> device_number(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The devices <dev>/<prefix><n> that exist, by number.
std::vector<std::pair<unsigned, fs::path>> numbered_devices(const fs::path& dev,
                                                            std::string_view prefix) {
  std::vector<std::pair<unsigned, fs::path>> found;
  std::error_code error;
  for (fs::directory_iterator it(dev, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (const auto n = device_number(name, prefix)) found.emplace_back(*n, it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// False only when the kernel says that no UART stands behind the terminal `name`.
bool has_uart(const PortSearchPlaces& places, const std::string& name) {
  std::error_code error;
  if (!fs::is_directory(places.sys_tty, error)) return true;
  std::ifstream type(places.sys_tty / name / "type");
  if (!type) return true;
  int code = -1;
  type >> code;
  return code != 0;
}

std::string canonical_text(const fs::path& path) {
  std::error_code error;
  const fs::path resolved = fs::canonical(path, error);
  return error ? std::string() : resolved.string();
}

}  // namespace

std::vector<FoundPort> find_serial_ports_in(const PortSearchPlaces& places) {
  std::vector<FoundPort> ports;

  // The stable names: one link per USB adapter, named after its maker, model and serial number.
  struct Link {
    std::string name;
    std::string target;
  };
  std::vector<Link> links;
  std::error_code error;
  for (fs::directory_iterator it(places.dev / "serial" / "by-id", error), end; !error && it != end;
       it.increment(error)) {
    const std::string target = canonical_text(it->path());
    if (!target.empty()) links.push_back({it->path().string(), target});
  }
  std::sort(links.begin(), links.end(),
            [](const Link& a, const Link& b) { return a.name < b.name; });
  for (const auto& link : links) {
    ports.push_back({link.name, link.target, {link.name, link.target}});
  }

  for (const std::string_view prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    for (const auto& [number, path] : numbered_devices(places.dev, prefix)) {
      const std::string name = path.filename().string();
      if (prefix == "ttyS" && !has_uart(places, name)) continue;
      FoundPort port{path.string(), "", {path.string()}};
      const std::string target = canonical_text(path);
      for (const auto& link : links) {
        if (link.target == target) port.aliases.push_back(link.name);
      }
      ports.push_back(std::move(port));
    }
  }
  return ports;
}

std::vector<FoundPort> find_serial_ports() {
  return find_serial_ports_in(PortSearchPlaces{});
}

}  // namespace radioprog

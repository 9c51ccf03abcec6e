#include <algorithm>
#include <filesystem>
#include <system_error>

#include "web/serial_devices.hpp"

namespace radioprog {

namespace fs = std::filesystem;

std::vector<std::string> serial_devices() {
  std::vector<std::string> found;
  std::error_code ec;
  // The kernel lists its terminals in /sys/class/tty; those with a "device" are real ports
  // (a UART, a USB adapter, a modem), the rest are consoles and pseudo-terminals.
  for (fs::directory_iterator it("/sys/class/tty", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code device_ec;
    if (!fs::exists(it->path() / "device", device_ec)) continue;
    const bool serial = name.rfind("ttyS", 0) == 0 || name.rfind("ttyUSB", 0) == 0 ||
                        name.rfind("ttyACM", 0) == 0 || name.rfind("ttyAMA", 0) == 0;
    if (!serial) continue;
    const fs::path device = fs::path("/dev") / name;
    if (fs::exists(device, device_ec)) found.push_back(device.string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace radioprog

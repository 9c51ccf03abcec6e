// The COM ports of a Windows system: the device names COM<n> that the system lists, each
// with the device it stands for (\Device\Serial0 for a port on the board, \Device\VCP0 or the
// like for a USB adapter).
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "line/port_list.hpp"
#include "system/com_port_name.hpp"
#include "system/wide_text.hpp"

namespace radioprog {

namespace {

// The strings of a QueryDosDeviceW answer: each ends with a NUL, the list with a second one.
std::vector<std::wstring> dos_device_strings(const wchar_t* name) {
  std::vector<wchar_t> buffer(16 * 1024);
  for (;;) {
    const DWORD length = QueryDosDeviceW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length != 0) {
      std::vector<std::wstring> strings;
      for (std::size_t at = 0; at < length && buffer[at] != L'\0';) {
        const std::wstring one(buffer.data() + at);
        strings.push_back(one);
        at += one.size() + 1;
      }
      return strings;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= 4 * 1024 * 1024) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::vector<FoundPort> find_serial_ports() {
  std::vector<std::pair<std::uint16_t, FoundPort>> found;
  for (const std::wstring& device : dos_device_strings(nullptr)) {
    const std::string name = utf8_from_wide(device);
    const auto number = com_port_number(name);
    // Only "COM<n>" itself: com_port_number also takes the bare number.
    if (!number || name.size() < 4) continue;
    const std::string upper = "COM" + std::to_string(*number);
    const std::vector<std::wstring> targets = dos_device_strings(device.c_str());
    FoundPort port{upper,
                   targets.empty() ? std::string() : utf8_from_wide(targets.front()),
                   {upper, "\\\\.\\" + upper}};
    found.emplace_back(*number, std::move(port));
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              found.end());
  std::vector<FoundPort> ports;
  for (auto& entry : found)
    ports.push_back(std::move(entry.second));
  return ports;
}

}  // namespace radioprog

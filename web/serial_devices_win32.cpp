#include <windows.h>

#include <vector>

#include "web/serial_devices.hpp"

namespace radioprog {

std::vector<std::string> serial_devices() {
  std::vector<std::string> found;
  // The COM ports the system has a device for.
  std::vector<wchar_t> target(1024);
  for (int n = 1; n <= 255; ++n) {
    const std::wstring name = L"COM" + std::to_wstring(n);
    if (QueryDosDeviceW(name.c_str(), target.data(), static_cast<DWORD>(target.size())) != 0) {
      found.push_back("\\\\.\\COM" + std::to_string(n));
    }
  }
  return found;
}

}  // namespace radioprog

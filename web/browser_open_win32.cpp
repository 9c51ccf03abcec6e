/*
 * Converts the address from UTF-8 to UTF-16 and passes it to the shell's "open" verb, turning a
 * refusal into an error text.
 */
#include <windows.h>
// (windows.h first: shellapi.h needs its types.)
#include <shellapi.h>

#include "web/browser_open.hpp"

namespace radioprog {

namespace {

std::wstring wide(const std::string& text) {
  // The first call only measures, so the string has its exact size before the second call fills
  // it.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

bool open_in_browser(const std::string& url, std::string& error) {
  const std::wstring address = wide(url);
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // The shell's result is a number, not a handle: above 32 means success.
  if (result <= 32) {
    error = "the Windows shell cannot open the address (code " + std::to_string(result) + ")";
    return false;
  }
  return true;
}

}  // namespace radioprog

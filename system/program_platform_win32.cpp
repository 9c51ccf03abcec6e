// What a program needs of Windows (see program_platform.hpp).
#include <io.h>
#include <stdlib.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <memory>

#include "system/program_platform.hpp"
#include "system/wide_text.hpp"

namespace radioprog {

std::wstring wide_from_utf8(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

std::string utf8_from_wide(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  }
  return out;
}

std::string system_error_text(unsigned long error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = utf8_from_wide(std::wstring(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "error " + std::to_string(error);
  return text;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                     &LocalFree);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int k = 0; k < count; ++k) {
    arguments.push_back(utf8_from_wide(wide.get()[k]));
  }
  return arguments;
}

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  std::wstring wide_mode;
  for (const char* c = mode; *c != '\0'; ++c) {
    wide_mode.push_back(static_cast<wchar_t>(*c));
  }
  return _wfopen(path.c_str(), wide_mode.c_str());
}

std::tm local_calendar_time(std::time_t time) {
  std::tm local{};
  localtime_s(&local, &time);
  return local;
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  // An empty value removes the variable in the C library's copy of the environment.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
}

std::filesystem::path default_drive_root() {
  // Not "/": Wine takes a name that begins with a slash for a path of its own host.
  return "\\";
}

bool stderr_is_terminal() {
  // A console, not merely a character device (the NUL device is one too).
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace radioprog

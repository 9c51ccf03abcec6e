// What a program needs of Windows (see program_platform.hpp).
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <regex>

#include "system/console_cleanup.hpp"
#include "system/program_platform.hpp"
#include "system/program_platform_win32.hpp"
#include "system/wide_text.hpp"

namespace radioprog {

namespace {

// Standard stream `fd` (0, 1 or 2) on the null device when the program was started without it.
// The C runtime keeps these three numbers for the standard streams even then, so no file takes
// their place; what was written to a missing one was simply lost, and now goes to NUL.
void open_on_null_device_if_missing(int fd) {
  const std::intptr_t handle = _get_osfhandle(fd);
  if (handle != -1 && handle != -2 && reinterpret_cast<HANDLE>(handle) != nullptr) return;
  const int null_fd = _open("NUL", _O_RDWR | _O_BINARY);
  if (null_fd < 0) return;
  if (null_fd != fd) {
    _dup2(null_fd, fd);
    _close(null_fd);
  }
}

// True when C runtime descriptor `fd` writes to a console window.
bool is_console(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

// A standard stream's buffer when it writes to the console: large enough for a whole report,
// so that no character's bytes are split between two writes.
constexpr std::size_t console_buffer_size = std::size_t{1} << 16;

// The programs' UTF-8 text on the console. The console's output code page is set to UTF-8 for
// the run, and the standard streams that write to it pass their bytes through unchanged
// (binary mode: in text mode the C runtime may convert them from its own code page) and whole
// (fully buffered, flushed where the program flushes; standard error's C++ stream flushes after
// every output). At the end, and on Ctrl-C, Ctrl-Break or the console closing, which may end
// the program before its end, the console gets its code page back.
class ConsoleText {
 public:
  ConsoleText() {
    const bool to_console[3] = {false, is_console(1), is_console(2)};
    if (!to_console[1] && !to_console[2]) return;  // output to files or pipes: bytes as they are
    const UINT old = GetConsoleOutputCP();
    if (old == 0 || (old != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) == 0)) return;
    for (const int fd : {1, 2}) {
      if (!to_console[fd]) continue;
      std::FILE* stream = fd == 1 ? stdout : stderr;
      _setmode(fd, _O_BINARY);
      std::setvbuf(stream, nullptr, _IOFBF, console_buffer_size);
    }
    if (old == CP_UTF8) return;
    saved_ = old;
    cleanup_.emplace([old] { SetConsoleOutputCP(old); });
  }
  ~ConsoleText() {
    // What is still buffered goes out while the console reads UTF-8 (the C++ streams' own
    // flush at exit would come too late).
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    cleanup_.reset();
    if (saved_ != 0) SetConsoleOutputCP(saved_);
  }
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

 private:
  UINT saved_ = 0;  // the code page to put back, 0 for none
  std::optional<InterruptCleanup> cleanup_;
};

}  // namespace

struct ProgramSetup::Undo {
  ConsoleText console;
};

ProgramSetup::ProgramSetup() {
  for (int fd = 0; fd <= 2; ++fd)
    open_on_null_device_if_missing(fd);
  undo_ = std::make_unique<Undo>();
}

ProgramSetup::~ProgramSetup() = default;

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

std::optional<std::string> special_file_kind(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "a directory";
  }
  // Opened for no access at all, which neither reads nor writes and so never waits: the type
  // of what is there. (The attributes alone do not tell: a device such as NUL has those of a
  // file, and Wine gives none for a FIFO of its host.)
  const HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  switch (type) {
    case FILE_TYPE_DISK:
      return std::nullopt;
    case FILE_TYPE_CHAR:
      return "a device";
    case FILE_TYPE_PIPE:
      return "a FIFO";
    default:
      return "a special file";
  }
}

bool c_runtime_reads_time_zone(const std::string& tz) {
  static const std::regex runtime_form(
      "[A-Za-z]{3}[+-]?[0-9]{1,2}(:[0-9]{1,2}(:[0-9]{1,2})?)?([A-Za-z]{3})?");
  return std::regex_match(tz, runtime_form);
}

std::tm local_calendar_time(std::time_t time) {
  std::tm local{};
  // The C runtime's local time follows TZ when it is set, and reads a value it does not know
  // as UTC.
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || *tz == '\0' || c_runtime_reads_time_zone(tz)) {
    localtime_s(&local, &time);
    return local;
  }
  // The system's local time of that moment, as GetLocalTime gives it for now.
  constexpr std::int64_t unix_epoch_in_file_time = 116444736000000000;  // 100 ns since 1601
  const std::uint64_t ticks = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(time) * 10'000'000 + unix_epoch_in_file_time);
  FILETIME utc_file{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME here{};
  if (FileTimeToSystemTime(&utc_file, &utc) == 0 ||
      SystemTimeToTzSpecificLocalTime(nullptr, &utc, &here) == 0) {
    localtime_s(&local, &time);
    return local;
  }
  local.tm_year = here.wYear - 1900;
  local.tm_mon = here.wMonth - 1;
  local.tm_mday = here.wDay;
  local.tm_hour = here.wHour;
  local.tm_min = here.wMinute;
  local.tm_sec = here.wSecond;
  local.tm_wday = here.wDayOfWeek;
  local.tm_isdst = -1;
  constexpr int days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int year = here.wYear;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  local.tm_yday = days_before_month[local.tm_mon] + local.tm_mday - 1 + (leap && local.tm_mon > 1);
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

std::string default_drive_root_text() {
  return "\\, the root of the current drive";
}

void use_binary_standard_output() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::string host_name() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (GetComputerNameW(name, &size) == 0) return {};
  return utf8_from_wide(std::wstring(name, size));
}

std::string account_name() {
  wchar_t name[257] = {};  // UNLEN + 1
  DWORD size = 257;
  if (GetUserNameW(name, &size) == 0 || size == 0) return {};
  return utf8_from_wide(std::wstring(name, size - 1));  // size counts the closing zero
}

bool stderr_is_terminal() {
  // A console, not merely a character device (the NUL device is one too).
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool stdout_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

std::size_t stderr_terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) == 0) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

}  // namespace radioprog

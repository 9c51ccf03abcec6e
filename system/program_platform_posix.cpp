// What a program needs of a POSIX system (see program_platform.hpp).
#include <stdlib.h>
#include <unistd.h>

#include "system/program_platform.hpp"

namespace radioprog {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(text);
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

std::tm local_calendar_time(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  return local;
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::filesystem::path default_drive_root() {
  return "/";
}

bool stderr_is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace radioprog

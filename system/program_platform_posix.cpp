// What a program needs of a POSIX system (see program_platform.hpp).
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "system/program_platform.hpp"

namespace radioprog {

// Puts the null device on any closed standard descriptor when a ProgramSetup is constructed; the
// free functions then each answer one question through direct system calls. They share no state,
// and most report failure as a plain value: nullopt, an empty string, 0 or a null FILE*. Undo is
// empty because nothing is put back at the end.
struct ProgramSetup::Undo {};

ProgramSetup::ProgramSetup() {
  // Upward order matters: with 0 and 2 closed, open yields 0 first, then 2.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: the one that was closed.
    const int null_fd = ::open("/dev/null", O_RDWR | O_NOCTTY);
    // When open already returned fd, closing it would leave the gap again.
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

ProgramSetup::~ProgramSetup() = default;

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(text);
}

std::FILE* open_file(const std::filesystem::path& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

// A missing name gives nullopt just as a regular file does; symbolic links are followed.
std::optional<std::string> special_file_kind(const std::filesystem::path& path) {
  struct stat status {};
  // stat, not open: only the name's entry is looked at.
  if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return std::nullopt;
  if (S_ISDIR(status.st_mode)) return "a directory";
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISSOCK(status.st_mode)) return "a socket";
  if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device";
  return "a special file";
}

std::tm local_calendar_time(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  return local;
}

// An empty string sets an empty value; only nullopt removes the variable.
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

std::string default_drive_root_text() {
  return "/";
}

void use_binary_standard_output() {}

std::string host_name() {
  char name[256] = {};
  // The byte held back stays zero, so a truncated name still ends.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string account_name() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  // ERANGE means the buffer was too small: 16384 doubles up to six times, to 1048576, the last
  // size tried.
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (std::size_t{1} << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // A user without an entry leaves found null, even though the call succeeds.
  if (found == nullptr || found->pw_name == nullptr) return {};
  return found->pw_name;
}

bool stderr_is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

std::size_t stderr_terminal_columns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace radioprog

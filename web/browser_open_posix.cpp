#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "system/program_platform.hpp"
#include "web/browser_open.hpp"

extern char** environ;

namespace radioprog {

std::optional<std::filesystem::path> write_redirect_file(const std::filesystem::path& folder,
                                                         const std::string& name,
                                                         const std::string& url,
                                                         std::string& error) {
  const std::filesystem::path path = folder / name;
  const std::string text = redirect_page(url);
  // A new file (never a link or a file someone else made there), mode 0600 whatever the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write " + path_to_utf8(path) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + path_to_utf8(path) + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return std::nullopt;
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return path;
}

bool open_in_browser(const std::string& target, std::string& error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener's own messages would land among the program's.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  std::string address = target;
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = std::string("cannot start xdg-open: ") + std::strerror(rc);
    return false;
  }
  // Reaped whenever it ends; a browser that xdg-open runs in the foreground does not hold the
  // server up.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace radioprog

#include "tests/terminal_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace radioprog::testing_support {

namespace fs = std::filesystem;

namespace {

// Owns a file descriptor.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Everything the master end holds now, without waiting.
void drain(int master, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return;
    into.append(buffer, static_cast<std::size_t>(n));
  }
}

// Runs the program with standard error, and standard output too when `both`, on a terminal
// `columns` wide (0: it does not say); what the terminal received goes into `err`, or into
// `out` when `both`.
ProgramRun run_with_terminal(const fs::path& program, const std::vector<std::string>& args,
                             const fs::path& work_dir,
                             const std::map<std::string, std::string>& env,
                             std::chrono::milliseconds limit, bool both,
                             unsigned short columns = 0) {
  const Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
  if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) {
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
  }
  const char* slave_name = ::ptsname(master.fd);
  if (slave_name == nullptr) throw std::runtime_error("no pseudo-terminal name");
  const std::string slave_path = slave_name;
  if (columns > 0) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    if (::ioctl(master.fd, TIOCSWINSZ, &size) != 0) {
      throw std::runtime_error(std::string("cannot set the terminal's width: ") +
                               std::strerror(errno));
    }
  }
  // Held open here too, so that the master's reads never see a hang-up between runs.
  const Fd slave(::open(slave_path.c_str(), O_RDWR | O_NOCTTY));
  if (slave.fd < 0) throw std::runtime_error("cannot open " + slave_path);

  const fs::path out_path = make_capture();
  // The terminal is opened by its name for the program's standard error; the program does not
  // lead a session, so it does not take the terminal as its controlling terminal.
  pid_t pid = 0;
  try {
    pid = spawn_program(program, args, work_dir, env, both ? fs::path(slave_path) : out_path,
                        slave_path);
  } catch (...) {
    fs::remove(out_path);
    throw;
  }

  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, WNOHANG) == 0) {
    drain(master.fd, run.err);
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wait_status, 0);
      run.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What the program wrote last may still be on its way through the terminal's buffers.
  for (int quiet_reads = 0; quiet_reads < 5;) {
    const std::size_t before = run.err.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    drain(master.fd, run.err);
    quiet_reads = run.err.size() == before ? quiet_reads + 1 : 0;
  }
  if (!run.timed_out && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  if (both) {
    run.out = std::move(run.err);
    run.err.clear();
  } else {
    run.out = read_file(out_path);
  }
  fs::remove(out_path);
  return run;
}

}  // namespace

ProgramRun run_with_terminal_stderr(const fs::path& program, const std::vector<std::string>& args,
                                    const fs::path& work_dir,
                                    const std::map<std::string, std::string>& env,
                                    std::chrono::milliseconds limit, unsigned short columns) {
  return run_with_terminal(program, args, work_dir, env, limit, false, columns);
}

ProgramRun run_on_terminal(const fs::path& program, const std::vector<std::string>& args,
                           const fs::path& work_dir, const std::map<std::string, std::string>& env,
                           std::chrono::milliseconds limit) {
  return run_with_terminal(program, args, work_dir, env, limit, true);
}

}  // namespace radioprog::testing_support

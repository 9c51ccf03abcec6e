#include "terminal_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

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

}  // namespace

ProgramRun run_with_terminal_stderr(const fs::path& program, const std::vector<std::string>& args,
                                    const fs::path& work_dir,
                                    const std::map<std::string, std::string>& env,
                                    std::chrono::milliseconds limit) {
  const Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
  if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) {
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
  }
  const char* slave_name = ::ptsname(master.fd);
  if (slave_name == nullptr) throw std::runtime_error("no pseudo-terminal name");
  const std::string slave_path = slave_name;
  // Held open here too, so that the master's reads never see a hang-up between runs.
  const Fd slave(::open(slave_path.c_str(), O_RDWR | O_NOCTTY));
  if (slave.fd < 0) throw std::runtime_error("cannot open " + slave_path);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (env.find(entry.substr(0, entry.find('='))) == env.end()) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) env_text.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string out_pattern = (fs::temp_directory_path() / "radioprog_capture_XXXXXX").string();
  const int out_fd = ::mkstemp(out_pattern.data());
  if (out_fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(out_fd);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_pattern.c_str(), O_WRONLY | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, slave_path.c_str(), O_RDWR | O_NOCTTY, 0);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    fs::remove(out_pattern);
    throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(spawned));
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
  run.out = read_file(out_pattern);
  fs::remove(out_pattern);
  return run;
}

}  // namespace radioprog::testing_support

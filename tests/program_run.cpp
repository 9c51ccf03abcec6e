/*
 * Starts a built program as a child process, waits for it under a time limit and hands back its
 * exit status and output. The two run functions do this in one call: they make capture files,
 * start, wait, read and delete. BackgroundProgram spreads the same steps over its constructor,
 * stop and destructor. All starts go through spawn_without, which builds the environment, the
 * argument list and the stream redirections. Output goes to files, not pipes, so a child that
 * writes a lot cannot block on a full pipe while the parent only polls.
 */
#include "tests/program_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/program_run_config.hpp"

extern char** environ;

namespace radioprog::testing_support {

namespace fs = std::filesystem;

namespace {

// The environment variable `name`, or `fallback` when it is not set.
std::string setting(const char* name, const char* fallback) {
  // A variable set to the empty string counts as set, so an empty RADIOPROG_EMULATOR turns off an
  // emulator configured in the build.
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

// The words of a CMake list: "qemu-aarch64;-L;/usr/aarch64-linux-gnu" gives three; empty
// elements are dropped, so "" is no emulator.
std::vector<std::string> list_words(const std::string& list) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= list.size()) {
    // The npos of the last word is cut down to the list's length; otherwise end + 1 would wrap to
    // 0 and the loop would never finish. For "a;b" the ranges are 0 to 1 and 2 to 3, then start is
    // 4 and the loop stops.
    const std::size_t end = std::min(list.find(';', start), list.size());
    if (end > start) words.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

fs::path program_path(const std::string& name) {
  const char* bin = std::getenv("RADIOPROG_BIN_DIR");
  if (bin == nullptr) throw std::runtime_error("RADIOPROG_BIN_DIR must name the programs' folder");
  return fs::path(bin) / (name + setting("RADIOPROG_EXE_SUFFIX", build_executable_suffix));
}

std::vector<std::string> program_command(const fs::path& program,
                                         const std::vector<std::string>& args) {
  // The emulator's words come first, so the first element is what gets started: the emulator if
  // there is one, else the program itself.
  std::vector<std::string> command = list_words(setting("RADIOPROG_EMULATOR", build_emulator));
  command.push_back(program.string());
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string, not an error.
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed before the function returns and a
  // program started next sees all the bytes.
  std::ofstream(path, std::ios::binary) << bytes;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "radioprog_e2e_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// A capture file of its own for an output stream.
fs::path make_capture() {
  std::string pattern = (fs::temp_directory_path() / "radioprog_capture_XXXXXX").string();
  // mkstemp creates the file under a unique name, so tests running side by side do not share one.
  // The descriptor is not needed, since the child opens the file by path; the caller deletes the
  // file.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return fs::path(pattern);
}

namespace {

// spawn_program, with the standard streams numbered in `closed` closed instead.
pid_t spawn_without(const fs::path& program, const std::vector<std::string>& args,
                    const fs::path& work_dir, const std::map<std::string, std::string>& given_env,
                    const fs::path& out_target, const fs::path& err_path,
                    const std::vector<int>& closed) {
  // The environment: ours, with the test's settings in place of any of the same name; the
  // copies a program keeps go to the build's backup folder, and its jobs to the build's shop
  // log, unless the test says otherwise: never the user's own.
  std::map<std::string, std::string> env = given_env;
  // emplace adds a key only when it is absent, so a value given by the test wins.
  env.emplace("RADIO_BACKUP_DIR", build_test_backups);
  env.emplace("RADIO_LOG", build_test_shop_log);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto name = entry.substr(0, entry.find('='));
    if (env.find(name) == env.end()) env_text.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    // An empty value removes the variable: the inherited entry was dropped above and no new one is
    // added. {"RADIO_LOG", ""} thus starts the program without RADIO_LOG.
    if (!value.empty()) env_text.push_back(name + "=" + value);
  }
  // These pointers lead into the strings of env_text, which must not grow or change from here
  // until the spawn. The same holds for argv and argv_text, and both arrays must end in a null
  // pointer.
  std::vector<char*> envp;
  for (auto& e : env_text)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text = program_command(program, args);
  std::vector<char*> argv;
  for (auto& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out the actions in the order they are added. After this one, a relative
  // out_target or err_path is taken from work_dir. The closes come last, since an open added after
  // them would fill the stream again.
  posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
  // A program that reads standard input gets end of file at once and cannot hang waiting for a
  // terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  for (const int fd : closed)
    posix_spawn_file_actions_addclose(&actions, fd);
  // The program's path has a slash; an emulator named without one is looked for on PATH.
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, which is why strerror gets `spawned` and not
  // errno.
  const int spawned =
      posix_spawnp(&pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("cannot start " + argv_text[0] + ": " + std::strerror(spawned));
  }
  return pid;
}

}  // namespace

pid_t spawn_program(const fs::path& program, const std::vector<std::string>& args,
                    const fs::path& work_dir, const std::map<std::string, std::string>& env,
                    const fs::path& out_target, const fs::path& err_path) {
  return spawn_without(program, args, work_dir, env, out_target, err_path, {});
}

namespace {

// Waits up to `limit` for the program to end, killing it after that; `meanwhile`, when given, is
// called with the process id every few milliseconds while it runs.
ProgramRun wait_for_program(pid_t pid, std::chrono::milliseconds limit,
                            const std::function<void(int pid)>& meanwhile = {}) {
  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wait_status = 0;
  // With WNOHANG, waitpid returns 0 as long as the child is still running.
  while (::waitpid(pid, &wait_status, WNOHANG) == 0) {
    // SIGKILL cannot be caught, so the blocking waitpid after it ends soon and collects the child,
    // leaving no zombie.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wait_status, 0);
      run.timed_out = true;
      break;
    }
    // The limit is checked only between calls, so a slow callback delays the kill.
    if (meanwhile) meanwhile(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A program that was ended by a signal or ran out of time has no exit code, so status keeps its
  // initial value.
  if (!run.timed_out && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  return run;
}

}  // namespace

ProgramRun run_program(const fs::path& program, const std::vector<std::string>& args,
                       const fs::path& work_dir, const std::map<std::string, std::string>& env,
                       std::chrono::milliseconds limit, const fs::path& stdout_path,
                       const std::function<void(int pid)>& meanwhile) {
  // Standard output and error go to files of their own, read once the program has ended.
  const fs::path out_path = make_capture();
  const fs::path err_path = make_capture();
  const fs::path& out_target = stdout_path.empty() ? out_path : stdout_path;
  const pid_t pid = spawn_program(program, args, work_dir, env, out_target, err_path);
  ProgramRun run = wait_for_program(pid, limit, meanwhile);
  // The caller's own target is not read back: /dev/full, for one, yields zero bytes without end.
  if (stdout_path.empty()) run.out = read_file(out_path);
  run.err = read_file(err_path);
  // Only the capture files go; a file at stdout_path is left for the caller.
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

ProgramRun run_program_with_closed_streams(const fs::path& program,
                                           const std::vector<std::string>& args,
                                           const fs::path& work_dir,
                                           const std::map<std::string, std::string>& env,
                                           const std::vector<int>& closed,
                                           std::chrono::milliseconds limit) {
  const fs::path out_path = make_capture();
  const fs::path err_path = make_capture();
  // A stream in `closed` never reaches its capture file, which stays empty: with {1}, run.out is
  // "".
  const pid_t pid = spawn_without(program, args, work_dir, env, out_path, err_path, closed);
  ProgramRun run = wait_for_program(pid, limit);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  fs::remove(out_path);
  fs::remove(err_path);
  return run;
}

BackgroundProgram::BackgroundProgram(const fs::path& program, const std::vector<std::string>& args,
                                     const fs::path& work_dir,
                                     const std::map<std::string, std::string>& env)
    : out_path_(make_capture()), err_path_(make_capture()) {
  // Returns as soon as the program has started; its output is handed over only by stop.
  pid_ = spawn_program(program, args, work_dir, env, out_path_, err_path_);
}

BackgroundProgram::~BackgroundProgram() {
  // A positive pid_ means stop has not run yet, so the program is killed here and does not outlive
  // the test.
  if (pid_ > 0) stop(SIGKILL, std::chrono::seconds(10));
  std::error_code ignored;
  fs::remove(out_path_, ignored);
  fs::remove(err_path_, ignored);
}

ProgramRun BackgroundProgram::stop(int signal, std::chrono::milliseconds limit) {
  ProgramRun run;
  // A second call returns a blank result and sends no signal.
  if (pid_ <= 0) return run;
  ::kill(pid_, signal);
  // If the signal does not end the program within `limit`, wait_for_program kills it, so it is
  // gone either way.
  run = wait_for_program(pid_, limit);
  // Once collected, the process id may be given to another process, so it must not be signalled
  // again.
  pid_ = -1;
  run.out = read_file(out_path_);
  run.err = read_file(err_path_);
  return run;
}

}  // namespace radioprog::testing_support

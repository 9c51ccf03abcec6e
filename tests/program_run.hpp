// Runs one of the real programs from build/bin for an end-to-end test: its own environment,
// standard output and standard error captured, and a time limit so a hang fails the test
// instead of stalling the suite.
//
// Where the build's programs do not run on this machine directly (a cross build), they run
// under the build's emulator (CMAKE_CROSSCOMPILING_EMULATOR: qemu-aarch64 for Arm, wine for
// Windows), and their file names carry the build's suffix (CMAKE_EXECUTABLE_SUFFIX, ".exe" for
// Windows). The environment variables RADIOPROG_EMULATOR (the emulator's words separated by
// ";", empty for none) and RADIOPROG_EXE_SUFFIX, when set, take the place of the build's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace radioprog::testing_support {

struct ProgramRun {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  bool timed_out = false;
  std::string out;
  std::string err;
};

// The program `name` in the folder that RADIOPROG_BIN_DIR names, with the executable suffix.
std::filesystem::path program_path(const std::string& name);

// The command that runs `program` with `args`: the emulator's words first, if there is one.
std::vector<std::string> program_command(const std::filesystem::path& program,
                                         const std::vector<std::string>& args);

// Runs `program` with `args` in `work_dir`, under the emulator if there is one. `env` adds to (or,
// with an empty value, removes from) this process's environment; without RADIO_BACKUP_DIR in
// `env`, the program keeps its copies in the build's backup folder (Testing/backups-of-the-tests),
// never in the user's. Standard input is /dev/null.
// Standard output is captured, or goes to `stdout_path` when one is given (for example /dev/full),
// and `out` stays empty.
// `meanwhile`, when given, is called with the program's process id every few milliseconds while
// it runs (to send it a signal, say).
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& work_dir,
                       const std::map<std::string, std::string>& env = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(60),
                       const std::filesystem::path& stdout_path = {},
                       const std::function<void(int pid)>& meanwhile = {});

// As run_program, but the program starts without the standard streams numbered in `closed`
// (0, 1 or 2), as a shell's 2>&- starts it; what it writes to the others is captured.
ProgramRun run_program_with_closed_streams(
    const std::filesystem::path& program, const std::vector<std::string>& args,
    const std::filesystem::path& work_dir, const std::map<std::string, std::string>& env,
    const std::vector<int>& closed, std::chrono::milliseconds limit = std::chrono::seconds(60));

// A fresh, empty capture file in the temporary folder, for a program's output.
std::filesystem::path make_capture();

// Starts `program` with `args` as run_program does (in `work_dir`, under the emulator if there is
// one, `env` applied, standard input /dev/null), its standard output and error opened from the
// given paths (a file, or a terminal's device); returns its process id.
pid_t spawn_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& work_dir,
                    const std::map<std::string, std::string>& env,
                    const std::filesystem::path& out_target, const std::filesystem::path& err_path);

// A program started in the background (a simulated radio the test talks to), ended with a
// signal. If the test ends first, the program is killed and waited for.
class BackgroundProgram {
 public:
  // Starts `program` as run_program does; throws when it cannot be started.
  BackgroundProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& work_dir,
                    const std::map<std::string, std::string>& env = {});
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Sends `signal`, then waits up to `limit` for the program to end (killing it after that).
  ProgramRun stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  int pid_ = -1;
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
};

// A fresh temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace radioprog::testing_support

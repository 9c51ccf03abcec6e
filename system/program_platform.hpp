// What a program's main needs of its platform: its start (the standard streams, the console),
// the command line, looking at and opening files by name, the local time, and whether standard
// output and error are a console and how wide. One implementation per platform, chosen by the
// build: program_platform_posix.cpp and program_platform_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace radioprog {

// What every main does first, before it opens anything; kept for the whole run.
//
// Standard input, output and error are made sure to be open: one that the program was started
// without (2>&-) is opened on the null device, so that no file or port the program opens later
// takes its number and gets its messages or its progress text. On Windows a console, where the
// program has one, is set to show the programs' UTF-8 text (its output code page) for the run
// and put back at the end, also when Ctrl-C ends the program.
class ProgramSetup {
 public:
  ProgramSetup();
  ~ProgramSetup();
  ProgramSetup(const ProgramSetup&) = delete;
  ProgramSetup& operator=(const ProgramSetup&) = delete;

 private:
  struct Undo;  // what the end of the run puts back; the platform's file defines it
  std::unique_ptr<Undo> undo_;
};

// The command line as UTF-8 text, program name first. On Windows it is read as the wide text
// the system keeps (so names in any language arrive whole); on POSIX it is argv as given.
std::vector<std::string> program_arguments(int argc, char** argv);

// The path named by UTF-8 text (on POSIX the bytes as given).
std::filesystem::path path_from_utf8(const std::string& text);

// A path as UTF-8 text (on POSIX its bytes as they are), for messages, records and the calls
// of libraries that take a name as UTF-8 on every platform (SQLite): path_from_utf8 undone.
inline std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// std::fopen by path: the file's name is never narrowed to a code page.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// What `path` names when it is there and is not a regular file: "a directory", "a FIFO", "a
// socket", "a device" or "a special file"; nothing for a regular file (a symbolic link is
// judged by its target), and nothing for a name that is not there or cannot be looked at,
// whose open then says why. Found out without reading or writing it: opening a FIFO for that
// would wait for another program. The one check every program makes before it opens a file it
// reads or replaces, so that all refuse the same names in the same words on every platform.
std::optional<std::string> special_file_kind(const std::filesystem::path& path);

// "it is a FIFO, not a regular file", for a `kind` from special_file_kind.
inline std::string not_a_regular_file_text(const std::string& kind) {
  return "it is " + kind + ", not a regular file";
}

// The local calendar time of `time`, in the time zone the user has set (on Windows: TZ where
// the C runtime can read it, else the system's own time zone).
std::tm local_calendar_time(std::time_t time);

// Sets (or, with nothing, removes) a variable of this process's environment; for tests, which
// stand in for the user's settings.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

// The folder that stands for the root of the drive when RADIO_DRIVE_ROOT does not name
// one: "/" on POSIX, and on Windows "\", the root of the current drive.
std::filesystem::path default_drive_root();

// The same in the words of a program's help: "/", or "\, the root of the current drive".
std::string default_drive_root_text();

// Standard output takes its bytes as given, for output whose line ends are fixed (CSV's CR LF):
// on Windows it would otherwise turn each LF into CR LF.
void use_binary_standard_output();

// This computer's name, as UTF-8; empty when it cannot be told.
std::string host_name();

// The name of the account the program runs as (its user name, as UTF-8); empty when it cannot
// be told.
std::string account_name();

// True when standard error is a terminal (a console on Windows), where progress may be shown.
bool stderr_is_terminal();

// True when standard output is a terminal (a console on Windows).
bool stdout_is_terminal();

// The width in columns of the terminal that standard error shows on, asked anew at each call
// (the window may be resized); 0 when standard error is no terminal or its width is not known.
std::size_t stderr_terminal_columns();

}  // namespace radioprog

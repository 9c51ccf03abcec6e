// What a program's main needs of its platform: the command line, opening files by name, the
// local time and whether standard error is a console. One implementation per platform, chosen
// by the build: program_platform_posix.cpp and program_platform_win32.cpp.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace radioprog {

// The command line as UTF-8 text, program name first. On Windows it is read as the wide text
// the system keeps (so names in any language arrive whole); on POSIX it is argv as given.
std::vector<std::string> program_arguments(int argc, char** argv);

// The path named by UTF-8 text (on POSIX the bytes as given).
std::filesystem::path path_from_utf8(const std::string& text);

// std::fopen by path: the file's name is never narrowed to a code page.
std::FILE* open_file(const std::filesystem::path& path, const char* mode);

// The local calendar time of `time`.
std::tm local_calendar_time(std::time_t time);

// Sets (or, with nothing, removes) a variable of this process's environment; for tests, which
// stand in for the user's settings.
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

// The folder that stands for the root of the drive when RADIO_DRIVE_ROOT does not name
// one: "/" on POSIX, and on Windows "\", the root of the current drive.
std::filesystem::path default_drive_root();

// True when standard error is a terminal (a console on Windows), where progress may be shown.
bool stderr_is_terminal();

}  // namespace radioprog

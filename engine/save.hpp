// What readradio does around the read: refuse at once an output it cannot write, and save what
// the radio sent (a read that does not check out never replaces the file). Each step returns
// how the run goes on (ok) or ends (the status that is the exit code, and the one line to
// print); nothing here prints.
#pragma once

#include <string>

#include "cli/run_result.hpp"
#include "codec/download_check.hpp"
#include "engine/radio_read.hpp"

namespace radioprog {

// What a front end has always looked for on standard output when the file cannot be written
// (the run's status is then file_problem).
inline constexpr const char* cannot_open_message =
    " file could not be opened, input filename to write radio data. ";

// Whether `path` can be written, before the radio is read for nothing.
RunResult check_output_file(const std::string& path);

// "what the radio sent did not check out (<why>); reading it again (1 of 2)"
std::string read_retry_notice(int retry, int retries, const DownloadCheck& why);

// Saves `read`, made on the port `where`, as the Personality file `path`.
RunResult save_read(const RadioRead& read, const std::string& path, const std::string& where);

}  // namespace radioprog

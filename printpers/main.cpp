// printpers <personality file> [report file]
//
// Prints a Personality file as a report, to standard output or into the named report file
// (created or emptied). Further arguments are ignored. A file that is not 3218 bytes long
// gets two messages instead of the report, and the exit status stays 0. Exit status 1, with
// one line on standard error, when the personality file cannot be opened or read, or the
// report cannot be written in full.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "personality.hpp"
#include "personality_file.hpp"
#include "report.hpp"

namespace {

using radioprog::PersonalityFileRead;

// Writes the whole text and closes the stream; false, with errno set, on any failure.
bool write_and_close(std::FILE* stream, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  const int write_errno = errno;
  const bool closed = std::fclose(stream) == 0;
  if (!written) errno = write_errno;
  return written && closed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "printpers: no personality file named (usage: printpers <personality file> "
                 "[report file])\n");
    return 1;
  }
  const std::string file_name = argv[1];
  const PersonalityFileRead read = radioprog::read_personality_file(file_name);
  if (read.status == PersonalityFileRead::Status::cannot_open) {
    std::fprintf(stderr, "printpers: cannot read personality file \"%s\": %s\n", file_name.c_str(),
                 read.message.c_str());
    return 1;
  }
  const std::string text = read.status == PersonalityFileRead::Status::ok
                               ? radioprog::render_report(read.record, file_name)
                               : radioprog::render_invalid_personality(file_name);

  if (argc < 3) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (!written || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "printpers: cannot write the report to standard output: %s\n",
                   std::strerror(errno));
      return 1;
    }
    return 0;
  }

  const std::string report_name = argv[2];
  // Creating the report empties its file: never let that be the personality file itself.
  std::error_code same_error;
  if (std::filesystem::equivalent(file_name, report_name, same_error)) {
    std::fprintf(stderr,
                 "printpers: the report file \"%s\" is the personality file itself; name "
                 "another report file\n",
                 report_name.c_str());
    return 1;
  }
  std::FILE* report = std::fopen(report_name.c_str(), "w");
  if (!report) {
    std::fprintf(stderr, "printpers: cannot create report file \"%s\": %s\n", report_name.c_str(),
                 std::strerror(errno));
    return 1;
  }
  errno = 0;
  if (!write_and_close(report, text)) {
    std::fprintf(stderr, "printpers: cannot write report file \"%s\": %s\n", report_name.c_str(),
                 std::strerror(errno));
    return 1;
  }
  return 0;
}

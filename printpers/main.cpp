// printpers <personality file> [report file]
//
// Prints a Personality file as a report, to standard output or into the named report file
// (created or emptied; one that is a Personality file or a text form only with --force, so that
// "printpers *.pers" never prints over a personality). Further arguments are ignored, with a
// warning. A file that is not 3218
// bytes long gets two messages instead of the report, and the exit status stays 0; a text form
// also gets a line on standard error naming the perstool import that makes its file. Exit status
// 1, with one line on standard error, when the personality file cannot be opened or read, or
// the report cannot be written in full; 64 for a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "files/personality_file.hpp"
#include "format/personality.hpp"
#include "system/program_platform.hpp"
#include "text/report.hpp"
#include "text/text_form_notice.hpp"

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

// Why the existing file `report` is no report to empty: it is a Personality file or a text form;
// nothing when it is missing or any other file (what a report file is for is to be replaced).
std::optional<std::string> kept_kind(const std::string& report) {
  std::error_code error;
  if (!std::filesystem::exists(radioprog::path_from_utf8(report), error)) return std::nullopt;
  if (radioprog::read_personality_file(report).ok()) return "a Personality file";
  if (radioprog::is_text_form_file(report)) return "a personality in text form";
  return std::nullopt;
}

const radioprog::ProgramHelp help{
    "printpers [options] [--] FILE [REPORT]",
    "Prints the Personality file FILE as a plain-text report: on standard output, or into the\n"
    "file REPORT (created, or emptied if it exists). A REPORT that is a Personality file or a\n"
    "text form is not replaced unless --force is given. A text form is made into a\n"
    "Personality file with perstool import. Further arguments are ignored.",
    "  0   printed (also the two \"Invalid Personality\" messages for a file of the wrong length)\n"
    "  1   FILE cannot be read, or the report cannot be written (a REPORT that is FILE itself\n"
    "      is refused, and so is one that is a Personality file or a text form without\n"
    "      --force)\n",
    "",
};

}  // namespace

int main(int argc, char** argv) {
  const radioprog::ProgramSetup setup;  // first: the standard streams, the console
  CLI::App app("", "printpers");
  radioprog::set_up_command_line(app, help);
  std::string file_name;
  std::string report_name;
  std::vector<std::string> ignored;
  bool force = false;
  app.add_option("FILE", file_name, "the Personality file")->type_name("");
  app.add_option("REPORT", report_name, "the report file (default: standard output)")
      ->type_name("");
  app.add_flag("--force", force,
               "replace REPORT even when it is a Personality file or a\n"
               "text form (what it held is lost)");
  app.add_option("ignored", ignored)->group("");
  if (const auto done = radioprog::parse_command_line(app, radioprog::program_arguments(argc, argv),
                                                      std::cout, std::cerr)) {
    return *done;
  }
  if (!ignored.empty()) {
    std::cerr << radioprog::ignored_arguments_warning("printpers", ignored) << '\n' << std::flush;
  }
  if (app.count("FILE") == 0) {
    std::fprintf(stderr,
                 "printpers: no personality file named (usage: printpers <personality file> "
                 "[report file])\n");
    return 1;
  }
  const PersonalityFileRead read = radioprog::read_personality_file(file_name);
  if (read.status == PersonalityFileRead::Status::cannot_open) {
    std::fprintf(stderr, "printpers: cannot read personality file \"%s\": %s\n", file_name.c_str(),
                 read.message.c_str());
    return 1;
  }
  // A text form is not printed as a record, even when it happens to be 3218 bytes long.
  const bool text_form = radioprog::is_text_form_file(file_name);
  if (text_form) {
    std::cerr << "printpers: " << radioprog::text_form_notice(file_name) << '\n' << std::flush;
  }
  const std::string text = read.status == PersonalityFileRead::Status::ok && !text_form
                               ? radioprog::render_report(read.record, file_name)
                               : radioprog::render_invalid_personality(file_name);

  if (app.count("REPORT") == 0) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (!written || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "printpers: cannot write the report to standard output: %s\n",
                   std::strerror(errno));
      return 1;
    }
    return 0;
  }

  // Creating the report empties its file: never let that be the personality file itself.
  std::error_code same_error;
  if (std::filesystem::equivalent(radioprog::path_from_utf8(file_name),
                                  radioprog::path_from_utf8(report_name), same_error)) {
    std::fprintf(stderr,
                 "printpers: the report file \"%s\" is the personality file itself; name "
                 "another report file\n",
                 report_name.c_str());
    return 1;
  }
  if (const auto kind = force ? std::nullopt : kept_kind(report_name)) {
    std::fprintf(stderr,
                 "printpers: the report file \"%s\" is %s; it is not replaced unless --force is "
                 "given (nothing was written)\n",
                 report_name.c_str(), kind->c_str());
    return 1;
  }
  std::FILE* report = radioprog::open_file(radioprog::path_from_utf8(report_name), "w");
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

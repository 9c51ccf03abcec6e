// Reading what a command is given: a Personality file, or a text form of one.
#pragma once

#include <string>
#include <vector>

#include "format/personality.hpp"
#include "text/text_form.hpp"

namespace radioprog {

struct PersonalityInput {
  enum class Status {
    ok,
    cannot_read,        // the file cannot be opened or read (reason)
    not_a_personality,  // a binary file that is not 3218 bytes long (reason)
    text_problems,      // a text form with problems (problems)
  };
  Status status = Status::cannot_read;
  bool is_text = false;
  std::string text;  // the text form as read, when is_text
  Personality personality;
  std::vector<TextProblem> problems;
  std::string reason;
};

// Reads `path` as a text form when its name ends in ".toml". Any other file holding a NUL byte
// (which no text form does) is a Personality file, refused unless it is 3218 bytes long; a file
// without one is a text form, unless it does not read as one and is 3218 bytes long.
PersonalityInput read_personality_input(const std::string& path);

// Reads a whole file; false with `reason` set when it cannot be read.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& reason);

}  // namespace radioprog

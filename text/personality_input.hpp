// Reading what a command is given: a Personality file, or a text form of one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "format/personality.hpp"
#include "text/text_form.hpp"

namespace radioprog {

struct PersonalityInput {
  enum class Status {
    ok,
    cannot_read,        // the file cannot be opened or read, or is not a regular file (reason)
    not_a_personality,  // a binary file that is not 3218 bytes long (reason)
    text_problems,      // a text form with problems (problems)
  };
  Status status = Status::cannot_read;
  bool is_text = false;
  std::string text;  // the text form as read, when is_text
  Personality personality;
  std::vector<TextProblem> problems;
  std::size_t unlisted_problems = 0;
  std::string reason;
};

// Reads `path` as a text form when its name ends in ".toml". Any other file holding a NUL byte
// (which no text form does) is a Personality file, refused unless it is 3218 bytes long; a file
// without one is a text form, unless it does not read as one and is 3218 bytes long.
PersonalityInput read_personality_input(const std::string& path);

// What an input file holds, as far as a command needs to know.
struct InputFile {
  std::string bytes;    // at most most_input_bytes of them
  bool longer = false;  // the file goes on beyond them
};

// One byte more than the longest text form taken: enough to tell that a file is too long.
inline constexpr std::size_t most_input_bytes = (std::size_t{1} << 20) + 1;

// Reads the start of the regular file `path`, up to most_input_bytes; false with `reason` set
// when it cannot be read or is not a regular file (a FIFO, a device: never opened).
bool read_input_file(const std::string& path, InputFile& file, std::string& reason);

// True when `bytes` hold a NUL byte: a Personality file, as no text form does.
bool holds_nul(std::string_view bytes);

}  // namespace radioprog

#include "text/personality_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "system/program_platform.hpp"

namespace radioprog {

bool read_whole_file(const std::string& path, std::string& bytes, std::string& reason) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_file(path_from_utf8(path), "rb"),
                                                       &std::fclose);
  if (!file) {
    reason = std::strerror(errno);
    return false;
  }
  bytes.clear();
  char block[8192];
  while (true) {
    const std::size_t got = std::fread(block, 1, sizeof block, file.get());
    bytes.append(block, got);
    if (got < sizeof block) break;
  }
  if (std::ferror(file.get())) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

bool named_as_text(const std::string& path) {
  constexpr std::string_view suffix = ".toml";
  return path.size() >= suffix.size() &&
         path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

PersonalityInput from_bytes(const std::string& bytes) {
  PersonalityInput in;
  in.status = PersonalityInput::Status::ok;
  std::copy(bytes.begin(), bytes.end(), in.personality.bytes().begin());
  return in;
}

PersonalityInput from_text(const std::string& text) {
  PersonalityInput in;
  in.is_text = true;
  in.text = text;
  TextImport imported = import_text(text);
  in.personality = imported.personality;
  in.problems = std::move(imported.problems);
  in.status =
      in.problems.empty() ? PersonalityInput::Status::ok : PersonalityInput::Status::text_problems;
  return in;
}

}  // namespace

PersonalityInput read_personality_input(const std::string& path) {
  std::string bytes;
  PersonalityInput in;
  if (!read_whole_file(path, bytes, in.reason)) return in;
  if (named_as_text(path)) return from_text(bytes);
  const bool right_length = bytes.size() == personality_size;
  if (bytes.find('\0') != std::string::npos) {
    if (right_length) return from_bytes(bytes);
    in.status = PersonalityInput::Status::not_a_personality;
    in.reason = "is " + std::to_string(bytes.size()) +
                " bytes long and no text form; a Personality file is 3218 bytes long";
    return in;
  }
  PersonalityInput text = from_text(bytes);
  if (text.status == PersonalityInput::Status::ok || !right_length) return text;
  return from_bytes(bytes);
}

}  // namespace radioprog

/*
 * Takes in the file a command names and settles whether it is a text form or the binary record.
 * read_personality_input reads a bounded start of the file once, then goes by the name's suffix,
 * by NUL bytes and by length, in that order, before one of two converters builds the result. The
 * outcome travels in `status`, with a reason for a refused file and the problems for a text.
 */
#include "text/personality_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "system/program_platform.hpp"
#include "text/text_scan.hpp"

namespace radioprog {

// Ties the header's own number to the importer's limit, so that changing one alone stops the
// build.
static_assert(most_input_bytes == form::longest_text + 1);

bool read_input_file(const std::string& path, InputFile& file, std::string& reason) {
  // Asked before the open, since opening a FIFO for reading can wait for a writer.
  if (const auto kind = special_file_kind(path_from_utf8(path))) {
    reason = not_a_regular_file_text(*kind);
    return false;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> opened(open_file(path_from_utf8(path), "rb"),
                                                         &std::fclose);
  if (!opened) {
    reason = std::strerror(errno);
    return false;
  }
  file.bytes.clear();
  file.longer = false;
  char block[8192];
  while (file.bytes.size() < most_input_bytes) {
    const std::size_t want = std::min(sizeof block, most_input_bytes - file.bytes.size());
    const std::size_t got = std::fread(block, 1, want, opened.get());
    file.bytes.append(block, got);
    if (got < want) break;
  }
  if (std::ferror(opened.get())) {
    reason = std::strerror(errno);
    return false;
  }
  // Only a full buffer leaves the question open; one more byte answers it without being kept.
  if (file.bytes.size() == most_input_bytes) file.longer = std::fgetc(opened.get()) != EOF;
  return true;
}

bool holds_nul(std::string_view bytes) {
  return bytes.find('\0') != std::string_view::npos;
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
  // Needs exactly personality_size bytes, which both calls have made sure of: the copy has no
  // bound of its own.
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
  in.unlisted_problems = imported.unlisted_problems;
  in.status =
      in.problems.empty() ? PersonalityInput::Status::ok : PersonalityInput::Status::text_problems;
  return in;
}

}  // namespace

PersonalityInput read_personality_input(const std::string& path) {
  InputFile file;
  PersonalityInput in;
  if (!read_input_file(path, file, in.reason)) return in;
  const std::string& bytes = file.bytes;
  if (named_as_text(path)) return from_text(bytes);
  const bool right_length = bytes.size() == personality_size;
  if (holds_nul(bytes)) {
    if (right_length) return from_bytes(bytes);
    in.status = PersonalityInput::Status::not_a_personality;
    // A file that goes on is named by the limit, with the extra byte taken off: "over 1048576
    // bytes".
    in.reason = "is " + std::string(file.longer ? "over " : "") +
                std::to_string(file.longer ? bytes.size() - 1 : bytes.size()) +
                " bytes long and no text form; a Personality file is 3218 bytes long";
    return in;
  }
  PersonalityInput text = from_text(bytes);
  // Without a NUL, 3218 bytes may still be a binary record, so problems in the text settle the
  // matter at other lengths only.
  if (text.status == PersonalityInput::Status::ok || !right_length) return text;
  return from_bytes(bytes);
}

}  // namespace radioprog

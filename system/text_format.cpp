/*
 * Text is formatted in two passes, one that measures it and one that writes it straight into the
 * string's own storage; both variadic functions hand their arguments to that one routine.
 */
#include "system/text_format.hpp"

#include <cstdio>
#include <stdexcept>

namespace radioprog {

// No argument may point into `out`, whose storage can move between the passes. A failed
// measurement throws with `out` unchanged.
void append_vformat(std::string& out, const char* format, std::va_list args) {
  std::va_list again;
  // The measuring pass uses up `args`, so the writing pass needs a copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  if (length < 0) {
    va_end(again);
    throw std::runtime_error("text formatting failed");
  }
  const std::size_t old_size = out.size();
  // One extra byte for vsnprintf's closing null: appending "abc" to 2 characters makes 6, cut to 5
  // at the end.
  out.resize(old_size + static_cast<std::size_t>(length) + 1);
  std::vsnprintf(out.data() + old_size, static_cast<std::size_t>(length) + 1, format, again);
  va_end(again);
  out.resize(old_size + static_cast<std::size_t>(length));
}

void append_format(std::string& out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  append_vformat(out, format, args);
  va_end(args);
}

std::string format_text(const char* format, ...) {
  std::string out;
  std::va_list args;
  va_start(args, format);
  append_vformat(out, format, args);
  va_end(args);
  return out;
}

std::string hex_byte_text(unsigned char byte) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // High half first: 0xA3 picks digits 10 and 3, "A" and "3".
  return std::string("0x") + digits[byte >> 4] + digits[byte & 0x0F];
}

}  // namespace radioprog

// printf-style formatting into a std::string of whatever length the text needs. The format
// strings are checked as the C library formats (RADIOPROG_PRINTF_FORMAT, set by the build).
#pragma once

#include <cstdarg>
#include <string>

namespace radioprog {

// The formatted text.
[[gnu::format(RADIOPROG_PRINTF_FORMAT, 1, 2)]] std::string format_text(const char* format, ...);

// Appends the formatted text to `out`.
[[gnu::format(RADIOPROG_PRINTF_FORMAT, 2, 3)]] void append_format(std::string& out,
                                                                  const char* format, ...);
void append_vformat(std::string& out, const char* format, std::va_list args);

// A byte as a message writes it: "0x" and two upper-case hex digits ("0x4F").
std::string hex_byte_text(unsigned char byte);

}  // namespace radioprog

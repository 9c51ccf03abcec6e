/*
 * Fills a buffer from getrandom() and spells it as hex, giving up on any error but an interrupting
 * signal.
 */
#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "web/secure_random.hpp"

namespace radioprog {

std::optional<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  std::size_t filled = 0;
  // A call may deliver fewer bytes than asked, so each continues after those already filled.
  while (filled < bytes) {
    const ssize_t n = getrandom(buffer.data() + filled, bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : buffer) {
    // High digit first: 0x3f gives "3f".
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

}  // namespace radioprog

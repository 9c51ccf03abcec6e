/*
 * Fills the buffer with a single BCryptGenRandom call and spells it as hex, returning nothing when
 * the call fails.
 */
#include <windows.h>
// (windows.h first: bcrypt.h needs its types.)
#include <bcrypt.h>

#include <vector>

#include "web/secure_random.hpp"

namespace radioprog {

std::optional<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  // The null algorithm handle is accepted only together with the system-preferred flag.
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(buffer.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return std::nullopt;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char b : buffer) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

}  // namespace radioprog

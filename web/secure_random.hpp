// Random bytes from the operating system's generator, for the session's token: getrandom() on
// POSIX (secure_random_posix.cpp), BCryptGenRandom on Windows (secure_random_win32.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace radioprog {

// `bytes` random bytes as lower-case hex (two digits a byte); nothing when the system's
// generator cannot be read.
std::optional<std::string> random_hex(std::size_t bytes);

}  // namespace radioprog

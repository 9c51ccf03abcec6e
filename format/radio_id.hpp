// The radio's identification: the four bytes it answers "G2" with (bytes 2 and 3 become the
// personality's `software_id`).
#pragma once

#include <array>
#include <cstdint>

namespace radioprog {

using RadioId = std::array<std::uint8_t, 4>;

}  // namespace radioprog

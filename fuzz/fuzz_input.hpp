// Reading a fuzzer's input as the fixed-size records the programs work on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "format/personality.hpp"

namespace radioprog::fuzzing {

// The first 3218 bytes of the input as a Personality record, zero where the input is shorter.
inline Personality personality_from_input(const std::uint8_t* data, std::size_t size) {
  Personality::Bytes bytes{};
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  return Personality(bytes);
}

}  // namespace radioprog::fuzzing

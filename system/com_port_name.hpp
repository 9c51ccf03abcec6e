// A COM port by its name as a person writes it: "COM2" (in any case) or the number alone, "2".
// The ports are numbered from 1, as the PC numbers them, up to 255.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace radioprog {

inline constexpr std::uint16_t highest_com_port = 255;

// The number of the COM port that `text` names; nothing for any other text (a device path,
// "COM0", "COM256", "COM 2").
inline std::optional<std::uint16_t> com_port_number(std::string_view text) {
  if (text.size() > 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
      (text[2] == 'M' || text[2] == 'm')) {
    text.remove_prefix(3);
  }
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > highest_com_port) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace radioprog

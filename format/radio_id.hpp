// The radio's identification: the four bytes it answers "G2" with (bytes 2 and 3 become the
// personality's `software_id`), and the one way it is shown everywhere: its characters when
// they are printable, then its bytes, "SR01 (53 52 30 31)"; in a file name its characters when
// they are letters and digits, else its bytes in hex ("SR01", "00AB3031"); in the shop log its
// bytes in hex ("53523031").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace radioprog {

using RadioId = std::array<std::uint8_t, 4>;

// "SR01 (53 52 30 31)"; the bytes alone, "53 52 00 31", when one of them is not a printable
// character (a space, a control character, a byte above 0x7E).
std::string radio_id_text(const RadioId& id);

// The identification (or a part of it: the two software id bytes of a Personality file) as a
// piece of a file name: "SR01" when every byte is an ASCII letter or digit, else the bytes in
// hex, "2F2E". Never a path separator or a character a file system refuses.
std::string radio_id_file_text(std::span<const std::uint8_t> bytes);

// "53523031": the bytes in hex, as the shop log keeps them.
std::string radio_id_hex(const RadioId& id);

// What a person types for a radio: its four characters ("SR01"), its bytes in hex ("53523031",
// "53 52 30 31", either case), or the whole shown form ("SR01 (53 52 30 31)"). Nothing for
// anything else.
std::optional<RadioId> parse_radio_id(std::string_view text);

}  // namespace radioprog

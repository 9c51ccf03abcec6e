// The values of the text form as text, both ways: numbers, texts, hex bytes, and the names a
// person types for a band, a model and the option select.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace radioprog::form {

// "A5F0": two upper-case hex digits a byte, in the order given.
std::string hex_of(std::span<const std::uint8_t> bytes);
// Exactly 2 * out.size() hex digits (either case) into `out`; false, with `out` unchanged,
// for anything else.
bool bytes_of_hex(std::string_view text, std::span<std::uint8_t> out);
// "0x00C0": a word of unused bits.
std::string hex_integer(unsigned v);

// The bytes of a double's bit pattern as the file stores them, low byte first.
std::array<std::uint8_t, 8> bytes_of_bits(std::uint64_t bits);
std::array<std::uint8_t, 2> bytes_of_word(std::uint16_t v);

// The shortest decimal that reads back to the same double, always with a point or an exponent
// so that TOML reads it as a float.
std::string real_text(double v);
// The readable text of a double given by its stored bits, when that text carries it exactly: a
// finite value other than negative zero, whose shortest decimal reads back to the same bits.
std::optional<std::string> readable_real(std::uint64_t bits);
// True when the decimal `text` (a TOML float as written) names a number other than zero: a
// nonzero digit before its exponent. A text whose value is too small for a double reads as 0.0
// all the same, and is refused by that.
bool names_nonzero(std::string_view text);

// A TOML basic string: "Road \"7\"".
std::string quoted(std::string_view s);
std::string bool_text(bool on);
bool printable(std::uint8_t c);
// The text of a NUL-terminated field when the readable form carries the field exactly: a NUL
// inside the field, only printable characters before it, only zeros after it.
std::optional<std::string> readable_text(std::span<const std::uint8_t> field);

std::string trimmed(std::string_view s);
// Letters in lower case and no spaces or tabs, for names that a person may type loosely.
std::string folded(std::string_view s);
std::string lower(std::string_view s);
// Decimal digits only, at most 5 of them, and at most `most`; nothing for anything else.
std::optional<unsigned> whole_number(std::string_view s, unsigned most);

// Band and model names as the report prints them, for the text form's values and messages:
// "UHF 440 - 470", "16 Channel Radio" (without the report's leading spaces).
std::optional<std::string> band_text(std::uint8_t band_index);
std::optional<std::string> model_text(std::uint8_t model_index);
// "VHF 136 - 153, VHF 150 - 174, ..., UHF 470 - 512"; "2, 16, 128 or 4 Channel Radio".
std::string band_names_list();
std::string model_names_list();

// The option select's names: "front programmable" (0), "fixed" (2), "selected channel" (3);
// nothing for the codes without one.
std::optional<std::string> option_select_text(std::uint8_t code);
std::optional<std::uint8_t> option_select_of_name(std::string_view name);
// "front programmable, fixed, selected channel".
std::string option_select_names_list();

}  // namespace radioprog::form

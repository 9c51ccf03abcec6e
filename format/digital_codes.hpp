// The digital code table: turns the stored value of a digital squelch code (the number the
// radio itself uses, bits 11-0 of a squelch code word) into the code number a person reads.
//
// Code numbers are three-digit numbers written with the digits 0 to 7 and held as the decimal
// integers those digits spell: code 023 is held as 23.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace radioprog {

struct DigitalCodeRow {
  std::uint16_t stored_value;
  std::uint16_t code_number;           // printed for a digital code
  std::uint16_t inverted_code_number;  // printed after the letter I for an inverted code
};

inline constexpr int digital_code_row_count = 105;

// The 105 rows, row 1 at index 0. The stored values follow no formula and are used exactly
// as listed; the stored value 10 stands in two rows, and the first one wins.
const std::array<DigitalCodeRow, digital_code_row_count>& digital_code_table();

// The code number of the first row whose stored value equals `stored_value`; 0 when none does.
std::uint16_t code_number_of(std::uint16_t stored_value);

// The inverted code number of the first row whose stored value equals `stored_value`; 0 when
// none does.
std::uint16_t inverted_code_of(std::uint16_t stored_value);

// The reverse lookups, for a code typed by a person: the stored value of the first row whose
// code number (or inverted code number) is `code`; nothing when no row holds it. Code 526 and
// code 645 both give the stored value 10, which prints as 645.
std::optional<std::uint16_t> stored_value_of_code(std::uint16_t code);
std::optional<std::uint16_t> stored_value_of_inverted_code(std::uint16_t code);

}  // namespace radioprog

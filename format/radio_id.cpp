#include "format/radio_id.hpp"

namespace radioprog {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

bool is_printable(std::uint8_t byte) {
  return byte > 0x20 && byte < 0x7F;
}

bool is_letter_or_digit(std::uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z');
}

void append_hex(std::string& text, std::uint8_t byte) {
  text += hex_digits[byte >> 4];
  text += hex_digits[byte & 0x0F];
}

std::optional<std::uint8_t> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

// "53523031" or "53 52 30 31": four bytes in hex, pairs together or one space apart.
std::optional<RadioId> parse_hex_bytes(std::string_view text) {
  const bool spaced = text.size() == 11;
  if (text.size() != 8 && !spaced) return std::nullopt;
  RadioId id{};
  std::size_t at = 0;
  for (std::size_t k = 0; k < id.size(); ++k) {
    if (spaced && k > 0 && text[at++] != ' ') return std::nullopt;
    const auto high = hex_value(text[at]);
    const auto low = hex_value(text[at + 1]);
    if (!high || !low) return std::nullopt;
    id[k] = static_cast<std::uint8_t>(*high << 4 | *low);
    at += 2;
  }
  return id;
}

}  // namespace

std::string radio_id_text(const RadioId& id) {
  bool printable = true;
  for (const std::uint8_t byte : id)
    printable = printable && is_printable(byte);
  std::string text;
  if (printable) text.assign(id.begin(), id.end()).append(" (");
  for (std::size_t k = 0; k < id.size(); ++k) {
    if (k > 0) text += ' ';
    append_hex(text, id[k]);
  }
  if (printable) text += ')';
  return text;
}

std::string radio_id_file_text(std::span<const std::uint8_t> bytes) {
  bool letters = true;
  for (const std::uint8_t byte : bytes)
    letters = letters && is_letter_or_digit(byte);
  std::string text;
  if (letters) return text.assign(bytes.begin(), bytes.end());
  for (const std::uint8_t byte : bytes)
    append_hex(text, byte);
  return text;
}

std::string radio_id_hex(const RadioId& id) {
  std::string text;
  for (const std::uint8_t byte : id)
    append_hex(text, byte);
  return text;
}

std::optional<RadioId> parse_radio_id(std::string_view text) {
  if (text.size() == 4) {
    RadioId id{};
    for (std::size_t k = 0; k < id.size(); ++k) {
      const auto byte = static_cast<std::uint8_t>(text[k]);
      if (!is_printable(byte)) return std::nullopt;
      id[k] = byte;
    }
    return id;
  }
  // The shown form: the characters, then the same bytes in brackets.
  if (text.size() == 18 && text.substr(4, 2) == " (" && text.back() == ')') {
    const auto id = parse_radio_id(text.substr(0, 4));
    if (id && parse_hex_bytes(text.substr(6, 11)) == id) return id;
    return std::nullopt;
  }
  return parse_hex_bytes(text);
}

}  // namespace radioprog

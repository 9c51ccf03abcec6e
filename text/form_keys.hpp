// The keys and sections of the text form, each spelled once: export writes them, import takes
// them (and refuses any other), and a test checks that man/personality.5.scd documents exactly
// these.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "format/personality.hpp"

namespace radioprog::form {

// How a key carries a field that its readable value cannot hold exactly.
enum class Carry {
  readable,     // always readable (a name, a number, true or false)
  raw_key,      // or, for that field alone, the key "<name>_raw" with the field's bytes in hex
  unused_bits,  // the key holds bits without a meaning, written only when one is set
  hex,          // the value itself is the field's bytes in hex (records above the model)
};

struct Key {
  std::string_view name;
  Carry carry = Carry::readable;
};

// The suffix of the raw form of a key: "tx_raw".
inline constexpr std::string_view raw_suffix = "_raw";
inline std::string raw_name(const Key& key) {
  return std::string(key.name) + std::string(raw_suffix);
}

// What a section holds.
enum class Shape {
  keys,             // the keys of `keys`
  numbered_tables,  // items numbered from 1, each an inline table of the keys of `keys`
  numbered_values,  // values numbered from 1, each carried as `numbered` says
};

struct Section {
  std::string_view name;   // the TOML table's name; "" for the top level
  std::string_view field;  // how messages and differences name its fields ("tone table")
  Shape shape = Shape::keys;
  std::span<const Key> keys;
  Carry numbered = Carry::readable;  // for numbered values
};

namespace key {
inline constexpr Key band{"band"};
inline constexpr Key model{"model"};
inline constexpr Key last_used{"last_used", Carry::raw_key};
inline constexpr Key software_id{"software_id", Carry::raw_key};

inline constexpr Key carrier_control_timer_minutes{"carrier_control_timer_minutes"};
inline constexpr Key hang_after_ptt_release{"hang_after_ptt_release"};
inline constexpr Key scan_for_squelchsentry{"scan_for_squelchsentry"};
inline constexpr Key scan_hang_time_ms{"scan_hang_time_ms"};
inline constexpr Key on_hook_tx_rec_ch{"on_hook_tx_rec_ch"};
inline constexpr Key option_select{"option_select"};
inline constexpr Key option_bits_6_15{"bits_6_15", Carry::unused_bits};

inline constexpr Key mode_channel{"channel"};
inline constexpr Key mode_byte_a{"byte_a"};
inline constexpr Key mode_byte_b{"byte_b"};
inline constexpr Key mode_byte_c{"byte_c"};

inline constexpr Key jx_format{"jx_format"};
inline constexpr Key tone_a{"a", Carry::raw_key};
inline constexpr Key tone_b{"b", Carry::raw_key};
inline constexpr Key tone_c{"c", Carry::raw_key};
inline constexpr Key tone_d{"d", Carry::raw_key};

inline constexpr Key tx{"tx", Carry::raw_key};
inline constexpr Key rx{"rx", Carry::raw_key};
inline constexpr Key tx_squelch{"tx_squelch", Carry::raw_key};
inline constexpr Key rx_squelch{"rx_squelch", Carry::raw_key};
inline constexpr Key tone_table{"tone_table"};
inline constexpr Key seqcall{"seqcall"};
inline constexpr Key decode{"decode"};
inline constexpr Key cct{"cct"};
inline constexpr Key flag_bits_8_15{"flag_bits_8_15", Carry::unused_bits};
}  // namespace key

inline constexpr Key top_level_keys[] = {key::band, key::model, key::last_used, key::software_id};
inline constexpr Key options_keys[] = {
    key::carrier_control_timer_minutes,
    key::hang_after_ptt_release,
    key::scan_for_squelchsentry,
    key::scan_hang_time_ms,
    key::on_hook_tx_rec_ch,
    key::option_select,
    key::option_bits_6_15,
};
// One list of 8 numbers each, modes 1 to 8.
inline constexpr Key modes_keys[] = {key::mode_channel, key::mode_byte_a, key::mode_byte_b,
                                     key::mode_byte_c};
// Tones A to D in this order.
inline constexpr Key tone_table_keys[] = {key::jx_format, key::tone_a, key::tone_b, key::tone_c,
                                          key::tone_d};
inline constexpr Key tone_keys[tones_per_table] = {key::tone_a, key::tone_b, key::tone_c,
                                                   key::tone_d};
inline constexpr Key channel_keys[] = {
    key::tx,      key::rx,     key::tx_squelch, key::rx_squelch,     key::tone_table,
    key::seqcall, key::decode, key::cct,        key::flag_bits_8_15,
};

inline constexpr Section top_level{"", "", Shape::keys, top_level_keys};
inline constexpr Section options{"options", "options", Shape::keys, options_keys};
inline constexpr Section modes{"modes", "modes", Shape::keys, modes_keys};
inline constexpr Section tone_tables{"tone_tables", "tone table", Shape::numbered_tables,
                                     tone_table_keys};
inline constexpr Section radio_text{
    "radio_text", "radio text", Shape::numbered_values, {}, Carry::raw_key};
// The channels, numbered as the report numbers them; the 128-channel radio's are in one table
// for each mode inside this one ("channels.mode_2"), whose fields are named "mode 2 channel 5".
inline constexpr Section channels{"channels", "channel", Shape::numbered_tables, channel_keys};
inline constexpr std::string_view mode_table_prefix = "mode_";
inline constexpr std::string_view mode_field = "mode";
inline constexpr Section records_above_model{
    "records_above_model", "record", Shape::numbered_values, {}, Carry::hex};

// The sections under the top level, in the order the text form writes them.
inline constexpr Section sections[] = {options,    modes,    tone_tables,
                                       radio_text, channels, records_above_model};

// The name of the table of mode `mode`'s channels inside [channels]: "mode_2".
inline std::string mode_table_name(int mode) {
  return std::string(mode_table_prefix) + std::to_string(mode);
}

// How many names deep a key of the text form goes: channels.mode_8.16.rx_squelch_raw.
inline constexpr int deepest_key = 4;

}  // namespace radioprog::form

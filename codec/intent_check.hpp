// What a personality says that the radio would not do as written: the list that perstool check,
// perstool import and writeradio show, and that a front end shows beside each field.
//
// check_loadable (loadable_check.hpp) refuses what the radio cannot take at all; this check
// looks at what it can take but would carry otherwise than the file says:
//   - a frequency off its channel's raster (the 5 kHz or 6.25 kHz step of its squelch word's
//     step bit), which the synthesizer takes at the raster step below it;
//   - a frequency that the radio would use outside its band's range (the range the band's name
//     gives, both edges inside; band 5 has no name and no range, so only its raster is looked
//     at), or one that gives no frequency at all;
//   - a squelch code, tone table number, Seqcall decode or decode letter that the radio's
//     memory does not carry as written, and an option select code the radio does not have.
// What the radio would do is taken from the image builder itself: the personality is encoded
// and the image read back, never worked out by a second formula. A frequency of 0.0 (none) is
// never a finding: an unused channel, or the unused half of one, is left alone. A half that
// check_loadable refuses (not a finite number, a divisor beyond 17 bits) is left to it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "format/personality.hpp"

namespace radioprog {

enum class FindingKind {
  off_raster,   // the radio would use the raster step below the frequency
  out_of_band,  // outside the band's range, or no frequency in the radio at all
  not_carried,  // a code, number or flag that reaches the radio otherwise than written
};

// Which half of a channel a finding is about; none for the channel's flags and radio-wide values.
enum class Direction { none, tx, rx };

struct IntentFinding {
  FindingKind kind = FindingKind::not_carried;
  int record = 0;   // the channel record, 1 to 128; 0 for a radio-wide value
  int mode = 0;     // the channel's mode as the report numbers it (1 to 8; 1 for one-mode models)
  int channel = 0;  // the channel's number within its mode, as the report and the text form have it
  Direction direction = Direction::none;
  std::string field;       // the text form's key: "tx", "rx", "tx_squelch", "rx_squelch",
                           // "tone_table", "seqcall", "decode", "option_select"
  std::string place;       // the field as the text form names it: "channel 1 tx",
                           // "mode 2 channel 3 decode", "options option_select"
  double file_mhz = 0.0;   // tx and rx: the frequency the file says
  double radio_mhz = 0.0;  // tx and rx: the frequency the radio would use (0.0 = none)
  std::string detail;      // what is wrong and what the radio would do, after the place
  std::string message;     // place + " " + detail, the whole line
};

// Every finding, radio-wide ones first, then channel by channel in record order, the transmit
// half before the receive half. Empty when the radio would do what the personality says.
std::vector<IntentFinding> check_intent(const Personality& personality);

// The frequency in MHz that the radio would use for one half of channel record `record` (1 to
// the model's channel count), as the image builder encodes it: 0.0 for none. Nothing when
// check_loadable refuses that half or the record is not one of the model's channels.
std::optional<double> radio_frequency(const Personality& personality, int record,
                                      Direction direction);

// What refuses a load among the findings. A frequency the radio would use outside its band
// (out_of_band) is refused unless `allow_out_of_band`: a radio is not built to transmit there.
// Any other finding is refused only when `strict`. perstool check and every load judge so.
struct IntentPolicy {
  bool strict = false;
  bool allow_out_of_band = false;
};
bool refuses_load(const IntentFinding& finding, const IntentPolicy& policy);

// The frequencies some band holds, its edges included: "136 - 174 and 403 - 512 MHz".
std::string every_band_text();

// True when no radio of any band could have the frequency that one half of channel record
// `record` asks for: the radio cannot take it at all, would have none, or would use one outside
// every band (judged as the band check judges its own band: the frequency the radio would use,
// edges included; a radio of band 5, which has no range, takes any frequency it can have).
// False for a half that asks for none.
bool outside_every_band(const Personality& personality, int record, Direction direction);

// Two frequencies the messages show alike: they differ by less than half a hertz.
bool same_frequency(double a_mhz, double b_mhz);

// "tx" or "rx" (empty for none), as the text form's keys name the two halves.
const char* direction_key(Direction direction);

}  // namespace radioprog

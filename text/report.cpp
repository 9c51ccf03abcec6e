/*
 * Lays a Personality out as printed text, section by section, in one string. The model code picks
 * a listing shape, which decides whether the options and tone tables appear, how many modes and
 * channels are listed and whether the rows are short. A line begins with its line break instead of
 * ending with one; the break that closes a section and the one that opens the next make the blank
 * line between them. The sections share nothing but `out` and the Personality, which they only
 * read.
 */
#include "text/report.hpp"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "format/digital_codes.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

const char* yes_no(bool on) {
  return on ? "Yes" : "No";
}

// The squelch column: "-", a digital code number, a tone in hertz, or I and an inverted code
// number. The line cuts it to 5 characters.
std::string squelch_cell(SquelchWord w) {
  switch (w.kind()) {
    case SquelchKind::none:
      return "-";
    case SquelchKind::digital:
      // Stored value 19 is code 23, giving "023   ", which the row's %-5.5s cuts to "023  ".
      return format_text("%03u   ", static_cast<unsigned>(code_number_of(w.value())));
    case SquelchKind::tone:
      // The value counts tenths of a hertz: 670 gives "67.00", while 1000 gives "100.00", cut to
      // "100.0" in the row.
      return format_text("%.2f  ", w.value() / 10.0);
    case SquelchKind::inverted:
      return format_text("I%u  ", static_cast<unsigned>(inverted_code_of(w.value())));
  }
  return "-";
}

// The decode letters, always in the order Q, S, I, G.
std::string decode_cell(ChannelFlags f) {
  std::string letters;
  if (f.decode_q()) letters += 'Q';
  if (f.decode_s()) letters += 'S';
  if (f.decode_i()) letters += 'I';
  if (f.decode_g()) letters += 'G';
  return letters;
}

}  // namespace

void print_header(std::string& out, const Personality& p, std::string_view file_name) {
  // The copy is there because %s needs a terminating NUL, which a string_view need not have.
  append_format(out, "\nPersonality: %s", std::string(file_name).c_str());
  append_format(out, "      %s", band_name(p.band_index()).c_str());
  append_format(out, "      %s", model_name(p.model_index()).c_str());
  const std::string last_used(p.last_used());
  // The software text depends on the last-used text: when that is empty neither is shown, whatever
  // the software id holds.
  if (!last_used.empty()) {
    append_format(out, "\nLast used:     %s", last_used.c_str());
    append_format(out, "           Software: %s", std::string(p.software_id()).c_str());
  }
  append_format(out, "\n");
}

void print_radio_text(std::string& out, const Personality& p) {
  append_format(out, "\nRadio Text");
  for (int line = 1; line <= radio_text_line_count; ++line) {
    const std::string text(p.radio_text(line));
    // An empty line is left out altogether, so the printed lines do not tell which numbers they
    // have.
    if (!text.empty()) append_format(out, "\n   %s", text.c_str());
  }
  append_format(out, "\n");
}

void print_radio_options(std::string& out, const Personality& p) {
  append_format(out, "\nRadio Options");
  // The timer is stored in half minutes: 15 prints as 7.5, and 255 as 127.5.
  append_format(out, "\n   Carrier Control Timer:     %3.1f mins", p.carrier_control_timer() * 0.5);
  if (listing_shape(p.model_index()).radio_options) {
    append_format(out, "\n   Hang After Ptt Release:    %s", yes_no(p.hang_after_ptt_release()));
    append_format(out, "\n   Scan For Squelchsentry:    ");
    if (p.scan_for_squelchsentry()) {
      append_format(out, "Yes");
      append_format(out, "\n   Scan Hang Time:            %3.1f secs", p.scan_hang_ms() / 1000.0);
    } else {
      append_format(out, "No");
    }
    append_format(out, "\n   On Hook Tx Channel:        %s",
                  p.on_hook_tx_rec_ch() ? "Rec Ch" : "Sel Ch");
    append_format(out, "\n   Option Select:             ");
    switch (p.option_select()) {
      case 0:
      case 1:
        append_format(out, "Front Programmable");
        break;
      case 2:
        append_format(out, "Fixed");
        // With one mode there is a single fixed channel, kept as that of mode 1.
        if (listing_shape(p.model_index()).modes > 1) {
          append_format(out, "\n\n   Modes       1    2    3    4    5    6    7    8");
          append_format(out, "\n   Channels ");
          for (int mode = 1; mode <= mode_count; ++mode) {
            // At least two digits, so 0 prints as 00; 255 takes three and pushes the later columns
            // right.
            append_format(out, "   %2.2d", p.mode_channel(mode));
          }
        } else {
          append_format(out, "\n   Channel %d", p.mode_channel(1));
        }
        break;
      case 3:
        append_format(out, "Selected Channel");
        break;
      default:
        break;
    }
  }
  append_format(out, "\n");
}

void print_tone_tables(std::string& out, const Personality& p) {
  append_format(out, "\nTone Tables         1             2            3");
  append_format(out, "\n   JX Format       %3s           %3s          %3s", yes_no(p.jx_format(1)),
                yes_no(p.jx_format(2)), yes_no(p.jx_format(3)));
  for (int tone = 0; tone < tones_per_table; ++tone) {
    // The letter is picked by index, so more than four tones in a table would need more letters
    // here. The width of 7 is a minimum: a longer number moves what follows.
    append_format(out, "\n   Tones %c     %7.1f       %7.1f      %7.1f", "ABCD"[tone],
                  p.tone(1, tone), p.tone(2, tone), p.tone(3, tone));
  }
  append_format(out, "\n");
}

void print_channel_data(std::string& out, const Personality& p, std::uint8_t model) {
  // `model` settles the headings and the counts, but print_channel_line asks `p` for its own code.
  // Headings and rows agree when the two are the same, as render_report passes them.
  const ListingShape shape = listing_shape(model);
  append_format(out, "\nChannel Data");
  for (int mode = 1; mode <= shape.modes; ++mode) {
    if (shape.modes > 1) append_format(out, "\nMode %d", mode);
    if (shape.short_listing) {
      append_format(out, "\n      Tx        Rx        Tx     Rx    Tx  Rx");
      append_format(out, "\n   Ch Freq      Freq      S.Q.   S.Q.  STE STE CCT");
    } else {
      append_format(out, "\n      Tx        Rx        Tx     Rx    Tx  Rx   Tone");
      append_format(out,
                    "\n   Ch Freq      Freq      S.Q.   S.Q.  STE STE  Table Decode CCT  Seqcall");
    }
    for (int channel = 1; channel <= shape.channels_per_mode; ++channel) {
      print_channel_line(out, p, mode, channel);
    }
  }
  // The first break ends the last channel row; the other two leave blank lines.
  append_format(out, "\n\n\n  * * * End of Data * * *\f");
}

void print_channel_line(std::string& out, const Personality& p, int mode, int channel) {
  // Record numbers run on through the modes: mode 2, channel 1 of the 128-channel radio is record
  // 17.
  const auto record = p.channel(channel_record_number(p.model_index(), mode, channel));
  const std::string tx_code = squelch_cell(record.tx_squelch());
  const std::string rx_code = squelch_cell(record.rx_squelch());
  const char* tx_ste = record.tx_squelch().ste() ? "On" : "-";
  const char* rx_ste = record.rx_squelch().ste() ? "On" : "-";
  const ChannelFlags flags = record.channel_flags();
  // Padded to three characters so that Seqcall keeps its column; in the short listing the blanks
  // end the line.
  const char* cct = flags.channel_cct() ? "On " : "-  ";
  if (listing_shape(p.model_index()).short_listing) {
    // %-5.5s both pads and cuts, while %-9.5f only pads, so 1000.00000 pushes the rest of its row
    // right by one.
    append_format(out, "\n   %2d %-9.5f %-9.5f %-5.5s  %-5.5s %-3.3s %-3.3s %s", channel,
                  record.tx_freq(), record.rx_freq(), tx_code.c_str(), rx_code.c_str(), tx_ste,
                  rx_ste, cct);
  } else {
    append_format(out,
                  "\n   %2d %-9.5f %-9.5f %-5.5s  %-5.5s %-3.3s %-3.3s    %d     %-4.4s %s   %3s",
                  channel, record.tx_freq(), record.rx_freq(), tx_code.c_str(), rx_code.c_str(),
                  tx_ste, rx_ste, flags.tone_table_number(), decode_cell(flags).c_str(), cct,
                  flags.seqcall_decode() ? "On" : "-");
  }
}

std::string render_report(const Personality& p, std::string_view file_name) {
  std::string out;
  print_header(out, p, file_name);
  print_radio_text(out, p);
  print_radio_options(out, p);
  if (listing_shape(p.model_index()).tone_tables) print_tone_tables(out, p);
  print_channel_data(out, p, p.model_index());
  return out;
}

std::string render_invalid_personality(std::string_view file_name) {
  const std::string name(file_name);
  std::string out;
  append_format(out, "\n***  Invalid Personality  *** %s", name.c_str());
  append_format(out, "\n***  File is not a correct Personality  *** %s", name.c_str());
  return out;
}

}  // namespace radioprog

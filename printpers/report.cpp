/*
 * Builds the plain-text report of a personality in one string, which the caller then writes out.
 * render_report runs the section printers in their printed order, and they append to the same
 * string through appendf. Lines mostly open with a newline instead of ending with one, so a later
 * call can still add to the current line. listing_shape of the model index decides which sections
 * and columns appear. Cells with variable text are made first and then padded or cut by the line's
 * format.
 */
#include "report.hpp"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "digital_codes.hpp"

namespace radioprog {

namespace {

// Formats in two passes, one to measure and one to write, so text of any length fits without a
// fixed buffer.
void vappendf(std::string& out, const char* format, std::va_list args) {
  std::va_list again;
  // The measuring pass uses up `args`, so the writing pass needs its own copy, taken before it.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  if (length < 0) {
    va_end(again);
    throw std::runtime_error("report formatting failed");
  }
  const std::size_t old_size = out.size();
  // vsnprintf also writes a closing NUL, so there is one byte more than the text until the last
  // resize drops it: "\nMode 2" has length 7, takes 8 bytes and leaves 7.
  out.resize(old_size + static_cast<std::size_t>(length) + 1);
  std::vsnprintf(out.data() + old_size, static_cast<std::size_t>(length) + 1, format, again);
  va_end(again);
  out.resize(old_size + static_cast<std::size_t>(length));
}

// Appends the printf-formatted text to `out`.
__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vappendf(out, format, args);
  va_end(args);
}

// A cell for a "%s" conversion: the printf-formatted text of a value.
__attribute__((format(printf, 1, 2))) std::string cellf(const char* format, ...) {
  std::string text;
  std::va_list args;
  va_start(args, format);
  vappendf(text, format, args);
  va_end(args);
  return text;
}

const char* yes_no(bool on) {
  return on ? "Yes" : "No";
}

// The squelch column: "-", a digital code number, a tone in hertz, or I and an inverted code
// number. The line cuts it to 5 characters.
std::string squelch_cell(SquelchWord w) {
  // The trailing spaces only fill the column, and the cut to 5 takes the excess. Tones are held in
  // tenths of a hertz: 670 gives "67.00  " and prints as 67.00, while 1000 gives "100.00  " and
  // prints as 100.0.
  switch (w.kind()) {
    case SquelchKind::none:
      return "-";
    case SquelchKind::digital:
      return cellf("%03u   ", static_cast<unsigned>(code_number_of(w.value())));
    case SquelchKind::tone:
      return cellf("%.2f  ", w.value() / 10.0);
    case SquelchKind::inverted:
      return cellf("I%u  ", static_cast<unsigned>(inverted_code_of(w.value())));
  }
  // Reached only for a kind outside the four enumerators.
  return "-";
}

// The decode letters, always in the order Q, S, I, G.
std::string decode_cell(ChannelFlags f) {
  // Letters close up when one is missing, so S and G alone give "SG", and no flag gives an empty
  // cell that the line pads to four spaces.
  std::string letters;
  if (f.decode_q()) letters += 'Q';
  if (f.decode_s()) letters += 'S';
  if (f.decode_i()) letters += 'I';
  if (f.decode_g()) letters += 'G';
  return letters;
}

}  // namespace

std::string band_name(std::uint8_t band_index) {
  switch (band_index) {
    case 0:
      return "VHF 136 - 153";
    case 1:
      return "VHF 150 - 174";
    case 2:
      return "UHF 403 - 440";
    case 3:
      return "UHF 440 - 470";
    case 4:
      return "UHF 470 - 512";
    default:
      // A code without a name is still reported, as in "Band code 5".
      return "Band code " + std::to_string(band_index);
  }
}

std::string model_name(std::uint8_t model_index) {
  if (const auto model = model_facts(model_index)) {
    std::string name;
    // The count is padded to three places, so 16 gives " 16 Channel Radio" with a leading space.
    appendf(name, "%3d Channel Radio", model->channel_count);
    return name;
  }
  return "Model code " + std::to_string(model_index);
}

void print_header(std::string& out, const Personality& p, std::string_view file_name) {
  // A string_view need not end in a NUL, which %s relies on, hence the std::string copy; it lives
  // until the call is done.
  appendf(out, "\nPersonality: %s", std::string(file_name).c_str());
  appendf(out, "      %s", band_name(p.band_index()).c_str());
  appendf(out, "      %s", model_name(p.model_index()).c_str());
  const std::string last_used(p.last_used());
  // An empty last-used text drops the software entry too, as both share this line.
  if (!last_used.empty()) {
    appendf(out, "\nLast used:     %s", last_used.c_str());
    appendf(out, "           Software: %s", std::string(p.software_id()).c_str());
  }
  appendf(out, "\n");
}

void print_radio_text(std::string& out, const Personality& p) {
  appendf(out, "\nRadio Text");
  // Text lines are numbered from 1. Empty ones are skipped without a gap, so the lines after them
  // move up.
  for (int line = 1; line <= radio_text_line_count; ++line) {
    const std::string text(p.radio_text(line));
    if (!text.empty()) appendf(out, "\n   %s", text.c_str());
  }
  appendf(out, "\n");
}

void print_radio_options(std::string& out, const Personality& p) {
  appendf(out, "\nRadio Options");
  // The timer counts half minutes: 3 prints as 1.5 mins.
  appendf(out, "\n   Carrier Control Timer:     %3.1f mins", p.carrier_control_timer() * 0.5);
  // Models whose shape lacks radio_options get the timer line alone.
  if (listing_shape(p.model_index()).radio_options) {
    appendf(out, "\n   Hang After Ptt Release:    %s", yes_no(p.hang_after_ptt_release()));
    appendf(out, "\n   Scan For Squelchsentry:    ");
    if (p.scan_for_squelchsentry()) {
      appendf(out, "Yes");
      appendf(out, "\n   Scan Hang Time:            %3.1f secs", p.scan_hang_ms() / 1000.0);
    } else {
      appendf(out, "No");
    }
    appendf(out, "\n   On Hook Tx Channel:        %s", p.on_hook_tx_rec_ch() ? "Rec Ch" : "Sel Ch");
    appendf(out, "\n   Option Select:             ");
    // 0 and 1 read the same. A value above 3 leaves the label with nothing after it.
    switch (p.option_select()) {
      case 0:
      case 1:
        appendf(out, "Front Programmable");
        break;
      case 2:
        appendf(out, "Fixed");
        if (listing_shape(p.model_index()).modes > 1) {
          // The heading is fixed text for eight modes while the loop runs to mode_count, so the
          // two must be changed together. Channels take at least two digits: 5 prints as 05.
          appendf(out, "\n\n   Modes       1    2    3    4    5    6    7    8");
          appendf(out, "\n   Channels ");
          for (int mode = 1; mode <= mode_count; ++mode) {
            appendf(out, "   %2.2d", p.mode_channel(mode));
          }
        } else {
          appendf(out, "\n   Channel %d", p.mode_channel(1));
        }
        break;
      case 3:
        appendf(out, "Selected Channel");
        break;
      default:
        break;
    }
  }
  appendf(out, "\n");
}

void print_tone_tables(std::string& out, const Personality& p) {
  appendf(out, "\nTone Tables         1             2            3");
  appendf(out, "\n   JX Format       %3s           %3s          %3s", yes_no(p.jx_format(1)),
          yes_no(p.jx_format(2)), yes_no(p.jx_format(3)));
  // Tables count from 1 but tones from 0. The letter is picked out of "ABCD", so tones_per_table
  // must stay within four unless letters are added.
  for (int tone = 0; tone < tones_per_table; ++tone) {
    appendf(out, "\n   Tones %c     %7.1f       %7.1f      %7.1f", "ABCD"[tone], p.tone(1, tone),
            p.tone(2, tone), p.tone(3, tone));
  }
  appendf(out, "\n");
}

// `model` shapes the headings and loops here, but print_channel_line takes its shape from the
// personality itself, so `model` must equal p.model_index() for columns and headings to agree.
void print_channel_data(std::string& out, const Personality& p, std::uint8_t model) {
  const ListingShape shape = listing_shape(model);
  appendf(out, "\nChannel Data");
  for (int mode = 1; mode <= shape.modes; ++mode) {
    if (shape.modes > 1) appendf(out, "\nMode %d", mode);
    if (shape.short_listing) {
      appendf(out, "\n      Tx        Rx        Tx     Rx    Tx  Rx");
      appendf(out, "\n   Ch Freq      Freq      S.Q.   S.Q.  STE STE CCT");
    } else {
      appendf(out, "\n      Tx        Rx        Tx     Rx    Tx  Rx   Tone");
      appendf(out, "\n   Ch Freq      Freq      S.Q.   S.Q.  STE STE  Table Decode CCT  Seqcall");
    }
    // Channel numbers start again at 1 in each mode; print_channel_line turns the pair into a
    // record number.
    for (int channel = 1; channel <= shape.channels_per_mode; ++channel) {
      print_channel_line(out, p, mode, channel);
    }
  }
  // The closing form feed ends the page on a printer.
  appendf(out, "\n\n\n  * * * End of Data * * *\f");
}

void print_channel_line(std::string& out, const Personality& p, int mode, int channel) {
  const auto record = p.channel(channel_record_number(p.model_index(), mode, channel));
  const std::string tx_code = squelch_cell(record.tx_squelch());
  const std::string rx_code = squelch_cell(record.rx_squelch());
  const char* tx_ste = record.tx_squelch().ste() ? "On" : "-";
  const char* rx_ste = record.rx_squelch().ste() ? "On" : "-";
  const ChannelFlags flags = record.channel_flags();
  const char* cct = flags.channel_cct() ? "On " : "-  ";
  // Both formats must keep step with the headings in print_channel_data. A precision such as
  // %-5.5s pads short text and cuts long text, so a cell cannot push the later columns along.
  if (listing_shape(p.model_index()).short_listing) {
    appendf(out, "\n   %2d %-9.5f %-9.5f %-5.5s  %-5.5s %-3.3s %-3.3s %s", channel,
            record.tx_freq(), record.rx_freq(), tx_code.c_str(), rx_code.c_str(), tx_ste, rx_ste,
            cct);
  } else {
    appendf(out, "\n   %2d %-9.5f %-9.5f %-5.5s  %-5.5s %-3.3s %-3.3s    %d     %-4.4s %s   %3s",
            channel, record.tx_freq(), record.rx_freq(), tx_code.c_str(), rx_code.c_str(), tx_ste,
            rx_ste, flags.tone_table_number(), decode_cell(flags).c_str(), cct,
            flags.seqcall_decode() ? "On" : "-");
  }
}

std::string render_report(const Personality& p, std::string_view file_name) {
  std::string out;
  print_header(out, p, file_name);
  print_radio_text(out, p);
  print_radio_options(out, p);
  // Left out, heading included, for models whose shape has no tone tables.
  if (listing_shape(p.model_index()).tone_tables) print_tone_tables(out, p);
  print_channel_data(out, p, p.model_index());
  return out;
}

// Takes the place of the whole report and needs only the name, so it works when no record could be
// read.
std::string render_invalid_personality(std::string_view file_name) {
  const std::string name(file_name);
  std::string out;
  appendf(out, "\n***  Invalid Personality  *** %s", name.c_str());
  appendf(out, "\n***  File is not a correct Personality  *** %s", name.c_str());
  return out;
}

}  // namespace radioprog

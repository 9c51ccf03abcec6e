// The printed report of a Personality file: header, radio text, radio options, tone tables
// and channel data, closed by an end-of-data line and a form feed.
//
// Every section is appended to a std::string through printf-style formatting, so the text is
// byte for byte what C's printf makes of the same formats. The caller writes the string to
// the report stream (standard output or the report file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "format/bands.hpp"
#include "format/models.hpp"
#include "format/personality.hpp"

namespace radioprog {

// The whole report of a Personality file of the right length. `file_name` is the
// personality file's name exactly as typed on the command line.
std::string render_report(const Personality& p, std::string_view file_name);

// The two messages for a file that is not 3218 bytes long: each opens with a line break, and
// the text ends with the file name, without a final line break.
std::string render_invalid_personality(std::string_view file_name);

// The report's sections, in the order render_report calls them, each appended to `out`.
void print_header(std::string& out, const Personality& p, std::string_view file_name);
void print_radio_text(std::string& out, const Personality& p);
void print_radio_options(std::string& out, const Personality& p);
// Printed only for models whose code is neither 2 nor 3.
void print_tone_tables(std::string& out, const Personality& p);
// All channels of model code `model`, then the end-of-data line and the form feed.
void print_channel_data(std::string& out, const Personality& p, std::uint8_t model);
// One line of the listing: channel `channel` (1-16) of mode `mode` (1-8).
void print_channel_line(std::string& out, const Personality& p, int mode, int channel);

}  // namespace radioprog

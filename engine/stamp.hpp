// What a load writes into the Personality file: the date of the load and two characters of
// the radio's identification.
#pragma once

#include <ctime>
#include <string>

#include "format/personality.hpp"
#include "link/radio_link.hpp"

namespace radioprog {

// "month:day:years since 1900" without leading zeros, e.g. "3:15:87" or "12:31:124".
std::string last_used_text(const std::tm& local_date);

// Writes the date text and its NUL at the start of `last_used`; the rest of the field keeps
// what it held.
void stamp_last_used(Personality& personality, const std::tm& local_date);

// Identification bytes 2 and 3 become the two `software_id` characters; the byte after them
// is left as it is.
void stamp_software_id(Personality& personality, const RadioId& id);

}  // namespace radioprog

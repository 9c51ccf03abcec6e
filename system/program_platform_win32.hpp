// What the tests reach of program_platform_win32.cpp beyond program_platform.hpp.
#pragma once

#include <string>

namespace radioprog {

// True when `tz` is a TZ value in the C runtime's own form, "tzn[+|-]hh[:mm[:ss]][dzn]" (three
// letters, the hours west of UTC, and the letters of a summer time), such as "EST5EDT". The
// runtime reads any other value (an Area/City name such as "Europe/Zurich") as UTC, so the
// local time is then the system's own.
bool c_runtime_reads_time_zone(const std::string& tz);

}  // namespace radioprog

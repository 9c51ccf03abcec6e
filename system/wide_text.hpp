// Text at the edge of Windows: UTF-8 inside the programs, UTF-16 for the system's calls, and the
// system's own words for an error code.
#pragma once

#include <string>

namespace radioprog {

std::wstring wide_from_utf8(const std::string& text);
std::string utf8_from_wide(const std::wstring& text);

// The system's text for an error code (GetLastError), as one line without a final full stop.
std::string system_error_text(unsigned long error);

}  // namespace radioprog

// Opens an address in the user's browser: xdg-open on POSIX (browser_open_posix.cpp), the
// Windows shell on Windows (browser_open_win32.cpp). The address is the program's own; nothing
// goes through a command interpreter.
#pragma once

#include <string>

namespace radioprog {

// Starts the browser and returns at once; false with `error` set when it cannot be started.
bool open_in_browser(const std::string& url, std::string& error);

}  // namespace radioprog

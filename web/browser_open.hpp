// Opens the session's address in the user's browser without the token ever being in a
// program's arguments (which every user of the machine can list): the address goes into a
// small page in a file only the user can read, and the browser is opened on that file, which
// sends it on to the address. xdg-open on POSIX (browser_open_posix.cpp), the Windows shell on
// Windows (browser_open_win32.cpp); nothing goes through a command interpreter.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace radioprog {

// The page that sends the browser on to `url` at once.
std::string redirect_page(const std::string& url);

// Writes redirect_page(url) into `folder` as the new file `name`, readable by the user alone
// (mode 0600 on POSIX; on Windows the user's own folders are the user's); its path, or nothing
// with `error` set. A file already there is never written through.
std::optional<std::filesystem::path> write_redirect_file(const std::filesystem::path& folder,
                                                         const std::string& name,
                                                         const std::string& url,
                                                         std::string& error);

// Starts the browser on `target` (a file or an address) and returns at once; false with `error`
// set when it cannot be started.
bool open_in_browser(const std::string& target, std::string& error);

}  // namespace radioprog

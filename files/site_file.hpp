// The Site file: a small local file whose byte 8 names the COM port the radio is on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "system/setting_lookup.hpp"

namespace radioprog {

// The Site file's place below the directory that stands for the root of the drive.
inline constexpr const char* site_file_relative_path = "zel/zel.ovr";

// The drive root: the setting RADIO_DRIVE_ROOT, or when it is not set or empty the platform's
// root of the current drive ("/" on POSIX, "\" on Windows).
std::filesystem::path drive_root_from_environment(const SettingLookup& lookup);

// The COM port number (1-255) from byte 8 of <drive_root>/zel/zel.ovr. A missing or unreadable
// file, one shorter than 9 bytes, or a byte 8 of 0 gives port 1. A Site file that is not a
// regular file (a FIFO, a device, a socket, a directory) is never opened, which could wait for
// ever: it is taken as missing, and `warning`, when given, gets one line saying so.
std::uint16_t read_site_port(const std::filesystem::path& drive_root,
                             std::string* warning = nullptr);

}  // namespace radioprog

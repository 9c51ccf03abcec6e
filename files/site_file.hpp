// The Site file: a small local file that names the COM port the radio is on. It is read in
// either of two forms: the 12-byte file whose byte 8 is the port number, or a short text file
// holding the port as "COM2" or "2", which a person can write with any editor.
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

// <drive_root>/zel/zel.ovr, with the platform's separator in the part below the root.
std::filesystem::path site_file_path(const std::filesystem::path& drive_root);

// The COM port number (1-255) that <drive_root>/zel/zel.ovr names. A file of at most 64 bytes
// that holds only printable text is the text form: "COM<n>" or "<n>", with spaces and line
// ends around it. Any other file is the 12-byte form: byte 8 is the port, and 0 there means no
// setting. A missing file, or a byte 8 of 0, gives port 1 and says nothing. Port 1 is also what
// a file gives that names no port (a text that is no port, or a file too short for byte 8),
// and then `warning`, when given, gets one line naming what was read and the port used. A Site
// file that is not a regular file (a FIFO, a device, a socket, a directory) is never opened,
// which could wait for ever: it is taken as missing, with a warning.
std::uint16_t read_site_port(const std::filesystem::path& drive_root,
                             std::string* warning = nullptr);

// The port a run uses when the command line names none: the Site file's, below the drive root.
struct SitePortSetting {
  std::uint16_t port_number = 1;
  std::filesystem::path site_file;  // where the Site file is looked for
  std::string warning;              // one line when the setting could not be read as it stands
};

// Reads the Site file below RADIO_DRIVE_ROOT. A RADIO_DRIVE_ROOT that does not exist, or is
// not a folder, is a warning, and port 1 is used.
SitePortSetting site_port_from_settings(const SettingLookup& lookup);

}  // namespace radioprog

#include "files/site_file.hpp"

#include <array>
#include <fstream>

#include "system/program_platform.hpp"

namespace radioprog {

namespace {

constexpr std::size_t site_file_read_length = 12;
constexpr std::size_t port_byte = 8;
constexpr std::uint16_t default_port = 1;

}  // namespace

std::filesystem::path drive_root_from_environment(const SettingLookup& lookup) {
  const char* root = lookup("RADIO_DRIVE_ROOT");
  if (root == nullptr || *root == '\0') return default_drive_root();
  return root;
}

std::uint16_t read_site_port(const std::filesystem::path& drive_root, std::string* warning) {
  // The relative part with the platform's separator ("zel\zel.ovr" on Windows); the root as
  // given.
  const std::filesystem::path path =
      drive_root / std::filesystem::path(site_file_relative_path).make_preferred();
  if (const auto kind = special_file_kind(path)) {
    if (warning != nullptr) {
      *warning = "the Site file " + path.string() + " is " + *kind +
                 ", not a regular file; it is taken as missing and COM" +
                 std::to_string(default_port) + " is used";
    }
    return default_port;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return default_port;

  // Only the first 12 bytes are read, and only byte 8 means anything to us. A file too short
  // to hold byte 8 (or a path that cannot be read, such as a directory) counts as no setting.
  std::array<char, site_file_read_length> buffer{};
  file.read(buffer.data(), buffer.size());
  if (file.gcount() <= static_cast<std::streamsize>(port_byte)) return default_port;

  const auto port = static_cast<std::uint8_t>(buffer[port_byte]);
  return port == 0 ? default_port : port;
}

}  // namespace radioprog

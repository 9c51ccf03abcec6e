#include "files/site_file.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

#include "system/com_port_name.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

namespace {

constexpr std::size_t port_byte = 8;
constexpr std::uint16_t default_port = 1;
// A text Site file holds a port name and little more; a longer file is the 12-byte form (of
// which only the first 12 bytes count).
constexpr std::size_t longest_text_form = 64;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Printable ASCII with spaces, tabs and line ends: what an editor writes for "COM2".
bool is_text_form(std::string_view content) {
  return content.size() <= longest_text_form &&
         std::all_of(content.begin(), content.end(),
                     [](char c) { return is_space(c) || (c >= 0x20 && c < 0x7F); });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

std::string used_port_text() {
  return "COM" + std::to_string(default_port) + " is used";
}

}  // namespace

std::filesystem::path drive_root_from_environment(const SettingLookup& lookup) {
  const char* root = lookup("RADIO_DRIVE_ROOT");
  if (root == nullptr || *root == '\0') return default_drive_root();
  return root;
}

std::filesystem::path site_file_path(const std::filesystem::path& drive_root) {
  // The relative part with the platform's separator ("zel\zel.ovr" on Windows); the root as
  // given.
  return drive_root / std::filesystem::path(site_file_relative_path).make_preferred();
}

std::uint16_t read_site_port(const std::filesystem::path& drive_root, std::string* warning) {
  const std::filesystem::path path = site_file_path(drive_root);
  const auto warn = [&](const std::string& what) {
    if (warning != nullptr) *warning = "the Site file " + path.string() + " " + what;
    return default_port;
  };
  if (const auto kind = special_file_kind(path)) {
    return warn("is " + *kind + ", not a regular file; it is taken as missing and " +
                used_port_text());
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return default_port;

  // Enough to tell the text form from the 12-byte form, whose bytes after the twelfth never
  // count.
  std::array<char, longest_text_form + 1> buffer{};
  file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  const std::string_view content(buffer.data(), static_cast<std::size_t>(file.gcount()));

  if (is_text_form(content)) {
    const std::string_view name = trimmed(content);
    if (const auto port = com_port_number(name)) return *port;
    if (name.empty()) return warn("is empty, so it names no port; " + used_port_text());
    return warn("holds \"" + std::string(name) +
                "\", which is no port (it takes COM1 to COM255, or 1 to 255); " + used_port_text());
  }
  if (content.size() <= port_byte) {
    return warn("holds only " + std::to_string(content.size()) +
                (content.size() == 1 ? " byte" : " bytes") +
                ", too few for the port number in byte 8; " + used_port_text());
  }
  // Byte 8 of 0 is the form's own "no setting".
  const auto port = static_cast<std::uint8_t>(content[port_byte]);
  return port == 0 ? default_port : port;
}

SitePortSetting site_port_from_settings(const SettingLookup& lookup) {
  SitePortSetting setting;
  const std::filesystem::path root = drive_root_from_environment(lookup);
  setting.site_file = site_file_path(root);
  const char* named = lookup("RADIO_DRIVE_ROOT");
  if (named != nullptr && *named != '\0') {
    std::error_code error;
    const auto status = std::filesystem::status(root, error);
    if (!std::filesystem::is_directory(status)) {
      setting.warning = "RADIO_DRIVE_ROOT names " + root.string() + ", which " +
                        (std::filesystem::exists(status) ? "is not a folder" : "does not exist") +
                        "; no Site file is read and " + used_port_text();
      return setting;
    }
  }
  setting.port_number = read_site_port(root, &setting.warning);
  return setting;
}

}  // namespace radioprog

/*
 * Settles where copies go, makes sure that folder can take them, and names and saves each copy. A
 * caller gets a BackupFolder from its settings, passes it to prepare_backup_folder, then gives the
 * folder's path and a stem from backup_stem to keep_in_backup_folder. The default place and the
 * creation of folders come from the platform's own functions. Nothing is remembered between calls:
 * folder, time and id are handed in each time.
 */
#include "files/backup_folder.hpp"

#include <filesystem>

#include "format/models.hpp"
#include "format/radio_id.hpp"
#include "system/text_format.hpp"

namespace radioprog {

namespace {

// How many names a copy tries before it gives up: far more than one second of runs makes.
constexpr int most_names_tried = 1000;

}  // namespace

BackupFolder backup_folder_from_settings(const SettingLookup& lookup) {
  if (const char* folder = lookup("RADIO_BACKUP_DIR"); folder != nullptr && *folder != '\0') {
    return {folder, ""};
  }
  return default_backup_folder(lookup);
}

std::string backup_folder_environment_help() {
  // Within 80 columns: each alternative of the default on a line of its own.
  const std::string indent(20, ' ');
  std::string folders = default_backup_folder_text();
  // The new text has a line break after its comma, so searching again from the same position
  // cannot find the part just replaced, and the loop ends.
  for (std::size_t at = folders.find(", else "); at != std::string::npos;
       at = folders.find(", else ", at)) {
    folders.replace(at, 7, ",\n" + indent + "else ");
  }
  return "  RADIO_BACKUP_DIR  the backup folder, where the copies runs keep go; default\n" +
         indent + folders + "\n";
}

BackupFolderResult prepare_backup_folder(const BackupFolder& folder) {
  if (folder.path.empty()) {
    return {BackupFolderStatus::none, "there is no backup folder: " + folder.problem};
  }
  return create_backup_folder(folder.path);
}

std::string backup_time_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounds down, so 20:30:15.999 still gives 15. Taking the day off the whole seconds then leaves
  // a clock time within that day.
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{seconds - day};
  return format_text("%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     static_cast<int>(clock.hours().count()),
                     static_cast<int>(clock.minutes().count()),
                     static_cast<int>(clock.seconds().count()));
}

std::string backup_stem(std::chrono::system_clock::time_point time,
                        std::span<const std::uint8_t> id, std::uint8_t model_index) {
  constexpr std::string_view none = "noid";
  std::string name = radio_id_file_text(id);
  // An id of the characters n, o, i, d would look like a missing one, so it is spelled as
  // 6E6F6964. An empty id has no bytes to spell and gets the plain word below.
  if (name == none) {
    name.clear();
    for (const std::uint8_t byte : id)
      name += format_text("%02X", static_cast<unsigned>(byte));
  }
  std::string stem = backup_time_text(time) + "-" + (id.empty() ? std::string(none) : name);
  if (const auto channels = model_channel_count(model_index)) {
    stem += "-" + std::to_string(*channels) + "ch";
  } else {
    stem += "-model" + std::to_string(model_index);
  }
  return stem;
}

std::optional<SoftwareId> software_id_of(const Personality& record) {
  const auto field = record.software_id_field();
  const SoftwareId id{field[0], field[1]};
  // One character other than 0 is enough to count as an id.
  if (id[0] == 0 && id[1] == 0) return std::nullopt;
  return id;
}

std::string path_in_folder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // The separator the folder is written with ("C:/shop" or "C:\shop" on Windows, where both
  // are separators); on POSIX "/" alone is one.
  const char preferred = static_cast<char>(std::filesystem::path::preferred_separator);
  char separator = preferred;
  if (preferred != '/') {
    // The last separator in the folder decides, so "C:/shop" is continued with "/" even where "\"
    // is preferred.
    if (const auto at = folder.find_last_of("/\\"); at != std::string::npos) separator = folder[at];
  }
  const char last = folder.back();
  if (last == '/' || last == preferred) return folder + name;
  return folder + separator + name;
}

KeptCopy keep_in_backup_folder(const std::string& folder, const std::string& stem,
                               const std::string& ending, const std::uint8_t* data,
                               std::size_t size) {
  KeptCopy kept;
  for (int n = 1; n <= most_names_tried; ++n) {
    const std::string name = stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ending;
    kept.path = path_in_folder(folder, name);
    kept.result = save_new_file(kept.path, data, size);
    // Only a taken name leads to another try. Success and every other failure return at once, with
    // `path` naming the file concerned.
    if (kept.result.status != OutputStatus::target_exists) return kept;
  }
  // `path` still holds the last name tried, the one ending in -1000.
  kept.result = {OutputStatus::write_failed,
                 "every name for the copy " + stem + ending + " in " + folder + " is taken"};
  return kept;
}

}  // namespace radioprog

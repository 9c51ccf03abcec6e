// The Windows side of backup_folder.hpp: the folder under the user's local application data,
// created with the folder's inherited permissions (a user's own profile).
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "files/backup_folder.hpp"
#include "system/program_platform.hpp"

namespace radioprog {

BackupFolder default_backup_folder(const SettingLookup& lookup) {
  // An empty value counts as unset; joined as it is, it would give a path relative to the current
  // folder.
  if (const char* data = lookup("LOCALAPPDATA"); data != nullptr && *data != '\0') {
    return {path_in_folder(path_in_folder(data, "radioprog"), "backups"), ""};
  }
  return {"", "neither RADIO_BACKUP_DIR nor LOCALAPPDATA is set"};
}

std::string default_backup_folder_text() {
  return "%LOCALAPPDATA%\\radioprog\\backups";
}

BackupFolderResult create_backup_folder(const std::string& folder) {
  const std::filesystem::path path = path_from_utf8(folder);
  std::error_code error;
  // Asked before creating, so that a file under this name is reported as not_a_folder and not as a
  // failed creation.
  if (std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error)) {
    return {BackupFolderStatus::not_a_folder, "the backup folder " + folder + " is not a folder"};
  }
  std::filesystem::create_directories(path, error);
  // The error code decides, not the return value, which is false for a folder that already exists.
  if (error) {
    return {BackupFolderStatus::cannot_create,
            "cannot create the backup folder " + folder + ": " + error.message()};
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it needs its own test.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return {BackupFolderStatus::not_a_folder, "the backup folder " + folder + " is not a folder"};
  }
  return {};
}

}  // namespace radioprog

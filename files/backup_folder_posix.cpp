// The POSIX side of backup_folder.hpp: the folder under the user's data folder of the XDG base
// directories, and creating it for the user alone.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/backup_folder.hpp"

namespace radioprog {

namespace {

std::string error_text(int error) {
  return std::strerror(error);
}

}  // namespace

BackupFolder default_backup_folder(const SettingLookup& lookup) {
  // XDG_DATA_HOME counts only as an absolute path; a relative one is to be ignored.
  if (const char* data = lookup("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return {path_in_folder(path_in_folder(data, "radioprog"), "backups"), ""};
  }
  if (const char* home = lookup("HOME"); home != nullptr && *home != '\0') {
    return {path_in_folder(home, ".local/share/radioprog/backups"), ""};
  }
  return {"", "neither RADIO_BACKUP_DIR nor HOME is set"};
}

std::string default_backup_folder_text() {
  return "$XDG_DATA_HOME/radioprog/backups, else ~/.local/share/radioprog/backups";
}

BackupFolderResult create_backup_folder(const std::string& folder) {
  // Each missing folder from the top down, with mode 0700 (less the umask).
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return {BackupFolderStatus::cannot_create,
              "cannot create the backup folder " + part + ": " + error_text(errno)};
    }
    if (end == std::string::npos) break;
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return {BackupFolderStatus::cannot_create,
            "cannot create the backup folder " + folder + ": " + error_text(errno)};
  }
  if (!S_ISDIR(status.st_mode)) {
    return {BackupFolderStatus::not_a_folder, "the backup folder " + folder + " is not a folder"};
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return {BackupFolderStatus::not_writable,
            "the backup folder " + folder + " is not writable: " + error_text(errno)};
  }
  return {};
}

}  // namespace radioprog

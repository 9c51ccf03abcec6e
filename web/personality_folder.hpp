// The folder the front end works in (--folder): its Personality files by name, and nothing
// outside it.
//
// A name is a plain file name: no separator, no "." or "..", no leading dot, no character that
// a file name cannot hold on Windows. A name that is a symbolic link is followed only when it
// ends inside the folder, also when its target does not exist yet (a save would make it). Every
// save is the programs' atomic save, and a save over a file checks first that the file is still the
// one the page opened (its version, a digest of its bytes): a file changed on disk since is never
// overwritten silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "format/personality.hpp"
#include "system/result.hpp"

namespace radioprog {

enum class FolderStatus {
  ok,
  bad_name,         // not a plain file name, or a link that leads out of the folder
  not_found,        // no such file
  not_personality,  // not a Personality file (not 3218 bytes long), or not readable
  exists,           // a new file's name is taken
  changed,          // the file is not the one that was opened (changed or removed since)
  cannot_write,     // the save failed; the file is as it was
};

using FolderResult = Result<FolderStatus>;

// Whether `name` is a plain file name the folder may hold.
bool plain_file_name(std::string_view name);

// The version of a file's bytes: 16 hex digits of their 64-bit FNV-1a digest.
std::string bytes_version(const std::uint8_t* data, std::size_t size);
std::string personality_version(const Personality& p);

// One line of the folder's list.
struct PersonalitySummary {
  std::string name;
  std::uint8_t model_index = 0;
  std::uint8_t band_index = 0;
  int channels_in_use = 0;  // channels of the model with a transmit or receive frequency
  std::string last_used;    // the date of the last load ("" when never loaded)
  std::string radio_id;     // the two identification characters of the radio it went into
  std::string version;
};

struct OpenedPersonality {
  FolderResult result;
  Personality personality;
  std::string version;
};

class PersonalityFolder {
 public:
  // `root` is made absolute, with its links resolved.
  explicit PersonalityFolder(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }

  // The path of `name` in the folder; bad_name when it is not a plain name or leads outside.
  FolderResult path_of(std::string_view name, std::filesystem::path& path) const;

  // The Personality files (3218-byte regular files) in the folder, by name.
  std::vector<PersonalitySummary> list() const;

  OpenedPersonality open(std::string_view name) const;

  // Saves `p` as `name`, atomically. `expected_version` is the version of the file as it was
  // opened; empty for a new file, whose name must then be free.
  FolderResult save(std::string_view name, const Personality& p, std::string_view expected_version,
                    std::string* new_version = nullptr);

  // Gives `from` the name `to`, which must be free, when `from` is still at `expected_version`
  // (empty: as it is): its bytes are saved under `to` with a save that never replaces a file,
  // then `from` is removed.
  FolderResult rename(std::string_view from, std::string_view to,
                      std::string_view expected_version);

  // Takes `name` out of the folder into `backup_folder`, when it is still at
  // `expected_version` (empty: as it is): its bytes are kept there as
  // "<UTC time>-deleted-<name>", and the file leaves the folder only once that copy is
  // complete. `kept`: the copy's path.
  FolderResult move_to_backup(std::string_view name, std::string_view expected_version,
                              const std::string& backup_folder, std::string* kept);

  // A name for a new file made from `stem`: "<stem>-<suffix>.pers", with a number added
  // when that is taken.
  std::string free_name(std::string_view stem, std::string_view suffix) const;

 private:
  // `name` opened and still at `expected_version` (empty: any), for a rename or a removal.
  OpenedPersonality open_as(std::string_view name, std::string_view expected_version) const;
  // Removes `path`, a file whose bytes are kept elsewhere.
  FolderResult remove_file(std::string_view name, const std::filesystem::path& path) const;

  std::filesystem::path root_;
  std::mutex save_mutex_;  // one save at a time: its version check and its rename together
};

}  // namespace radioprog

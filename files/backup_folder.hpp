// The backup folder: one place per user where every run keeps the copies it makes before
// anything is overwritten (what a radio held before a load, the Personality file a read
// replaces), named so that a listing is a history, and never pruned.
//
//   20261224T203015Z-SR01-16ch.pers              a radio's programming, read before a load
//   20261224T203015Z-noid-16ch.pers              the same before the radio's id was read
//   20261224T203015Z-01-16ch-replaced.pers       a Personality file a read replaced
//   20261224T203015Z-noid-16ch.pers.suspect      a read before a load that did not check out
//
// The time is UTC (so that the names sort in the order of the runs), then the radio's
// identification as a file name shows it (radio_id_file_text: its characters when they are
// letters and digits, else its bytes in hex; for a replaced file its own two `software_id`
// characters; "noid" when there is none), then the model's channel count ("model<code>" for a
// code that is no model). A name already taken gets "-2", "-3", ... before
// its ending: no copy ever replaces another. Where the folder is comes from the settings the
// caller looks up (the library reads no environment): RADIO_BACKUP_DIR, else the platform's
// place for a user's data (backup_folder_posix.cpp, backup_folder_win32.cpp).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "files/personality_file.hpp"
#include "system/result.hpp"
#include "system/setting_lookup.hpp"

namespace radioprog {

// The folder, or why there is none.
struct BackupFolder {
  std::string path;     // empty when no setting gives one
  std::string problem;  // then, why: "neither RADIO_BACKUP_DIR nor HOME is set"
};

// RADIO_BACKUP_DIR when it is set and not empty; else on POSIX $XDG_DATA_HOME/radioprog/backups
// (an absolute XDG_DATA_HOME only), else $HOME/.local/share/radioprog/backups; on Windows
// %LOCALAPPDATA%\radioprog\backups.
BackupFolder backup_folder_from_settings(const SettingLookup& lookup);

// The platform's part of that: the folder when RADIO_BACKUP_DIR does not name one.
BackupFolder default_backup_folder(const SettingLookup& lookup);

// That default in a help's words: "$XDG_DATA_HOME/radioprog/backups, else
// ~/.local/share/radioprog/backups" on POSIX, "%LOCALAPPDATA%\radioprog\backups" on Windows.
std::string default_backup_folder_text();

// The line of readradio's and writeradio's help for RADIO_BACKUP_DIR, with this platform's
// default.
std::string backup_folder_environment_help();

enum class BackupFolderStatus { ok, none, cannot_create, not_a_folder, not_writable };
using BackupFolderResult = Result<BackupFolderStatus>;

// Makes sure copies can be kept in `folder.path`: creates it and the folders above it that are
// missing (on POSIX with mode 0700, for the user alone; a folder that exists keeps its mode),
// and checks that it is a folder new files can be made in.
BackupFolderResult prepare_backup_folder(const BackupFolder& folder);

// The platform's part of that: creating what is missing.
BackupFolderResult create_backup_folder(const std::string& folder);

// "20261224T203015Z": the UTC time of `time`, to the second.
std::string backup_time_text(std::chrono::system_clock::time_point time);

using SoftwareId = std::array<std::uint8_t, software_id_size - 1>;

// "20261224T203015Z-SR01-16ch", the name of a copy without its ending: `id` is the radio's
// identification, or the two software id bytes of a file; none gives "noid" (and so does an id
// whose characters would read "noid": its bytes are then in hex).
std::string backup_stem(std::chrono::system_clock::time_point time,
                        std::span<const std::uint8_t> id, std::uint8_t model_index);

// The software id a Personality record carries, or nothing when both characters are 0.
std::optional<SoftwareId> software_id_of(const Personality& record);

struct KeptCopy {
  OutputResult result;
  std::string path;  // the file made, or the one that could not be
};

// Saves `size` bytes in `folder` as <stem><ending>, or under the first of <stem>-2<ending>,
// <stem>-3<ending>, ... that is free, with save_new_file: complete, and never over a file.
KeptCopy keep_in_backup_folder(const std::string& folder, const std::string& stem,
                               const std::string& ending, const std::uint8_t* data,
                               std::size_t size);

// `name` in `folder`, with the platform's separator.
std::string path_in_folder(const std::string& folder, const std::string& name);

}  // namespace radioprog
